// Every name the documents put in backticks still names something in the
// source tree, so the map and the design notes do not rot as the code moves.
//
// The documents are ARCHITECTURE.md, README.md and docs/*.md; the tree is
// every text file of the source folder but the documents themselves (every
// .md file), this test's source and build trees (a folder holding
// CMakeCache.txt): code, setting/ and data/ files, scripts/, CMake files.
//
// What a backticked span is decides how it is looked for:
// - an identifier (`TqmSession`) is a word of the tree;
// - a qualified name (`TqmSession::AfterCommit`, `Version.DbID`,
//   `TfmDataRecycle.Load`, a call `TqmInTransaction(session, work)`) has all
//   its parts as words of one file;
// - an INI key (`[ICCard] CardKeyPassword`), an assignment
//   (`QM_STOCK_SEED=<seed>`) and an XML element (`<RowKey>`) have their names
//   as words;
// - an option (`-startrun`, `--lines=N`) occurs as text;
// - a path or file name is a file or folder of the tree (`Setting/` and
//   `Data/` are the installed names of `setting/` and `data/`; a path without
//   its extension names a source pair), else, when it is made at run time
//   (a build, home or system path, a spool file), every literal piece of it
//   occurs as text;
// - `*`, `…`, `...` and `<placeholder>` stand for any text.
// Skipped by rule, and counted: a value (no letter, a number, a quoted text or
// a JSON object), a user text (Chinese), and a phrase of several words that
// is none of the forms above (a command line, a statement, an expression).
#include "TestFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString kThisTest = QStringLiteral("docs/tests/DocumentNamesTest.cpp");

struct TSourceTree {
    QString root;
    QStringList paths;        // files and folders, relative, '/'-separated
    QSet<QString> topFolders; // the first component of every path
    QByteArray text;          // every text file, one after another
    QHash<QString, QList<int>> filesOfWord;
    int files = 0;
};

bool isWordStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return isWordStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

void addWords(TSourceTree& tree, const QString& text, int file)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (!isWordStart(text[i]) || (i > 0 && isWordChar(text[i - 1]))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && isWordChar(text[j]))
            ++j;
        QList<int>& in = tree.filesOfWord[text.mid(i, j - i)];
        if (in.isEmpty() || in.last() != file)
            in.append(file);
        i = j;
    }
}

TSourceTree readTree(const QString& root)
{
    TSourceTree tree;
    tree.root = root;
    const QDir base(root);
    QStringList folders{root};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString relative = base.relativeFilePath(entry.filePath());
            if (entry.isDir()) {
                if (relative == QLatin1String(".git") ||
                    QFileInfo::exists(entry.filePath() + QStringLiteral("/CMakeCache.txt")))
                    continue;
                tree.paths << relative;
                tree.topFolders << relative.section(QLatin1Char('/'), 0, 0);
                folders << entry.filePath();
                continue;
            }
            tree.paths << relative;
            // The documents, and this test, which names names of its own.
            if (relative.endsWith(QLatin1String(".md")) || relative == kThisTest ||
                entry.size() > 8 * 1024 * 1024)
                continue;
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.left(8192).contains('\0'))
                continue;
            const int index = tree.files++;
            addWords(tree, QString::fromUtf8(bytes), index);
            tree.text += bytes;
            tree.text += '\n';
        }
    }
    return tree;
}

// A span with each of its wildcards (`*`, `…`, `...`, `<placeholder>`)
// turned into the character 1.
QString markWildcards(const QString& span)
{
    QString s = span;
    static const QRegularExpression placeholder(QStringLiteral("<[^<>]*>"));
    s.replace(placeholder, QStringLiteral("\x01"));
    s.replace(QStringLiteral("..."), QStringLiteral("\x01"));
    s.replace(QChar(0x2026), QChar(1));
    s.replace(QLatin1Char('*'), QChar(1));
    return s;
}

// The literal pieces of a span: what is left between its wildcards.
QStringList literalPieces(const QString& span, const QString& separators)
{
    QString s = markWildcards(span);
    for (QChar c : separators)
        s.replace(c, QChar(1));
    QStringList pieces;
    for (const QString& piece : s.split(QChar(1), Qt::SkipEmptyParts))
        if (piece.size() >= 2)
            pieces << piece;
    return pieces;
}

// A span as a pattern of a whole path: its wildcards match within one folder.
QRegularExpression pathPattern(const QString& span)
{
    QString pattern;
    const QString s = markWildcards(span);
    for (const QString& part : s.split(QChar(1))) {
        if (!pattern.isEmpty() || s.startsWith(QChar(1)))
            pattern += QStringLiteral("[^/]*");
        pattern += QRegularExpression::escape(part);
    }
    if (s.endsWith(QChar(1)) && !pattern.endsWith(QLatin1String("[^/]*")))
        pattern += QStringLiteral("[^/]*");
    return QRegularExpression(QStringLiteral("(^|/)") + pattern + QStringLiteral("$"));
}

class TNameChecker {
public:
    explicit TNameChecker(const TSourceTree& tree)
        : m_tree(tree)
    {
    }

    bool hasWord(const QString& word) const { return m_tree.filesOfWord.contains(word); }

    // Every part a word of one file.
    bool hasInOneFile(const QStringList& parts) const
    {
        QList<int> files = m_tree.filesOfWord.value(parts.value(0));
        for (qsizetype i = 1; i < parts.size() && !files.isEmpty(); ++i) {
            const QList<int> other = m_tree.filesOfWord.value(parts[i]);
            const QSet<int> in(other.cbegin(), other.cend());
            QList<int> both;
            for (int f : files)
                if (in.contains(f))
                    both << f;
            files = both;
        }
        return !files.isEmpty();
    }

    bool hasWordLike(const QString& span) const
    {
        QString pattern = QRegularExpression::escape(span);
        pattern.replace(QStringLiteral("\\*"), QStringLiteral("\\w*"));
        pattern.replace(QRegularExpression::escape(QString(QChar(0x2026))), QStringLiteral("\\w*"));
        const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
        for (auto it = m_tree.filesOfWord.cbegin(); it != m_tree.filesOfWord.cend(); ++it)
            if (re.match(it.key()).hasMatch())
                return true;
        return false;
    }

    bool hasText(const QString& text) const { return m_tree.text.contains(text.toUtf8()); }

    bool hasPieces(const QString& span, const QString& separators) const
    {
        const QStringList pieces = literalPieces(span, separators);
        if (pieces.isEmpty())
            return false;
        for (const QString& piece : pieces)
            if (!hasText(piece))
                return false;
        return true;
    }

    bool hasPath(QString span) const
    {
        while (span.startsWith(QLatin1String("../")))
            span.remove(0, 3);
        if (span.endsWith(QLatin1Char('/')))
            span.chop(1);
        if (span.startsWith(QLatin1String("Setting/")) || span == QLatin1String("Setting"))
            span.replace(0, 1, QLatin1Char('s'));
        else if (span.startsWith(QLatin1String("Data/")) || span == QLatin1String("Data"))
            span.replace(0, 1, QLatin1Char('d'));
        const QRegularExpression whole = pathPattern(span);
        const QRegularExpression stem = pathPattern(span + QStringLiteral(".*"));
        for (const QString& path : m_tree.paths)
            if (whole.match(path).hasMatch() || stem.match(path).hasMatch())
                return true;
        return false;
    }

    // A path made at run time: its first folder is none of the tree's (the
    // installed Setting/ and Data/ also hold what the programs write there).
    bool isRuntimePath(const QString& span) const
    {
        const QString first = span.section(QLatin1Char('/'), 0, 0);
        return !m_tree.topFolders.contains(first) || !span.contains(QLatin1Char('/'));
    }

private:
    const TSourceTree& m_tree;
};

enum class TKind {
    Identifier,
    Qualified,
    Wildcard,
    Ini,
    Assignment,
    Element,
    Option,
    Path,
    RuntimePath,
    Literal,
    SkippedValue,
    SkippedUserText,
    SkippedPhrase,
};

const char* kindName(TKind kind)
{
    switch (kind) {
    case TKind::Identifier:
        return "identifier";
    case TKind::Qualified:
        return "qualified name";
    case TKind::Wildcard:
        return "name pattern";
    case TKind::Ini:
        return "INI key";
    case TKind::Assignment:
        return "assignment";
    case TKind::Element:
        return "XML element";
    case TKind::Option:
        return "option";
    case TKind::Path:
        return "path in the tree";
    case TKind::RuntimePath:
        return "path made at run time";
    case TKind::Literal:
        return "literal text";
    case TKind::SkippedValue:
        return "skipped: a value";
    case TKind::SkippedUserText:
        return "skipped: a user text";
    case TKind::SkippedPhrase:
        return "skipped: a phrase (command line, statement)";
    }
    return "?";
}

struct TVerdict {
    TKind kind;
    bool found;
};

const QString kIdent = QStringLiteral("[A-Za-z_][A-Za-z0-9_]*");

TVerdict judge(const TNameChecker& c, const QString& span)
{
    static const QRegularExpression ident(QStringLiteral("^") + kIdent + QStringLiteral("$"));
    static const QRegularExpression qualified(QStringLiteral("^") + kIdent +
                                              QStringLiteral("((::|\\.)") + kIdent +
                                              QStringLiteral(")+(\\(.*\\))?$"));
    static const QRegularExpression call(QStringLiteral("^(") + kIdent +
                                         QStringLiteral(")\\(.*\\)$"));
    static const QRegularExpression ini(QStringLiteral("^\\[(") + kIdent +
                                        QStringLiteral(")\\]( (") + kIdent +
                                        QStringLiteral("))?$"));
    static const QRegularExpression assignment(QStringLiteral("^(") + kIdent +
                                               QStringLiteral(")=\\S*$"));
    static const QRegularExpression element(QStringLiteral("^<(") + kIdent +
                                            QStringLiteral(")( [^<>]*)?/?>$"));
    static const QRegularExpression option(QStringLiteral("^--?([A-Za-z][A-Za-z0-9_-]*)(=\\S*)?$"));
    static const QRegularExpression wildcard(QStringLiteral("^[A-Za-z_][A-Za-z0-9_*\u2026]*$"));
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]"));
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression cjk(QStringLiteral("[\u2e80-\u9fff\uff00-\uffef]"));
    static const QRegularExpression fileName(QStringLiteral("^[^ /]*\\.[A-Za-z][A-Za-z0-9]{0,7}$"));

    if (!span.contains(letter) || number.match(span).hasMatch() ||
        span.startsWith(QLatin1Char('"')) || span.startsWith(QLatin1Char('\'')) ||
        span.startsWith(QLatin1Char('{')))
        return {TKind::SkippedValue, true};
    if (span.contains(cjk))
        return {TKind::SkippedUserText, true};
    if (ident.match(span).hasMatch())
        return {TKind::Identifier, c.hasWord(span)};
    if (const auto m = ini.match(span); m.hasMatch())
        return {TKind::Ini,
                c.hasWord(m.captured(1)) && (m.captured(3).isEmpty() || c.hasWord(m.captured(3)))};
    if (const auto m = qualified.match(span); m.hasMatch()) {
        QString name = span.left(
            span.indexOf(QLatin1Char('(')) < 0 ? span.size() : span.indexOf(QLatin1Char('(')));
        const QStringList parts = name.split(QRegularExpression(QStringLiteral("::|\\.")));
        if (c.hasInOneFile(parts))
            return {TKind::Qualified, true};
        if (fileName.match(span).hasMatch())
            return {TKind::Path, c.hasPath(span) || c.hasText(span)};
        return {TKind::Qualified, false};
    }
    if (const auto m = call.match(span); m.hasMatch())
        return {TKind::Qualified, c.hasWord(m.captured(1))};
    if (const auto m = element.match(span); m.hasMatch())
        return {TKind::Element, c.hasWord(m.captured(1))};
    if (const auto m = assignment.match(span); m.hasMatch())
        return {TKind::Assignment, c.hasWord(m.captured(1))};
    if (const auto m = option.match(span); m.hasMatch()) {
        const QString name = span.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(QLatin1String("-D")))
            return {TKind::Option, c.hasWord(name.mid(2))};
        return {TKind::Option, c.hasText(name)};
    }
    static const QRegularExpression placeholder(QStringLiteral("<[^<>]*>"));
    if (QString(span).remove(placeholder).contains(QLatin1Char(' ')))
        return {TKind::SkippedPhrase, true};
    if (wildcard.match(span).hasMatch())
        return {TKind::Wildcard, c.hasWordLike(span)};
    if (span.contains(QLatin1Char('/')) || fileName.match(span).hasMatch() ||
        span.startsWith(QLatin1Char('.'))) {
        if (c.hasPath(span))
            return {TKind::Path, true};
        if (c.isRuntimePath(span))
            return {TKind::RuntimePath, c.hasPieces(span, QStringLiteral("/"))};
        return {TKind::Path, false};
    }
    return {TKind::Literal, c.hasPieces(span, QString())};
}

// The backticked spans of a document, code blocks left out; a span may run
// over a line break.
QStringList backtickedSpans(const QString& document)
{
    QString text = document;
    static const QRegularExpression fence(QStringLiteral("```.*?```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    text.remove(fence);
    static const QRegularExpression tick(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList spans;
    for (auto it = tick.globalMatch(text); it.hasNext();)
        spans << it.next().captured(1).replace(blanks, QStringLiteral(" ")).trimmed();
    return spans;
}

TEST(DocumentNamesTest, EveryBacktickedNameNamesSomethingInTheSourceTree)
{
    const QString root = TestSourceDir();
    ASSERT_FALSE(root.isEmpty()) << "no source tree: set QM_SOURCE_DIR";
    QStringList documents{QStringLiteral("ARCHITECTURE.md"), QStringLiteral("README.md")};
    for (const QString& name :
         QDir(root + QStringLiteral("/docs")).entryList({QStringLiteral("*.md")}, QDir::Files))
        documents << QStringLiteral("docs/") + name;
    ASSERT_GE(documents.size(), 4) << root.toStdString();

    const TSourceTree tree = readTree(root);
    ASSERT_GT(tree.files, 500) << "the tree read too few files: " << root.toStdString();
    const TNameChecker checker(tree);

    // The rules themselves first, on spans whose verdict is known, so a rule
    // that stopped telling names from what is no name shows as such.
    struct TCase {
        const char* span;
        TKind kind;
        bool found;
    };
    const TCase cases[] = {
        {"TqmSession", TKind::Identifier, true},
        {"TqmSessionThatIsNot", TKind::Identifier, false},
        {"TqmSession::AfterCommit", TKind::Qualified, true},
        {"TqmSession::NoSuchMember", TKind::Qualified, false},
        {"TqmInTransaction(session, work)", TKind::Qualified, true},
        {"[ICCard] CardKeyPassword", TKind::Ini, true},
        {"QM_STOCK_SEED=<seed>", TKind::Assignment, true},
        {"-startrun", TKind::Option, true},
        {"-DQM_TSAN_TESTS=ON", TKind::Option, true},
        {"app/shell/PosDevices", TKind::Path, true},
        {"app/shell/NoSuchFile", TKind::Path, false},
        {"Setting/List/*List.xml", TKind::Path, true},
        {"build/bin/PrintSpool/Pdf/", TKind::RuntimePath, true},
        {"OnDisplay*", TKind::Wildcard, true},
        {"9980", TKind::SkippedValue, true},
        {"\"…\"暂未提供。", TKind::SkippedValue, true},
        {"自动备份_<book>_<yyyymmdd>.Zip", TKind::SkippedUserText, true},
        {"ufw allow 9980/tcp", TKind::SkippedPhrase, true},
    };
    for (const TCase& k : cases) {
        const TVerdict v = judge(checker, QString::fromUtf8(k.span));
        EXPECT_EQ(v.kind, k.kind) << k.span << ": " << kindName(v.kind);
        EXPECT_EQ(v.found, k.found) << k.span;
    }

    QHash<TKind, int> counts;
    QHash<TKind, QStringList> skipped;
    QStringList missing;
    for (const QString& document : documents) {
        QFile file(root + QLatin1Char('/') + document);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << document.toStdString();
        const QStringList spans = backtickedSpans(QString::fromUtf8(file.readAll()));
        EXPECT_FALSE(spans.isEmpty()) << document.toStdString() << " names nothing";
        for (const QString& span : spans) {
            const TVerdict verdict = judge(checker, span);
            ++counts[verdict.kind];
            if (verdict.kind >= TKind::SkippedValue && skipped[verdict.kind].size() < 8 &&
                !skipped[verdict.kind].contains(span))
                skipped[verdict.kind] << span;
            if (!verdict.found)
                missing << QStringLiteral("%1: `%2` (%3)")
                               .arg(document, span, QLatin1String(kindName(verdict.kind)));
        }
    }

    // What was checked and what was skipped by rule, so a rule that grew to
    // swallow everything shows.
    int checked = 0;
    int skippedCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        std::printf("%-48s %5d", kindName(it.key()), it.value());
        if (it.key() >= TKind::SkippedValue) {
            skippedCount += it.value();
            std::printf("   e.g. %s",
                        qPrintable(skipped.value(it.key()).join(QStringLiteral(" | "))));
        } else {
            checked += it.value();
        }
        std::printf("\n");
    }
    EXPECT_GT(checked, 1000) << "too few names checked";
    EXPECT_LT(skippedCount, checked / 2) << "the rules skip too much";
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "names the source tree does not hold:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
