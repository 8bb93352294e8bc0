// Pictures in the book's image store, and the dishes of tablet pages.
#include "qmCommonService.h"
#include "qmLog.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

// The picture table, through the name the book gives its image store.
QString imageTable(TqmSession& s)
{
    // A blank store name is refused here, since it would otherwise give the table name
    // ".ImageData" with nothing before the dot.
    const QString store = s.GetImageDataBase().trimmed();
    if (store.isEmpty())
        throw EServiceException(QStringLiteral("帐套没有图片库。"));
    // A table name cannot be bound as a parameter and goes into the SQL text as it is, so it has
    // to pass the identifier check first.
    TqmCheckSqlIdentifier(store);
    return store + QStringLiteral(".ImageData");
}

// The Qt format of a stored suffix; empty for a suffix of no known format.
QString formatOfSuffix(const QString& suffix)
{
    // Letter case is ignored but the dot is required: ".JPG" gives "jpeg", while "jpg" gives the
    // empty string.
    const QString s = suffix.toLower();
    if (s == QLatin1String(".bmp"))
        return QStringLiteral("bmp");
    if (s == QLatin1String(".png"))
        return QStringLiteral("png");
    if (s == QLatin1String(".jpg") || s == QLatin1String(".jpeg"))
        return QStringLiteral("jpeg");
    return QString();
}

// Folds the reader's format names into the strings formatOfSuffix returns, so that LoadPicture can
// compare the two directly. Any other format, "gif" for instance, becomes empty and is refused
// there.
QString normalFormat(const QByteArray& readerFormat)
{
    const QString f = QString::fromLatin1(readerFormat).toLower();
    if (f == QLatin1String("jpg") || f == QLatin1String("jpeg"))
        return QStringLiteral("jpeg");
    if (f == QLatin1String("png") || f == QLatin1String("bmp"))
        return f;
    return QString();
}

// Runs a picture save or delete; the database layer's errors reach the
// caller as the services' error with the same message.
template <class Work>
auto asServiceError(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const EServiceException&) {
        // Already the services' error, so it goes on unchanged. This matters when the calls nest,
        // as when UploadProductImage runs UploadImageData.
        throw;
    } catch (const TqmException& e) {
        throw EServiceException(e.message());
    }
}

// The version number as eight bytes, highest byte first: 258 becomes 00 00 00 00 00 00 01 02. In
// this order non-negative versions compare as bytes the way they compare as numbers. A null value
// counts as 0.
QByteArray versionBytes(const QVariant& v)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<qint64>(v.toLongLong(), bytes.data());
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// picture routines

namespace ProductService {

QString NotAPictureMessage()
{
    return QStringLiteral("所选文件不是可用的图片，请选择 PNG、JPEG 或 BMP 格式的图片。");
}

// Decodes the bytes and throws the services' error unless they are a readable PNG, JPEG or BMP
// that agrees with the suffix. UploadImageData calls it just for this check.
TqmPicture LoadPicture(const QByteArray& data, const QString& suffix)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes say what they are; a suffix only narrows what is accepted.
    const QString format = normalFormat(reader.format());
    // An empty suffix accepts whichever known format the bytes have. An unknown suffix gives an
    // empty expected format, which no picture matches. PNG bytes under ".jpg" compare "png" with
    // "jpeg" and are refused.
    const QString expected = suffix.isEmpty() ? format : formatOfSuffix(suffix);
    TqmPicture picture;
    if (!format.isEmpty() && format == expected)
        picture.Image = reader.read();
    // One test covers both failures: after a format mismatch nothing was read, and after a failed
    // decode the reader returned a null image.
    if (picture.Image.isNull())
        throw EServiceException(NotAPictureMessage());
    // The encoded bytes are kept as they came, so saving a loaded picture does not compress it a
    // second time.
    picture.Data = data;
    picture.Format = format;
    return picture;
}

TqmPicture LoadPictureFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EServiceException(QStringLiteral("无法读取文件：%1").arg(fileName));
    // No suffix is passed on, so a file with the wrong extension still loads by its content.
    return LoadPicture(file.readAll());
}

QImage GraphicToIGPImage(const TqmPicture& picture)
{
    return picture.Image;
}

// Encodes an image and loads the result back, so Image, Data and Format of the returned picture
// belong together. For JPEG the Image therefore shows the pixels after compression. Only PNG and
// JPEG are written; another format name, a null image or a failed write gives an empty picture
// instead of an error.
TqmPicture IGPImageToGraphic(const QImage& image, const QString& formatName)
{
    const QString name = formatName.toLower();
    QString format;
    if (name == QLatin1String("png"))
        format = QStringLiteral("png");
    else if (name == QLatin1String("jpg") || name == QLatin1String("jpeg"))
        format = QStringLiteral("jpeg");
    if (format.isEmpty() || image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.toLatin1());
    // JPEG has no alpha: what shows through is white, as on a tablet page.
    QImage source = image;
    if (format == QLatin1String("jpeg") && image.hasAlphaChannel()) {
        // RGB32 carries no alpha, so drawing the image over the white fill settles every
        // transparent pixel before the writer sees it.
        source = QImage(image.size(), QImage::Format_RGB32);
        source.fill(Qt::white);
        // The painter lives only in this block: it must have finished with the image before the
        // writer reads it.
        QPainter p(&source);
        p.drawImage(0, 0, image);
    }
    if (!writer.write(source))
        return {};
    buffer.close();
    return LoadPicture(bytes);
}

// The size of the encoded file in bytes, not of the decoded pixels.
qint64 GetGraphicFileSize(const TqmPicture& picture)
{
    return picture.Data.size();
}

QString GetGraphicFileFormat(const TqmPicture& picture)
{
    return picture.IsNull() ? QString() : picture.Format;
}

TqmPicture CompressImage(const TqmPicture& source, int maxWidth, int maxHeight)
{
    const int w = source.Image.width();
    const int h = source.Image.height();
    // Only a picture smaller than both limits keeps its size, and it comes back as JPEG whatever
    // it was. One that equals a limit goes through the scaling below.
    if (maxWidth > w && maxHeight > h)
        return IGPImageToGraphic(source.Image, QStringLiteral("jpeg"));
    // The shorter side is fitted to its limit.
    const double scale = w >= h ? double(maxHeight) / h : double(maxWidth) / w;
    // With limits 800 x 600, a 4000 x 2000 picture has its height fitted: the scale is 600 / 2000
    // = 0.3 and the result 1200 x 600. The longer side may thus exceed its limit. Rounding to the
    // nearest pixel keeps a side of 99.9 at 100, where a plain cast would give 99.
    const QSize size(static_cast<int>(std::nearbyint(w * scale)),
                     static_cast<int>(std::nearbyint(h * scale)));
    QImage scaled(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the source may be partly transparent. Starting from
    // full transparency keeps its alpha intact.
    scaled.fill(Qt::transparent);
    {
        QPainter p(&scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), size), source.Image);
    }
    QString format = source.Format;
    // IGPImageToGraphic writes no BMP and would return an empty picture. PNG stays PNG, which
    // keeps its transparency.
    if (format == QLatin1String("bmp"))
        format = QStringLiteral("jpeg");
    return IGPImageToGraphic(scaled, format);
}

TqmPicture CompressImage(const QString& fileName, int maxWidth, int maxHeight)
{
    return CompressImage(LoadPictureFile(fileName), maxWidth, maxHeight);
}

} // namespace ProductService

// ---------------------------------------------------------------------------
// the image store

std::unique_ptr<TImageData> TProductService::GetImageData(const QString& imageID)
{
    // Gives null when there is no such row or its suffix is unknown, but throws when the stored
    // bytes do not match the suffix. The return type is spelled out because the lambda returns
    // both nullptr and a unique_ptr, from which no common type can be deduced.
    return asServiceError([&]() -> std::unique_ptr<TImageData> {
        TqmSession& s = session();
        TqmDataSetPtr ds = s.ExecQuery(
            QStringLiteral("SELECT I.ImageID, I.ImageData, I.FileType, I.FileSuffix, I.FileSize,"
                           " I.ImageType, I.UpdateTime, I.Description, I.DataVersion FROM ") +
                imageTable(s) + QStringLiteral(" I WHERE I.ImageID = :ImageID"),
            TqmParameters().Add(QStringLiteral("ImageID"), imageID), true);
        if (ds->IsEmpty())
            return nullptr;
        auto data = std::make_unique<TImageData>();
        data->ImageID = ds->AsString(QStringLiteral("ImageID"));
        data->FileType = ds->AsString(QStringLiteral("FileType"));
        data->SetFileSuffix(ds->AsString(QStringLiteral("FileSuffix")));
        data->FileSize = ds->Value(QStringLiteral("FileSize")).toLongLong();
        data->ImageType = ds->AsString(QStringLiteral("ImageType"));
        data->UpdateTime = ds->AsDateTime(QStringLiteral("UpdateTime"));
        data->Description = ds->AsString(QStringLiteral("Description"));
        data->DataVersion = versionBytes(ds->Value(QStringLiteral("DataVersion")));
        // Tested before LoadPicture, which would throw for an unknown suffix, and for an empty one
        // would accept any known format. Callers get null and can go on without the picture.
        if (formatOfSuffix(data->FileSuffix()).isEmpty()) {
            TqmLog::CreateErrorLog()->Write(
                QStringLiteral("图片 %1 的类型 %2 无法识别。").arg(imageID, data->FileSuffix()));
            return nullptr;
        }
        data->SetGraphicImage(ProductService::LoadPicture(
            ds->Value(QStringLiteral("ImageData")).toByteArray(), data->FileSuffix()));
        return data;
    });
}

std::unique_ptr<TImageData> TProductService::GetProductImage(const QString& productID)
{
    const QString imageID = VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT ImageID FROM Product WHERE ProductID = :ID"),
        TqmParameters().Add(QStringLiteral("ID"), productID)));
    // DeleteProductImage leaves an empty string in ImageID, so empty means the product has no
    // picture and the image store is not asked.
    if (imageID.isEmpty())
        return nullptr;
    return GetImageData(imageID);
}

bool TProductService::UploadImageData(TImageData& imageData)
{
    // The stored bytes must be a picture of the kind the suffix names: a
    // tablet that downloads anything else shows a broken page.
    TqmPicture picture = imageData.GraphicImage();
    // The store keeps encoded bytes, so a picture that has only pixels is encoded first. One that
    // already has bytes is not encoded again.
    if (picture.Data.isEmpty() && !picture.Image.isNull())
        picture = ProductService::IGPImageToGraphic(
            picture.Image, formatOfSuffix(imageData.FileSuffix()).replace("bmp", "png"));
    // The suffix has to be tested here: LoadPicture takes an empty suffix as leave to accept any
    // known format.
    if (formatOfSuffix(imageData.FileSuffix()).isEmpty() || picture.Data.isEmpty())
        throw EServiceException(ProductService::NotAPictureMessage());
    // Called only for the error it throws; the loaded picture is dropped. It runs before the
    // transaction, so a refused picture changes nothing in the database.
    ProductService::LoadPicture(picture.Data, imageData.FileSuffix());

    return asServiceError([&] {
        TqmSession& s = session();
        const QString table = imageTable(s);
        return TqmInTransaction(s, [&] {
            TCommonService::UpdataDataSyn(QStringLiteral("Image"));
            TqmDataSetPtr ds =
                s.ExecQuery(QStringLiteral("SELECT * FROM ") + table +
                                QStringLiteral(" WHERE ImageID = :ImageID"),
                            TqmParameters().Add(QStringLiteral("ImageID"), imageData.ImageID));
            QString id = imageData.ImageID;
            // An ID whose row is gone is treated like an empty one: a new row is added under a
            // newly drawn key, and the ID the caller gave is not reused.
            if (ds->IsEmpty() || id.isEmpty()) {
                ds->Append();
                id = TqmSession::GetSeqSession()->GetEntityNextID(QStringLiteral("ImageData"));
                ds->SetValue(QStringLiteral("ImageID"), id);
            } else {
                ds->Edit();
            }
            ds->SetValue(QStringLiteral("ImageData"), picture.Data);
            ds->SetValue(QStringLiteral("FileType"), imageData.FileType);
            ds->SetValue(QStringLiteral("FileSuffix"), imageData.FileSuffix());
            ds->SetValue(QStringLiteral("FileSize"), imageData.FileSize);
            ds->SetValue(QStringLiteral("ImageType"), imageData.ImageType);
            ds->SetValue(QStringLiteral("UpdateTime"), imageData.UpdateTime);
            ds->SetValue(QStringLiteral("Description"), imageData.Description);
            ds->Post();
            ds->UpdateBatch(s, table, {QStringLiteral("ImageID")});
            // The caller's object learns the key only after the row is written. UploadProductImage
            // compares it with the old one to see whether the product must be pointed to a new
            // picture.
            imageData.ImageID = id;
            imageData.SetGraphicImage(picture);
            return true;
        });
    });
}

bool TProductService::UploadProductImage(TImageData& imageData, const QString& productID)
{
    return asServiceError([&] {
        TqmSession& s = session();
        return TqmInTransaction(s, [&] {
            TqmDataSetPtr product =
                s.ExecQuery(QStringLiteral("SELECT ProductID, ImageID FROM Product"
                                           " WHERE ProductID = :ID"),
                            TqmParameters().Add(QStringLiteral("ID"), productID));
            // An unknown product is answered before anything is stored, so no picture is left
            // without an owner.
            if (product->IsEmpty())
                return false;
            const QString current = product->AsString(QStringLiteral("ImageID"));
            // Replaces whatever ID the caller had set, so that the product's present picture row
            // is overwritten instead of a second one being added.
            imageData.ImageID = current;
            // The ID changes only when UploadImageData added a row. A product with an empty
            // ImageID, or one naming a missing row, gets the new key; if the row exists, the key
            // stays and Product needs no update.
            if (UploadImageData(imageData) && imageData.ImageID != current) {
                s.Execute(QStringLiteral("UPDATE Product SET ImageID = :ImageID"
                                         " WHERE ProductID = :ID"),
                          TqmParameters()
                              .Add(QStringLiteral("ImageID"), imageData.ImageID)
                              .Add(QStringLiteral("ID"), productID));
                TCommonService::UpdataDataSyn(QStringLiteral("Product"));
            }
            return true;
        });
    });
}

// Removes the row only. References to it stay as they are, so DeleteProductImage clears the
// product's own. An ID that matches no row also returns true.
bool TProductService::DeleteImage(const QString& imageID)
{
    return asServiceError([&] {
        TqmSession& s = session();
        return TqmInTransaction(s, [&] {
            TCommonService::UpdataDataSyn(QStringLiteral("Image"));
            s.Execute(QStringLiteral("DELETE FROM ") + imageTable(s) +
                          QStringLiteral(" WHERE ImageID = :ImageID"),
                      TqmParameters().Add(QStringLiteral("ImageID"), imageID));
            return true;
        });
    });
}

bool TProductService::DeleteProductImage(const QString& productID)
{
    return asServiceError([&] {
        TqmSession& s = session();
        return TqmInTransaction(s, [&] {
            TCommonService::UpdataDataSyn(QStringLiteral("Product"));
            const TqmParameters id = TqmParameters().Add(QStringLiteral("ID"), productID);
            const QString imageID = VarToString(s.ExecQueryScale(
                QStringLiteral("SELECT ImageID FROM Product WHERE ProductID = :ID"), id));
            if (!imageID.isEmpty())
                DeleteImage(imageID);
            // Runs even when there was no picture. The empty string is what GetProductImage and
            // layoutProducts take for none.
            s.Execute(QStringLiteral("UPDATE Product SET ImageID = '' WHERE ProductID = :ID"), id);
            return true;
        });
    });
}

bool TProductService::ClearInvalidateImage()
{
    // Unlike the other picture routines this one does not pass a TqmException on: it is logged and
    // the caller gets false.
    try {
        TqmSession& s = session();
        return TqmInTransaction(s, [&] {
            // Each of the three image types is checked against the one table that refers to it.
            // Other types, such as FACE, are never selected and so never deleted. Page backgrounds
            // whose ID has four characters or fewer are kept even when no layout uses them.
            TqmDataSetPtr unused = s.ExecQuery(
                QStringLiteral("SELECT I.ImageID FROM ") + imageTable(s) +
                    QStringLiteral(
                        " I WHERE (I.ImageType = 'PRODUCT' AND NOT EXISTS"
                        " (SELECT 1 FROM Product P WHERE P.ImageID = I.ImageID))"
                        " OR (I.ImageType = 'PAGE_BKG' AND LENGTH(I.ImageID) > 4 AND NOT EXISTS"
                        " (SELECT 1 FROM MenuLayout M WHERE M.LayoutBGImageID = I.ImageID))"
                        " OR (I.ImageType = 'USERLOGIN' AND NOT EXISTS"
                        " (SELECT 1 FROM UserLogin U WHERE U.UserImageID = I.ImageID))"),
                {}, true);
            for (int r = 0; r < unused->RecordCount(); ++r)
                DeleteImage(VarToString(unused->ValueAt(r, 0)));
            return true;
        });
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(e.message());
        return false;
    }
}

TqmDataSetPtr TProductService::GetOtherImageList()
{
    TqmSession& s = session();
    // The ImageData column is left out, so listing does not load the pictures themselves. With an
    // integer FileSize the division drops the fraction: 1536 bytes show as 1, 1000 as 0.
    return s.ExecQuery(QStringLiteral("SELECT I.ImageID, I.FileType, I.FileSuffix, I.FileSize,"
                                      " I.ImageType, I.UpdateTime, I.Description, I.DataVersion,"
                                      " '封面' AS TypeName, I.FileSize / 1024 AS FileSizeKb"
                                      " FROM ") +
                       imageTable(s) +
                       QStringLiteral(" I WHERE I.ImageType = 'FACE' ORDER BY I.ImageID"));
}

// ---------------------------------------------------------------------------
// dishes of tablet pages

namespace {

QString layoutProductSelect()
{
    // Ends after the joins, so that each caller adds its own WHERE. The PROD_DESC condition
    // belongs to the join: in a WHERE it would drop the dishes that have no description.
    return QStringLiteral("SELECT P.ProductID, P.Name, P.RetailPrice, P.ImageID,"
                          " COALESCE(U.Name, '') AS UnitName,"
                          " COALESCE(D.PropertyValue, '') AS Description"
                          " FROM Product P"
                          " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                          " LEFT JOIN ProductProperty D ON D.ProductID = P.ProductID"
                          " AND D.PropertyKey = 'PROD_DESC'");
}

QList<TProductData> layoutProducts(TqmDataSet& ds)
{
    QList<TProductData> out;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        TProductData d;
        d.ProductID = VarToString(ds.ValueAt(r, QStringLiteral("ProductID")));
        d.Name = VarToString(ds.ValueAt(r, QStringLiteral("Name")));
        d.Description = VarToString(ds.ValueAt(r, QStringLiteral("Description")));
        // The prefix is added even when the dish has no unit, which then leaves "元/" alone.
        d.UnitName = QStringLiteral("元/") + VarToString(ds.ValueAt(r, QStringLiteral("UnitName")));
        d.Price = VarToCurrency(ds.ValueAt(r, QStringLiteral("RetailPrice"))).ToString();
        const QString imageID = VarToString(ds.ValueAt(r, QStringLiteral("ImageID")));
        // One more query for each dish that has a picture. A null result leaves the dish without
        // an image, but a stored picture that fails to load throws and ends the whole list.
        if (!imageID.isEmpty())
            if (auto image = TProductService::GetImageData(imageID))
                d.Image = ProductService::GraphicToIGPImage(image->GraphicImage());
        out.append(d);
    }
    return out;
}

} // namespace

QList<TProductData> TProductService::GetPagingLayoutProduct(const QString& categoryID, int start,
                                                            int count)
{
    QList<TProductData> out;
    if (count <= 0)
        return out;
    TqmParameters p;
    const QString ids = p.AddList(QStringLiteral("Cat"),
                                  TProductCategoryService::GetChildCategoryIDList(categoryID));
    // Start counts dishes, not pages: with Count 8, a Start of 16 gives the 17th to the 24th dish.
    // A negative start is read as 0.
    p.Add(QStringLiteral("Count"), count).Add(QStringLiteral("Start"), std::max(0, start));
    // Codes may repeat, so ProductID settles their order; without it a dish could appear on two
    // pages or on none.
    TqmDataSetPtr ds = session().ExecQuery(
        layoutProductSelect() +
            QStringLiteral(" WHERE P.IsDelete = 0 AND P.ProductType = 'DISH_PRODUCT'"
                           " AND P.CategoryID IN (%1)"
                           " ORDER BY P.Code, P.ProductID LIMIT :Count OFFSET :Start")
                .arg(ids),
        p, true);
    out = layoutProducts(*ds);
    // The page always has count entries: five dishes for a page of eight are followed by three
    // empty ones.
    while (out.size() < count)
        out.append(TProductData());
    return out;
}

QList<TProductData> TProductService::GetLayoutProduct(const QStringList& productIDs)
{
    // An empty list would give "IN ()", which PostgreSQL rejects as a syntax error.
    if (productIDs.isEmpty())
        return {};
    TqmParameters p;
    const QString ids = p.AddList(QStringLiteral("ID"), productIDs);
    TqmDataSetPtr ds = session().ExecQuery(
        layoutProductSelect() + QStringLiteral(" WHERE P.ProductID IN (%1)").arg(ids), p, true);
    // The query has no ORDER BY, so callers must match dishes by ProductID and not by position. An
    // ID without a product is missing from the result, a repeated one appears once, and recycled
    // dishes are included.
    return layoutProducts(*ds);
}

int TProductService::GetCategoryTreeProductNum(const QString& categoryID)
{
    TqmParameters p;
    const QString ids = p.AddList(QStringLiteral("Cat"),
                                  TProductCategoryService::GetChildCategoryIDList(categoryID));
    // The conditions must stay the same as in GetPagingLayoutProduct, or a page count worked out
    // from this number will not fit: 17 dishes at 8 a page need 3 pages.
    return VarToInt(session().ExecQueryScale(
        QStringLiteral("SELECT COUNT(*) FROM Product P WHERE P.IsDelete = 0"
                       " AND P.ProductType = 'DISH_PRODUCT' AND P.CategoryID IN (%1)")
            .arg(ids),
        p));
}

int TProductService::GetCategoryProductNum(const QString& categoryID)
{
    // Counts only the dishes filed directly under this category, where GetCategoryTreeProductNum
    // goes through the list from GetChildCategoryIDList.
    return VarToInt(session().ExecQueryScale(
        QStringLiteral("SELECT COUNT(*) FROM Product WHERE CategoryID = :ID AND IsDelete = 0"
                       " AND ProductType = 'DISH_PRODUCT'"),
        TqmParameters().Add(QStringLiteral("ID"), categoryID)));
}
