/*
 * Runs each card operation as a short command sent through the PC/SC service and judges it by the
 * two status bytes that end the answer. Open takes a service context and picks a reader by name,
 * and SelectCard connects to the card on it. LoadKey, Authenticate and then ReadBlock or
 * WriteBlock go through transmit in that order, since the reader needs the key before it can open
 * a sector, and the sector must be open before its blocks. They share one Handles, whose flags say
 * which handles are live.
 */
#include "qmPcscCardReader.h"

#include <winscard.h>

namespace {

constexpr quint16 kSuccessWord = 0x9000;
// General Authenticate with key A, from the reader's key slot 0.
constexpr char kKeyTypeA = 0x60;
constexpr char kKeySlot = 0x00;

// Statuses of the service that mean no card is in the field (or it left).
bool isNoCard(LONG rc)
{
    return rc == LONG(SCARD_E_NO_SMARTCARD) || rc == LONG(SCARD_W_REMOVED_CARD) ||
           rc == LONG(SCARD_W_UNRESPONSIVE_CARD) || rc == LONG(SCARD_W_UNPOWERED_CARD) ||
           rc == LONG(SCARD_E_TIMEOUT);
}

// The reader names of a context, from the service's double-zero-ended list.
int listReaderNames(SCARDCONTEXT context, QStringList& names)
{
    names.clear();
    DWORD length = 0;
    // Without a buffer the call only reports the length the list needs; the second call fills it.
    LONG rc = SCardListReaders(context, nullptr, nullptr, &length);
    if (rc != SCARD_S_SUCCESS || length == 0)
        return TqmCardStatus::NoReader;
    QByteArray buffer(qsizetype(length), '\0');
    rc = SCardListReaders(context, nullptr, buffer.data(), &length);
    if (rc != SCARD_S_SUCCESS)
        return TqmCardStatus::NoReader;
    // A list "A\0B\0\0" splits into A, B and empty pieces, and the empty ones are dropped.
    for (const QByteArray& name : buffer.left(qsizetype(length)).split('\0'))
        if (!name.isEmpty())
            names.append(QString::fromUtf8(name));
    return names.isEmpty() ? TqmCardStatus::NoReader : TqmCardStatus::Ok;
}

bool validBlock(int block)
{
    // The block number travels as one byte of a command, so callers check it here before narrowing
    // it to char.
    return block >= 0 && block < kCardBlockCount;
}

} // namespace

// Defined here so that the header needs no PC/SC types. A handle's value means something only
// while its flag is true.
struct PcscCardReader::Handles {
    SCARDCONTEXT Context = 0;
    bool HasContext = false;
    SCARDHANDLE Card = 0;
    bool HasCard = false;
    DWORD Protocol = 0;
};

PcscCardReader::PcscCardReader(QString readerName)
    : m_readerName(std::move(readerName))
    , m_handles(std::make_unique<Handles>())
{
}

PcscCardReader::~PcscCardReader()
{
    Close();
}

int PcscCardReader::ListReaders(QStringList& names)
{
    names.clear();
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return TqmCardStatus::NoReader;
    const int status = listReaderNames(context, names);
    SCardReleaseContext(context);
    return status;
}

int PcscCardReader::Open()
{
    // A second Open would otherwise overwrite the live context and never release it.
    Close();
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return TqmCardStatus::NoReader;
    // Stored before the readers are listed, so that the Close at the end releases it when none
    // matches.
    m_handles->Context = context;
    m_handles->HasContext = true;
    QStringList names;
    if (listReaderNames(context, names) == TqmCardStatus::Ok) {
        for (const QString& name : std::as_const(names)) {
            if (m_readerName.isEmpty() || name.contains(m_readerName, Qt::CaseInsensitive)) {
                m_openedName = name;
                return TqmCardStatus::Ok;
            }
        }
    }
    Close();
    return TqmCardStatus::NoReader;
}

void PcscCardReader::Close()
{
    // The card goes first, because its connection was made within the context released next.
    Halt();
    if (m_handles->HasContext)
        SCardReleaseContext(m_handles->Context);
    m_handles->HasContext = false;
    m_openedName.clear();
}

int PcscCardReader::SelectCard(QByteArray& serial)
{
    if (!m_handles->HasContext)
        return TqmCardStatus::ReaderError;
    Halt();
    const QByteArray reader = m_openedName.toUtf8();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    // Either protocol is accepted; the one agreed on is kept, since transmit must name it with
    // each command.
    const LONG rc = SCardConnect(m_handles->Context, reader.constData(), SCARD_SHARE_SHARED,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rc != SCARD_S_SUCCESS)
        return isNoCard(rc) ? TqmCardStatus::NoCard : TqmCardStatus::ReaderError;
    // Recorded before the serial number is asked for, because transmit refuses to send without
    // HasCard. If that request fails, the card stays connected until the next Halt, SelectCard or
    // Close.
    m_handles->Card = card;
    m_handles->HasCard = true;
    m_handles->Protocol = protocol;
    // Get Data: the serial number of the card in the field.
    QByteArray response;
    quint16 word = 0;
    if (const int status = transmit(QByteArray("\xFF\xCA\x00\x00\x00", 5), response, word))
        return status;
    if (word != kSuccessWord)
        return 8; // no serial number: not a card of the storage kind
    serial = response;
    return TqmCardStatus::Ok;
}

int PcscCardReader::transmit(const QByteArray& command, QByteArray& response, quint16& statusWord)
{
    if (!m_handles->HasCard)
        return TqmCardStatus::NoCard;
    const SCARD_IO_REQUEST* pci =
        m_handles->Protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    // Room for 256 data bytes and the 2 status bytes.
    unsigned char buffer[258];
    DWORD length = sizeof(buffer);
    const LONG rc = SCardTransmit(m_handles->Card, pci,
                                  reinterpret_cast<const unsigned char*>(command.constData()),
                                  DWORD(command.size()), nullptr, buffer, &length);
    if (rc != SCARD_S_SUCCESS)
        return isNoCard(rc) ? TqmCardStatus::NoCard : TqmCardStatus::ReaderError;
    // The status word is read from the last two bytes, so a shorter answer has none to index.
    if (length < 2)
        return TqmCardStatus::TransferError;
    // Last bytes 0x90 and 0x00 give 0x90 << 8 | 0x00 = 0x9000, the success word.
    statusWord = quint16(buffer[length - 2] << 8 | buffer[length - 1]);
    response = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length) - 2);
    return TqmCardStatus::Ok;
}

int PcscCardReader::LoadKey(const QByteArray& key)
{
    if (key.size() != kCardKeySize)
        return TqmCardStatus::BadLength;
    // Load Keys into the reader's volatile slot 0.
    QByteArray command("\xFF\x82\x00", 3);
    command.append(kKeySlot).append(char(kCardKeySize)).append(key);
    QByteArray response;
    quint16 word = 0;
    const int status = transmit(command, response, word);
    // Overwrites the command's copy of the key before the status is looked at, so a failed
    // transfer clears it too.
    command.fill('\0');
    if (status)
        return status;
    return word == kSuccessWord ? TqmCardStatus::Ok : TqmCardStatus::TransferError;
}

int PcscCardReader::Authenticate(int block)
{
    if (!validBlock(block))
        return TqmCardStatus::KeyRefused;
    // The length is given because the zero bytes would otherwise end the literal early. Block 16
    // makes the whole command FF 86 00 00 05 01 00 10 60 00, where 05 counts the bytes after it.
    QByteArray command("\xFF\x86\x00\x00\x05\x01\x00", 7);
    command.append(char(block)).append(kKeyTypeA).append(kKeySlot);
    QByteArray response;
    quint16 word = 0;
    if (const int status = transmit(command, response, word))
        return status;
    return word == kSuccessWord ? TqmCardStatus::Ok : TqmCardStatus::KeyRefused;
}

int PcscCardReader::ReadBlock(int block, QByteArray& data)
{
    if (!validBlock(block))
        return TqmCardStatus::ReadFailed;
    QByteArray command("\xFF\xB0\x00", 3);
    command.append(char(block)).append(char(kCardBlockSize));
    QByteArray response;
    quint16 word = 0;
    // A card that left, a refused read and a short answer all become ReadFailed, and data keeps
    // its earlier content.
    if (transmit(command, response, word) != TqmCardStatus::Ok || word != kSuccessWord ||
        response.size() != kCardBlockSize)
        return TqmCardStatus::ReadFailed;
    data = response;
    return TqmCardStatus::Ok;
}

int PcscCardReader::WriteBlock(int block, const QByteArray& data)
{
    if (data.size() != kCardBlockSize)
        return TqmCardStatus::BadLength;
    if (!validBlock(block))
        return TqmCardStatus::WriteFailed;
    QByteArray command("\xFF\xD6\x00", 3);
    command.append(char(block)).append(char(kCardBlockSize)).append(data);
    QByteArray response;
    quint16 word = 0;
    const int status = transmit(command, response, word);
    // The data of a sector trailer contains keys, so this copy is wiped whether or not the write
    // succeeded.
    command.fill('\0');
    if (status != TqmCardStatus::Ok || word != kSuccessWord)
        return TqmCardStatus::WriteFailed;
    return TqmCardStatus::Ok;
}

// Does nothing without a card and ignores the result of the disconnect, so Close and SelectCard
// can call it unconditionally.
int PcscCardReader::Halt()
{
    if (m_handles->HasCard)
        // Resetting the card ends its authentication, as a halt does.
        SCardDisconnect(m_handles->Card, SCARD_RESET_CARD);
    m_handles->HasCard = false;
    return TqmCardStatus::Ok;
}

int PcscCardReader::Beep(int /*milliseconds*/)
{
    return m_handles->HasContext ? TqmCardStatus::Ok : TqmCardStatus::ReaderError;
}

int PcscCardReader::GetStatus(QString& text)
{
    if (!m_handles->HasContext)
        return TqmCardStatus::ReaderError;
    const QByteArray reader = m_openedName.toUtf8();
    SCARD_READERSTATE state{};
    // The structure holds a bare pointer, so the reader byte array must live until the call below
    // returns.
    state.szReader = reader.constData();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    // With an unaware starting state and a zero timeout, the service reports the present state
    // without waiting for a change. A timeout is therefore no failure here; the event flags
    // decide.
    const LONG rc = SCardGetStatusChange(m_handles->Context, 0, &state, 1);
    if (rc != SCARD_S_SUCCESS && rc != LONG(SCARD_E_TIMEOUT))
        return TqmCardStatus::ReaderError;
    if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE))
        return TqmCardStatus::ReaderError;
    text = m_openedName;
    return TqmCardStatus::Ok;
}
