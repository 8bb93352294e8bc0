#include "ServerBase.h"

#include "DeviceText.h"
#include "qmException.h"
#include "qmLooseJson.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <string>
#include <string_view>
#include <utility>

void ServerBase::GiveLargeBlocksBack()
{
    // A fixed threshold also ends the allocator's raising of it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

TJsonRequstType StrToJsonRequstType(const QString& text)
{
    const QString kind = text.toLower();
    if (kind == QLatin1String("callservice"))
        return jrCallService;
    if (kind == QLatin1String("listenregister"))
        return jrListenRegister;
    if (kind == QLatin1String("listenunregister"))
        return jrListenUnRegister;
    if (kind == QLatin1String("calldataservice"))
        return jrCallDataService;
    return jrCallService;
}

namespace {

// Whether a well-formed UTF-8 sequence of 2 or 3 bytes starts at p (up to
// end), and the character it encodes: no overlong form, no surrogate, no
// noncharacter (U+FDD0 to U+FDEF, U+FFFE, U+FFFF). Nothing for any other
// sequence, including every 4-byte one.
std::optional<char16_t> plainUtf8Char(const unsigned char* p, const unsigned char* end)
{
    const auto more = [](unsigned char c) { return (c & 0xc0) == 0x80; };
    if (p[0] >= 0xc2 && p[0] <= 0xdf) {
        if (end - p < 2 || !more(p[1]))
            return std::nullopt;
        return char16_t(((p[0] & 0x1f) << 6) | (p[1] & 0x3f));
    }
    if ((p[0] & 0xf0) != 0xe0 || end - p < 3 || !more(p[1]) || !more(p[2]))
        return std::nullopt;
    const char16_t u = char16_t(((p[0] & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f));
    if (u < 0x800 || (u >= 0xd800 && u <= 0xdfff) || (u >= 0xfdd0 && u <= 0xfdef) || u >= 0xfffe)
        return std::nullopt;
    return u;
}

// How many bytes the UTF-8 sequence at p takes (see plainUtf8Char).
int utf8Length(unsigned char lead)
{
    return lead >= 0xe0 ? 3 : 2;
}

// Whether bytes are UTF-8 text. Plain ASCII, what devices mostly send, and
// text of characters up to U+FFFF (Chinese dish names) are told apart
// without decoding; anything else is left to Qt's decoder.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (!plainUtf8Char(p, end))
            break;
        p += utf8Length(*p);
    }
    if (p == end)
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

// The plain form of a relay (see ReadPlainRelay). Every value is written
// out as JsonToNotifyText would write it after Qt's parser read it: objects
// compact with their keys in order (Qt keeps an object's keys sorted, and
// for keys of ASCII characters that is the order of their bytes), texts as
// they came with every character outside ASCII as \uXXXX. Whatever this
// reader is not sure of makes it give up, never guess.
class PlainJsonReader {
public:
    PlainJsonReader(const char* begin, const char* end)
        : m_p(reinterpret_cast<const unsigned char*>(begin))
        , m_end(reinterpret_cast<const unsigned char*>(end))
    {
    }

    // Takes c (after white space); false, taking nothing, when c is not next.
    bool Take(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != static_cast<unsigned char>(c))
            return false;
        ++m_p;
        return true;
    }

    static bool IsAscii(std::string_view text)
    {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    bool AtEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    // From here on the texts read are held to the rule of relayed texts
    // under their keys (RelayedTextRule): one that breaks it makes the
    // reader give up, and the relay takes the road that names the fault.
    // The text of the notification's own "PosSiteID" goes to *site: the
    // reader gives up on any other value there than a text of ASCII.
    void CheckRelayedTexts(bool check, std::string* site = nullptr)
    {
        m_checked = check ? &RelayedTextRule({}) : nullptr;
        m_site = site;
    }

    // A text without escapes or control characters: its bytes between the
    // quotes.
    bool Text(std::string_view* text)
    {
        if (!Take('"'))
            return false;
        const unsigned char* start = m_p;
        while (m_p != m_end && *m_p != '"') {
            if (*m_p == '\\' || *m_p < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        *text = {reinterpret_cast<const char*>(start), size_t(m_p - start)};
        ++m_p;
        return true;
    }

    // Appends the next value as the notification writes it.
    bool Value(std::string& out, int depth)
    {
        skipSpace();
        if (m_p == m_end || depth > kMaxDepth)
            return false;
        switch (*m_p) {
        case '"': {
            std::string_view text;
            return Text(&text) && appendText(out, text);
        }
        case '{':
            ++m_p;
            return object(out, depth);
        case '[':
            ++m_p;
            return array(out, depth);
        case 't':
            return word("true", out);
        case 'f':
            return word("false", out);
        case 'n':
            return word("null", out);
        default:
            return false; // numbers are left to Qt, which writes them its own way
        }
    }

private:
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxMembers = 64;

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool word(std::string_view w, std::string& out)
    {
        if (size_t(m_end - m_p) < w.size() || std::memcmp(m_p, w.data(), w.size()) != 0)
            return false;
        m_p += w.size();
        out.append(w);
        return true;
    }

    // A text between quotes, every character outside ASCII as \uXXXX.
    bool appendText(std::string& out, std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        out.push_back('"');
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        // Characters of the text, each one below U+10000 here.
        int length = 0;
        while (p != end) {
            const unsigned char* ascii = p;
            while (p != end && *p < 0x80)
                ++p;
            out.append(reinterpret_cast<const char*>(ascii), size_t(p - ascii));
            if (m_checked && std::memchr(ascii, 0x7f, size_t(p - ascii)))
                return false;
            length += int(p - ascii);
            if (p == end)
                break;
            const auto u = plainUtf8Char(p, end);
            // DEL and the C1 range are control characters as well.
            if (!u || (m_checked && *u < 0xa0))
                return false;
            ++length;
            p += utf8Length(*p);
            const char escaped[6] = {'\\',
                                     'u',
                                     kHex[(*u >> 12) & 0xf],
                                     kHex[(*u >> 8) & 0xf],
                                     kHex[(*u >> 4) & 0xf],
                                     kHex[*u & 0xf]};
            out.append(escaped, sizeof escaped);
        }
        out.push_back('"');
        return !m_checked || length <= m_checked->MaxLength;
    }

    // After "{": the members' values are written behind what out held, then
    // the object in the order of its keys in their place.
    bool object(std::string& out, int depth)
    {
        struct Member {
            std::string_view key;
            size_t at;
            size_t size;
        };
        Member members[kMaxMembers];
        int count = 0;
        const size_t base = out.size();
        if (!Take('}')) {
            do {
                std::string_view key;
                if (count == kMaxMembers || !Text(&key) || !IsAscii(key) || !Take(':'))
                    return false;
                if (m_checked) {
                    if (key.find('\x7f') != std::string_view::npos)
                        return false;
                    m_checked = &RelayedTextRule(key);
                }
                const size_t at = out.size();
                if (!Value(out, depth + 1))
                    return false;
                if (m_site && depth == 0 && key == "PosSiteID") {
                    // A text written without escapes: between its quotes.
                    const std::string_view written(out.data() + at, out.size() - at);
                    if (written.size() < 2 || written.front() != '"' ||
                        written.find('\\') != std::string_view::npos)
                        return false;
                    m_site->assign(written.substr(1, written.size() - 2));
                }
                members[count++] = {key, at, out.size() - at};
            } while (Take(','));
            if (!Take('}'))
                return false;
        }
        std::sort(members, members + count,
                  [](const Member& a, const Member& b) { return a.key < b.key; });
        for (int i = 1; i < count; ++i)
            if (members[i - 1].key == members[i].key)
                return false; // which one Qt keeps is Qt's business
        const size_t values = out.size();
        out.push_back('{');
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out.push_back(',');
            out.push_back('"');
            out.append(members[i].key);
            out.append("\":", 2);
            out.append(out, members[i].at, members[i].size);
        }
        out.push_back('}');
        out.erase(base, values - base);
        return true;
    }

    bool array(std::string& out, int depth)
    {
        out.push_back('[');
        if (!Take(']')) {
            do {
                if (m_checked)
                    m_checked = &RelayedTextRule({});
                if (!Value(out, depth + 1))
                    return false;
                out.push_back(',');
            } while (Take(','));
            out.pop_back();
            if (!Take(']'))
                return false;
        }
        out.push_back(']');
        return true;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    // The rule of the text read next; none outside a relayed notification.
    const TDeviceText* m_checked = nullptr;
    std::string* m_site = nullptr;
};

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

bool TJsonData::Collect(const char* buf, qint64 count)
{
    if (Complete)
        return false;
    // A raw 0x04 cannot stand inside JSON text, so the first one ends the frame.
    const char* mark =
        count > 0 ? static_cast<const char*>(std::memchr(buf, kFrameEnd, size_t(count))) : nullptr;
    const qint64 part = mark ? mark - buf : count;
    // The cap holds for every frame, however its bytes were split into reads,
    // and nothing beyond it is ever kept.
    if (RequestBuffer.size() + part > kMaxRequestSize) {
        Refuse();
        return true;
    }
    RequestBuffer.append(buf, part);
    if (!mark)
        return false;
    Complete = true;
    if (!isValidUtf8(RequestBuffer))
        return true;
    // The relay, most of what a busy server reads, skips building the object.
    Relay = ReadPlainRelay(RequestBuffer);
    if (Relay) {
        RequstType = jrCallService;
        Parsed = true;
        return true;
    }
    QJsonObject object;
    if (!ParseJsonObject(RequestBuffer, &object) || !object.contains(QLatin1String("RequstType")))
        return true;
    JO = object;
    RequstType =
        StrToJsonRequstType(object.value(QLatin1String("RequstType")).toVariant().toString());
    Parsed = true;
    return true;
}

const QJsonObject& TJsonData::Object()
{
    if (Relay && JO.isEmpty())
        ParseJsonObject(RequestBuffer, &JO);
    return JO;
}

void TJsonData::Reset()
{
    Parsed = Complete = TooLarge = false;
    Relay.reset();
    JO = QJsonObject();
    RequstType = jrCallService;
    if (RequestBuffer.capacity() > kKeptBufferBytes)
        RequestBuffer = QByteArray();
    else
        RequestBuffer.resize(0); // keeps its capacity
}

void TJsonData::Refuse()
{
    TooLarge = true;
    Complete = true;
    RequestBuffer = QByteArray();
}

std::optional<TRelayRequest> ReadPlainRelay(const QByteArray& frame)
{
    PlainJsonReader reader(frame.constBegin(), frame.constEnd());
    if (!reader.Take('{') || reader.Take('}'))
        return std::nullopt;
    // The keys read; each may come once only.
    std::string_view kind, package, service, session, user;
    bool hasKind = false, hasPackage = false, hasService = false, hasSession = false,
         hasUser = false, hasValue = false;
    // The thread's own buffers, kept from frame to frame.
    thread_local std::string notification;
    thread_local std::string skipped;
    std::string site;
    notification.clear();
    skipped.clear();
    const auto once = [](bool& seen) { return !std::exchange(seen, true); };
    do {
        std::string_view key;
        if (!reader.Text(&key) || !reader.Take(':'))
            return std::nullopt;
        bool ok = true;
        if (key == "RequstType")
            ok = once(hasKind) && reader.Text(&kind);
        else if (key == "PackageName")
            ok = once(hasPackage) && reader.Text(&package);
        else if (key == "ServiceName")
            ok = once(hasService) && reader.Text(&service);
        else if (key == "SessionID")
            ok = once(hasSession) && reader.Text(&session);
        else if (key == "UserLoginID")
            ok = once(hasUser) && reader.Text(&user);
        else if (key == "DataValue") {
            reader.CheckRelayedTexts(true, &site);
            ok = once(hasValue) && reader.Value(notification, 0) && notification[0] == '{';
            reader.CheckRelayedTexts(false);
        } else
            ok = reader.Value(skipped, 0);
        if (!ok)
            return std::nullopt;
        skipped.clear();
    } while (reader.Take(','));
    if (!reader.Take('}') || !reader.AtEnd())
        return std::nullopt;
    if (!hasKind || !equalsIgnoringAsciiCase(kind, "callservice") ||
        package != "CommonJService.TJService" || service != "SendNofity" || !hasSession ||
        !user.empty() || !hasValue || !PlainJsonReader::IsAscii(session))
        return std::nullopt;
    TRelayRequest relay;
    relay.SessionID = QByteArray(session.data(), qsizetype(session.size()));
    relay.PosSiteID = QByteArray(site.data(), qsizetype(site.size()));
    notification.push_back(kFrameEnd);
    relay.NotifyFrame = QByteArray(notification.data(), qsizetype(notification.size()));
    return relay;
}

bool ParseJsonObject(const QByteArray& utf8, QJsonObject* object)
{
    QJsonParseError error;
    const QJsonDocument doc = ParseLooseJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

namespace {

// A list or an object where a text, a number or a truth value belongs is
// refused, naming the key: read as one, it would pass as an empty text or a
// zero, a note saved as nothing or a device without an ID.
void refuseShape(const QJsonValue& value, const QString& key, const QString& kind)
{
    if (value.isArray() || value.isObject())
        throw TqmException(QStringLiteral("请求数据无效：\"%1\"必须是%2，请检查后重新操作！")
                               .arg(key.left(64), kind));
}

} // namespace

QString JsonStr(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isString())
        return v.toString();
    // An ID may come as the number it is written as; no other text may be
    // a number, and none a truth value: saved as "true" or "12345" it would
    // be nothing the device meant.
    if (v.isDouble() && key.endsWith(QLatin1String("ID"))) {
        const double n = v.toDouble();
        if (n == std::floor(n) && std::fabs(n) < 1e15)
            return QString::number(qint64(n));
    }
    if (v.isDouble() || v.isBool())
        throw TqmException(
            QStringLiteral("请求数据无效：\"%1\"必须是文字，请检查后重新操作！").arg(key.left(64)));
    refuseShape(v, key, QStringLiteral("文字"));
    return QString();
}

int JsonInt(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    refuseShape(v, key, QStringLiteral("数字"));
    return v.isString() ? v.toString().toInt() : v.toInt();
}

double JsonDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    refuseShape(v, key, QStringLiteral("数字"));
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

bool JsonBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isString() || v.isDouble())
        throw TqmException(
            QStringLiteral("请求数据无效：\"%1\"必须是true或false，请检查后重新操作！")
                .arg(key.left(64)));
    refuseShape(v, key, QStringLiteral("true或false"));
    return v.toBool();
}

std::optional<double> JsonPlainNumber(const QJsonValue& value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        static const QRegularExpression plain(
            QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\z"));
        const QString text = value.toString();
        if (!plain.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}
