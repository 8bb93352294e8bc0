/*
 * Plays reader and card from one image file. Open comes first, SelectCard and LoadKey follow in
 * either order, and Authenticate needs both before it opens one sector to ReadBlock and
 * WriteBlock. The card's bytes are not cached: selecting, authenticating, reading and writing load
 * the file afresh, so an image removed or replaced shows at the next such call.
 */
#include "qmEmulatedCardReader.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr qsizetype kImageSize = qsizetype(kCardBlockCount) * kCardBlockSize;

// The access bytes of a factory-fresh card: data blocks open to key A and key
// B, the trailer writable with key A.
const char kFactoryAccess[] = "\xFF\x07\x80\x69";

bool isTrailer(int block)
{
    // Blocks 3, 7, 11 and so on up to 63 are trailers: 7 % 4 is 3.
    return block % kCardBlocksPerSector == kCardBlocksPerSector - 1;
}

} // namespace

EmulatedCardReader::EmulatedCardReader(QString imageFile)
    : m_imageFile(std::move(imageFile))
{
}

bool EmulatedCardReader::WriteBlankCard(const QString& imageFile, const QByteArray& serial,
                                        const QByteArray& factoryKey)
{
    if (serial.size() != 4 || factoryKey.size() != kCardKeySize)
        return false;
    QByteArray image(kImageSize, '\0');
    // Block 0: serial number, its check byte, then the card's type bytes.
    char check = 0;
    // The check byte is the XOR of the serial bytes: 01 02 03 04 gives 04.
    for (char b : serial)
        check = char(check ^ b);
    // The explicit length 3 keeps the final zero byte, which a plain C string would lose.
    const QByteArray manufacturer = serial + QByteArray(1, check) + QByteArray("\x08\x04\x00", 3);
    image.replace(0, manufacturer.size(), manufacturer);
    // 6 + 4 + 6 bytes fill the block exactly, so the replacements below do not change the image
    // size.
    const QByteArray trailer = factoryKey + QByteArray(kFactoryAccess, 4) + factoryKey;
    for (int sector = 0; sector < kCardSectorCount; ++sector) {
        const int block = sector * kCardBlocksPerSector + kCardBlocksPerSector - 1;
        image.replace(block * kCardBlockSize, kCardBlockSize, trailer);
    }
    QSaveFile file(imageFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(image);
    // commit also fails after an earlier write error, so its result covers the write above.
    return file.commit();
}

int EmulatedCardReader::Open()
{
    if (m_imageFile.isEmpty())
        return TqmCardStatus::NoReader;
    m_open = true;
    return TqmCardStatus::Ok;
}

// The key goes too, so a reopened reader needs LoadKey again.
void EmulatedCardReader::Close()
{
    Halt();
    m_key.clear();
    m_open = false;
}

int EmulatedCardReader::loadImage(QByteArray& image) const
{
    QFile file(m_imageFile);
    if (!file.exists())
        return TqmCardStatus::NoCard;
    if (!file.open(QIODevice::ReadOnly))
        return TqmCardStatus::TransferError;
    image = file.readAll();
    // Callers cut blocks out by offset and rely on this exact size.
    return image.size() == kImageSize ? TqmCardStatus::Ok : TqmCardStatus::TransferError;
}

int EmulatedCardReader::SelectCard(QByteArray& serial)
{
    if (!m_open)
        return TqmCardStatus::ReaderError;
    // The old session ends before the file is read, so a failed selection leaves no card selected.
    Halt();
    QByteArray image;
    if (const int status = loadImage(image))
        return status;
    serial = image.left(4);
    m_selected = true;
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::LoadKey(const QByteArray& key)
{
    if (!m_open)
        return TqmCardStatus::ReaderError;
    if (key.size() != kCardKeySize)
        return TqmCardStatus::BadLength;
    m_key = key;
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::Authenticate(int block)
{
    // Cleared before any check: a failed attempt also ends access to the sector authenticated
    // before.
    m_authenticatedSector = -1;
    if (!m_selected)
        return TqmCardStatus::NoCard;
    // LoadKey stores six bytes or nothing, so an empty key means none was loaded.
    if (block < 0 || block >= kCardBlockCount || m_key.isEmpty())
        return TqmCardStatus::KeyRefused;
    QByteArray image;
    if (loadImage(image) != TqmCardStatus::Ok) {
        m_selected = false;
        return TqmCardStatus::NoCard;
    }
    // Block 9 lies in sector 2, whose trailer is block 11; its key A starts at byte 176.
    const int sector = block / kCardBlocksPerSector;
    const int trailer = sector * kCardBlocksPerSector + kCardBlocksPerSector - 1;
    if (image.mid(trailer * kCardBlockSize, kCardKeySize) != m_key) {
        // A card that refused a key falls silent until it is selected again.
        m_selected = false;
        return TqmCardStatus::KeyRefused;
    }
    m_authenticatedSector = sector;
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::authenticatedSector(int block) const
{
    // The range check must come first: -1 / 4 is 0 in C++, so block -1 would pass for sector 0.
    if (block < 0 || block >= kCardBlockCount)
        return -1;
    const int sector = block / kCardBlocksPerSector;
    return sector == m_authenticatedSector ? sector : -1;
}

int EmulatedCardReader::ReadBlock(int block, QByteArray& data)
{
    QByteArray image;
    if (authenticatedSector(block) < 0 || loadImage(image) != TqmCardStatus::Ok)
        return TqmCardStatus::ReadFailed;
    data = image.mid(block * kCardBlockSize, kCardBlockSize);
    // A card never gives its key A away.
    if (isTrailer(block))
        data.replace(0, kCardKeySize, QByteArray(kCardKeySize, '\0'));
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::WriteBlock(int block, const QByteArray& data)
{
    if (data.size() != kCardBlockSize)
        return TqmCardStatus::BadLength;
    QByteArray image;
    // Block 0 holds the serial number and is written at the factory only.
    if (block == 0 || authenticatedSector(block) < 0 || loadImage(image) != TqmCardStatus::Ok)
        return TqmCardStatus::WriteFailed;
    // A new key A in a trailer counts from the next Authenticate; the sector already authenticated
    // stays open.
    image.replace(block * kCardBlockSize, kCardBlockSize, data);
    QSaveFile file(m_imageFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        return TqmCardStatus::WriteFailed;
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::Halt()
{
    // The loaded key and the open state survive, so SelectCard and Authenticate can follow without
    // another LoadKey.
    m_selected = false;
    m_authenticatedSector = -1;
    return TqmCardStatus::Ok;
}

int EmulatedCardReader::Beep(int /*milliseconds*/)
{
    return m_open ? TqmCardStatus::Ok : TqmCardStatus::ReaderError;
}

int EmulatedCardReader::GetStatus(QString& text)
{
    if (!m_open)
        return TqmCardStatus::ReaderError;
    text = QStringLiteral("Emulated");
    return TqmCardStatus::Ok;
}
