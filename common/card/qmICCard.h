#pragma once
// Member cards: contactless cards of the sector-and-block kind (16 sectors of
// 4 blocks of 16 bytes, each sector guarded by a key A and a key B). A card
// carries two values in sector 4: the card code, which links it to its row in
// the book, and the stored balance.
#include <QByteArray>
#include <QString>

// ---------------------------------------------------------------------------
// The card key
//
// Key A of sector 4 on every issued card: 6 bytes of single-byte text, set by
// the main program after login from the book's card settings and kept for the
// life of the process. A shorter key is padded with zero bytes; until a key
// is set, and for one longer than 6 bytes, an issued card refuses every read
// and write. It is a secret: nothing logs it or shows it.

// Keeps a copy of key; callable from any thread. whyUnusable says, in the
// user's words, why the station has no key it can use (the key in the book
// cannot be decrypted here, say); it is what every card read and write says
// while the key is unusable. Empty: the usual words for a key not set.
void SetIssueCardPass(const QString& key, const QString& whyUnusable = QString());
// The key as last set; empty before the first call.
QString GetIssueCardPass();
// Why a card read or write was refused for want of a usable key: the words
// given with the key, else those for a key not set or one too long.
QString CardKeyProblemText();
// The words for a key in the book that this station cannot decrypt.
QString CardKeyUnreadableText();
// The words given with the key for why it cannot be used; empty when none
// were given (a key not set, or one too long, has no such words).
QString CardKeyWhyUnusable();
// True when the key set can open a card: set, and no longer than 6 bytes.
bool HasUsableCardKey();

// ---------------------------------------------------------------------------
// The card operations
//
// Card layout, sector 4:
//   block 16  the card code: its single-byte (GBK) text from the first byte
//             on, the rest zero
//   block 17  not used
//   block 18  the stored balance: an IEEE-754 double, little-endian, in bytes
//             0 to 7; bytes 8 to 15 zero
//   block 19  the sector trailer: key A, access conditions, key B
//
// Each operation opens the station's reader, selects the card, authenticates
// sector 4 with the card key, does its work and closes the reader again. All
// answer with a status (see GetRfErrorText) and raise nothing; they run one
// at a time, on the window thread.

class TqmCurrency;
struct TqmCardReaderSettings;

constexpr int kCardCodeBlock = 16;
constexpr int kCardBalanceBlock = 18;
constexpr int kCardTrailerBlock = 19;

// The reader the operations use from now on. Until it is called they use
// the [ICCard] section of the station's App.ini, read at the first
// operation.
void SetCardReaderSettings(const TqmCardReaderSettings& settings);

// True when the reader opens and answers a status request.
bool IsReadyDevice();

// Code := the text of block 16 up to its first zero byte (all 16 bytes when
// it has none); on failure Code is left empty.
int GetICCardCode(QString& code);
// Writes code into block 16, zero-padded, and reads it back. A code longer
// than the block (16 bytes of single-byte text) is refused with -50 and the
// card is not touched.
int SetICCardCode(const QString& code);

// Amount := 0, then the balance of block 18. A block that does not hold an
// amount (not a number, or beyond what money can hold) gives -49 and leaves
// Amount at 0.
int GetBalanceAmount(TqmCurrency& amount);
// Writes amount into block 18 and reads it back.
int SetBalanceAmount(const TqmCurrency& amount);

// Every operation below gives TqmCardStatus::NoCardKey, touching no card,
// while the station has no usable key; GetRfErrorText then says why.

// 0 when the card on the reader holds exactly code, 1 when it holds another
// code, 2 when its code cannot be read (no card, wrong key, no reader),
// NoCardKey when the station has no usable key to read it with.
int CheckInsertCard(const QString& code);

// Prepares a card for issue: authenticates sector 4 with the factory key of
// the reader settings, else (a card issued before) with the card key, then
// sets key A and key B of the sector to the card key, the data blocks open to
// both keys and the trailer writable with key A. -17 when the reader does not
// open; 10 when neither key opens the sector, NoCardKey when no usable card
// key is set, in which case nothing is written.
int SetDefaultPassword();

// Sounds the reader's beeper for 10 milliseconds; -17 when the reader does
// not open.
int RFBeep();

// The user's text of a status; empty for 0 and for codes not listed.
QString GetRfErrorText(int code);
