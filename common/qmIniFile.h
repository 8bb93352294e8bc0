#pragma once
// An ini file as the Windows profile routines read and write it: sections in
// brackets, "key=value" lines, names compared regardless of letter case,
// values trimmed and freed of one pair of surrounding quotes. Every write
// goes to the file at once and changes only the line of its key: comments,
// order, unknown keys and the file's line ends stay as they were, so a file
// made on Windows (CRLF, GBK or UTF-16 text, backslashes and commas in
// values) reads and stays readable. The file is written as UTF-8, readable
// by its owner only, since it holds database passwords.
#include <QDateTime>
#include <QString>
#include <QStringList>

class TqmIniFile {
public:
    // Reads the file now; a file that does not exist reads as empty, one that
    // cannot be read raises TqmException.
    explicit TqmIniFile(QString fileName);

    const QString& FileName() const { return m_fileName; }

    bool ValueExists(const QString& section, const QString& key) const;
    // The value, or def when the key is absent (an empty value is present).
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

    // Lenient integer: def when absent, 0 for text that is not an integer.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Strict integer: def when absent; text that is not an integer raises
    // TqmException naming the file, the section and the key.
    int ReadStrictInteger(const QString& section, const QString& key, int def) const;
    // Ini Boolean ("1"/"0"): any non-zero integer is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // Text Boolean: "True" or "False" in any letter case, or a number (zero is
    // false); other text raises like a strict integer.
    bool ReadTextBool(const QString& section, const QString& key, bool def) const;
    // "yyyy-mm-dd HH:mm:ss" (time and seconds optional); def when absent,
    // 1900-01-01 00:00:00 for text that does not parse.
    QDateTime ReadDateTime(const QString& section, const QString& key, const QDateTime& def) const;

    // Writes one key at once: the file is read again first, so keys that
    // another program wrote meanwhile are kept, and it is not touched when the
    // key already holds this value. A failed write raises TqmException.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);
    // "-1" or "0", the form a text Boolean takes once written.
    void WriteTextBool(const QString& section, const QString& key, bool value);
    // Every value of a section in file order, whatever the keys are called.
    QStringList ReadSectionValues(const QString& section) const;
    // Removes the key's line; nothing happens when there is none.
    void DeleteKey(const QString& section, const QString& key);
    // "yyyy-mm-dd HH:mm:ss".
    void WriteDateTime(const QString& section, const QString& key, const QDateTime& value);

    // The message of a key whose text cannot be converted; what names the
    // expected kind of value ("整数", ...).
    QString BadValueMessage(const QString& section, const QString& key, const QString& what) const;

private:
    void load();
    void save() const;
    // Index of the section's header line, or -1.
    int findSection(const QString& section) const;
    // Index of the key's line in the section whose header is at header, or -1.
    int findKey(int header, const QString& key) const;
    // The index after the section's last key line: where a new key goes.
    int insertPoint(int header) const;
    bool rawValue(const QString& section, const QString& key, QString* value) const;

    QString m_fileName;
    QStringList m_lines;
    QString m_lineEnd = QStringLiteral("\n");
};
