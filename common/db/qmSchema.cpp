#include "qmSchema.h"

#include "qmAppPaths.h"
#include "qmBookGuard.h"
#include "qmBookIdentity.h"
#include "qmBookRun.h"
#include "qmDocNo.h"
#include "qmLog.h"
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmSqlFunctions.h"
#include "qmUserLogin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kScriptSuffix = QStringLiteral(".sql");

QString engineFolder(TqmDbEngine engine)
{
    return DbEngineToText(engine);
}

QString readScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TqmException(QStringLiteral("不能读取升级脚本 %1：%2")
                               .arg(QDir::toNativeSeparators(path), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// Whether a script's name (without ".sql") is a version: "V" and numbers
// joined by dots.
bool isVersionName(const QString& name)
{
    static const QRegularExpression version(QStringLiteral("^[Vv][0-9]+(\\.[0-9]+)*$"));
    return version.match(name).hasMatch();
}

// The scripts of every version, shared or of one engine, each name once. A
// file whose name is no version (a note someone left there, a copy of a
// script) is no step of the upgrade: it is passed over and logged, never a
// stop to every upgrade and every new book.
QStringList scriptNames(const QString& dir)
{
    QStringList names;
    for (const QString& sub :
         {QString(), engineFolder(TqmDbEngine::SQLite), engineFolder(TqmDbEngine::PostgreSQL)}) {
        const QDir d(sub.isEmpty() ? dir : QDir(dir).filePath(sub));
        for (const QString& n : d.entryList({QStringLiteral("*") + kScriptSuffix}, QDir::Files)) {
            if (!isVersionName(n.chopped(kScriptSuffix.size()))) {
                TqmLog::CreateErrorLog()->Write(
                    QStringLiteral("升级脚本目录中的文件 %1 不是版本脚本，已跳过")
                        .arg(QDir::toNativeSeparators(d.filePath(n))));
                continue;
            }
            if (!names.contains(n, Qt::CaseInsensitive))
                names.append(n);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return TqmSchema::VersionNumber(a.chopped(4)) < TqmSchema::VersionNumber(b.chopped(4));
    });
    return names;
}

// PostgreSQL answers GetPinyin from a table of what the program's own routine
// gives for every character other than ASCII (GBK characters beyond GB2312
// included), so both engines and the stored dish initials agree on every
// character; ASCII stays as it is in the SQL function itself. The whole map
// goes in one statement. A map that already has every row is left alone; a
// refilled one brings the stored initials of the dishes up to date.
void seedPinyinMap(TqmSession& session)
{
    QString map;
    int rows = 0;
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (QChar::isSurrogate(u))
            continue;
        const QString ch(QChar(static_cast<char16_t>(u)));
        const QString initial = TqmSqlFunctions::Pinyin(ch);
        if (initial.isEmpty())
            continue;
        map += ch + QLatin1Char('\t') + initial + QLatin1Char('\n');
        ++rows;
    }
    const int stored =
        VarToInt(session.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM PinyinMap")));
    if (stored == rows)
        return;
    session.Execute(QStringLiteral("DELETE FROM PinyinMap"));
    session.Execute(QStringLiteral("INSERT INTO PinyinMap (Ch, Initial)"
                                   " SELECT split_part(L, chr(9), 1), split_part(L, chr(9), 2)"
                                   " FROM regexp_split_to_table(:Map, chr(10)) AS L"
                                   " WHERE L <> ''"),
                    TqmParameters().Add(QStringLiteral("Map"), map));
    if (stored > 0 &&
        !VarIsNullEmpty(session.ExecQueryScale(QStringLiteral("SELECT to_regclass('product')"))))
        session.Execute(QStringLiteral("UPDATE Product SET NamePinyin = GetPinyin(Name)"
                                       " WHERE NamePinyin <> GetPinyin(Name)"));
}

// Runs one batch; its error names the script it came from.
void execBatch(TqmSession& session, const QString& label, const TqmScriptBatch& batch)
{
    QString error;
    const bool ok = session.Dialect().ExecScript(session.Database(), batch.Sql, &error);
    // The batch ran past the session: what it prepared before may no longer
    // fit the tables.
    session.InvalidateSchemaCaches();
    if (!ok)
        throw TqmSessionException(
            TqmSessionException::ErrorExcuete,
            QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2").arg(label, error));
}

// Runs the batches in order. Batches ended by "GO" run together in one
// transaction; a batch ended by "#GO" runs alone outside any. start runs
// first in a transaction of its own making and may call the whole run off
// (false); finish runs in the last transaction, so what it writes commits only
// when every batch before it succeeded. Returns false when start called it off.
bool runBatches(TqmSession& session, const QString& label, const QList<TqmScriptBatch>& batches,
                const std::function<bool()>& start, const std::function<void()>& finish)
{
    if (session.InTransaction())
        throw TqmException(QStringLiteral("执行升级脚本 %1 时不能有未完成的事务").arg(label));
    const int n = static_cast<int>(batches.size());
    int i = 0;
    bool first = true;
    for (;;) {
        if (!first && i < n && !batches[i].InTransaction) {
            execBatch(session, label, batches[i++]);
            continue;
        }
        bool calledOff = false;
        TqmInTransaction(session, [&] {
            if (first && start && !start()) {
                calledOff = true;
                return;
            }
            while (i < n && batches[i].InTransaction)
                execBatch(session, label, batches[i++]);
            if (i >= n && finish)
                finish();
        });
        first = false;
        if (calledOff)
            return false;
        if (i >= n)
            return true;
    }
}

// One version: the shared script and the engine's own, then the new version
// number. recheck: the book had a version before, so another station may
// have applied this one meanwhile; the look happens under the upgrade lock.
bool applyVersion(TqmSession& session, const QString& dir, const QString& name, bool recheck)
{
    const QString version = name.chopped(4);
    const qint64 number = TqmSchema::VersionNumber(version);
    QStringList parts;
    for (const QString& path :
         {QDir(dir).filePath(name), QDir(dir).filePath(engineFolder(session.DatabaseInfo().Engine) +
                                                       QLatin1Char('/') + name)})
        if (QFileInfo::exists(path))
            parts.append(readScript(path));

    QList<TqmScriptBatch> batches;
    for (const QString& script : parts) {
        TqmSqlDialect::RegisterCanonicalNames(script);
        batches += TqmSchema::SplitBatches(script);
    }
    auto start = [&] {
        if (!recheck)
            return true;
        session.LockForWrite(QStringLiteral("BookUpgrade"));
        const QString now = TqmSchema::BookVersion(session);
        return now.isEmpty() || TqmSchema::VersionNumber(now) < number;
    };
    auto finish = [&] {
        for (const QString& script : parts) {
            if (script.contains(QStringLiteral("-- seed: PinyinMap")))
                seedPinyinMap(session);
            if (script.contains(QStringLiteral("-- seed: UserLoginPassword")))
                TUserLoginService::SetInitialPasswords(session);
            if (script.contains(QStringLiteral("-- seed: DocNoForm")))
                TqmSchema::NormaliseDocNos(session);
        }
        TqmParameters p;
        p.Add(QStringLiteral("Version"), version);
        session.Execute(QStringLiteral("UPDATE Version SET Version = :Version"), p);
        // The book refuses the writes of programs of any other version
        // from the moment it is at this one.
        if (TqmBookGuard::Guards(version))
            TqmBookGuard::Install(session, version);
    };
    return runBatches(session, name, batches, start, finish);
}

} // namespace

QString TqmSchema::ScriptsDir()
{
    return QDir(TqmAppPaths::DataDir()).filePath(QStringLiteral("UpdateSql"));
}

qint64 TqmSchema::VersionNumber(const QString& versionText)
{
    QString digits = versionText;
    digits.remove(QLatin1Char('V'), Qt::CaseInsensitive);
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const qint64 n = digits.trimmed().toLongLong(&ok);
    if (!ok)
        throw TqmException(QStringLiteral("版本号 \"%1\" 不是有效的数字").arg(versionText));
    return n;
}

QStringList TqmSchema::ScriptVersions(const QString& dir)
{
    QStringList versions;
    for (const QString& name : scriptNames(dir))
        versions.append(name.chopped(4));
    return versions;
}

QString TqmSchema::ProgramVersion()
{
    // The newest version this program's code reads and writes. Scripts of a
    // newer version in the folder (left by a newer program) are not run by
    // this one. Raised together with every new script.
    return QStringLiteral("V5.0.2015.07.33");
}

QString TqmSchema::NewBookIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QStringList TqmSchema::DocumentTables(TqmSession& session)
{
    QStringList tables;
    const QStringList kinds = session.TablesWithColumn(QStringLiteral("EntryTypeID"));
    const QStringList copies = session.TablesWithColumn(QStringLiteral("EntryID"));
    for (const QString& table : session.TablesWithColumn(QStringLiteral("DocNo")))
        if (kinds.contains(table, Qt::CaseInsensitive) &&
            !copies.contains(table, Qt::CaseInsensitive))
            tables << table;
    return tables;
}

namespace {

// How a table that repeats a document's number finds the document it
// repeats, beside the number.
enum class TFollow {
    // By the document's kind (EntryTypeID): the stock ledger.
    Kind,
    // By the document's key, one table's: the print log by its bill.
    Key,
    // By the cost order of the document's kind (EntryType.CostCalcOrder):
    // the cost tasks' positions. Of two documents of one number and order,
    // the position goes to the earlier number, so the costs are worked out
    // from no later than the task asked.
    CostOrder,
    // By nothing but the number: a table no rule here knows (the test of
    // the schema names it), which takes the earliest of the new numbers.
    Number,
};

struct TFollower {
    QString Table;
    TFollow How = TFollow::Number;
    QString Column;   // the kind, key or cost order column
    QString Document; // TFollow::Key: the document table whose key it is
};

// The tables that name a document's number but keep no documents of their
// own, found in the schema, each with the way it finds its document.
QList<TFollower> followersOf(TqmSession& session, const QStringList& documents)
{
    static const QList<TFollower> known = {
        {QStringLiteral("PrintLog"), TFollow::Key, QStringLiteral("BillID"),
         QStringLiteral("DiningBill")},
        {QStringLiteral("CostCalcTask"), TFollow::CostOrder, QStringLiteral("EntryCalcOrder"),
         QString()},
    };
    const QStringList kinds = session.TablesWithColumn(QStringLiteral("EntryTypeID"));
    QList<TFollower> followers;
    for (const QString& table : session.TablesWithColumn(QStringLiteral("DocNo"))) {
        if (documents.contains(table, Qt::CaseInsensitive))
            continue;
        TFollower follower{table, TFollow::Number, QString(), QString()};
        if (kinds.contains(table, Qt::CaseInsensitive)) {
            follower.How = TFollow::Kind;
            follower.Column = QStringLiteral("EntryTypeID");
        }
        for (const TFollower& k : known)
            if (k.Table.compare(table, Qt::CaseInsensitive) == 0 &&
                (k.Document.isEmpty() || documents.contains(k.Document, Qt::CaseInsensitive))) {
                follower.How = k.How;
                follower.Column = k.Column;
                follower.Document = k.Document;
            }
        followers << follower;
    }
    return followers;
}

// A number as the book compares it: without regard to the letter case of
// what each engine folds (SQLite's NOCASE folds ASCII only).
QString folded(const QString& number, TqmDbEngine engine)
{
    if (engine == TqmDbEngine::PostgreSQL)
        return number.toLower();
    QString out = number;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

} // namespace

QStringList TqmSchema::DocNoFollowers(TqmSession& session, QStringList* unknown)
{
    QStringList tables;
    if (unknown)
        unknown->clear();
    for (const TFollower& f : followersOf(session, DocumentTables(session))) {
        tables << f.Table;
        if (unknown && f.How == TFollow::Number)
            *unknown << f.Table;
    }
    return tables;
}

void TqmSchema::NormaliseDocNos(TqmSession& session)
{
    const QStringList documents = DocumentTables(session);
    const QList<TFollower> followers = followersOf(session, documents);
    const TqmDbEngine engine = session.DatabaseInfo().Engine;
    int longest = 0; // the shortest column's length: the number goes into each
    for (const QString& table : documents) {
        TqmCheckSqlIdentifier(table);
        const int length = session.TextColumnLength(table, QStringLiteral("DocNo"));
        if (length > 0 && (longest == 0 || length < longest))
            longest = length;
    }
    for (const TFollower& f : followers) {
        TqmCheckSqlIdentifier(f.Table);
        if (!f.Column.isEmpty())
            TqmCheckSqlIdentifier(f.Column);
        if (!f.Document.isEmpty())
            TqmCheckSqlIdentifier(f.Document);
        const int length = session.TextColumnLength(f.Table, QStringLiteral("DocNo"));
        if (length > 0 && (longest == 0 || length < longest))
            longest = length;
    }
    const auto fits = [&](const QString& number) {
        return longest == 0 || number.toUcs4().size() <= longest;
    };
    if (documents.isEmpty())
        return;
    QStringList dated;
    for (const QString& table : documents)
        dated << (session.TableColumns(table).contains(QStringLiteral("DocDate"),
                                                       Qt::CaseInsensitive)
                      ? QStringLiteral("DocDate")
                      : QStringLiteral("NULL"));
    // A number any document holds, by the book's own compare: one statement
    // for every table, each look by the table's index on the number.
    QStringList looks;
    for (const QString& table : documents)
        looks << QStringLiteral("SELECT DocNo FROM %1 WHERE DocNo = :DocNo").arg(table);
    const QString heldSql = QStringLiteral("SELECT DocNo FROM (%1) H LIMIT 1")
                                .arg(looks.join(QStringLiteral(" UNION ALL ")));
    QSet<QString> given;  // the numbers this pass gave, folded
    QSet<QString> looked; // numbers looked at ahead, folded ...
    QSet<QString> holds;  // ... and of those, the ones a document holds
    const auto held = [&](const QString& number) {
        const QString key = folded(number, engine);
        if (given.contains(key))
            return true;
        if (looked.contains(key))
            return holds.contains(key);
        return !VarIsNullEmpty(
            session.ExecQueryScale(heldSql, TqmParameters().Add(QStringLiteral("DocNo"), number)));
    };
    // Whether documents hold the numbers, looked at many at a time.
    const auto lookAhead = [&](const QStringList& numbers) {
        constexpr int kAtOnce = 200;
        for (qsizetype from = 0; from < numbers.size(); from += kAtOnce) {
            const QStringList some = numbers.mid(from, kAtOnce);
            TqmParameters p;
            QStringList marks;
            for (int i = 0; i < some.size(); ++i) {
                marks << QStringLiteral(":N%1").arg(i);
                p.Add(QStringLiteral("N%1").arg(i), some[i]);
                looked.insert(folded(some[i], engine));
            }
            QStringList of;
            for (const QString& table : documents)
                of << QStringLiteral("SELECT DocNo FROM %1 WHERE DocNo IN (%2)")
                          .arg(table, marks.join(QLatin1Char(',')));
            session.ForEachRow(of.join(QStringLiteral(" UNION ALL ")), p,
                               [&](const QVariantList& v) {
                                   holds.insert(folded(v.value(0).toString(), engine));
                               });
        }
    };
    TqmInTransaction(session, [&] {
        // The numbers to decide, each of one table (a text and every text
        // that is the same number to the book there), with its earliest
        // document's day: the texts out of the form, and the numbers
        // documents of two tables or more hold.
        struct TUnit {
            int Table = 0;
            QString Text;
            QDateTime First;
            QString Number; // in the form
        };
        QHash<QPair<int, QString>, TUnit> units;
        const auto add = [&](int t, const QString& text, const QDateTime& first) {
            const QPair<int, QString> key{t, folded(text, engine)};
            auto it = units.find(key);
            if (it == units.end())
                units.insert(key, {t, text, first, TqmNormalDocNo(text)});
            else if (first.isValid() && (!it->First.isValid() || first < it->First))
                it->First = first;
        };
        for (int t = 0; t < documents.size(); ++t)
            session.ForEachRow(
                QStringLiteral("SELECT DocNo, MIN(%2) FROM %1 WHERE CAST(DocNo AS TEXT) <>"
                               " NormalDocNo(CAST(DocNo AS TEXT)) GROUP BY DocNo")
                    .arg(documents[t], dated[t]),
                {}, [&](const QVariantList& row) {
                    add(t, row.value(0).toString(), row.value(1).toDateTime());
                });
        QStringList every;
        for (int t = 0; t < documents.size(); ++t)
            every << QStringLiteral("SELECT lower(CAST(DocNo AS TEXT)) AS K, %1 AS T, %2 AS D,"
                                    " CAST(DocNo AS TEXT) AS N FROM %3 WHERE DocNo <> ''")
                         .arg(t)
                         .arg(dated[t], documents[t]);
        session.ForEachRow(
            QStringLiteral("SELECT T, D, N FROM (SELECT K, T, MIN(D) AS D, MIN(N) AS N,"
                           " COUNT(*) OVER (PARTITION BY K) AS Tables FROM (%1) X GROUP BY K, T) Y"
                           " WHERE Tables > 1")
                .arg(every.join(QStringLiteral(" UNION ALL "))),
            {}, [&](const QVariantList& row) {
                add(row.value(0).toInt(), row.value(2).toString(), row.value(1).toDateTime());
            });
        // Of the numbers of one form, one already in it keeps it (the
        // earliest document's, where two tables hold it); the rest, earliest
        // first, take the form with "-2", "-3" ... (the first no document
        // holds).
        std::vector<TUnit> order(units.begin(), units.end());
        std::sort(order.begin(), order.end(), [](const TUnit& a, const TUnit& b) {
            if (a.First.isValid() != b.First.isValid())
                return a.First.isValid();
            if (a.First != b.First)
                return a.First < b.First;
            if (a.Table != b.Table)
                return a.Table < b.Table;
            return a.Text < b.Text;
        });
        QSet<QString> kept; // folded forms a unit in the form keeps
        QSet<QPair<int, QString>> keepers;
        for (const TUnit& u : order) {
            const QString form = folded(u.Number, engine);
            if (folded(u.Text, engine) == form && !kept.contains(form)) {
                kept.insert(form);
                keepers.insert({u.Table, form});
            }
        }
        struct TRenumber {
            int Table;
            QString Old;
            QString New;
        };
        QList<TRenumber> renumbered;
        QStringList forms;
        for (const TUnit& u : order)
            if (!u.Number.isEmpty())
                forms << u.Number;
        lookAhead(forms);
        for (const TUnit& u : order) {
            if (u.Number.isEmpty() || keepers.contains({u.Table, folded(u.Text, engine)}))
                continue;
            QString number = u.Number;
            for (int n = 2; held(number); ++n)
                number = u.Number + QLatin1Char('-') + QString::number(n);
            if (!fits(number))
                continue;
            given.insert(folded(number, engine));
            renumbered.append({u.Table, u.Text, number});
        }
        // Each table once, whatever its length: the new numbers by the old
        // ones in a table of this transaction's own.
        if (!renumbered.isEmpty()) {
            const QString map = QStringLiteral("qm_docno_map");
            const QString kinds = QStringLiteral("qm_docno_kind");
            const auto script = [&](const QString& sql) {
                QString error;
                if (!session.Dialect().ExecScript(session.Database(), sql, &error))
                    throw TqmSessionException(
                        TqmSessionException::ErrorExcuete,
                        QStringLiteral("执行Sql 命令 [%1] 出错,错误信息：%2").arg(sql, error));
                session.InvalidateSchemaCaches();
            };
            const QString keys = QStringLiteral("qm_docno_key");
            script(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2;"
                                  " DROP TABLE IF EXISTS %3;"
                                  " CREATE TEMPORARY TABLE %1 (T INTEGER NOT NULL,"
                                  " OldNo CITEXT NOT NULL, NewNo CITEXT NOT NULL);"
                                  " CREATE INDEX %1_Old ON %1 (OldNo, T);"
                                  " CREATE TEMPORARY TABLE %2 (T INTEGER NOT NULL,"
                                  " Kind VARCHAR(40) NOT NULL);"
                                  " CREATE INDEX %2_Kind ON %2 (Kind, T);"
                                  " CREATE TEMPORARY TABLE %3 (KeyID VARCHAR(400) NOT NULL,"
                                  " OldNo VARCHAR(400) NOT NULL, NewNo VARCHAR(400) NOT NULL);"
                                  " CREATE INDEX %3_Key ON %3 (KeyID)")
                       .arg(map, kinds, keys));
            // Many rows a statement: a round trip each would cost the
            // PostgreSQL book more than the rest of the pass.
            constexpr int kRowsAtOnce = 100;
            for (qsizetype from = 0; from < renumbered.size(); from += kRowsAtOnce) {
                TqmParameters p;
                QStringList rows;
                for (qsizetype i = from; i < qMin(from + kRowsAtOnce, renumbered.size()); ++i) {
                    rows << QStringLiteral("(%1, :O%2, :N%2)").arg(renumbered[i].Table).arg(i);
                    p.Add(QStringLiteral("O%1").arg(i), renumbered[i].Old);
                    p.Add(QStringLiteral("N%1").arg(i), renumbered[i].New);
                }
                session.Execute(
                    QStringLiteral("INSERT INTO qm_docno_map (T, OldNo, NewNo) VALUES ") +
                        rows.join(QLatin1Char(',')),
                    p);
            }
            // PostgreSQL plans the statements below by what it knows of the
            // map: unknown, it would compare every row with every number.
            if (engine == TqmDbEngine::PostgreSQL)
                script(QStringLiteral("ANALYZE %1").arg(map));
            for (int t = 0; t < documents.size(); ++t)
                session.Execute(QStringLiteral("INSERT INTO qm_docno_kind (T, Kind)"
                                               " SELECT DISTINCT %1, EntryTypeID FROM %2")
                                    .arg(t)
                                    .arg(documents[t]));
            if (engine == TqmDbEngine::PostgreSQL)
                script(QStringLiteral("ANALYZE %1").arg(kinds));
            for (int t = 0; t < documents.size(); ++t) {
                session.Execute(
                    QStringLiteral("UPDATE %1 SET DocNo = (SELECT M.NewNo FROM qm_docno_map M"
                                   " WHERE M.T = %2 AND M.OldNo = %1.DocNo)"
                                   " WHERE DocNo IN (SELECT OldNo FROM qm_docno_map WHERE T = %2)")
                        .arg(documents[t])
                        .arg(t));
            }
            // A row's new number by the kinds of the documents that changed
            // it, as `match` (a column of the kinds joined by `join`) meets
            // the row's column.
            const auto byKind = [](const TFollower& f, const QString& join, const QString& match,
                                   QString& newNumber, QString& anyOld) {
                const QString mapped =
                    QStringLiteral("qm_docno_map M JOIN qm_docno_kind K ON K.T = M.T") + join;
                newNumber = QStringLiteral("SELECT MIN(M.NewNo) FROM %1 WHERE %2 = %3.%4"
                                           " AND M.OldNo = %3.DocNo")
                                .arg(mapped, match, f.Table, f.Column);
                anyOld = QStringLiteral("(DocNo, %1) IN (SELECT M.OldNo, %2 FROM %3)")
                             .arg(f.Column, match, mapped);
            };
            for (const TFollower& f : followers) {
                QString newNumber;
                // The rows to rewrite, found by one look at the map (a row
                // found has a new number): never a look into the map for
                // every row of a large table.
                QString anyOld = QStringLiteral("DocNo IN (SELECT OldNo FROM qm_docno_map)");
                switch (f.How) {
                case TFollow::Kind:
                    byKind(f, QString(), QStringLiteral("K.Kind"), newNumber, anyOld);
                    break;
                case TFollow::Key: {
                    int at = 0;
                    while (documents[at].compare(f.Document, Qt::CaseInsensitive) != 0)
                        ++at; // followersOf found the document among them
                    // The documents of that table whose numbers changed, by
                    // their keys: the old number's text (the copy's column
                    // is plain text and holds the text the document held)
                    // and the new number. A row is then found by its key,
                    // never compared with every number changed.
                    session.Execute(QStringLiteral("DELETE FROM qm_docno_key"));
                    session.Execute(
                        QStringLiteral("INSERT INTO qm_docno_key (KeyID, OldNo, NewNo)"
                                       " SELECT CAST(D.%2 AS TEXT), CAST(M.OldNo AS TEXT),"
                                       " CAST(M.NewNo AS TEXT) FROM %1 D JOIN qm_docno_map M"
                                       " ON M.T = %3 AND M.NewNo = D.DocNo")
                            .arg(documents[at], f.Column)
                            .arg(at));
                    if (engine == TqmDbEngine::PostgreSQL)
                        script(QStringLiteral("ANALYZE %1").arg(keys));
                    newNumber = QStringLiteral("SELECT MIN(K.NewNo) FROM qm_docno_key K"
                                               " WHERE K.KeyID = CAST(%1.%2 AS TEXT)"
                                               " AND K.OldNo = CAST(%1.DocNo AS TEXT)")
                                    .arg(f.Table, f.Column);
                    anyOld = QStringLiteral("(CAST(%1 AS TEXT), CAST(DocNo AS TEXT)) IN"
                                            " (SELECT KeyID, OldNo FROM qm_docno_key)")
                                 .arg(f.Column);
                    break;
                }
                case TFollow::CostOrder:
                    byKind(f, QStringLiteral(" JOIN EntryType E ON E.EntryTypeID = K.Kind"),
                           QStringLiteral("E.CostCalcOrder"), newNumber, anyOld);
                    break;
                case TFollow::Number:
                    newNumber = QStringLiteral("SELECT MIN(M.NewNo) FROM qm_docno_map M"
                                               " WHERE M.OldNo = %1.DocNo")
                                    .arg(f.Table);
                    break;
                }
                session.Execute(QStringLiteral("UPDATE %1 SET DocNo = (%2) WHERE %3")
                                    .arg(f.Table, newNumber, anyOld));
            }
            script(QStringLiteral("DROP TABLE %1; DROP TABLE %2; DROP TABLE %3")
                       .arg(map, kinds, keys));
        }
        // The rows of no document keep its number in the form too.
        QString ofNoDocument;
        for (const QString& table : documents)
            ofNoDocument += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 D WHERE D.DocNo ="
                                           " C.DocNo)")
                                .arg(table);
        for (const TFollower& f : followers)
            session.Execute(
                QStringLiteral(
                    "UPDATE %1 SET DocNo = NormalDocNo(CAST(DocNo AS TEXT)) WHERE DocNo IN"
                    " (SELECT C.DocNo FROM %1 C WHERE CAST(C.DocNo AS TEXT) <>"
                    " NormalDocNo(CAST(C.DocNo AS TEXT))%2%3)")
                    .arg(f.Table, ofNoDocument,
                         longest > 0 ? QStringLiteral(" AND length(NormalDocNo(CAST(C.DocNo AS"
                                                      " TEXT))) <= %1")
                                           .arg(longest)
                                     : QString()));
    });
}

QString TqmSchema::BookVersion(TqmSession& session)
{
    // Outside any transaction: a failing probe must not spoil the caller's.
    try {
        return VarToString(session.ExecQueryScale(QStringLiteral("SELECT Version FROM Version")));
    } catch (const TqmSessionException&) {
        return QString();
    }
}

QString TqmSchema::SampleDir()
{
    return QDir(TqmAppPaths::DataDir()).filePath(QStringLiteral("Sample"));
}

QStringList TqmSchema::SampleFiles(const QString& sampleDir)
{
    const qint64 program = VersionNumber(ProgramVersion());
    QStringList files;
    for (const QString& version : ScriptVersions(sampleDir))
        if (VersionNumber(version) <= program)
            files.append(QDir(sampleDir).filePath(version + QStringLiteral(".sql")));
    if (files.isEmpty())
        throw TqmException(QStringLiteral("示例帐套的数据脚本不存在：%1")
                               .arg(QDir::toNativeSeparators(sampleDir)));
    return files;
}

QList<TqmScriptBatch> TqmSchema::SplitBatches(const QString& script)
{
    QList<TqmScriptBatch> batches;
    QStringList lines;
    auto close = [&](bool inTransaction) {
        // A batch of nothing but blanks and comments is no statement: the
        // PostgreSQL server refuses an empty query.
        const bool empty = std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            const QString t = line.trimmed();
            return t.isEmpty() || t.startsWith(QStringLiteral("--"));
        });
        if (!empty)
            batches.append({lines.join(QLatin1Char('\n')), inTransaction});
        lines.clear();
    };
    for (QString line : script.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString mark = line.trimmed().toUpper();
        if (mark == QLatin1String("GO"))
            close(true);
        else if (mark == QLatin1String("#GO"))
            close(false);
        else
            lines.append(line);
    }
    close(true);
    return batches;
}

int TqmSchema::Upgrade(TqmSession& session, const QString& dir, const QString& upToVersion)
{
    // The sequence store grows with the program too; its tables are made
    // when missing.
    TqmSession(session.DatabaseInfo(), TqmConnectionKind::Sequence).EnsureSequenceStore();
    const QString bookVersion = BookVersion(session);
    const qint64 from = bookVersion.isEmpty() ? 0 : VersionNumber(bookVersion);
    const qint64 upTo = VersionNumber(upToVersion.isEmpty() ? ProgramVersion() : upToVersion);
    bool hasVersion = !bookVersion.isEmpty();
    int applied = 0;
    // The upgrade writes into a book of an older version than the program.
    const TqmSchemaWork schemaWork(session);
    for (const QString& name : scriptNames(dir)) {
        const qint64 number = VersionNumber(name.chopped(4));
        if (number <= from || number > upTo)
            continue;
        if (applyVersion(session, dir, name, hasVersion))
            ++applied;
        hasVersion = true;
    }
    return applied;
}

void TqmSchema::RunScript(TqmSession& session, const QString& file)
{
    // A data script fills a book of its own version, not the program's.
    const TqmSchemaWork schemaWork(session);
    const QString script = readScript(file);
    TqmSqlDialect::RegisterCanonicalNames(script);
    runBatches(session, QFileInfo(file).fileName(), SplitBatches(script), nullptr, nullptr);
}

namespace {

// The empty book of the scripts of `dir` up to a version, which scratch books
// of that version are copied from instead of running the scripts again (they
// hash passwords and commit version by version): named after the version and
// the text of every script, so a script changed makes another.
QString templateName(const QString& dir, const QString& upToVersion)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(upToVersion.toUtf8());
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        hash.addData(QDir(dir).relativeFilePath(path).toUtf8());
        hash.addData(QByteArray(1, '\0'));
        hash.addData(f.readAll());
    }
    return QStringLiteral("qm_template_") + QString::fromLatin1(hash.result().toHex().left(24));
}

// The template of that name beside the new book: on PostgreSQL a database
// of the server, on SQLite a book of the folder "Template" below the new
// book's.
TqmDatabaseInfo templateBook(const TqmDatabaseInfo& info, const QString& name)
{
    TqmDatabaseInfo other = info;
    other.DbName = name;
    other.BookName = name;
    if (info.Engine == TqmDbEngine::SQLite)
        other.BooksFolder = QDir(info.SqliteBooksFolder()).filePath(QStringLiteral("Template"));
    return other;
}

QStringList sqliteFiles(const TqmDatabaseInfo& info)
{
    // The book file last: a template is there once its book file is.
    return {SqliteSequenceFile(info), SqliteImageFile(info), SqliteBookFile(info)};
}

// A file of a template being written is "<file>.part<pid>", locked by its
// writer (TqmFileLock) until it takes its place.
const QRegularExpression& templatePart()
{
    static const QRegularExpression part(QStringLiteral(R"(\.part\d+$)"));
    return part;
}

// Removes what runs killed while writing a template left in the folder, and,
// given the template to keep, the files of every other template. A part a
// running writer holds stays.
void sweepTemplates(const TqmDatabaseInfo& info, const QString& keep = QString())
{
    if (info.Engine != TqmDbEngine::SQLite)
        return;
    const QDir folder(templateBook(info, QString()).SqliteBooksFolder());
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(file);
        if (templatePart().match(file).hasMatch()) {
            if (TqmRunMark::IsAbandoned(path))
                QFile::remove(path);
        } else if (!keep.isEmpty() && !file.startsWith(keep)) {
            QFile::remove(path);
        }
    }
}

// Copies a file's bytes into `to` (made, or emptied first) in place: no
// temporary file beside it to be left behind, and a lock its writer holds on
// `to` stays on it.
void copyInto(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        throw TqmException(QStringLiteral("不能读取 %1").arg(from));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TqmException(QStringLiteral("不能写入 %1").arg(to));
    QByteArray block;
    while (!(block = in.read(qint64(1) << 20)).isEmpty())
        if (out.write(block) != block.size())
            throw TqmException(QStringLiteral("不能写入 %1").arg(to));
    if (in.error() != QFileDevice::NoError || !out.flush())
        throw TqmException(QStringLiteral("不能复制 %1").arg(from));
}

// Makes the new book a copy of the template; false when there is none to
// copy (nothing is left behind then).
bool copyTemplate(const TqmDatabaseInfo& info, const QString& name)
{
    if (info.Engine == TqmDbEngine::SQLite) {
        const QStringList from = sqliteFiles(templateBook(info, name));
        const QStringList to = sqliteFiles(info);
        if (!QFileInfo::exists(from.last()))
            return false;
        // Straight into the scratch book's own files, which a sweep takes
        // once their run is gone (a copy by way of a temporary file would
        // leave that file behind).
        try {
            for (int i = 0; i < from.size(); ++i)
                copyInto(from[i], to[i]);
        } catch (const TqmException&) {
            for (const QString& path : to)
                QFile::remove(path);
            return false;
        }
        return true;
    }
    const TqmSqlDialect& dialect = TqmSqlDialect::For(info.Engine);
    TqmSession server(info, TqmConnectionKind::Server);
    if (VarToString(server.ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :Name"),
            TqmParameters().Add(QStringLiteral("Name"), name))) != QLatin1String("1"))
        return false;
    try {
        // Marked right after it is made, as one the scripts make.
        server.Execute(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                .arg(dialect.QuoteIdentifier(info.DbName), dialect.QuoteIdentifier(name)));
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("不能从模板 %1 创建帐套 %2：%3").arg(name, info.DbName, e.message()));
        return false;
    }
    TqmBookRun::MarkScratch(server, info.DbName, true);
    return true;
}

// The template goes; the next scratch book of its scripts makes it again.
void dropTemplate(const TqmDatabaseInfo& info, const QString& name)
{
    try {
        if (info.Engine == TqmDbEngine::SQLite) {
            for (const QString& path : sqliteFiles(templateBook(info, name)))
                QFile::remove(path);
            return;
        }
        const TqmSqlDialect& dialect = TqmSqlDialect::For(info.Engine);
        TqmSession server(info, TqmConnectionKind::Server);
        server.Execute(QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE false")
                           .arg(dialect.QuoteIdentifier(name)));
        server.Execute(
            QStringLiteral("DROP DATABASE IF EXISTS %1").arg(dialect.QuoteIdentifier(name)));
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("不能删除帐套模板 %1：%2").arg(name, e.message()));
    }
}

// A book just made gets its name, its creation time and an identity of its
// own: two books are never one, however alike their names and places (two
// stations installed the same way), so neither takes the other's backups
// for its own.
void nameNewBook(TqmSession& book, const TqmDatabaseInfo& info, const QDateTime& now)
{
    // A book of an older version than the program (a restore's scratch
    // book) is named past the guard.
    const TqmSchemaWork schemaWork(book);
    TqmParameters p;
    p.Add(QStringLiteral("BookName"), info.BookName.isEmpty() ? info.DbName : info.BookName);
    p.Add(QStringLiteral("Created"), now);
    TqmInTransaction(book, [&] {
        book.Execute(QStringLiteral("UPDATE Version SET BookName = :BookName, Created = :Created"),
                     p);
        TqmBookIdentity::MakeNew(book, info);
    });
}

// A new book made by every script (and sample).
void createFromScripts(const TqmDatabaseInfo& info, const QDateTime& now, const QString& dir,
                       const QStringList& sampleFiles, const QString& upToVersion, bool scratch);

// Keeps the new book, as the scripts made it, as the template of its version
// and scripts, and lets the templates of others go. A template that cannot
// be kept is only missed.
void keepTemplate(const TqmDatabaseInfo& info, const QString& name)
{
    try {
        if (info.Engine == TqmDbEngine::SQLite) {
            const QStringList from = sqliteFiles(info);
            const QStringList to = sqliteFiles(templateBook(info, name));
            // Whole in its files: every connection closed, no log beside them.
            for (const QString& path : from)
                if (QFileInfo::exists(path + QStringLiteral("-wal")))
                    return;
            const QDir folder(templateBook(info, name).SqliteBooksFolder());
            if (!QDir().mkpath(folder.path()))
                return;
            // Each part is locked while it is written: killed before its
            // rename, the part is a leftover the next sweep removes.
            const QString part = QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
            std::vector<std::unique_ptr<TqmFileLock>> writing;
            for (int i = 0; i < from.size(); ++i) {
                QFile::remove(to[i] + part);
                writing.push_back(std::make_unique<TqmFileLock>(
                    to[i] + part, 0, QStringLiteral("不能写入 %1").arg(to[i] + part)));
                copyInto(from[i], to[i] + part);
            }
            for (int i = 0; i < from.size(); ++i) {
                QFile::remove(to[i]);
                if (!QFile::rename(to[i] + part, to[i]))
                    throw TqmException(QStringLiteral("不能改名 %1").arg(to[i] + part));
            }
            writing.clear();
            sweepTemplates(info, name);
            return;
        }
        const TqmSqlDialect& dialect = TqmSqlDialect::For(info.Engine);
        TqmSession server(info, TqmConnectionKind::Server);
        // Hidden from the list of books, and never connected to, so a copy
        // of it is never refused for a connection to it.
        server.Execute(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                .arg(dialect.QuoteIdentifier(name), dialect.QuoteIdentifier(info.DbName)));
        server.Execute(QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE true"
                                      " ALLOW_CONNECTIONS false")
                           .arg(dialect.QuoteIdentifier(name)));
        QStringList others;
        server.ForEachRow(QStringLiteral("SELECT datname FROM pg_database"
                                         " WHERE datname LIKE 'qm\\_template\\_%'"
                                         " AND datname <> :Name"),
                          TqmParameters().Add(QStringLiteral("Name"), name),
                          [&](const QVariantList& v) { others << v.value(0).toString(); });
        for (const QString& other : others) {
            TqmCheckDatabaseName(other);
            dropTemplate(info, other);
        }
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("不能保存帐套模板 %1：%2").arg(name, e.message()));
    }
}

} // namespace

void TqmSchema::CreateBook(const TqmDatabaseInfo& info, const QDateTime& now, const QString& dir,
                           const QStringList& sampleFiles, const QString& upToVersion, bool scratch)
{
    // A scratch book (of a restore) is the empty book of its version: copied
    // from the template of its scripts when there is one, else made by them
    // and kept as the template.
    QString templ;
    if (scratch && sampleFiles.isEmpty()) {
        TqmCheckDatabaseName(info.DbName);
        sweepTemplates(info);
        templ = templateName(dir, upToVersion);
        if (!templ.isEmpty() && info.Engine == TqmDbEngine::SQLite &&
            !QDir().mkpath(info.SqliteBooksFolder()))
            throw TqmException(QStringLiteral("不能创建帐套目录 %1").arg(info.SqliteBooksFolder()));
        if (!templ.isEmpty() && copyTemplate(info, templ)) {
            try {
                TqmSession book(info);
                // A template is a book of its scripts' version; one that is
                // not, or cannot be read, is made again.
                const QString version = upToVersion.isEmpty() ? ProgramVersion() : upToVersion;
                if (BookVersion(book).compare(version, Qt::CaseInsensitive) != 0)
                    throw TqmException(
                        QStringLiteral("帐套模板 %1 不是版本 %2 的帐套").arg(templ, version));
                nameNewBook(book, info, now);
                return;
            } catch (const TqmException& e) {
                TqmLog::CreateErrorLog()->Write(
                    QStringLiteral("帐套模板 %1 不能用：%2").arg(templ, e.message()));
            }
            try {
                TqmSession server(info, TqmConnectionKind::Server);
                TqmSqlDialect::For(info.Engine)
                    .DropDatabase(server.Database(), info, info.DbName, true);
            } catch (const TqmException&) {
                // The scripts' book then says the name is taken.
            }
            dropTemplate(info, templ);
        }
    }
    createFromScripts(info, now, dir, sampleFiles, upToVersion, scratch);
    if (!templ.isEmpty())
        keepTemplate(info, templ);
}

namespace {

void createFromScripts(const TqmDatabaseInfo& info, const QDateTime& now, const QString& dir,
                       const QStringList& sampleFiles, const QString& upToVersion, bool scratch)
{
    TqmCheckDatabaseName(info.DbName);
    const TqmSqlDialect& dialect = TqmSqlDialect::For(info.Engine);
    if (info.Engine == TqmDbEngine::SQLite && !QDir().mkpath(info.SqliteBooksFolder()))
        throw TqmException(QStringLiteral("不能创建帐套目录 %1").arg(info.SqliteBooksFolder()));
    {
        TqmSession server(info, TqmConnectionKind::Server);
        if (dialect.DatabaseExists(server.Database(), info, info.DbName))
            throw TqmException(QStringLiteral("帐套数据库 \"%1\" 已经存在").arg(info.DbName));
        if (info.Engine == TqmDbEngine::PostgreSQL) {
            // Quoted, so the name keeps its letter case.
            server.Execute(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'")
                               .arg(dialect.QuoteIdentifier(info.DbName)));
            if (scratch)
                TqmBookRun::MarkScratch(server, info.DbName, true);
        }
    }

    try {
        // The sequence file exists before the upgrade opens it.
        TqmSession(info, TqmConnectionKind::Sequence, true).EnsureSequenceStore();
        TqmSession book(info, TqmConnectionKind::Book, true);
        // Each sample fills the tables as they were at its version; later
        // versions carry its rows on as they do a restaurant's.
        for (const QString& sampleFile : sampleFiles) {
            TqmSchema::Upgrade(book, dir, QFileInfo(sampleFile).completeBaseName());
            TqmSchema::RunScript(book, sampleFile);
        }
        TqmSchema::Upgrade(book, dir, upToVersion);
        nameNewBook(book, info, now);
    } catch (...) {
        // A half-made book would be listed and opened as a book: it goes.
        try {
            TqmSession server(info, TqmConnectionKind::Server);
            dialect.DropDatabase(server.Database(), info, info.DbName, true);
        } catch (const TqmException&) {
            // The first error is the one to report.
        }
        throw;
    }
}

} // namespace
