// What a restored book holds and what restoring it does, on both engines:
// document numbers after rows a backup made odd, texts longer than their
// columns, two restores of one book at once, what killed runs leave, a disk
// that fills during the replace.
#include "ServerBooksTest.h"
#include "qmBookRun.h"
#include "qmCommonService.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmFunc.h"
#include "qmSession.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <thread>

namespace {

// A kind of document the book numbers: its entry type, the table its
// documents are kept in, and that table's key.
struct NumberedKind {
    QString Type;
    QString Table;
    QString Prefix;
    QString Key;
    // A shift is open once per POS site: each document gets a site of its
    // own where the table has one.
    bool BySite = false;
};

QString keyColumn(TqmSession& s, const QString& table)
{
    const QString sql =
        s.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT name FROM pragma_table_info(:T) WHERE pk = 1")
            : QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a"
                             " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                             " WHERE i.indrelid = CAST(lower(:T) AS regclass) AND i.indisprimary");
    return VarToString(s.ExecQueryScale(sql, TqmParameters().Add("T", table)));
}

// Every entry type of the book whose table holds numbered documents.
QList<NumberedKind> numberedKinds(TqmSession& s)
{
    QList<NumberedKind> kinds;
    s.ForEachRow("SELECT EntryTypeID, EntityName, Prefix FROM EntryType ORDER BY EntryTypeID", {},
                 [&](const QVariantList& v) {
                     kinds.append({v.value(0).toString(), v.value(1).toString(),
                                   v.value(2).toString(), QString()});
                 });
    QList<NumberedKind> numbered;
    for (NumberedKind& kind : kinds) {
        const QStringList columns = s.TableColumns(kind.Table);
        if (!columns.contains("DocNo", Qt::CaseInsensitive) ||
            !columns.contains("DocDate", Qt::CaseInsensitive) ||
            !columns.contains("EntryTypeID", Qt::CaseInsensitive))
            continue;
        kind.Key = keyColumn(s, kind.Table);
        kind.BySite = columns.contains("PosSiteID", Qt::CaseInsensitive);
        numbered << kind;
    }
    return numbered;
}

// The tables of the schema that keep documents under numbers of their own:
// every table with a number (DocNo) and a kind (EntryTypeID), but those
// whose rows name the document they came from (EntryID: the stock ledger's
// rows) and repeat its number. Read from the book's catalog, so a table of
// documents added later is swept by itself.
QStringList documentTablesOfSchema(TqmSession& s)
{
    const QString sql =
        s.DatabaseInfo().Engine == TqmDbEngine::SQLite
            ? QStringLiteral("SELECT m.name, group_concat(lower(c.name), ',')"
                             " FROM sqlite_master m, pragma_table_info(m.name) c"
                             " WHERE m.type = 'table' GROUP BY m.name ORDER BY m.name")
            : QStringLiteral("SELECT c.table_name, string_agg(c.column_name, ',')"
                             " FROM information_schema.columns c"
                             " JOIN information_schema.tables t ON t.table_schema = c.table_schema"
                             " AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE'"
                             " WHERE c.table_schema = current_schema()"
                             " GROUP BY c.table_name ORDER BY c.table_name");
    QStringList tables;
    s.ForEachRow(sql, {}, [&](const QVariantList& v) {
        const QStringList columns = v.value(1).toString().split(',');
        if (columns.contains("docno") && columns.contains("entrytypeid") &&
            !columns.contains("entryid"))
            tables << v.value(0).toString();
    });
    return tables;
}

// How many documents of the tables hold the number.
qint64 holders(TqmSession& s, const QStringList& tables, const QString& docNo)
{
    qint64 n = 0;
    for (const QString& table : tables)
        n += VarToString(
                 s.ExecQueryScale(QString("SELECT COUNT(*) FROM %1 WHERE DocNo = :No").arg(table),
                                  TqmParameters().Add("No", docNo)))
                 .toLongLong();
    return n;
}

// The day's counter of every kind in the sequence store: `serial`, or none
// when negative.
void setCounters(TqmSession& q, const QList<NumberedKind>& kinds, const QDate& day, int serial)
{
    q.Execute("DELETE FROM DocNoSerial");
    if (serial < 0)
        return;
    for (const NumberedKind& kind : kinds)
        q.Execute("INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
                  " VALUES (:Type, :Day, :Serial)",
                  TqmParameters()
                      .Add("Type", kind.Type)
                      .Add("Day", day.toString("yyyy-MM-dd"))
                      .Add("Serial", serial));
}

QString dayHead(const NumberedKind& kind, const QDate& day)
{
    return kind.Prefix + day.toString("yyyyMMdd");
}

int g_documents = 0;

void addDocument(TqmSession& s, const NumberedKind& kind, const QString& docNo, const QDateTime& at)
{
    const QString key = QString("D%1").arg(++g_documents);
    TqmParameters p;
    p.Add("Key", key).Add("No", docNo).Add("At", at).Add("Type", kind.Type);
    if (kind.BySite)
        p.Add("Site", key);
    s.Execute(QString("INSERT INTO %1 (%2, DocNo, DocDate, EntryTypeID%3)"
                      " VALUES (:Key, :No, :At, :Type%4)")
                  .arg(kind.Table, kind.Key, kind.BySite ? ", PosSiteID" : "",
                       kind.BySite ? ", :Site" : ""),
              p);
}

// Thirty numbers of each kind, each saved with its document as a station
// saves it, so the next must pass it too; the two ways of numbering take
// turns. None may be one a document of the tables holds, nor (given) have a
// serial beyond `beyond`.
void drawThirtyOfEachKind(TqmSession& s, const QList<NumberedKind>& kinds, const QDate& day,
                          const QStringList& tables, int beyond = 0)
{
    for (const NumberedKind& kind : kinds) {
        SCOPED_TRACE(kind.Type.toStdString());
        // In one saving transaction, as a station numbers and saves.
        s.BeginTrans();
        const auto commit = qScopeGuard([&] { s.CommitTrans(); });
        for (int i = 0; i < 30; ++i) {
            const QString drawn = i % 2 == 0 ? TCommonService::NewEntryNo(kind.Type, day)
                                             : TCommonService::NewEntryDocNoSerial(kind.Type, day);
            const QString head = dayHead(kind, day);
            ASSERT_TRUE(drawn.startsWith(head)) << drawn.toStdString();
            ASSERT_EQ(holders(s, tables, drawn), 0) << drawn.toStdString() << " is held already";
            if (beyond > 0) {
                EXPECT_LE(drawn.mid(head.size()).toInt(), beyond) << drawn.toStdString();
            }
            addDocument(s, kind, drawn, QDateTime(day, QTime(13, 0)));
        }
    }
}

qint64 count(TqmSession& s, const QString& sql, const TqmParameters& p = {})
{
    return VarToString(s.ExecQueryScale(sql, p)).toLongLong();
}

} // namespace

// Book work (a restore, a clean) run on a thread of its own that stops at the
// first progress step `at` accepts, there until Finish lets it go on.
class HeldWork {
public:
    HeldWork(std::function<void(const TqmProgress&)> work,
             std::function<bool(int, const QString&)> at)
    {
        m_thread = std::thread([this, work = std::move(work), at = std::move(at)] {
            bool held = false;
            try {
                work([&](int percent, const QString& step) {
                    if (held || !at(percent, step))
                        return;
                    held = true;
                    m_reached.set_value();
                    m_go.get_future().wait();
                });
                m_done = true;
            } catch (const TqmException& e) {
                m_error = e.message();
            }
            if (!held)
                m_reached.set_value();
            TqmSession::FreeCurrentThreadSession();
        });
        m_reached.get_future().wait();
    }
    ~HeldWork()
    {
        if (m_thread.joinable())
            Finish();
    }
    // Lets the work go on to its end: its error, empty when it succeeded.
    QString Finish()
    {
        m_go.set_value();
        m_thread.join();
        return m_done ? QString() : m_error + "(did not run to its end)";
    }

private:
    std::promise<void> m_reached;
    std::promise<void> m_go;
    std::thread m_thread;
    bool m_done = false;
    QString m_error;
};

// What the call raised; empty when it went through.
QString refusalOf(const std::function<void()>& call)
{
    try {
        call();
        return QString();
    } catch (const TqmException& e) {
        return e.message();
    }
}

class RestoredBookTest : public ServerBooksTest {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        SetUpServer(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
        ASSERT_TRUE(m_out.isValid());
    }

    QString fixtureDb() { return book().info().DbName; }

    // A backup of the book `name` of the test's server, as the program
    // writes it.
    QString backupOf(const QString& name)
    {
        const QString file = m_out.filePath(name);
        EXPECT_TRUE(TDataBaseService::BackupDatabase(file, name, server(), true));
        return file + ".Zip";
    }

    // A book of its own, filled by `fill` (and its sequence store by
    // `sequences`), backed up: the backup a restaurant restores.
    QString backupFilled(const QString& suffix, const std::function<void(TqmSession&)>& fill,
                         const std::function<void(TqmSession&)>& sequences = {})
    {
        const QString name = dbName(suffix);
        TDataBaseService::NewDatabase(name, QString(), server());
        {
            TqmSession b(bookInfo(name));
            TqmInTransaction(b, [&] { fill(b); });
            if (sequences) {
                TqmSession q(bookInfo(name), TqmConnectionKind::Sequence);
                sequences(q);
            }
        }
        return backupOf(name);
    }

    QTemporaryDir m_out;
};

// However odd the day's numbers a backup brings (ending in letters, far
// longer than any the program makes, ahead of their counter or kept under
// another day), every new number of every kind, drawn either way, is one no
// document of the book holds.
TEST_P(RestoredBookTest, NoNewDocumentNumberIsOneTheBookAlreadyHolds)
{
    const QDate day = TqmClock::Now().date();
    const QDateTime morning(day, QTime(10, 0));
    const QList<NumberedKind> kinds = numberedKinds(*TqmSession::GetSession());
    ASSERT_GE(kinds.size(), 10);
    for (const NumberedKind& kind : kinds)
        ASSERT_FALSE(kind.Key.isEmpty()) << kind.Table.toStdString();
    const auto head = [&](const NumberedKind& kind) { return dayHead(kind, day); };
    const auto serials = [&](TqmSession& b, const NumberedKind& kind, int last) {
        for (int i = 1; i <= last; ++i)
            addDocument(b, kind, head(kind) + QString("%1").arg(i, 4, 10, QChar('0')), morning);
    };
    const struct {
        const char* what;
        std::function<void(TqmSession&, const NumberedKind&)> fill;
        // The day's counter of every kind; -1: none.
        int counter;
        // How many numbers longer than 150 characters the bills' table holds
        // (two kinds of bill share it).
        int longBills;
    } cases[] = {
        {"numbers ending in letters",
         [&](TqmSession& b, const NumberedKind& kind) {
             serials(b, kind, 29);
             addDocument(b, kind, head(kind) + "ZZZZ", morning);
             addDocument(b, kind, head(kind) + "12AB", morning);
         },
         -1, 0},
        {"numbers far longer than the program's",
         [&](TqmSession& b, const NumberedKind& kind) {
             serials(b, kind, 29);
             addDocument(b, kind, head(kind) + QString(144, '9'), morning);
             addDocument(b, kind, head(kind) + "0030" + QString(140, 'Z'), morning);
         },
         -1, 4},
        {"a counter behind the numbers, and a number kept under yesterday",
         [&](TqmSession& b, const NumberedKind& kind) {
             serials(b, kind, 40);
             addDocument(b, kind, head(kind) + "0041", morning.addDays(-1));
         },
         3, 0},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = backupFilled(
            QString("numbers%1").arg(++made),
            [&](TqmSession& b) {
                for (const NumberedKind& kind : kinds)
                    c.fill(b, kind);
            },
            [&](TqmSession& q) { setCounters(q, kinds, day, c.counter); });
        // The test's own connections to the book close first: a restore
        // waits a moment for connections to leave before it ends them.
        TqmSession::FreeAllSession();
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", fixtureDb(), server(), true));
        TqmSession& s = *TqmSession::GetSession();
        ASSERT_EQ(count(s, "SELECT COUNT(*) FROM DiningBill WHERE length(DocNo) > 150"),
                  c.longBills)
            << "the long numbers come back whole";
        drawThirtyOfEachKind(s, kinds, day, documentTablesOfSchema(s));
    }
}

// The next numbers of every kind held by documents of every other table of
// the schema (a receipt under a bill's number, a bill under a receipt's),
// the day's counter gone or behind: no new number, drawn either way, is one
// any document of the book holds, and a number of another kind's head is no
// serial of this one's.
TEST_P(RestoredBookTest, NoNewDocumentNumberIsOneAnyTableOfTheBookHolds)
{
    const QDate day = TqmClock::Now().date();
    const QDateTime morning(day, QTime(10, 0));
    TqmSession& fixture = *TqmSession::GetSession();
    const QList<NumberedKind> kinds = numberedKinds(fixture);
    const QStringList tables = documentTablesOfSchema(fixture);
    ASSERT_GE(tables.size(), 8) << tables.join(',').toStdString();
    for (const NumberedKind& kind : kinds)
        ASSERT_TRUE(tables.contains(kind.Table, Qt::CaseInsensitive)) << kind.Table.toStdString();
    // A row of each table as its own documents are written: its key, and
    // the type of one of its kinds where it keeps one.
    QList<NumberedKind> holdersOf;
    for (const QString& table : tables) {
        NumberedKind own{QString(), table, QString(), keyColumn(fixture, table)};
        for (const NumberedKind& kind : kinds)
            if (kind.Table.compare(table, Qt::CaseInsensitive) == 0)
                own = kind;
        ASSERT_FALSE(own.Key.isEmpty()) << table.toStdString();
        holdersOf.append(own);
    }
    const auto number = [&](const NumberedKind& kind, int serial) {
        return dayHead(kind, day) + QString("%1").arg(serial, 4, 10, QChar('0'));
    };
    const auto plant = [&](TqmSession& b, const NumberedKind& in, const QString& docNo) {
        const QString key = QString("H%1").arg(++g_documents);
        QString columns = in.Key + ", DocNo, DocDate";
        QString values = ":Key, :No, :At";
        TqmParameters p;
        p.Add("Key", key).Add("No", docNo).Add("At", morning);
        if (!in.Type.isEmpty()) {
            columns += ", EntryTypeID";
            values += ", :Type";
            p.Add("Type", in.Type);
        }
        if (in.BySite) {
            columns += ", PosSiteID";
            values += ", :Key";
        }
        b.Execute(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(in.Table, columns, values), p);
    };
    const struct {
        const char* what;
        int counter; // the day's counter of every kind; -1: none
    } cases[] = {{"no counter", -1}, {"a counter behind the numbers", 3}};
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = backupFilled(
            QString("held%1").arg(++made),
            [&](TqmSession& b) {
                for (const NumberedKind& kind : kinds) {
                    for (int i = 1; i <= 29; ++i)
                        addDocument(b, kind, number(kind, i), morning);
                    // The next numbers, one in each other table.
                    int serial = 30;
                    for (const NumberedKind& in : holdersOf)
                        if (in.Table.compare(kind.Table, Qt::CaseInsensitive) != 0)
                            plant(b, in, number(kind, serial++));
                    // A number of another kind's head under this kind's type:
                    // no serial of this kind.
                    addDocument(b, kind, "QQ" + day.toString("yyyyMMdd") + "10007", morning);
                }
            },
            [&](TqmSession& q) { setCounters(q, kinds, day, c.counter); });
        TqmSession::FreeAllSession();
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", fixtureDb(), server(), true));
        // Past the held ones, not past the other head's serial.
        drawThirtyOfEachKind(*TqmSession::GetSession(), kinds, day, tables,
                             30 + int(tables.size()) + 30);
    }
}

// A text longer than its column refuses the backup on both engines, naming
// the table and the column; a column's length counts characters, not bytes.
TEST_P(RestoredBookTest, ATextLongerThanItsColumnRefusesTheBackup)
{
    const bool pg = engine() == TestEngine::PostgreSQL;
    const auto printLog = [&](const QString& docNo) {
        return [docNo, pg](TqmSession& b) {
            // PostgreSQL's own column would refuse the row: the book that
            // wrote this backup had a wider one.
            if (pg)
                b.Execute("ALTER TABLE PrintLog ALTER COLUMN DocNo TYPE TEXT");
            b.Execute("INSERT INTO PrintLog (PrintLogId, DocNo) VALUES ('L1', :No)",
                      TqmParameters().Add("No", docNo));
        };
    };
    const QString fits = backupFilled("fits", printLog(QString(40, QChar(0x9910))));
    const QString tooLong = backupFilled("toolong", printLog("XS20261216" + QString(144, '7')));
    const QString tooManyCharacters = backupFilled("toomany", printLog(QString(41, QChar(0x9910))));

    ASSERT_TRUE(TDataBaseService::RestoreDatabase(fits, "恰好", fixtureDb(), server(), true));
    EXPECT_EQ(VarToString(TqmSession::GetSession()->ExecQueryScale("SELECT DocNo FROM PrintLog")),
              QString(40, QChar(0x9910)));
    for (const QString& zip : {tooLong, tooManyCharacters}) {
        SCOPED_TRACE(zip.toStdString());
        try {
            TDataBaseService::RestoreDatabase(zip, "太长", fixtureDb(), server(), true);
            ADD_FAILURE() << "restored";
        } catch (const TqmException& e) {
            for (const QString& word :
                 {QString("PrintLog"), QString("DocNo"), QString("40 个字符")})
                EXPECT_TRUE(e.message().contains(word, Qt::CaseInsensitive))
                    << e.message().toStdString();
        }
        EXPECT_EQ(count(*TqmSession::GetSession(), "SELECT COUNT(*) FROM PrintLog"), 1)
            << "the book stays as it was";
    }
}

// A backup whose rows unpack to hundreds of times its size is no book's: it
// is refused by what the backup can honestly hold, before more than that
// reaches the book (a SQLite backup by the sizes its zip declares, a
// PostgreSQL dump as its rows come), and the book stays as it was.
TEST_P(RestoredBookTest, RowsFarBeyondWhatTheBackupCanHoldAreRefused)
{
    // A hundred memos of 300,000 times one character: 90 MB of rows that
    // pack to a few hundred kilobytes.
    const QString zip = backupFilled("inflating", [&](TqmSession& b) {
        b.Execute(engine() == TestEngine::PostgreSQL
                      ? "INSERT INTO Memo (MemoID, Memo) SELECT 'M' || CAST(x AS VARCHAR(8)),"
                        " repeat('辣', 300000) FROM generate_series(1, 100) x"
                      : "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                        " WHERE x < 100) INSERT INTO Memo (MemoID, Memo)"
                        " SELECT 'M' || x, replace(hex(zeroblob(300000)), '00', '辣') FROM n");
    });
    ASSERT_LT(QFileInfo(zip).size(), 2 << 20);
    TqmSession::GetSession()->Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('OLD', '原来的')");
    TqmSession::FreeAllSession();
    try {
        TDataBaseService::RestoreDatabase(zip, "膨胀", fixtureDb(), server(), true);
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        EXPECT_TRUE(e.message().contains("倍") && e.message().contains("拒绝恢复"))
            << e.message().toStdString();
        if (engine() == TestEngine::PostgreSQL) {
            EXPECT_TRUE(e.message().contains("解压后超过 64 MB")) << e.message().toStdString();
        }
    }
    TqmSession& s = *TqmSession::GetSession();
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT Memo FROM Memo")), "原来的");
    EXPECT_EQ(count(s, "SELECT COUNT(*) FROM Memo"), 1);
}

// Two restores of one book started at once: the first runs to its end, the
// second is refused while it runs, and the book holds what the first brought.
TEST_P(RestoredBookTest, ASecondRestoreOfABookIsRefusedWhileTheFirstRuns)
{
    const auto memos = [](int n) {
        return [n](TqmSession& b) {
            for (int i = 1; i <= n; ++i)
                b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES (:ID, '少辣')",
                          TqmParameters().Add("ID", QString("M%1").arg(i)));
        };
    };
    const QString two = backupFilled("two", memos(2));
    const QString five = backupFilled("five", memos(5));
    const QString target = dbName("target");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(two, "目标", target, server()));
    const auto memosOf = [&] {
        TqmSession b(bookInfo(target));
        return count(b, "SELECT COUNT(*) FROM Memo");
    };

    HeldWork first(
        [&](const TqmProgress& progress) {
            TqmSession srv(m_server, TqmConnectionKind::Server);
            TDataBaseService::RestoreDatabase(five, "目标", target, srv, true, progress);
        },
        [](int, const QString&) { return true; });
    const QString refusal =
        refusalOf([&] { TDataBaseService::RestoreDatabase(two, "目标", target, server(), true); });
    EXPECT_EQ(first.Finish(), "");
    EXPECT_TRUE(refusal.contains(TqmBookRun::RestoreRunningText(target))) << refusal.toStdString();
    EXPECT_EQ(memosOf(), 5);
    // Once it has ended the book is restored again.
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(two, "目标", target, server(), true));
    EXPECT_EQ(memosOf(), 2);
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(QDir(book().folder() + "/Restore")
                      .entryList({".restore_*", ".book_*"}, QDir::Files | QDir::Hidden),
                  QStringList())
            << "no lock of a restore that ended stays";
    }
}

// While a book is restored its delete and its clean are refused, and while
// it is cleaned or deleted its restore is refused (and the other of the
// two), each in words that say what runs; the scratch book of the running
// restore is no book of the list. Once nothing runs, each goes through.
TEST_P(RestoredBookTest, ARestoreDeleteOrCleanOfABookIsRefusedWhileAnotherRuns)
{
    using Work = TqmBookRun::Work;
    const QString zip = backupFilled("work", [](TqmSession& b) {
        b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', '少辣')");
    });
    const QString target = dbName("target");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "目标", target, server()));
    const auto restore = [&](TqmSession& srv, const TqmProgress& progress = {}) {
        TDataBaseService::RestoreDatabase(zip, "目标", target, srv, true, progress);
    };
    const auto clean = [&](TqmSession& srv, const TqmProgress& progress = {}) {
        TDataBaseService::CleanDatabase(target, srv, TqmCleanDBType::cldbEntry, progress);
    };
    const auto remove = [&](TqmSession& srv) {
        TDataBaseService::DeleteDatabase(target, srv, true);
    };
    const auto expectRefused = [&](Work running, Work asked, const std::function<void()>& call) {
        const QString refusal = refusalOf(call);
        EXPECT_TRUE(refusal.contains(TqmBookRun::BookBusyText(target, running, asked)))
            << refusal.toStdString();
    };
    const auto listed = [&] {
        QStringList names;
        TqmDataSetPtr books = TqmDB::GetDatabases(server());
        for (int row = 0; books && row < books->RecordCount(); ++row)
            names << VarToString(books->ValueAt(row, QStringLiteral("SysDbName")));
        return names;
    };
    {
        // Held with its scratch book whole, about to take the book's place.
        HeldWork restoring(
            [&](const TqmProgress& progress) {
                TqmSession srv(m_server, TqmConnectionKind::Server);
                restore(srv, progress);
            },
            [](int, const QString& step) { return step == QStringLiteral("正在替换帐套"); });
        expectRefused(Work::Restore, Work::Delete, [&] { remove(server()); });
        expectRefused(Work::Restore, Work::Clean, [&] { clean(server()); });
        const QStringList names = listed();
        EXPECT_EQ(names.count(target), 1) << names.join(' ').toStdString();
        for (const QString& name : names)
            EXPECT_FALSE(name.startsWith("qm_", Qt::CaseInsensitive)) << name.toStdString();
        EXPECT_EQ(restoring.Finish(), "");
    }
    {
        HeldWork cleaning(
            [&](const TqmProgress& progress) {
                TqmSession srv(m_server, TqmConnectionKind::Server);
                clean(srv, progress);
            },
            [](int, const QString&) { return true; });
        expectRefused(Work::Clean, Work::Restore, [&] { restore(server()); });
        expectRefused(Work::Clean, Work::Delete, [&] { remove(server()); });
        EXPECT_EQ(cleaning.Finish(), "");
    }
    {
        // A delete holds its claim for as long as its drop lasts.
        const auto deleting = TqmBookRun::ClaimBook(m_server, target, Work::Delete);
        expectRefused(Work::Delete, Work::Restore, [&] { restore(server()); });
        expectRefused(Work::Delete, Work::Clean, [&] { clean(server()); });
    }
    EXPECT_EQ(refusalOf([&] { restore(server()); }), "");
    EXPECT_EQ(refusalOf([&] { clean(server()); }), "");
    EXPECT_EQ(refusalOf([&] { remove(server()); }), "");
    EXPECT_FALSE(listed().contains(target));
}

// A template whose writer was killed leaves its parts in the folder of the
// templates; the next restore removes them, and leaves a part a running
// writer holds.
TEST_P(RestoredBookTest, PartsOfATemplateAKilledRunLeftAreRemoved)
{
    if (engine() == TestEngine::PostgreSQL)
        GTEST_SKIP() << "PostgreSQL keeps its templates as databases of the server";
    const QString zip = backupOf(fixtureDb());
    const QString other = dbName("other");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "其他", other, server()));
    const QDir templates(book().folder() + "/Restore/Template");
    const QStringList kept = templates.entryList(QDir::Files);
    ASSERT_FALSE(kept.isEmpty());
    // What a killed writer leaves: a part no process holds.
    const QString killed = templates.filePath(kept.first() + ".part4242");
    ASSERT_TRUE(QFile::copy(templates.filePath(kept.first()), killed));
    const QString running = templates.filePath(kept.first() + ".part4343");
    auto writer = std::make_unique<TqmFileLock>(running, 0, QString());

    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "其他", other, server(), true));
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(running));
    writer.reset();
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "其他", other, server(), true));
    EXPECT_EQ(templates.entryList(QDir::Files), kept);
}

// A write that finds no room while the SQLite replace puts the new book's
// pages in: the old book is put back whole, and the user reads why in the
// system's words, not the engine's. The room is the process's limit of a
// file's size, which the system enforces on every write as a disk's largest
// file.
TEST_P(RestoredBookTest, AWriteWithoutRoomDuringTheReplaceIsSaidPlainlyAndTheBookStays)
{
    if (engine() == TestEngine::PostgreSQL)
        GTEST_SKIP() << "the server writes a PostgreSQL book's files";
    // Pictures of 12 MB make the new book's picture file far larger than the
    // old one.
    const QString zip = backupFilled("pictures", [](TqmSession& b) {
        for (int i = 0; i < 12; ++i) {
            QByteArray data(1 << 20, '\0');
            for (int k = 0; k < data.size(); ++k)
                data[k] = char((k * 131 + i * 7 + (k >> 9)) & 0xff);
            b.Execute("INSERT INTO img.ImageData (ImageID, ImageData) VALUES (:ID, :Data)",
                      TqmParameters().Add("ID", QString("P%1").arg(i)).Add("Data", data));
        }
    });
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('OLD', '原来的')");
    const auto limit = [](rlim_t bytes) {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &r) == 0;
    };
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto restoreLimit = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });
    // A write past the limit is cut short and fails, as on a full disk, not
    // ended by the signal.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restoreHandler = qScopeGuard([&] { std::signal(SIGXFSZ, oldHandler); });
    bool limited = false;
    QString error;
    try {
        TDataBaseService::RestoreDatabase(
            zip, "满", fixtureDb(), server(), true, [&](int percent, const QString& step) {
                // Once the old book is kept aside and the new pages go in.
                if (!limited && step == QStringLiteral("正在替换帐套") && percent > 85)
                    limited = limit((4 << 20) + 100);
            });
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        error = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(limited);
    EXPECT_TRUE(error.contains("已达到所在磁盘允许的最大大小")) << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(book().folder()))) << error.toStdString();
    EXPECT_FALSE(error.contains("disk", Qt::CaseInsensitive)) << error.toStdString();
    // The old book, whole and working.
    TqmSession::FreeAllSession();
    TqmSession& again = *TqmSession::GetSession();
    EXPECT_EQ(VarToString(again.ExecQueryScale("SELECT Memo FROM Memo WHERE MemoID = 'OLD'")),
              "原来的");
    EXPECT_EQ(count(again, "SELECT COUNT(*) FROM img.ImageData"), 0);
    again.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('NEW', '之后')");
    EXPECT_EQ(count(again, "SELECT COUNT(*) FROM Memo"), 2);
}

QM_INSTANTIATE_BOOK_TESTS(RestoredBookTest);
