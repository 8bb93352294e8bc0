#include "qmICCard.h"

#include "qmAppPaths.h"
#include "qmCardReader.h"
#include "qmCurrency.h"
#include "qmException.h"
#include "qmIniFile.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <cmath>
#include <optional>

namespace {

// The start-up sequence sets the key while the window thread may already be
// waiting for a card, so the copy is kept under a lock.
QMutex& cardKeyLock()
{
    static QMutex lock;
    return lock;
}

QString& cardKey()
{
    static QString key;
    return key;
}

QString& cardKeyProblem()
{
    static QString why;
    return why;
}

} // namespace

void SetIssueCardPass(const QString& key, const QString& whyUnusable)
{
    QMutexLocker locker(&cardKeyLock());
    cardKey() = key;
    cardKeyProblem() = whyUnusable;
}

QString CardKeyProblemText()
{
    QString key;
    QString why;
    {
        QMutexLocker locker(&cardKeyLock());
        key = cardKey();
        why = cardKeyProblem();
    }
    if (!why.isEmpty())
        return why;
    if (key.isEmpty())
        return QStringLiteral(
            "没有设置制卡密码，本机不能读写会员卡！请到“收银设置”中设置“制卡密码”。");
    return QStringLiteral(
        "制卡密码超过6个字节，本机不能读写会员卡！请到“收银设置”中重新设置“制卡密码”。");
}

QString CardKeyUnreadableText()
{
    return QStringLiteral("本机无法解密制卡密码(本机 App.ini 中 [ICCard] CardKeyPassword "
                          "与设置制卡密码的站点不同)，不能读写会员卡！请改为相同的密码，"
                          "或在“收银设置”中重新设置“制卡密码”。");
}

QString CardKeyWhyUnusable()
{
    QMutexLocker locker(&cardKeyLock());
    return cardKeyProblem();
}

QString GetIssueCardPass()
{
    QMutexLocker locker(&cardKeyLock());
    return cardKey();
}

// ---------------------------------------------------------------------------
// The card operations

namespace {

struct ReaderSettingsHolder {
    QMutex Lock;
    std::optional<TqmCardReaderSettings> Settings;
};

ReaderSettingsHolder& readerSettings()
{
    static ReaderSettingsHolder holder;
    return holder;
}

std::unique_ptr<CardReader> stationReader()
{
    ReaderSettingsHolder& holder = readerSettings();
    QMutexLocker locker(&holder.Lock);
    if (!holder.Settings) {
        try {
            holder.Settings = TqmCardReaderSettings::Read(TqmIniFile(TqmAppPaths::AppIniFile()));
        } catch (const TqmException& e) {
            qWarning("App.ini cannot be read, the card reader takes its defaults: %s", e.what());
            holder.Settings = TqmCardReaderSettings();
        }
    }
    return CreateCardReader(*holder.Settings);
}

QString factoryKeyText()
{
    ReaderSettingsHolder& holder = readerSettings();
    QMutexLocker locker(&holder.Lock);
    return holder.Settings ? holder.Settings->FactoryKey : TqmCardReaderSettings().FactoryKey;
}

// Card texts are single-byte (ANSI) text as the Chinese Windows code page
// writes it; GB18030 reads and writes GBK unchanged and holds every other
// character too, so no character turns into a question mark.
QByteArray toCardText(const QString& text)
{
    QStringEncoder encoder("GB18030");
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

QString fromCardText(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

// The card key as the card holds it: its bytes, zero-padded to six. Empty
// when no key is set or it does not fit: such a key never opens a card.
QByteArray cardKeyBytes()
{
    QByteArray key = toCardText(GetIssueCardPass());
    if (key.isEmpty() || key.size() > kCardKeySize)
        return QByteArray();
    key.append(QByteArray(kCardKeySize - key.size(), '\0'));
    return key;
}

// One session with the card: the reader is opened, the card selected and the
// sector of a block authenticated; leaving the scope halts the card and
// closes the reader, whatever happened.
class CardSession {
public:
    CardSession()
        : m_reader(stationReader())
    {
    }
    ~CardSession()
    {
        m_reader->Halt();
        m_reader->Close();
    }
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    CardReader& Reader() { return *m_reader; }

    int OpenAuthenticated(int block)
    {
        // Without a usable key no card is even selected.
        const QByteArray key = cardKeyBytes();
        if (key.isEmpty())
            return TqmCardStatus::NoCardKey;
        if (const int status = m_reader->Open())
            return status;
        QByteArray serial;
        if (const int status = m_reader->SelectCard(serial))
            return status;
        if (const int status = m_reader->LoadKey(key))
            return status;
        if (m_reader->Authenticate(block) != TqmCardStatus::Ok)
            return TqmCardStatus::KeyRefused;
        return TqmCardStatus::Ok;
    }

private:
    std::unique_ptr<CardReader> m_reader;
};

int readData(int block, QByteArray& data)
{
    CardSession session;
    if (const int status = session.OpenAuthenticated(block))
        return status;
    return session.Reader().ReadBlock(block, data);
}

// Writes a block and reads it back: a card pulled away mid-write must not
// count as written.
int writeData(int block, const QByteArray& data)
{
    CardSession session;
    if (const int status = session.OpenAuthenticated(block))
        return status;
    if (const int status = session.Reader().WriteBlock(block, data))
        return status;
    QByteArray check;
    if (session.Reader().ReadBlock(block, check) != TqmCardStatus::Ok || check != data)
        return TqmCardStatus::WriteFailed;
    return TqmCardStatus::Ok;
}

// Money the book can hold, with room to add to it.
constexpr double kLargestBalance = 1e14;

} // namespace

void SetCardReaderSettings(const TqmCardReaderSettings& settings)
{
    ReaderSettingsHolder& holder = readerSettings();
    QMutexLocker locker(&holder.Lock);
    holder.Settings = settings;
}

bool IsReadyDevice()
{
    std::unique_ptr<CardReader> reader = stationReader();
    if (reader->Open() != TqmCardStatus::Ok)
        return false;
    reader->Close();
    if (reader->Open() != TqmCardStatus::Ok)
        return false;
    QString text;
    const int status = reader->GetStatus(text);
    reader->Close();
    return status == TqmCardStatus::Ok;
}

int GetICCardCode(QString& code)
{
    code.clear();
    QByteArray data;
    if (const int status = readData(kCardCodeBlock, data))
        return status;
    const qsizetype end = data.indexOf('\0');
    code = fromCardText(end < 0 ? data : data.left(end));
    return TqmCardStatus::Ok;
}

int SetICCardCode(const QString& code)
{
    QByteArray data = toCardText(code);
    if (data.size() > kCardBlockSize)
        return TqmCardStatus::BadLength;
    data.append(QByteArray(kCardBlockSize - data.size(), '\0'));
    return writeData(kCardCodeBlock, data);
}

int GetBalanceAmount(TqmCurrency& amount)
{
    amount = TqmCurrency();
    QByteArray data;
    if (const int status = readData(kCardBalanceBlock, data))
        return status;
    const double value = qFromLittleEndian<double>(data.constData());
    if (!std::isfinite(value) || std::fabs(value) > kLargestBalance)
        return TqmCardStatus::NotValueBlock;
    amount = TqmCurrency::FromDouble(value);
    return TqmCardStatus::Ok;
}

int SetBalanceAmount(const TqmCurrency& amount)
{
    QByteArray data(kCardBlockSize, '\0');
    qToLittleEndian<double>(amount.ToDouble(), data.data());
    return writeData(kCardBalanceBlock, data);
}

bool HasUsableCardKey()
{
    return !cardKeyBytes().isEmpty();
}

int CheckInsertCard(const QString& code)
{
    QString onCard;
    if (const int status = GetICCardCode(onCard))
        return status == TqmCardStatus::NoCardKey ? status : 2;
    return onCard == code ? 0 : 1;
}

int SetDefaultPassword()
{
    // Without a card key the card would be locked with a key nobody has.
    const QByteArray cardKey = cardKeyBytes();
    if (cardKey.isEmpty())
        return TqmCardStatus::NoCardKey;
    static const QRegularExpression hexKey(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    const QString factoryText = factoryKeyText();
    if (!hexKey.match(factoryText).hasMatch())
        return TqmCardStatus::KeyRefused;
    CardSession session;
    CardReader& reader = session.Reader();
    if (reader.Open() != TqmCardStatus::Ok)
        return TqmCardStatus::Timeout;
    QByteArray serial;
    if (const int status = reader.SelectCard(serial))
        return status;
    if (const int status = reader.LoadKey(QByteArray::fromHex(factoryText.toLatin1())))
        return status;
    int result = reader.Authenticate(kCardTrailerBlock);
    if (result == TqmCardStatus::KeyRefused || result == TqmCardStatus::NoCard) {
        // Issued before: the card answers to the card key instead.
        reader.Halt();
        if (const int status = reader.SelectCard(serial))
            return status;
        if (const int status = reader.LoadKey(cardKey))
            return status;
        result = reader.Authenticate(kCardTrailerBlock);
    }
    if (result != TqmCardStatus::Ok)
        return TqmCardStatus::KeyRefused;
    // Access conditions 0 for the three data blocks and 1 for the trailer,
    // then the user byte 0.
    static const QByteArray access("\xFF\x07\x80\x00", 4);
    return reader.WriteBlock(kCardTrailerBlock, cardKey + access + cardKey);
}

int RFBeep()
{
    std::unique_ptr<CardReader> reader = stationReader();
    if (reader->Open() != TqmCardStatus::Ok)
        return TqmCardStatus::Timeout;
    const int status = reader->Beep(10);
    reader->Close();
    return status;
}

QString GetRfErrorText(int code)
{
    if (code == TqmCardStatus::NoCardKey)
        return CardKeyProblemText();
    struct Text {
        int Code;
        const char16_t* Text;
    };
    static constexpr Text texts[] = {
        {1, u"没找到IC卡"},
        {2, u"CRC校验错"},
        {3, u"值溢出"},
        {4, u"未验证密码"},
        {5, u"奇偶校验错"},
        {6, u"通讯出错"},
        {8, u"错误的序列号"},
        {10, u"验证密码失败"},
        {11, u"接收的数据位错误"},
        {12, u"接收的数据字节错误"},
        {14, u"传输错误"},
        {15, u"写失败"},
        {16, u"加值失败"},
        {17, u"减值失败"},
        {18, u"读失败"},
        {-16, u"PC与读写器通讯错误"},
        {-17, u"通讯超时"},
        {-32, u"打开通信口失败"},
        {-36, u"串口已被占用"},
        {-48, u"地址格式错误"},
        {-49, u"该块数据不是值格式"},
        {-50, u"长度错误"},
        {-64, u"值操作失败"},
        {-80, u"卡中的值不够减"},
    };
    for (const Text& t : texts)
        if (t.Code == code)
            return QString::fromUtf16(t.Text);
    return QString();
}
