/*
 * A text that fails the strict parse is rewritten in one pass and parsed again. The rewriting
 * mends bare words and copies the rest through, so other mistakes still fail in the second parse.
 */
#include "qmLooseJson.h"

#include <cctype>

namespace {

// Quotes bare member names and lower-cases bare True/False/Null outside
// texts.
QByteArray relaxToStrictJson(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + 16);
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n;) {
        const char c = in[i];
        if (c == '"') {
            qsizetype j = i + 1;
            // A backslash steps over two bytes, so an escaped quote does not end the text. Without
            // a closing quote, mid() stops at the end of the input and the outer loop ends.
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
            // The colon is tested first, so {True:True} becomes {"True":true}.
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

QJsonDocument ParseLooseJson(const QByteArray& text, QJsonParseError* error)
{
    QJsonParseError why;
    QJsonDocument doc = QJsonDocument::fromJson(text, &why);
    if (why.error != QJsonParseError::NoError)
        doc = QJsonDocument::fromJson(relaxToStrictJson(text), &why);
    // After a second parse, its result replaces the strict one.
    if (error)
        *error = why;
    return doc;
}
