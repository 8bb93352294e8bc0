#pragma once
// PcscCardReader: a contactless reader on the PC/SC service (pcscd through
// pcsclite) that speaks the standard storage-card commands: Load Keys, General
// Authenticate, Read Binary and Update Binary. Each Open takes a context of
// its own and Close gives it back, so nothing is held between operations and
// a reader plugged in later is found by the next one.
//
// PC/SC has no common beeper command: Beep does nothing and answers 0; the
// readers that have one sound it themselves when a card is read.
#include "qmCardReader.h"

#include <QStringList>

class PcscCardReader : public CardReader {
public:
    // readerName: the reader whose name contains it, letter case ignored;
    // empty takes the first reader the service lists.
    explicit PcscCardReader(QString readerName = QString());
    ~PcscCardReader() override;
    PcscCardReader(const PcscCardReader&) = delete;
    PcscCardReader& operator=(const PcscCardReader&) = delete;

    // The names of the readers attached now; NoReader when the service does
    // not run or lists none.
    static int ListReaders(QStringList& names);

    // NoReader when the service does not run or no reader matches.
    int Open() override;
    void Close() override;
    int SelectCard(QByteArray& serial) override;
    int LoadKey(const QByteArray& key) override;
    int Authenticate(int block) override;
    int ReadBlock(int block, QByteArray& data) override;
    int WriteBlock(int block, const QByteArray& data) override;
    int Halt() override;
    int Beep(int milliseconds) override;
    // The reader's name when the service still knows it.
    int GetStatus(QString& text) override;

    // The name of the reader Open chose.
    const QString& OpenedReaderName() const { return m_openedName; }

private:
    struct Handles;
    // Sends one command to the selected card: Ok with the response data and
    // its status word, else the status of the failed transfer.
    int transmit(const QByteArray& command, QByteArray& response, quint16& statusWord);

    QString m_readerName;
    QString m_openedName;
    std::unique_ptr<Handles> m_handles;
};
