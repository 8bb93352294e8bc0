#include "ServerBase.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <cstring>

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

// Whether bytes are UTF-8 text; plain ASCII, what devices mostly send, is
// told apart without decoding.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p != end && *p < 0x80)
        ++p;
    if (p == end)
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    return !utf8.hasError();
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
        TooLarge = true;
        Complete = true;
        RequestBuffer = QByteArray();
        return true;
    }
    RequestBuffer.append(buf, part);
    if (!mark)
        return false;
    Complete = true;
    if (!isValidUtf8(RequestBuffer))
        return true;
    QJsonObject object;
    if (!ParseJsonObject(RequestBuffer, &object) || !object.contains(QLatin1String("RequstType")))
        return true;
    JO = object;
    RequstType =
        StrToJsonRequstType(object.value(QLatin1String("RequstType")).toVariant().toString());
    Parsed = true;
    return true;
}

void TJsonData::Reset()
{
    Parsed = Complete = TooLarge = false;
    JO = QJsonObject();
    RequstType = jrCallService;
    RequestBuffer.resize(0); // keeps its capacity
}

namespace {

// Quotes bare keys and lower-cases bare True/False outside strings.
QByteArray relaxToStrictJson(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + 16);
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n;) {
        const char c = in[i];
        if (c == '"') {
            qsizetype j = i + 1;
            while (j < n && in[j] != '"')
                j += in[j] == '\\' ? 2 : 1;
            out.append(in.mid(i, j - i + 1));
            i = j + 1;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            qsizetype j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_'))
                ++j;
            const QByteArray word = in.mid(i, j - i);
            qsizetype k = j;
            while (k < n && std::isspace(static_cast<unsigned char>(in[k])))
                ++k;
            if (k < n && in[k] == ':')
                out.append('"').append(word).append('"');
            else if (word == "True" || word == "False" || word == "Null")
                out.append(word.toLower());
            else
                out.append(word);
            i = j;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

} // namespace

bool ParseJsonObject(const QByteArray& utf8, QJsonObject* object)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        doc = QJsonDocument::fromJson(relaxToStrictJson(utf8), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

QString JsonStr(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

int JsonInt(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString().toInt() : v.toInt();
}

double JsonDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

bool JsonBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isString())
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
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
