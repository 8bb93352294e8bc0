#pragma once
// CardReader: what the card operations need of a reader of contactless cards
// of the sector-and-block kind. Every call answers with a status: 0 is
// success, the other values are those whose texts GetRfErrorText gives, so a
// status reaches the user unchanged. The card operations open a reader, do
// their work and close it again; nothing is kept between operations.
//
// Two readers exist: PcscCardReader, a reader on the PC/SC service speaking
// the standard storage-card commands, and EmulatedCardReader, a card image
// file standing in for reader and card, for tests and for a station without
// a reader. The station's App.ini chooses (TqmCardReaderSettings).
#include <QByteArray>
#include <QString>
#include <memory>

class TqmIniFile;

// Status codes the readers and the card operations give.
namespace TqmCardStatus {
constexpr int Ok = 0;
// No card answers in the reader's field.
constexpr int NoCard = 1;
constexpr int TransferError = 6;
// The sector refused the key.
constexpr int KeyRefused = 10;
constexpr int WriteFailed = 15;
constexpr int ReadFailed = 18;
// The reader stopped answering the computer.
constexpr int ReaderError = -16;
constexpr int Timeout = -17;
// No reader can be opened.
constexpr int NoReader = -32;
// A block that does not hold a value (the balance block of a blank or a
// damaged card).
constexpr int NotValueBlock = -49;
// Data that does not fit its block.
constexpr int BadLength = -50;
// The station has no card key it can use: no card is touched.
constexpr int NoCardKey = -90;
} // namespace TqmCardStatus

// Blocks are numbered over the whole card, 4 to a sector; the last block of a
// sector is its trailer: key A, 4 bytes of access conditions, key B.
constexpr int kCardBlockSize = 16;
constexpr int kCardKeySize = 6;
constexpr int kCardSectorCount = 16;
constexpr int kCardBlocksPerSector = 4;
constexpr int kCardBlockCount = kCardSectorCount * kCardBlocksPerSector;

class CardReader {
public:
    virtual ~CardReader() = default;

    // Opens the reader; TqmCardStatus::NoReader when there is none.
    virtual int Open() = 0;
    // Ends the card session, if any, and closes the reader. Safe to call
    // when Open failed or twice.
    virtual void Close() = 0;

    // Selects the card in the field and gives its serial number; NoCard when
    // none answers.
    virtual int SelectCard(QByteArray& serial) = 0;
    // Loads a key of kCardKeySize bytes into the reader, to be used as key A.
    virtual int LoadKey(const QByteArray& key) = 0;
    // Authenticates the sector of block with the loaded key A; 0 when the
    // card accepts it.
    virtual int Authenticate(int block) = 0;
    // Reads kCardBlockSize bytes from an authenticated sector.
    virtual int ReadBlock(int block, QByteArray& data) = 0;
    // Writes kCardBlockSize bytes into an authenticated sector.
    virtual int WriteBlock(int block, const QByteArray& data) = 0;
    // Ends the session with the selected card; the next operation selects
    // and authenticates afresh.
    virtual int Halt() = 0;

    // Sounds the reader's beeper, where it has one.
    virtual int Beep(int milliseconds) = 0;
    // Asks the open reader how it is: 0 and a short text when it answers.
    virtual int GetStatus(QString& text) = 0;
};

// Which reader a station uses, from the section [ICCard] of its App.ini:
//   Reader=PCSC        a reader on the PC/SC service (the default)
//   ReaderName=        its name, or a part of it; empty takes the first reader
//   Reader=Emulated    the card image file CardImage instead of a reader; a
//   CardImage=         relative path is taken from the folder of App.ini
//   FactoryKey=FFFFFFFFFFFF
//                      key A, as 12 hexadecimal digits, that new cards leave
//                      the factory with; cards are issued from it
struct TqmCardReaderSettings {
    enum class Kind { Pcsc, Emulated };
    Kind Reader = Kind::Pcsc;
    QString ReaderName;
    QString CardImage;
    QString FactoryKey = QStringLiteral("FFFFFFFFFFFF");

    // The settings of the file; keys that are missing keep their defaults.
    static TqmCardReaderSettings Read(const TqmIniFile& ini);
};

// A closed reader of the kind the settings name.
std::unique_ptr<CardReader> CreateCardReader(const TqmCardReaderSettings& settings);
