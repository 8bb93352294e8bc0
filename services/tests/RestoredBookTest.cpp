// What a restored book holds and what restoring it does, on both engines:
// document numbers after rows a backup made odd, texts longer than their
// columns, two restores of one book at once, what killed runs leave, a disk
// that fills during the replace.
#include "NumberedKinds.h"
#include "ServerBooksTest.h"
#include "qmAppEnv.h"
#include "qmBookRun.h"
#include "qmCommonService.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <thread>

namespace {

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

// Documents of every kind whose numbers the book's form makes one, as an
// older program kept them: a number in the form and a later-saved full-width
// look-alike of it typed earlier in the day; two look-alikes of another
// number; a number of one kind's table typed under another kind's head
// beside that kind's own; the ledger's copy of a look-alike and a copy of
// no document. check() says what the book holds once its numbers are in the
// form: the number in the form keeps it, the earliest look-alike takes it
// when none is, every later one gets "-2"; the copy follows its document.
class LookAlikePairs {
public:
    void Plant(TqmSession& b, const QDate& day)
    {
        m_day = day;
        m_kinds = numberedKinds(b);
        ASSERT_GE(m_kinds.size(), 10);
        const auto wide = [](const QString& n) {
            QString w;
            for (const QChar c : n)
                w += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c;
            return w;
        };
        const auto at = [&](int hour) { return QDateTime(day, QTime(hour, 0)); };
        for (const NumberedKind& kind : m_kinds) {
            const QString head = dayHead(kind, day);
            const auto add = [&](const QString& no, int hour, const QString& want) {
                const QString key = NextDocumentKey();
                addDocument(b, kind, no, at(hour), key);
                m_expected.append({kind, key, want});
            };
            add(head + "0034", 10, head + "0034");
            add(wide(head + "0034") + QStringLiteral("\u200b"), 9, head + "0034-2");
            add(head + QStringLiteral("\u00a0") + "0035", 11, head + "0035-2");
            add(wide(head + "0035"), 8, head + "0035");
        }
        // A receipt typed under another table's head, as a full-width number.
        const NumberedKind* other = nullptr;
        for (const NumberedKind& kind : m_kinds)
            if (kind.Table.compare(m_kinds.first().Table, Qt::CaseInsensitive) != 0)
                other = &kind;
        ASSERT_NE(other, nullptr);
        const QString taken = dayHead(*other, day) + "0037";
        addDocument(b, *other, taken, at(12), NextDocumentKey());
        m_expected.append({*other, QString(), taken});
        const QString key = NextDocumentKey();
        addDocument(b, m_kinds.first(), wide(taken), at(7), key);
        m_expected.append({m_kinds.first(), key, taken + "-2"});
        // The ledger's copies: of the look-alike, and of no document.
        const Expected& copied = m_expected[1];
        const auto copy = [&](const QString& id, const QString& entry, const QString& no) {
            b.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo)"
                      " VALUES (:ID, :Entry, :Type, :No)",
                      TqmParameters()
                          .Add("ID", id)
                          .Add("Entry", entry)
                          .Add("Type", copied.Kind.Type)
                          .Add("No", no));
        };
        copy("LF1", copied.Key,
             wide(dayHead(copied.Kind, day) + "0034") + QStringLiteral("\u200b"));
        copy("LF2", "NONE", QStringLiteral("\u3000") + dayHead(copied.Kind, day) + "0099");
        m_copies = {{"LF1", copied.Want}, {"LF2", dayHead(copied.Kind, day) + "0099"}};
    }

    // draw: b is the station's book, whose day counters draw too.
    void Check(TqmSession& b, bool draw)
    {
        EXPECT_EQ(NumberFaults(b, documentTablesOfSchema(b)), QStringList());
        for (const Expected& e : m_expected) {
            if (e.Key.isEmpty())
                continue;
            EXPECT_EQ(
                VarToString(b.ExecQueryScale(
                    QString("SELECT DocNo FROM %1 WHERE %2 = :K").arg(e.Kind.Table, e.Kind.Key),
                    TqmParameters().Add("K", e.Key))),
                e.Want)
                << e.Kind.Type.toStdString();
        }
        for (const auto& [id, want] : m_copies)
            EXPECT_EQ(VarToString(
                          b.ExecQueryScale("SELECT DocNo FROM BillLineFlow WHERE LineFlowID = :ID",
                                           TqmParameters().Add("ID", id))),
                      want)
                << id.toStdString();
        // The day's counters go on past them.
        if (!draw)
            return;
        const QStringList tables = documentTablesOfSchema(b);
        for (const NumberedKind& kind : m_kinds) {
            const QString drawn = TCommonService::NewEntryDocNoSerial(kind.Type, m_day);
            EXPECT_EQ(holders(b, tables, drawn), 0) << drawn.toStdString();
        }
    }

private:
    struct Expected {
        NumberedKind Kind;
        QString Key;
        QString Want;
    };
    QDate m_day;
    QList<NumberedKind> m_kinds;
    QList<Expected> m_expected;
    QList<std::pair<QString, QString>> m_copies;
};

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
        const QString key = NextDocumentKey(QStringLiteral("H"));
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
        // A book under test, which a clean may empty.
        b.Execute("UPDATE Version SET IsStarted = 0");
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

// The numbers a backup holds that only look like the day's (typed before the
// book kept numbers in one form: full-width digits, blanks, no-break and
// zero-width spaces, lower case) come back in the book's form, and no new
// number of any kind, drawn either way, is one of them.
TEST_P(RestoredBookTest, RestoredLookAlikeNumbersComeBackInTheBooksFormAndAreNeverDrawnAgain)
{
    const QDate day = TqmClock::Now().date();
    const QDateTime morning(day, QTime(10, 0));
    const QList<NumberedKind> kinds = numberedKinds(*TqmSession::GetSession());
    const QStringList tables = documentTablesOfSchema(*TqmSession::GetSession());
    ASSERT_GE(kinds.size(), 10);
    // Each way a number was kept that only looks like the number.
    const std::function<QString(const QString&)> looks[] = {
        [](const QString& n) {
            QString wide;
            for (const QChar c : n)
                wide += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c;
            return wide;
        },
        [](const QString& n) { return n.left(2) + QStringLiteral("\u200b") + n.mid(2); },
        [](const QString& n) { return QStringLiteral("\u3000") + n + QStringLiteral(" "); },
        [](const QString& n) { return n.left(6) + QStringLiteral("\u00a0") + n.mid(6); },
        [](const QString& n) { return n.toLower() + QStringLiteral("\ufeff"); },
    };
    const QString zip = backupFilled(
        "lookalike",
        [&](TqmSession& b) {
            for (const NumberedKind& kind : kinds)
                for (int i = 1; i <= 10; ++i)
                    addDocument(b, kind,
                                looks[i % std::size(looks)](
                                    dayHead(kind, day) + QString("%1").arg(i, 4, 10, QChar('0'))),
                                i == 10 ? morning.addDays(-1) : morning);
        },
        [&](TqmSession& q) { setCounters(q, kinds, day, 2); });
    TqmSession::FreeAllSession();
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", fixtureDb(), server(), true));
    TqmSession& s = *TqmSession::GetSession();
    EXPECT_EQ(NumberFaults(s, tables), QStringList());
    drawThirtyOfEachKind(s, kinds, day, tables);
    EXPECT_EQ(NumberFaults(s, tables), QStringList());
}

// A backup holding numbers its restore's form makes one restores each as a
// number of its own.
TEST_P(RestoredBookTest, LookAlikeNumbersOfOneNumberRestoreAsNumbersOfTheirOwn)
{
    LookAlikePairs pairs;
    const QString zip =
        backupFilled("pairs", [&](TqmSession& b) { pairs.Plant(b, TqmClock::Now().date()); });
    TqmSession::FreeAllSession();
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", fixtureDb(), server(), true));
    pairs.Check(*TqmSession::GetSession(), true);
}

// A book restored over from its own backup keeps its identity, and so from a
// backup made before books had identities (most likely its own older one);
// restored from another book's backup, or as a new book, it is a book of its
// own: a copy never takes another book's backups for its own.
TEST_P(RestoredBookTest, ARestoredBookKeepsItsIdentityOnlyFromItsOwnBackup)
{
    const auto identityOf = [&](const QString& name) {
        return TDataBaseService::GetVersion(name, server())->AsString("DbID");
    };
    const QRegularExpression guid("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$");
    const QString target = dbName("target");
    const QString other = dbName("other");
    ASSERT_TRUE(TDataBaseService::NewDatabase(target, QString(), server()));
    ASSERT_TRUE(TDataBaseService::NewDatabase(other, QString(), server()));
    const QString own = identityOf(target);
    const QString others = identityOf(other);
    EXPECT_TRUE(guid.match(own).hasMatch()) << own.toStdString();
    EXPECT_TRUE(guid.match(others).hasMatch()) << others.toStdString();
    EXPECT_NE(own, others);
    const QString ownBackup = backupOf(target);
    const QString otherBackup = backupOf(other);

    ASSERT_TRUE(TDataBaseService::RestoreDatabase(ownBackup, "目标", target, server(), true));
    EXPECT_EQ(identityOf(target), own) << "its own backup";
    const QString copy = dbName("copy");
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(ownBackup, "副本", copy, server()));
    EXPECT_TRUE(guid.match(identityOf(copy)).hasMatch());
    EXPECT_NE(identityOf(copy), own) << "restored as a new book";
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(otherBackup, "目标", target, server(), true));
    const QString after = identityOf(target);
    EXPECT_TRUE(guid.match(after).hasMatch());
    EXPECT_NE(after, own) << "another book's backup";
    EXPECT_NE(after, others) << "another book's backup";
    // Another book's backup whose description lost its identity or names
    // another (this book's, one of no book): the book restored over takes no
    // identity the file names, nor keeps its own, as the backup is not
    // proven its own.
    const auto withIdentity = [&](const QString& name, const std::optional<QString>& identity) {
        const QString file = m_out.filePath(name + ".Zip");
        TqmZipReader from(otherBackup);
        TqmZipWriter to(file);
        for (const QString& entry : from.EntryNames()) {
            QByteArray bytes = from.Read(entry);
            if (entry == TDataBaseService::ManifestName) {
                QString text = QString::fromUtf8(bytes);
                text.remove(QRegularExpression("(^|\n)DbID=[^\n]*"));
                if (identity)
                    text += "\nDbID=" + *identity + "\n";
                bytes = text.toUtf8();
            }
            to.AddData(entry, bytes);
        }
        to.Close();
        return file;
    };
    const QString stranger = "{0B0B0B0B-1111-4222-8333-444444444444}";
    for (const auto& [name, identity] :
         {std::pair<QString, std::optional<QString>>{"removed", std::nullopt},
          {"empty", QString()},
          {"this", QString("this")},
          {"stranger", stranger}}) {
        SCOPED_TRACE(name.toStdString());
        const QString before = identityOf(target);
        const std::optional<QString> named = identity == QString("this") ? before : identity;
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(withIdentity(name, named), "目标", target,
                                                      server(), true));
        const QString now = identityOf(target);
        EXPECT_TRUE(guid.match(now).hasMatch()) << now.toStdString();
        for (const QString& taken : {before, others, stranger, own})
            EXPECT_NE(now, taken);
    }
    // A backup of no known book: the book keeps the identity it has.
    {
        TqmSession b(bookInfo(other));
        b.Execute("UPDATE Version SET DbID = ''");
    }
    const QString unknown = m_out.filePath("unknown");
    ASSERT_TRUE(TDataBaseService::BackupDatabase(unknown, other, server(), true));
    const QString kept = identityOf(target);
    ASSERT_TRUE(
        TDataBaseService::RestoreDatabase(unknown + ".Zip", "目标", target, server(), true));
    EXPECT_EQ(identityOf(target), kept);
}

// Two stations installed the same way each have their own book of one name
// at one place (the same books folder text; on PostgreSQL the same server
// and port), and both back up automatically into one shared folder, day
// after day, in either order. Each plan keeps its own backups, of today and
// yesterday, and never replaces nor removes the other's, nor a backup of no
// known book; each station's newest backup restores its own book. The two
// books take turns under the one name, as two machines would each hold one.
TEST_P(RestoredBookTest, TwoStationsBooksOfOneNameAndPlaceKeepTheirOwnBackupsInOneFolder)
{
    const QString name = dbName("dorvel");
    const QString parked = dbName("parked");
    const QString swap = dbName("swap");
    const auto memo = [&](const QString& book, const QString& text) {
        TqmSession b(bookInfo(book));
        b.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('M1', :Text)",
                  TqmParameters().Add("Text", text));
    };
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server()));
    ASSERT_TRUE(TDataBaseService::NewDatabase(parked, QString(), server()));
    memo(name, "一号站");
    memo(parked, "二号站");
    const QString identity[2] = {TDataBaseService::GetVersion(name, server())->AsString("DbID"),
                                 TDataBaseService::GetVersion(parked, server())->AsString("DbID")};
    ASSERT_NE(identity[0], identity[1]);
    // Renames a closed book: its database, or its three files.
    const auto rename = [&](const QString& from, const QString& to) {
        TqmSession::FreeAllSession();
        if (engine() == TestEngine::PostgreSQL) {
            // A connection just closed leaves its server process a moment
            // later.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return VarToInt(server().ExecQueryScale(
                               "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = :N",
                               TqmParameters().Add("N", from))) == 0;
                },
                60000));
            server().Execute(QString("ALTER DATABASE \"%1\" RENAME TO \"%2\"").arg(from, to));
            return;
        }
        const TqmDatabaseInfo a = bookInfo(from);
        const TqmDatabaseInfo b = bookInfo(to);
        for (const auto& [x, y] : {std::pair{SqliteBookFile(a), SqliteBookFile(b)},
                                   std::pair{SqliteImageFile(a), SqliteImageFile(b)},
                                   std::pair{SqliteSequenceFile(a), SqliteSequenceFile(b)}})
            for (const char* tail : {"", "-wal", "-shm"}) {
                if (QFileInfo::exists(x + tail)) {
                    ASSERT_TRUE(QFile::rename(x + tail, y + tail)) << (x + tail).toStdString();
                }
            }
    };
    int atName = 0; // whose book holds the name
    const auto station = [&](int k) {
        if (atName == k)
            return;
        rename(name, swap);
        rename(parked, name);
        rename(swap, parked);
        atName = k;
    };
    const QDir folder(m_out.filePath("shared"));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    // A backup of station 1's book made before books had identities, five
    // days back: no plan's to replace or remove.
    const QString older = folder.filePath(
        TDataBaseService::AutoBackupFileName(name, TqmClock::Now().date().addDays(-5)));
    {
        TqmSession b(bookInfo(name));
        b.Execute("UPDATE Version SET DbID = ''");
    }
    ASSERT_TRUE(TDataBaseService::BackupDatabase(older, name, server(), true));
    {
        TqmSession b(bookInfo(name));
        b.Execute("UPDATE Version SET DbID = :ID", TqmParameters().Add("ID", identity[0]));
    }
    const QByteArray olderDigest = FileDigest(older);
    ASSERT_FALSE(olderDigest.isEmpty());

    TqmAutoBackupInfo plan;
    plan.IsAuto = true;
    plan.DbName = name;
    plan.Path = folder.path();
    plan.IsPlaced = true;
    plan.Place = m_server;
    QDir().mkpath(m_out.filePath("log"));
    TqmLog log(m_out.filePath("log/backup.log"));
    // The files of the folder by whose book they are (its identity; empty:
    // none known), with their digests.
    const auto files = [&] {
        QHash<QString, QPair<QString, QByteArray>> byName;
        for (const QString& file : folder.entryList(QDir::Files))
            byName.insert(file, {BackupManifest(folder.filePath(file)).value("DbID"),
                                 FileDigest(folder.filePath(file))});
        return byName;
    };
    const QDate first = TqmClock::Now().date().addDays(-3);
    for (int d = 0; d < 4; ++d) {
        const QDate day = first.addDays(d);
        for (int turn = 0; turn < 2; ++turn) {
            const int k = (d + turn) % 2;
            SCOPED_TRACE(
                QString("%1, station %2").arg(day.toString(Qt::ISODate)).arg(k + 1).toStdString());
            TqmClock::SetFixedNow(QDateTime(day, QTime(9, turn)));
            station(k);
            const auto before = files();
            ASSERT_TRUE(TDataBaseService::AutoBackupDatabase(plan, server(), log));
            const auto after = files();
            // The other book's files, and the one of no known book, are as
            // they were.
            for (auto it = before.begin(); it != before.end(); ++it)
                if (it.value().first != identity[k]) {
                    ASSERT_TRUE(after.contains(it.key())) << it.key().toStdString() << " removed";
                    EXPECT_EQ(after.value(it.key()).second, it.value().second)
                        << it.key().toStdString() << " replaced";
                }
            // Its own: today's and yesterday's, nothing older.
            QSet<QDate> own;
            for (auto it = after.begin(); it != after.end(); ++it)
                if (it.value().first == identity[k]) {
                    const QRegularExpressionMatch m =
                        QRegularExpression("_(\\d{8})(_|\\.)").match(it.key());
                    ASSERT_TRUE(m.hasMatch()) << it.key().toStdString();
                    own.insert(QDate::fromString(m.captured(1), "yyyyMMdd"));
                }
            EXPECT_TRUE(own.contains(day));
            for (const QDate& kept : own)
                EXPECT_GE(kept, day.addDays(-1)) << kept.toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_EQ(FileDigest(older), olderDigest) << "the backup of no known book stays";
    // Each station's newest backup brings its own book back, as a new book
    // and over its own book, which keeps its identity.
    const auto newest = [&](int k) {
        QString found;
        QString at;
        const auto all = files();
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString stamp = BackupManifest(folder.filePath(it.key())).value("BackDate");
            if (it.value().first == identity[k] && stamp > at) {
                at = stamp;
                found = folder.filePath(it.key());
            }
        }
        return found;
    };
    const QString memos[2] = {"一号站", "二号站"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        const QString zip = newest(k);
        ASSERT_FALSE(zip.isEmpty());
        const QString back = dbName(QString("back%1").arg(k + 1));
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", back, server()));
        EXPECT_EQ(VarToString(TqmSession(bookInfo(back)).ExecQueryScale("SELECT Memo FROM Memo")),
                  memos[k]);
        station(k);
        TqmSession::FreeAllSession();
        ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", name, server(), true));
        EXPECT_EQ(VarToString(TqmSession(bookInfo(name)).ExecQueryScale("SELECT Memo FROM Memo")),
                  memos[k]);
        EXPECT_EQ(TDataBaseService::GetVersion(name, server())->AsString("DbID"), identity[k]);
    }
}

class BookIdentityUpgradeTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 12, 16), QTime(12, 0))); }
};

// A book of an older program, without an identity and with numbers typed
// before they were kept in one form: its upgrade gives it an identity of its
// own and puts every number into the book's form, on both engines.
TEST_P(BookIdentityUpgradeTest, AnOlderBookGetsAnIdentityAndItsNumbersInTheBooksForm)
{
    copyScriptsBefore("V5.0.2015.07.24");
    QStringList identities;
    for (int n = 0; n < 2; ++n) {
        const QString name = dbName(QString("old%1").arg(n));
        ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
        TqmSession& book = open(name);
        book.Execute("UPDATE Version SET DbID = ''");
        const QList<NumberedKind> kinds = numberedKinds(book);
        ASSERT_GE(kinds.size(), 10);
        const QDate day = TqmClock::Now().date();
        for (const NumberedKind& kind : kinds) {
            const QString number = dayHead(kind, day) + "0034";
            QString wide;
            for (const QChar c : number)
                wide += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c;
            addDocument(book, kind, wide + QStringLiteral("\u200b"), QDateTime(day, QTime(9, 0)));
        }
        TqmSchema::Upgrade(book);
        EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
        const QString identity = VarToString(book.ExecQueryScale("SELECT DbID FROM Version"));
        EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")
                        .match(identity)
                        .hasMatch())
            << identity.toStdString();
        identities << identity;
        QStringList faults;
        for (const QString& fault : NumberFaults(book, documentTablesOfSchema(book)))
            if (fault.contains("form"))
                faults << fault;
        EXPECT_EQ(faults, QStringList());
        for (const NumberedKind& kind : kinds)
            EXPECT_EQ(holders(book, {kind.Table}, dayHead(kind, day) + "0034"), 1)
                << kind.Type.toStdString();
    }
    EXPECT_NE(identities[0], identities[1]);
}

// An older book whose numbers the form makes one: its upgrade neither fails
// nor leaves a number twice, on both engines.
TEST_P(BookIdentityUpgradeTest, LookAlikeNumbersOfAnOlderBookBecomeNumbersOfTheirOwn)
{
    const QString name = dbName("oldpairs");
    TqmSession& book = newBookBefore("V5.0.2015.07.24", name);
    LookAlikePairs pairs;
    TqmInTransaction(book, [&] { pairs.Plant(book, TqmClock::Now().date()); });
    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    pairs.Check(book, false);
}

namespace {

// Numbers that rows of other tables repeat, planted as an older program
// left them: a receipt typed full-width beside one in the form (the
// look-alike becomes "-2"), a bill likewise, and one number a receipt and a
// later issue both hold (the becomes "-2"); with each, its ledger
// rows, the reprints of the bills and the cost tasks at their positions.
// Check says what each row reads once the numbers are in the form, and that
// every document can be saved again under its number.
class FollowerRows {
public:
    void Plant(TqmSession& b, const QDate& day)
    {
        const QString d = day.toString("yyyyMMdd");
        m_receipt = "CG" + d + "0034";
        m_bill = "XS" + d + "0001";
        m_shared = "RK" + d + "0050";
        const auto wide = [](const QString& n) {
            QString w;
            for (const QChar c : n)
                w += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c;
            return w;
        };
        const auto at = [&](int hour) { return QDateTime(day, QTime(hour, 0)); };
        const auto document = [&](const QString& table, const QString& key, const QString& id,
                                  const QString& no, int hour, const QString& kind) {
            b.Execute(
                QString("INSERT INTO %1 (%2, DocNo, DocDate, EntryTypeID)"
                        " VALUES (:ID, :No, :At, :Kind)")
                    .arg(table, key),
                TqmParameters().Add("ID", id).Add("No", no).Add("At", at(hour)).Add("Kind", kind));
        };
        const auto ledger = [&](const QString& id, const QString& entry, const QString& kind,
                                const QString& no) {
            b.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate)"
                      " VALUES (:ID, :Entry, :Kind, :No, :At)",
                      TqmParameters()
                          .Add("ID", id)
                          .Add("Entry", entry)
                          .Add("Kind", kind)
                          .Add("No", no)
                          .Add("At", at(9)));
        };
        const auto task = [&](const QString& id, const QString& kind, const QString& no) {
            b.Execute("INSERT INTO CostCalcTask (TaskID, ProductID, StartCalcDate, EntryCalcOrder,"
                      " DocNo) SELECT :ID, 'P1', :Day, CostCalcOrder, :No FROM EntryType"
                      " WHERE EntryTypeID = :Kind",
                      TqmParameters()
                          .Add("ID", id)
                          .Add("Day", QDateTime(day, QTime(0, 0)))
                          .Add("No", no)
                          .Add("Kind", kind));
        };
        document("Receive", "ReceiveID", "R0", m_receipt, 10, "RECEIVE");
        document("Receive", "ReceiveID", "R1", wide(m_receipt), 9, "RECEIVE");
        ledger("F0", "R0", "RECEIVE", m_receipt);
        ledger("F1", "R1", "RECEIVE", wide(m_receipt));
        task("C1", "RECEIVE", wide(m_receipt));
        document("DiningBill", "BillID", "B0", m_bill, 10, "DINING_BILL");
        document("DiningBill", "BillID", "B1", wide(m_bill), 9, "DINING_BILL");
        for (const auto& [id, bill, no] :
             {std::tuple{"P0", "B0", m_bill}, std::tuple{"P1", "B1", wide(m_bill)}})
            b.Execute("INSERT INTO PrintLog (PrintLogId, BillID, DocNo, PrintType)"
                      " VALUES (:ID, :Bill, :No, 'DINING_PRINT')",
                      TqmParameters().Add("ID", id).Add("Bill", bill).Add("No", no));
        ledger("F2", "B1", "DINING_BILL", wide(m_bill));
        document("Receive", "ReceiveID", "R5", m_shared, 8, "RECEIVE");
        document("StockTake", "TakeID", "T5", m_shared, 11, "TAKE");
        ledger("F5", "R5", "RECEIVE", m_shared);
        ledger("F6", "T5", "TAKE", m_shared);
        task("C5", "RECEIVE", m_shared);
        task("C6", "TAKE", m_shared);
        // A supplier's invoice number on a payment is the supplier's, typed
        // as it stands, even where it reads like a receipt's number.
        m_invoice = wide(m_receipt);
        b.Execute("INSERT INTO Payment (PaymentID, DocNo, DocDate, BillNo)"
                  " VALUES ('Y1', :No, :At, :Invoice)",
                  TqmParameters()
                      .Add("No", "FK" + d + "0001")
                      .Add("At", at(12))
                      .Add("Invoice", m_invoice));
    }

    void Check(TqmSession& b)
    {
        const auto read = [&](const QString& sql, const QString& id) {
            return VarToString(b.ExecQueryScale(sql, TqmParameters().Add("ID", id)));
        };
        const QString receipt2 = m_receipt + "-2";
        const QString bill2 = m_bill + "-2";
        const QString shared2 = m_shared + "-2";
        for (const auto& [table, key, id, want] :
             {std::tuple{"Receive", "ReceiveID", "R0", m_receipt},
              std::tuple{"Receive", "ReceiveID", "R1", receipt2},
              std::tuple{"DiningBill", "BillID", "B0", m_bill},
              std::tuple{"DiningBill", "BillID", "B1", bill2},
              std::tuple{"Receive", "ReceiveID", "R5", m_shared},
              std::tuple{"StockTake", "TakeID", "T5", shared2},
              std::tuple{"BillLineFlow", "LineFlowID", "F0", m_receipt},
              std::tuple{"BillLineFlow", "LineFlowID", "F1", receipt2},
              std::tuple{"BillLineFlow", "LineFlowID", "F2", bill2},
              std::tuple{"BillLineFlow", "LineFlowID", "F5", m_shared},
              std::tuple{"BillLineFlow", "LineFlowID", "F6", shared2},
              std::tuple{"PrintLog", "PrintLogId", "P0", m_bill},
              std::tuple{"PrintLog", "PrintLogId", "P1", bill2},
              std::tuple{"CostCalcTask", "TaskID", "C1", receipt2},
              std::tuple{"CostCalcTask", "TaskID", "C5", m_shared},
              std::tuple{"CostCalcTask", "TaskID", "C6", shared2}})
            EXPECT_EQ(read(QString("SELECT DocNo FROM %1 WHERE %2 = :ID").arg(table, key), id),
                      want)
                << table << " " << id;
        EXPECT_EQ(read("SELECT BillNo FROM Payment WHERE PaymentID = :ID", "Y1"), m_invoice);
        // Every document can be saved again under its number.
        for (const auto& [table, key, id, kind] :
             {std::tuple{"Receive", "ReceiveID", "R0", "RECEIVE"},
              std::tuple{"Receive", "ReceiveID", "R1", "RECEIVE"},
              std::tuple{"Receive", "ReceiveID", "R5", "RECEIVE"},
              std::tuple{"StockTake", "TakeID", "T5", "TAKE"},
              std::tuple{"DiningBill", "BillID", "B0", "DINING_BILL"},
              std::tuple{"DiningBill", "BillID", "B1", "DINING_BILL"}}) {
            const QString number =
                read(QString("SELECT DocNo FROM %1 WHERE %2 = :ID").arg(table, key), id);
            EXPECT_EQ(TCommonService::DocNoClash(number, {table, key, id, kind}), QString())
                << table << " " << id;
        }
    }

private:
    QString m_receipt;
    QString m_bill;
    QString m_shared;
    QString m_invoice;
};

TqmDatabaseInfo g_followersBook;
TqmDatabaseInfo followersBook()
{
    return g_followersBook;
}

} // namespace

// Every table of the schema that repeats a document's number is known to
// the pass that puts the numbers in the form, and every document table finds
// a number by an index that begins with it (the pass asks each for every
// number it gives, and every save asks them all).
TEST_P(RestoredBookTest, EveryTableThatRepeatsADocumentNumberIsKnownToThePass)
{
    TqmSession& b = *TqmSession::GetSession();
    QStringList unknown;
    const QStringList followers = TqmSchema::DocNoFollowers(b, &unknown);
    EXPECT_EQ(unknown, QStringList());
    for (const char* table : {"BillLineFlow", "PrintLog", "CostCalcTask"})
        EXPECT_TRUE(followers.contains(table, Qt::CaseInsensitive)) << table;
    for (const QString& table : TqmSchema::DocumentTables(b)) {
        const QString first =
            engine() == TestEngine::SQLite
                ? QString("SELECT COUNT(*) FROM pragma_index_list('%1') L"
                          " WHERE (SELECT name FROM pragma_index_info(L.name) WHERE seqno = 0)"
                          " = 'DocNo'")
                      .arg(table)
                : QString("SELECT COUNT(*) FROM pg_index i JOIN pg_attribute a"
                          " ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]"
                          " WHERE i.indrelid = '%1'::regclass AND a.attname = 'docno'")
                      .arg(table.toLower());
        EXPECT_GE(VarToInt(b.ExecQueryScale(first)), 1) << table.toStdString();
    }
}

// Renumbered numbers reach every table that repeats them, and a number two
// tables held becomes a number of each: through a restore of a backup that
// holds them.
TEST_P(RestoredBookTest, RenumberedNumbersReachEveryTableThatRepeatsThemAtARestore)
{
    FollowerRows rows;
    const QString zip =
        backupFilled("followers", [&](TqmSession& b) { rows.Plant(b, TqmClock::Now().date()); });
    ASSERT_TRUE(TDataBaseService::RestoreDatabase(zip, "恢复", fixtureDb(), server(), true));
    TqmSession::FreeAllSession();
    rows.Check(*TqmSession::GetSession());
}

// ... and through the upgrade of a book that holds them.
TEST_P(BookIdentityUpgradeTest, RenumberedNumbersReachEveryTableThatRepeatsThemAtAnUpgrade)
{
    // A book of the version before the upgrade that runs the pass over
    // every such table.
    copyScriptsBefore("V5.0.2015.07.29");
    const QString name = dbName("followers");
    ASSERT_TRUE(TDataBaseService::NewDatabase(name, QString(), server(), m_scripts.path()));
    FollowerRows rows;
    {
        TqmSession& book = open(name);
        TqmInTransaction(book, [&] { rows.Plant(book, TqmClock::Now().date()); });
        ASSERT_EQ(TDataBaseService::UpadateDB(&book), TDataBaseService::UpgradeOK);
    }
    g_followersBook = bookInfo(name);
    TqmSession::SetDefaultDatabaseInfoSource(followersBook);
    TqmSession::FreeAllSession();
    rows.Check(*TqmSession::GetSession());
    TqmSession::FreeAllSession();
}

QM_INSTANTIATE_BOOK_TESTS(BookIdentityUpgradeTest);

QM_INSTANTIATE_BOOK_TESTS(RestoredBookTest);
