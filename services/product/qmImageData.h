#pragma once
// Pictures of the book: product pictures, tablet menu page backgrounds, user
// pictures and the cover pictures tablets show. They live in the book's image
// store (table ImageData) as the bytes of their file, so what was uploaded is
// what tablets download.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

// A picture as stored: its encoded bytes, their format and the image they
// decode to.
struct TqmPicture {
    QByteArray Data;
    QString Format; // "png", "jpeg" or "bmp"
    QImage Image;
    bool IsNull() const { return Image.isNull(); }
};

// One picture row.
class TImageData {
public:
    QString ImageID;
    QString FileType;  // the caller's kind; product pictures use "IMG"
    QString ImageType; // "PRODUCT", "PAGE_BKG", "USERLOGIN" or "FACE"
    QString Description;
    qint64 FileSize = 0;
    QDateTime UpdateTime;
    QByteArray DataVersion; // the row version read with the picture, 8 bytes big-endian

    QString FileSuffix() const { return m_fileSuffix; }
    // Kept lower case, with its point: ".png".
    void SetFileSuffix(const QString& suffix) { m_fileSuffix = suffix.toLower(); }
    const TqmPicture& GraphicImage() const { return m_picture; }
    void SetGraphicImage(const TqmPicture& picture) { m_picture = picture; }

private:
    QString m_fileSuffix;
    TqmPicture m_picture;
};

// One dish on a tablet page; a padding entry has every field empty.
struct TProductData {
    QString ProductID;
    QString Name;
    QString UnitName; // "元/" and the default unit's name
    QString Description;
    QString Price; // the retail price as text
    QImage Image;
};

namespace ProductService {

// What the back office accepts and when it shrinks a picture before storing.
constexpr qint64 kMaxPictureFileSize = 15 * 1048576;
constexpr qint64 kStoreAsIsFileSize = 512000;
constexpr int kCompressWidth = 1280;
constexpr int kCompressHeight = 1024;

// The message for a file that is not a picture of a known format.
QString NotAPictureMessage();

// Decodes picture bytes; a suffix (".png") names the format expected, an
// empty one lets the bytes tell. Bytes that are no picture of a known format
// raise EServiceException with NotAPictureMessage().
TqmPicture LoadPicture(const QByteArray& data, const QString& suffix = QString());
TqmPicture LoadPictureFile(const QString& fileName);

QImage GraphicToIGPImage(const TqmPicture& picture);
// The image encoded as "png", "jpg" or "jpeg" with the encoder's default
// quality; a null picture for any other format name.
TqmPicture IGPImageToGraphic(const QImage& image, const QString& formatName);
qint64 GetGraphicFileSize(const TqmPicture& picture);
// "png", "jpeg" or "bmp"; empty for anything else.
QString GetGraphicFileFormat(const TqmPicture& picture);

// Shrinks a picture file: a picture smaller than the maximum both ways comes
// back as it is, as JPEG; otherwise its shorter side is fitted to its limit
// (the longer side may stay above its limit), PNG staying PNG and JPEG or
// bitmap becoming JPEG. Another source format gives a null picture; a file
// that is no picture raises EServiceException.
TqmPicture CompressImage(const QString& fileName, int maxWidth, int maxHeight);
TqmPicture CompressImage(const TqmPicture& source, int maxWidth, int maxHeight);

} // namespace ProductService
