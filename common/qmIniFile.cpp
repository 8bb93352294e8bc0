#include "qmIniFile.h"

#include "qmException.h"
#include "qmFunc.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <cmath>

namespace {

enum class LineKind { Other, Section, Key };

// What one line holds: a section header (name), a key (name and value) or
// anything else (blank, comment, stray text).
LineKind parseLine(const QString& line, QString* name, QString* value = nullptr)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return LineKind::Other;
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close < 0)
            return LineKind::Other;
        *name = t.mid(1, close - 1).trimmed();
        return LineKind::Section;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return LineKind::Other;
    *name = t.left(eq).trimmed();
    if (value) {
        QString v = t.mid(eq + 1).trimmed();
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return LineKind::Key;
}

// A line break cannot be stored inside a value: it would start a line of its
// own, even a key or section of its own.
QString withoutLineBreaks(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

// The value as it goes into its line: quotes keep what reading would
// otherwise strip (outer blanks, one pair of outer quotes).
QString storedForm(const QString& value)
{
    const bool needsQuotes =
        !value.isEmpty() &&
        (value.front().isSpace() || value.back().isSpace() ||
         (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()));
    return needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

// Control characters other than tabs and line ends do not occur in a text
// file; in binary data they are everywhere.
bool isText(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
            return false;
    }
    return true;
}

// Windows writes these files in the ANSI code page (GBK on Chinese systems)
// or, when started so, in UTF-16; we write UTF-8. False when the bytes are no
// text in any of these: such a file must not pass for an empty one, whose
// defaults would open the default book.
bool decodeText(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder;
    QByteArrayView body = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
        body = body.sliced(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        decoder = QStringDecoder(QStringDecoder::Utf16LE);
        body = body.sliced(2);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *text = utf8(bytes);
        if (!utf8.hasError())
            return isText(*text);
        decoder = QStringDecoder("GB18030");
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::System);
    }
    *text = decoder(body);
    return !decoder.hasError() && isText(*text);
}

} // namespace

TqmIniFile::TqmIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
    load();
}

void TqmIniFile::load()
{
    m_lines.clear();
    m_lineEnd = QStringLiteral("\n");
    QFile file(m_fileName);
    if (!file.exists())
        return;
    // A file that is there but cannot be read must not pass for an empty one:
    // its defaults would connect the station to the wrong book.
    if (!file.open(QIODevice::ReadOnly)) {
        throw TqmException(
            QStringLiteral("配置文件\"[%1]\"无法读取：%2").arg(m_fileName, file.errorString()));
    }
    QString text;
    if (!decodeText(file.readAll(), &text)) {
        throw TqmException(QStringLiteral("配置文件\"[%1]\"不是文本文件,无法读取,请与管理员联系!")
                               .arg(m_fileName));
    }
    const qsizetype firstBreak = text.indexOf('\n');
    if (firstBreak > 0 && text.at(firstBreak - 1) == '\r')
        m_lineEnd = QStringLiteral("\r\n");
    m_lines = text.split('\n');
    for (QString& line : m_lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The text's final line end leaves one empty piece behind.
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
}

void TqmIniFile::save() const
{
    QSaveFile file(m_fileName);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // Set on the new file before it takes the old one's place, so the
        // passwords in it are never readable by others, not even briefly.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QString text;
        for (const QString& line : m_lines)
            text += line + m_lineEnd;
        ok = file.write(text.toUtf8()) >= 0 && file.commit();
    }
    if (!ok) {
        throw TqmException(
            QStringLiteral("配置文件\"[%1]\"写入失败：%2").arg(m_fileName, file.errorString()));
    }
}

int TqmIniFile::findSection(const QString& section) const
{
    QString name;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (parseLine(m_lines[i], &name) == LineKind::Section &&
            name.compare(section, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int TqmIniFile::findKey(int header, const QString& key) const
{
    QString name;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const LineKind kind = parseLine(m_lines[i], &name);
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Key && name.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int TqmIniFile::insertPoint(int header) const
{
    int point = header + 1;
    QString name;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const LineKind kind = parseLine(m_lines[i], &name);
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Key)
            point = int(i) + 1;
    }
    return point;
}

bool TqmIniFile::rawValue(const QString& section, const QString& key, QString* value) const
{
    const int header = findSection(section);
    if (header < 0)
        return false;
    const int line = findKey(header, key);
    if (line < 0)
        return false;
    QString name;
    parseLine(m_lines[line], &name, value);
    return true;
}

bool TqmIniFile::ValueExists(const QString& section, const QString& key) const
{
    QString value;
    return rawValue(section, key, &value);
}

QString TqmIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    QString value;
    return rawValue(section, key, &value) ? value : def;
}

int TqmIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    QString text;
    if (!rawValue(section, key, &text))
        return def;
    return StringToInteger(text);
}

int TqmIniFile::ReadStrictInteger(const QString& section, const QString& key, int def) const
{
    QString text;
    if (!rawValue(section, key, &text))
        return def;
    int value = 0;
    if (!TryStringToInteger(text, &value))
        throw TqmException(BadValueMessage(section, key, QStringLiteral("整数")));
    return value;
}

bool TqmIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TqmIniFile::ReadTextBool(const QString& section, const QString& key, bool def) const
{
    QString text;
    if (!rawValue(section, key, &text))
        return def;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || std::isnan(number))
        throw TqmException(BadValueMessage(section, key, QStringLiteral("布尔值")));
    return number != 0;
}

QDateTime TqmIniFile::ReadDateTime(const QString& section, const QString& key,
                                   const QDateTime& def) const
{
    QString text;
    if (!rawValue(section, key, &text))
        return def;
    return StringToDateTime(text);
}

void TqmIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    load();
    const QString text = withoutLineBreaks(value);
    const QString line = key + QLatin1Char('=') + storedForm(text);
    int header = findSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(line);
    } else if (const int at = findKey(header, key); at >= 0) {
        QString name;
        QString old;
        parseLine(m_lines[at], &name, &old);
        if (old == text)
            return;
        // The file's own spelling of the key stays.
        m_lines[at] = name + QLatin1Char('=') + storedForm(text);
    } else {
        m_lines.insert(insertPoint(header), line);
    }
    save();
}

void TqmIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TqmIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TqmIniFile::WriteTextBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TqmIniFile::WriteDateTime(const QString& section, const QString& key, const QDateTime& value)
{
    WriteString(section, key, value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QStringList TqmIniFile::ReadSectionValues(const QString& section) const
{
    QStringList values;
    const int header = findSection(section);
    if (header < 0)
        return values;
    QString name;
    QString value;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const LineKind kind = parseLine(m_lines[i], &name, &value);
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Key)
            values << value;
    }
    return values;
}

void TqmIniFile::DeleteKey(const QString& section, const QString& key)
{
    load();
    const int header = findSection(section);
    const int at = header < 0 ? -1 : findKey(header, key);
    if (at < 0)
        return;
    m_lines.removeAt(at);
    save();
}

QString TqmIniFile::BadValueMessage(const QString& section, const QString& key,
                                    const QString& what) const
{
    QString text;
    rawValue(section, key, &text);
    return QStringLiteral("配置文件\"[%1]\"中 [%2] %3 的值\"%4\"不是有效的%5")
        .arg(m_fileName, section, key, text, what);
}
