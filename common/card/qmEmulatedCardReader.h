#pragma once
// EmulatedCardReader: a card image file in place of reader and card. The file
// holds the whole card as the card dump tools write it, the 64 blocks of 16
// bytes in order (1024 bytes); a missing file is a reader with no card in its
// field. The reader checks keys as a card does: a sector answers only to the
// key A in its trailer, and reads of a trailer show key A as zeros. Every
// write replaces the file whole, so a failure leaves the card as it was.
#include "qmCardReader.h"

class EmulatedCardReader : public CardReader {
public:
    // imageFile: the card; empty stands for no reader at all.
    explicit EmulatedCardReader(QString imageFile);

    // Writes a card as it leaves the factory: the serial number (4 bytes) in
    // block 0, empty data blocks, and every trailer with the factory key
    // (6 bytes) as key A and key B and the factory access conditions.
    // False when the file cannot be written or the sizes are wrong.
    static bool WriteBlankCard(const QString& imageFile, const QByteArray& serial,
                               const QByteArray& factoryKey);

    int Open() override;
    void Close() override;
    int SelectCard(QByteArray& serial) override;
    int LoadKey(const QByteArray& key) override;
    int Authenticate(int block) override;
    int ReadBlock(int block, QByteArray& data) override;
    int WriteBlock(int block, const QByteArray& data) override;
    int Halt() override;
    int Beep(int milliseconds) override;
    int GetStatus(QString& text) override;

private:
    // The card as the file holds it now; NoCard when there is none, and
    // TransferError when the file is not a card image.
    int loadImage(QByteArray& image) const;
    // The sector of block when it lies on the card and that sector is
    // authenticated, else -1.
    int authenticatedSector(int block) const;

    QString m_imageFile;
    bool m_open = false;
    bool m_selected = false;
    QByteArray m_key;
    int m_authenticatedSector = -1;
};
