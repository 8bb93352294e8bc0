// Pictures in the image store on both engines, shrinking picture files, and
// the dishes of tablet pages.
#include "TestBook.h"
#include "qmCommonService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// A flat field with a light rectangle of half the width and height in the middle, so an encoded
// sample holds two colours. The quarter offsets are integer divisions: 8x8 gets a 4x4 rectangle at
// (2, 2).
QImage Sample(int w, int h, QRgb color = 0xFF3C7A3F)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(0xF5, 0xF0, 0xE6));
    return image;
}

// Encodes into memory and returns the exact file bytes, which the tests later compare with what
// the store gives back. A failed write is only recorded as a test failure, so the caller still
// receives whatever was written.
QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// Builds a record ready for upload, with ImageID left unset so that the upload assigns one. The
// bytes go through LoadPicture, which throws on anything that is not a picture, so tests of bad
// data have to fill a TImageData by hand. The fixed time in whole seconds lets the stored
// UpdateTime be compared exactly.
TImageData Record(const QByteArray& bytes, const QString& suffix, const QString& type)
{
    TImageData d;
    d.FileType = QStringLiteral("IMG");
    d.ImageType = type;
    d.SetFileSuffix(suffix);
    d.FileSize = bytes.size();
    d.UpdateTime = QDateTime(QDate(2026, 12, 13), QTime(12, 30));
    d.SetGraphicImage(ProductService::LoadPicture(bytes, suffix));
    return d;
}

} // namespace

class ProductImageTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
    }
    TqmSession& s() { return *TqmSession::GetSession(); }
    // Counts the whole table without a filter, so the expected numbers hold only because a test
    // starts with no stored images.
    int imageCount() { return VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM img.ImageData")); }
    // Adds a dish together with its default unit, whose ID is "U" plus the dish's ID. The name,
    // the price of 12.5 and the unit 份 set here are what the tablet page test expects back.
    void addProduct(const QString& id, const QString& code, const QString& categoryID,
                    const QString& imageID = QString())
    {
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, ImageID, RetailPrice,"
                    " DefaultUnitID) VALUES (:ID, :Code, :Name, :Cat, :Img, 12.5, :Unit)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", "菜" + code)
                        .Add("Cat", categoryID)
                        .Add("Img", imageID)
                        .Add("Unit", "U" + id));
        s().Execute(
            "INSERT INTO Unit (UnitID, ProductID, Name, IsDefault) VALUES (:U, :P, '份', 1)",
            TqmParameters().Add("U", "U" + id).Add("P", id));
    }
};

// Each format is uploaded, read back and then overwritten under the same ID. Bytes are compared
// rather than pixels, because re-encoding a JPEG on the way would change the file even if the
// picture looked the same.
TEST_P(ProductImageTest, PicturesRoundTripTheirBytes)
{
    struct Case {
        const char* format;
        const char* suffix;
    };
    const Case cases[] = {{"png", ".PNG"}, {"jpeg", ".jpg"}, {"jpeg", ".jpeg"}, {"bmp", ".bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QByteArray bytes = Encode(Sample(64, 48), c.format);
        TImageData record = Record(bytes, QString::fromLatin1(c.suffix), "FACE");
        record.Description = QStringLiteral("门头照片");
        ASSERT_TRUE(TProductService::UploadImageData(record));
        ASSERT_FALSE(record.ImageID.isEmpty());

        std::unique_ptr<TImageData> back = TProductService::GetImageData(record.ImageID);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GraphicImage().Data, bytes);
        EXPECT_EQ(back->GraphicImage().Image.size(), QSize(64, 48));
        // The suffix is expected in lower case, so ".PNG" comes back as ".png", while ".jpeg" is
        // not shortened to ".jpg".
        EXPECT_EQ(back->FileSuffix(), QString::fromLatin1(c.suffix).toLower());
        EXPECT_EQ(back->FileSize, bytes.size());
        EXPECT_EQ(back->ImageType, "FACE");
        EXPECT_EQ(back->Description, "门头照片");
        EXPECT_EQ(back->UpdateTime, record.UpdateTime);
        EXPECT_EQ(back->DataVersion.size(), 8);
        EXPECT_NE(back->DataVersion, QByteArray(8, '\0'));

        // Replaced in place: same ID, new bytes, a new row version.
        const QByteArray other = Encode(Sample(32, 32, 0xFF2F5D8A), c.format);
        TImageData again = Record(other, QString::fromLatin1(c.suffix), "FACE");
        // Carrying over the ID is what turns this upload into a replacement instead of a new
        // picture.
        again.ImageID = record.ImageID;
        ASSERT_TRUE(TProductService::UploadImageData(again));
        EXPECT_EQ(again.ImageID, record.ImageID);
        back = TProductService::GetImageData(record.ImageID);
        EXPECT_EQ(back->GraphicImage().Data, other);
    }
    // Eight uploads leave four rows, because the second upload in each round reuses the ID of the
    // first.
    EXPECT_EQ(imageCount(), 4);
    EXPECT_FALSE(TProductService::GetImageData("nothing"));
    auto list = TProductService::GetOtherImageList();
    ASSERT_EQ(list->RecordCount(), 4);
    EXPECT_EQ(list->AsString("TypeName"), "封面");
    // The list must not carry the picture bytes: -1 means that the result has no such column.
    EXPECT_EQ(list->FindField("ImageData"), -1);
}

TEST_P(ProductImageTest, RowVersionRisesOnEveryWrite)
{
    const QByteArray bytes = Encode(Sample(16, 16), "png");
    TImageData record = Record(bytes, ".png", "FACE");
    ASSERT_TRUE(TProductService::UploadImageData(record));
    const QByteArray first = TProductService::GetImageData(record.ImageID)->DataVersion;
    record.Description = QStringLiteral("换了说明");
    // The first upload put the new ID into this same record, so the second one writes the same row
    // again.
    ASSERT_TRUE(TProductService::UploadImageData(record));
    const QByteArray second = TProductService::GetImageData(record.ImageID)->DataVersion;
    // The comparison goes byte by byte from the left. Ending in 00 FF, 255 sorts below 256, which
    // ends in 01 00; with the low byte first the order would be reversed.
    EXPECT_GT(second, first); // big-endian bytes sort as the numbers do
}

TEST_P(ProductImageTest, NotAPictureIsRefusedWithAMessage)
{
    const QByteArray text("这不是图片,只是一段文字", 30);
    EXPECT_THROW(ProductService::LoadPicture(text, ".png"), EServiceException);

    TImageData record;
    record.SetFileSuffix(".png");
    record.ImageType = "PRODUCT";
    // Putting the picture together by hand goes around LoadPicture, so this reaches the check that
    // UploadImageData makes itself.
    record.SetGraphicImage(TqmPicture{text, "png", QImage()});
    try {
        TProductService::UploadImageData(record);
        FAIL() << "a text file was stored as a picture";
    } catch (const EServiceException& e) {
        EXPECT_EQ(e.message(), ProductService::NotAPictureMessage());
    }
    // A PNG stored under a suffix that names another format is refused too.
    const QByteArray png = Encode(Sample(8, 8), "png");
    record.SetFileSuffix(".jpg");
    record.SetGraphicImage(TqmPicture{png, "png", QImage()});
    EXPECT_THROW(TProductService::UploadImageData(record), EServiceException);
    record.SetFileSuffix(".gif");
    EXPECT_THROW(TProductService::UploadImageData(record), EServiceException);
    EXPECT_EQ(imageCount(), 0);
    // A refused upload must not leave an ID in the record, or the caller could take it for a
    // stored picture.
    EXPECT_TRUE(record.ImageID.isEmpty());
}

TEST_P(ProductImageTest, ProductPictureIsReplacedInPlaceAndDeleted)
{
    addProduct("P1", "0001", "C1");
    const QByteArray first = Encode(Sample(40, 30), "png");
    TImageData record = Record(first, ".png", "PRODUCT");
    ASSERT_TRUE(TProductService::UploadProductImage(record, "P1"));
    const QString imageID =
        VarToString(s().ExecQueryScale("SELECT ImageID FROM Product WHERE ProductID = 'P1'"));
    EXPECT_EQ(imageID, record.ImageID);

    const QByteArray second = Encode(Sample(20, 10), "jpeg");
    TImageData replace = Record(second, ".jpg", "PRODUCT");
    ASSERT_TRUE(TProductService::UploadProductImage(replace, "P1"));
    // The new record came without an ID and received the one the dish already had, even though the
    // format changed from PNG to JPEG.
    EXPECT_EQ(replace.ImageID, imageID);
    EXPECT_EQ(imageCount(), 1);
    EXPECT_EQ(TProductService::GetProductImage("P1")->GraphicImage().Data, second);

    TImageData unknown = Record(first, ".png", "PRODUCT");
    // An unknown dish is reported by false, not by an exception, and the count below shows that no
    // picture without an owner stays behind.
    EXPECT_FALSE(TProductService::UploadProductImage(unknown, "nobody"));
    EXPECT_EQ(imageCount(), 1);

    ASSERT_TRUE(TProductService::DeleteProductImage("P1"));
    EXPECT_EQ(imageCount(), 0);
    EXPECT_FALSE(TProductService::GetProductImage("P1"));
}

TEST_P(ProductImageTest, ClearingKeepsWhatIsReferencedShippedOrACover)
{
    const QByteArray png = Encode(Sample(8, 8), "png");
    // Inserts directly so that the test can choose the IDs. The rule tells 0001 from 10003 by ID
    // alone, as both are backgrounds that nothing refers to.
    auto put = [&](const QString& id, const QString& type) {
        s().Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileSuffix, ImageType)"
                    " VALUES (:ID, :Data, '.png', :Type)",
                    TqmParameters().Add("ID", id).Add("Data", png).Add("Type", type));
    };
    put("10001", "PRODUCT");  // used by a product
    put("10002", "PRODUCT");  // unused
    put("0001", "PAGE_BKG");  // shipped background
    put("10003", "PAGE_BKG"); // unused background
    put("10004", "PAGE_BKG"); // a page's background
    put("10005", "USERLOGIN");
    put("10006", "FACE");
    addProduct("P1", "0001", "C1", "10001");
    s().Execute("INSERT INTO MenuLayout (LayoutID, CategoryID, LayoutBGImageID)"
                " VALUES ('L1', 'C1', '10004')");
    ASSERT_TRUE(TProductService::ClearInvalidateImage());
    auto left = s().ExecQuery("SELECT ImageID FROM img.ImageData ORDER BY ImageID");
    QStringList ids;
    for (int r = 0; r < left->RecordCount(); ++r)
        ids << VarToString(left->ValueAt(r, 0));
    // Gone are 10002, 10003 and 10005: no dish or page refers to them, and they are neither
    // shipped nor a cover. The IDs sort as text, which puts "0001" first.
    EXPECT_EQ(ids, (QStringList{"0001", "10001", "10004", "10006"}));
}

TEST_P(ProductImageTest, DishesOfATabletPage)
{
    s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('C1', '01', '热菜')");
    s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID)"
                " VALUES ('C2', '02', '川菜', 'C1')");
    // P3 goes in first so that the order of the page cannot come from the order of insertion.
    addProduct("P3", "0003", "C2");
    addProduct("P1", "0001", "C1");
    addProduct("P2", "0002", "C1");
    s().Execute("INSERT INTO ProductProperty (ProductID, PropertyKey, PropertyValue)"
                " VALUES ('P2', 'PROD_DESC', '香辣')");
    TImageData picture = Record(Encode(Sample(30, 20), "png"), ".png", "PRODUCT");
    ASSERT_TRUE(TProductService::UploadProductImage(picture, "P2"));

    // Three dishes lie under C1 when its sub-category is included, two of them directly in it; the
    // count is 2, although the page below also shows P3.
    EXPECT_EQ(TProductService::GetCategoryProductNum("C1"), 2);
    // The 1 works as a number of dishes to skip, not as a page number: of P1, P2, P3 it leaves P2
    // and P3. The remaining two of the four places are filled with empty records, so the caller
    // gets as many entries as it asked for.
    const QList<TProductData> page = TProductService::GetPagingLayoutProduct("C1", 1, 4);
    ASSERT_EQ(page.size(), 4);
    EXPECT_EQ(page[0].ProductID, "P2");
    EXPECT_EQ(page[0].Name, "菜0002");
    EXPECT_EQ(page[0].UnitName, "元/份");
    EXPECT_EQ(page[0].Price, "12.5");
    EXPECT_EQ(page[0].Description, "香辣");
    EXPECT_EQ(page[0].Image.size(), QSize(30, 20));
    EXPECT_EQ(page[1].ProductID, "P3"); // from the sub-category
    EXPECT_TRUE(page[2].ProductID.isEmpty());
    EXPECT_TRUE(page[3].Name.isEmpty());

    // A start past the last dish still gives the full three places, all empty.
    const QList<TProductData> beyond = TProductService::GetPagingLayoutProduct("C1", 10, 3);
    ASSERT_EQ(beyond.size(), 3);
    for (const TProductData& d : beyond)
        EXPECT_TRUE(d.ProductID.isEmpty());
    EXPECT_EQ(TProductService::GetLayoutProduct({"P3", "P1"}).size(), 2);
    EXPECT_TRUE(TProductService::GetLayoutProduct({}).isEmpty());
}

QM_INSTANTIATE_BOOK_TESTS(ProductImageTest);

// Shrinking picture files before they are stored.
TEST(ProductImageCompress, SizesAndFormats)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int w, h;
        const char* format;
        int maxW, maxH;
        QSize size;
        const char* result;
    };
    // The larger of the two ratios sets the scale, so one side may stay above its maximum. For
    // 1000x500 within 400x300 the ratios are 0.4 and 0.6, giving 600x300; for 2000x1500 within
    // 1280x1024, 1024/1500 gives a width of 1365. In these cases only the PNG that is really
    // shrunk stays PNG; the one already small enough comes back as JPEG.
    const Case cases[] = {
        {1000, 500, "png", 400, 300, {600, 300}, "png"}, // the shorter side fits
        {500, 1000, "jpeg", 400, 300, {400, 800}, "jpeg"},
        {400, 300, "bmp", 400, 300, {400, 300}, "jpeg"}, // exactly the maximum: redrawn
        {300, 200, "png", 400, 300, {300, 200}, "jpeg"}, // smaller both ways: as it is
        {2000, 1500, "bmp", 1280, 1024, {1365, 1024}, "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.w).arg(c.h).arg(c.format).toStdString());
        const QString file = dir.filePath(QStringLiteral("in.%1").arg(c.format));
        ASSERT_TRUE(Sample(c.w, c.h).save(file, c.format));
        const TqmPicture out = ProductService::CompressImage(file, c.maxW, c.maxH);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(out.Image.size(), c.size);
        EXPECT_EQ(ProductService::GetGraphicFileFormat(out), c.result);
        EXPECT_EQ(ProductService::GetGraphicFileSize(out), out.Data.size());
        // What is stored reads back as the format it claims.
        EXPECT_EQ(ProductService::LoadPicture(out.Data, "." + out.Format).Image.size(), c.size);
    }

    const QString text = dir.filePath("menu.png");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing writes out the buffered text; before that CompressImage could find an empty file and
    // the test would prove less.
    f.close();
    // The name ends in .png, so the refusal has to come from the content and not from the suffix.
    EXPECT_THROW(ProductService::CompressImage(text, 400, 300), EServiceException);
    // A format that cannot be written gives a null picture rather than an exception, so callers
    // have to test IsNull.
    EXPECT_TRUE(ProductService::IGPImageToGraphic(Sample(4, 4), "gif").IsNull());
}
