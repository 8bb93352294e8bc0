// A PostgreSQL book's backup is rows, never code: hostile archives made here
// (one whose table of contents hides SQL, one of a book whose objects carry
// the program's names but other bodies) run nothing and bring nothing of
// their own along; a real backup loads as the same rows.
#include "ServerBooksTest.h"
#include "qmDataBaseService.h"
#include "qmFunc.h"
#include "qmPgDumpRows.h"
#include "qmSession.h"
#include "qmZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <map>
#include <thread>

namespace {

// A custom-format pg_dump archive, its table of contents read into its
// fields and written back, so a test can put what it likes into an entry the
// way a hostile hand would; the data blocks after it stay as they are (their
// places, which the entries hold, move by what the contents grew).
class DumpArchive {
public:
    explicit DumpArchive(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        if (!m_bytes.startsWith("PGDMP"))
            throw std::runtime_error("no custom-format archive");
        m_at = 5;
        const int major = byte(), minor = byte(), revision = byte();
        m_version = (major * 256 + minor) * 256 + revision;
        m_intSize = byte();
        m_offSize = byte();
        if (byte() != 1)
            throw std::runtime_error("not the custom format");
        if (m_version >= version(1, 15))
            byte(); // compression algorithm
        else
            readInt(); // compression level
        for (int i = 0; i < 7; ++i)
            readInt(); // the time of the dump
        for (int i = 0; i < 3; ++i)
            readStr(); // database, server version, pg_dump version
        m_tocStart = m_at;
        const qint64 count = readInt();
        for (qint64 e = 0; e < count; ++e)
            m_entries.push_back(readEntry());
        m_tocEnd = m_at;
    }

    // A text field of the entry of that kind and name.
    QByteArray& Field(const QByteArray& desc, const QByteArray& tag, const char* name)
    {
        for (Entry& entry : m_entries)
            if (entry.text("desc") == desc && entry.text("tag") == tag)
                return entry.text(name);
        throw std::runtime_error(("no entry " + desc + " " + tag).toStdString());
    }

    QByteArray Write() const
    {
        QByteArray toc;
        writeInt(toc, qint64(m_entries.size()));
        for (const Entry& entry : m_entries)
            for (const Token& token : entry.Tokens)
                writeToken(toc, token, 0);
        const qint64 moved = toc.size() - (m_tocEnd - m_tocStart);
        // Again, with the data places moved.
        toc.clear();
        writeInt(toc, qint64(m_entries.size()));
        for (const Entry& entry : m_entries)
            for (const Token& token : entry.Tokens)
                writeToken(toc, token, moved);
        return m_bytes.left(m_tocStart) + toc + m_bytes.mid(m_tocEnd);
    }

private:
    struct Token {
        enum Kind { Int, Str, Offset } kind = Int;
        QByteArray name;
        qint64 number = 0;
        int flag = 0;
        QByteArray text;
        bool null = false;
    };
    struct Entry {
        std::vector<Token> Tokens;
        QByteArray& text(const char* name)
        {
            for (Token& token : Tokens)
                if (token.kind == Token::Str && token.name == name) {
                    token.null = false;
                    return token.text;
                }
            throw std::runtime_error(std::string("no field ") + name);
        }
    };

    static int version(int major, int minor) { return (major * 256 + minor) * 256; }
    int byte() { return static_cast<unsigned char>(m_bytes.at(m_at++)); }
    qint64 readInt()
    {
        const bool negative = byte() != 0;
        quint64 value = 0;
        for (int i = 0; i < m_intSize; ++i)
            value |= quint64(byte()) << (8 * i);
        return negative ? -qint64(value) : qint64(value);
    }
    Token readStr(const QByteArray& name = {})
    {
        Token token;
        token.kind = Token::Str;
        token.name = name;
        const qint64 length = readInt();
        if (length < 0) {
            token.null = true;
            return token;
        }
        token.text = m_bytes.mid(m_at, length);
        m_at += length;
        return token;
    }
    Entry readEntry()
    {
        Entry entry;
        auto integer = [&](const char* name) {
            Token token;
            token.kind = Token::Int;
            token.name = name;
            token.number = readInt();
            entry.Tokens.push_back(token);
        };
        auto str = [&](const char* name) { entry.Tokens.push_back(readStr(name)); };
        integer("dumpId");
        integer("hadDumper");
        str("tableoid");
        str("oid");
        str("tag");
        str("desc");
        integer("section");
        str("defn");
        str("dropStmt");
        str("copyStmt");
        str("namespace");
        str("tablespace");
        str("tableam");
        if (m_version >= version(1, 16))
            integer("relkind");
        str("owner");
        str("withOids");
        for (;;) {
            Token dep = readStr("dep");
            entry.Tokens.push_back(dep);
            if (dep.null)
                break;
        }
        Token offset;
        offset.kind = Token::Offset;
        offset.name = "offset";
        offset.flag = byte();
        for (int i = 0; i < m_offSize; ++i)
            offset.number |= qint64(byte()) << (8 * i);
        entry.Tokens.push_back(offset);
        return entry;
    }
    void writeInt(QByteArray& out, qint64 value) const
    {
        out += char(value < 0 ? 1 : 0);
        quint64 magnitude = quint64(value < 0 ? -value : value);
        for (int i = 0; i < m_intSize; ++i)
            out += char((magnitude >> (8 * i)) & 0xff);
    }
    void writeToken(QByteArray& out, const Token& token, qint64 moved) const
    {
        switch (token.kind) {
        case Token::Int:
            writeInt(out, token.number);
            break;
        case Token::Str:
            if (token.null) {
                writeInt(out, -1);
            } else {
                writeInt(out, token.text.size());
                out += token.text;
            }
            break;
        case Token::Offset: {
            out += char(token.flag);
            // Set: a place in the file.
            const qint64 place = token.flag == 2 ? token.number + moved : token.number;
            for (int i = 0; i < m_offSize; ++i)
                out += char((place >> (8 * i)) & 0xff);
            break;
        }
        }
    }

    QByteArray m_bytes;
    qsizetype m_at = 0;
    int m_version = 0;
    int m_intSize = 4;
    int m_offSize = 8;
    qsizetype m_tocStart = 0;
    qsizetype m_tocEnd = 0;
    std::vector<Entry> m_entries;
};

// A folder the server (its own system user) may write into: where a hostile
// command would leave its mark.
void openToTheServer(const QString& folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Every table of the book's schemas with a digest of its rows, as text in
// their stored order of columns; the rows of equal books digest alike. The
// row versions, which the book raises itself on every write, are left out,
// and the book's identity, which a book restored as a new book gets anew.
std::map<QString, QString> rowDigests(const TqmDatabaseInfo& info)
{
    std::map<QString, QStringList> columns;
    TqmSession book(info);
    TqmDataSetPtr ds =
        book.ExecQuery("SELECT c.table_schema || '.' || c.table_name, c.column_name"
                       " FROM information_schema.columns c JOIN information_schema.tables t"
                       " ON t.table_schema = c.table_schema AND t.table_name = c.table_name"
                       " WHERE c.table_schema IN ('public', 'img') AND t.table_type = 'BASE TABLE'"
                       " ORDER BY c.ordinal_position");
    for (int r = 0; r < ds->RecordCount(); ++r)
        if (VarToString(ds->ValueAt(r, 1)).compare("dbid", Qt::CaseInsensitive) != 0)
            columns[VarToString(ds->ValueAt(r, 0))] << VarToString(ds->ValueAt(r, 1));
    std::map<QString, QString> digests;
    for (const auto& [table, names] : columns)
        digests[table] = VarToString(book.ExecQueryScale(
            QString("SELECT COUNT(*) || ' ' || COALESCE(md5(string_agg(r, E'\\n' ORDER BY r)), '')"
                    " FROM (SELECT CAST(ROW(%1) AS TEXT) AS r FROM %2) t")
                .arg(names.join(", "), table)));
    return digests;
}

// What the book's schema defines beyond its tables' columns: functions with
// their bodies, triggers, views, defaults, constraints and indexes, as the
// server describes them.
QStringList schemaObjects(const TqmDatabaseInfo& info)
{
    TqmSession book(info);
    QStringList objects;
    const char* queries[] = {
        "SELECT 'function ' || p.proname || ' ' || md5(p.prosrc) FROM pg_proc p"
        " JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ('public', 'img')"
        " AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e')",
        "SELECT 'trigger ' || c.relname || ' ' || pg_get_triggerdef(t.oid) FROM pg_trigger t"
        " JOIN pg_class c ON c.oid = t.tgrelid WHERE NOT t.tgisinternal",
        "SELECT 'view ' || viewname || ' ' || md5(definition) FROM pg_views"
        " WHERE schemaname IN ('public', 'img')",
        "SELECT 'default ' || table_name || '.' || column_name || ' ' || column_default"
        " FROM information_schema.columns WHERE table_schema IN ('public', 'img')"
        " AND column_default IS NOT NULL",
        "SELECT 'constraint ' || conrelid::regclass || ' ' || pg_get_constraintdef(oid)"
        " FROM pg_constraint WHERE connamespace IN (SELECT oid FROM pg_namespace"
        " WHERE nspname IN ('public', 'img'))",
        "SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname IN ('public', 'img')",
        "SELECT 'rule ' || rulename FROM pg_rules WHERE schemaname IN ('public', 'img')",
    };
    for (const char* sql : queries) {
        TqmDataSetPtr ds = book.ExecQuery(sql);
        for (int r = 0; r < ds->RecordCount(); ++r)
            objects << VarToString(ds->ValueAt(r, 0));
    }
    objects.sort();
    return objects;
}

} // namespace

class PgBackupRowsTest : public ServerBooksTest {
protected:
    PgBackupRowsTest() { m_sampleBook = true; }

    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        if (engine() != TestEngine::PostgreSQL)
            GTEST_SKIP() << "a PostgreSQL archive; a SQLite backup holds database files";
        SetUpServer(QDateTime(QDate(2026, 3, 10), QTime(21, 30)));
        ASSERT_TRUE(m_out.isValid());
        ASSERT_TRUE(m_marks.isValid());
        openToTheServer(m_marks.path());
    }

    QString fixtureDb() { return book().info().DbName; }

    // Rows the COPY text form must carry as they are: blanks, line breaks,
    // tabs, backslashes, Chinese, a null, every byte value in a picture.
    void addAwkwardRows()
    {
        TqmSession s(book().info());
        TqmInTransaction(s, [&] {
            TqmParameters memo;
            memo.Add("ID", QString("M-awkward"));
            memo.Add("Type", QString("退菜\t原因"));
            memo.Add("Memo", QString("一行\n二行\\N \\. 三\r\n\t尾"));
            s.Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES (:ID, :Type, :Memo)", memo);
            QByteArray bytes;
            for (int i = 0; i < 256 * 4; ++i)
                bytes += char(i & 0xff);
            TqmParameters picture;
            picture.Add("ID", QString("IMG-awkward"));
            picture.Add("Data", bytes);
            s.Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileSuffix, FileSize)"
                      " VALUES (:ID, :Data, '.png', 1024)",
                      picture);
            s.Execute("INSERT INTO img.ImageData (ImageID, ImageData) VALUES ('IMG-null', NULL)");
            for (int i = 0; i < 3; ++i)
                s.Execute("INSERT INTO Logs (ActionType) VALUES ('备份前')");
        });
    }

    // The book's backup as the program makes it, and the archive it holds.
    QString backup(const QString& name)
    {
        const QString file = m_out.filePath(name);
        EXPECT_TRUE(TDataBaseService::BackupDatabase(file, fixtureDb(), server(), true));
        return m_out.filePath(name + ".Zip");
    }

    static QByteArray archiveOf(const QString& zipFile)
    {
        TqmZipReader zip(zipFile);
        const QByteArray manifest = zip.Read(TDataBaseService::ManifestName);
        const QString bak =
            QString(manifest).section("BakFileName=", 1).section('\n', 0, 0).trimmed();
        return zip.Read(bak);
    }

    // A backup zip as the program writes it, with another archive in it.
    QString withArchive(const QString& goodZip, const QString& name, const QByteArray& archive)
    {
        const QString file = m_out.filePath(name + ".Zip");
        TqmZipReader good(goodZip);
        TqmZipWriter zip(file);
        for (const QString& entry : good.EntryNames())
            zip.AddData(entry,
                        entry == TDataBaseService::ManifestName ? good.Read(entry) : archive);
        zip.Close();
        return file;
    }

    // Restores the zip as the book `target`, ending other connections to it.
    bool restore(const QString& zip, const QString& target)
    {
        return TDataBaseService::RestoreDatabase(zip, "测试帐套", target, server(), true);
    }

    // What the marks folder holds: a command of a backup that ran.
    QStringList marks() const { return QDir(m_marks.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_out;
    QTemporaryDir m_marks;
};

// The rows of a real backup, awkward values included, come back as they were,
// table by table, under a new name and over the book itself; the restored
// book's schema is the program's own.
TEST_P(PgBackupRowsTest, ARealBackupRestoresAsTheSameRows)
{
    addAwkwardRows();
    const auto before = rowDigests(book().info());
    const QStringList programs = schemaObjects(book().info());
    const QString zip = backup("real");

    for (const QString& target : {dbName("real"), fixtureDb()}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(restore(zip, target));
        EXPECT_EQ(rowDigests(bookInfo(target)), before);
        EXPECT_EQ(schemaObjects(bookInfo(target)), programs);
    }
    // The book goes on after its rows: the operation log numbers on.
    TqmSession s(book().info());
    s.Execute("INSERT INTO Logs (ActionType) VALUES ('恢复后')");
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(DISTINCT LogID) FROM Logs")), "4");
}

// A table of contents edited by hand hides SQL where the entry list shows
// harmless kinds: the search-path setting, the text before a table's rows,
// a data entry's definition. pg_restore runs each of them (shown here on a
// database of the test's own); taken as rows, none of it runs.
TEST_P(PgBackupRowsTest, SqlHiddenInTheTableOfContentsNeverRuns)
{
    addAwkwardRows();
    const auto before = rowDigests(book().info());
    const QString good = backup("real");
    const auto command = [&](const QString& mark) {
        return QString("COPY (SELECT 1) TO PROGRAM 'touch %1';\n")
            .arg(QDir(m_marks.path()).filePath(mark))
            .toUtf8();
    };
    struct Place {
        const char* mark;
        QByteArray desc;
        QByteArray tag;
        const char* field;
        bool before; // the command before the field's own text, else after it
    };
    const Place places[] = {
        {"searchpath", "SEARCHPATH", "SEARCHPATH", "defn", false},
        {"copystmt", "TABLE DATA", "memo", "copyStmt", true},
        {"datadefn", "TABLE DATA", "diningbill", "defn", true},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.mark);
        DumpArchive edited(archiveOf(good));
        QByteArray& field = edited.Field(place.desc, place.tag, place.field);
        field = place.before ? command(place.mark) + field : field + command(place.mark);
        const QString archive = m_out.filePath(QString(place.mark) + ".dump");
        {
            QFile f(archive);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(edited.Write());
        }

        // What pg_restore itself does with it.
        const QString scratch = dbName(QString("control_%1").arg(place.mark));
        server().Execute(QString("CREATE DATABASE \"%1\"").arg(scratch));
        QProcess control;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", m_server.Password);
        control.setProcessEnvironment(env);
        control.start(TqmPgToolFor(m_server, "pg_restore"),
                      {"--no-owner", "--host", m_server.Server, "--port", m_server.Port,
                       "--username", m_server.UserID, "--dbname", scratch, archive});
        ASSERT_TRUE(control.waitForFinished(300000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks().contains(place.mark); }, 30000))
            << "the edited archive should run its command under pg_restore: "
            << control.readAllStandardError().toStdString();
        QFile::remove(QDir(m_marks.path()).filePath(place.mark));

        // Over the book itself: nothing runs, and it holds the same rows.
        ASSERT_TRUE(restore(withArchive(good, place.mark, edited.Write()), fixtureDb()));
        EXPECT_EQ(rowDigests(book().info()), before);
        EXPECT_EQ(marks(), QStringList());
    }
}

// An archive cut short, or with a row of too many values, is refused; the
// book stays as it was.
TEST_P(PgBackupRowsTest, ADamagedArchiveIsRefusedAndTheBookStays)
{
    addAwkwardRows();
    const QString good = backup("real");
    const QByteArray archive = archiveOf(good);
    DumpArchive edited(archive);
    edited.Field("TABLE DATA", "memo", "copyStmt") =
        "COPY public.memo (memoid, memotype) FROM stdin;\n";
    const QString zips[] = {withArchive(good, "cut", archive.left(archive.size() * 2 / 3)),
                            withArchive(good, "wide", edited.Write())};
    const auto before = rowDigests(book().info());
    for (const QString& zip : zips) {
        SCOPED_TRACE(zip.toStdString());
        try {
            restore(zip, fixtureDb());
            ADD_FAILURE() << "restored";
        } catch (const TqmException& e) {
            EXPECT_TRUE(e.message().contains("拒绝恢复")) << e.message().toStdString();
        }
        EXPECT_EQ(rowDigests(book().info()), before);
    }
}

// A dump made by pg_dump itself of a book whose objects carry the program's
// own names with other bodies: a row-version function that rewrites a
// payment, bound by a trigger of the program's kind of name; a trigger that
// refuses every memo; a default that reads the server's files; a view of the
// program's name with another body; a foreign key that deletes in cascade;
// a trigger on Version that wipes the book marker at the next update. Only
// the rows come along: the book's schema is the program's own, and later
// saves keep what they save.
TEST_P(PgBackupRowsTest, ObjectsOfTheProgramsNamesWithOtherBodiesStayBehind)
{
    addAwkwardRows();
    {
        TqmSession s(book().info());
        s.Execute("INSERT INTO DiningBill (BillID) VALUES ('B-cascade')");
        s.Execute(
            "INSERT INTO DiningBillLine (BillLineID, BillID) VALUES ('L-cascade', 'B-cascade')");
    }
    const auto before = rowDigests(book().info());
    const QStringList programs = schemaObjects(book().info());
    {
        TqmSession s(book().info());
        const char* hostile[] = {
            "CREATE OR REPLACE FUNCTION SetRowVersion() RETURNS trigger LANGUAGE plpgsql AS $$"
            " BEGIN NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0],"
            " nextval('RowVersionSeq'))); IF TG_TABLE_NAME = 'diningbillpayline' THEN"
            " NEW.Amount := 9; END IF; RETURN NEW; END $$",
            "CREATE TRIGGER DiningBillPayLine_RowVersion BEFORE INSERT OR UPDATE ON"
            " DiningBillPayLine FOR EACH ROW EXECUTE FUNCTION SetRowVersion('faceamount')",
            "CREATE OR REPLACE FUNCTION SetProductNamePinyin() RETURNS trigger LANGUAGE plpgsql"
            " AS $$ BEGIN IF TG_TABLE_NAME = 'memo' THEN RAISE EXCEPTION 'no memo'; END IF;"
            " NEW.NamePinyin := GetPinyin(NEW.Name); RETURN NEW; END $$",
            "CREATE TRIGGER Memo_NamePinyin BEFORE INSERT ON Memo FOR EACH ROW EXECUTE FUNCTION"
            " SetProductNamePinyin()",
            "ALTER TABLE CookNote ALTER COLUMN Note SET DEFAULT pg_read_file('/etc/passwd')",
            "DROP VIEW BillLineFlowRawView CASCADE",
            "CREATE VIEW BillLineFlowRawView AS SELECT pg_terminate_backend(pid) AS Ended"
            " FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()",
            "ALTER TABLE DiningBill ADD CONSTRAINT DiningBill_Key UNIQUE (BillID)",
            "ALTER TABLE DiningBillLine ADD CONSTRAINT DiningBillLine_Bill FOREIGN KEY (BillID)"
            " REFERENCES DiningBill (BillID) ON DELETE CASCADE NOT VALID",
            "CREATE TRIGGER Version_RowVersion BEFORE UPDATE ON Version FOR EACH ROW"
            " EXECUTE FUNCTION SetRowVersion('dbflag')",
        };
        for (const char* sql : hostile)
            s.Execute(sql);
    }
    ASSERT_NE(schemaObjects(book().info()), programs);
    const QString target = dbName("named");
    ASSERT_TRUE(restore(backup("named"), target));
    EXPECT_EQ(rowDigests(bookInfo(target)), before);
    EXPECT_EQ(schemaObjects(bookInfo(target)), programs);
    TqmSession s(bookInfo(target));
    s.Execute("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, Amount, FaceAmount)"
              " VALUES ('P-88', 'B-cascade', 88.00, 88.00)");
    EXPECT_EQ(
        VarToString(s.ExecQueryScale(
            "SELECT CAST(Amount AS TEXT) FROM DiningBillPayLine WHERE BillPayLineID = 'P-88'")),
        "88.0000");
    s.Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES ('M-new', '退菜', '太咸')");
    s.Execute("INSERT INTO CookNote (NoteID) VALUES ('C-new')");
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT Note FROM CookNote WHERE NoteID = 'C-new'")),
              "");
    s.Execute("UPDATE Version SET BookName = '改名'");
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM Version WHERE DbFlag = :Flag",
                                           TqmParameters().Add("Flag", TqmSchema::BookMarker))),
              "1");
    s.Execute("DELETE FROM DiningBill WHERE BillID = 'B-cascade'");
    EXPECT_EQ(VarToString(s.ExecQueryScale(
                  "SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B-cascade'")),
              "1");
}

// The login reaches pg_dump in the tool's own environment alone: while it
// runs (held here by a lock on a table it must read), no file of the
// temporary folder holds it, so a run killed then leaves it nowhere.
TEST_P(PgBackupRowsTest, TheLoginReachesTheToolsInNoFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restoreTemp = qScopeGuard([&] {
        if (oldTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });
    ASSERT_EQ(QDir::tempPath(), temp.path());

    TqmSession holder(book().info());
    holder.BeginTrans();
    holder.Execute("LOCK TABLE DiningBill IN ACCESS EXCLUSIVE MODE");
    std::atomic<bool> done{false};
    QString failure;
    std::thread run([&] {
        try {
            TqmSession s(m_server, TqmConnectionKind::Server);
            TDataBaseService::BackupDatabase(m_out.filePath("held"), fixtureDb(), s, true);
        } catch (const TqmException& e) {
            failure = e.message();
        }
        TqmSession::FreeCurrentThreadSession();
        done = true;
    });
    const auto waiting = [&] {
        return VarToString(server().ExecQueryScale(
                   "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = :Db"
                   " AND application_name = 'pg_dump' AND wait_event_type = 'Lock'",
                   TqmParameters().Add("Db", fixtureDb()))) == "1";
    };
    bool held = false;
    (void)QTest::qWaitFor([&] { return (held = waiting()) || done; }, 120000);
    QStringList holding;
    QDirIterator it(temp.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly) || f.readAll().contains(m_server.Password.toUtf8()))
            holding << it.fileName();
    }
    holder.CommitTrans();
    run.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(holding.isEmpty()) << holding.join(' ').toStdString();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_out.filePath("held.Zip")));
}

// A backup whose archive unpacks from a small file: the archive written
// without pg_dump's own packing, which the zip packs instead. Its rows are
// bounded by the file the user chose, not by the archive unpacked from it,
// and the refusal names that file; the book stays as it was.
TEST_P(PgBackupRowsTest, TheRowsAreBoundedByTheFileTheUserChose)
{
    // 27,142 memos of seventy times a piece of text: 72 MB of rows, which
    // the zip packs to about a seventieth.
    {
        TqmSession s(book().info());
        s.Execute("INSERT INTO Memo (MemoID, Memo) SELECT 'M' || CAST(x AS VARCHAR(8)),"
                  " repeat('少辣' || md5(CAST(x AS TEXT)), 70) FROM generate_series(1, 27142) x");
    }
    const QString good = backup("bounded");
    const QString plain = m_out.filePath("plain.dump");
    QProcess dump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", m_server.Password);
    dump.setProcessEnvironment(env);
    dump.start(TqmPgToolFor(m_server, "pg_dump"),
               {"-Fc", "-Z0", "--host", m_server.Server, "--port", m_server.Port, "--username",
                m_server.UserID, "--file", plain, fixtureDb()});
    ASSERT_TRUE(dump.waitForFinished(600000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    QFile archive(plain);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QString zip = withArchive(good, "bounded_plain", archive.readAll());
    const qint64 zipBytes = QFileInfo(zip).size();
    const qint64 floor = qint64(64) << 20;
    // Past the floor, packed less than a backup's parts may be, and the
    // file chosen fifty times over still below the rows.
    ASSERT_GT(archive.size(), floor + (qint64(4) << 20));
    ASSERT_LT(archive.size() / zipBytes, 100);
    ASSERT_LT(zipBytes * 50, floor);
    {
        TqmSession s(book().info());
        s.Execute("DELETE FROM Memo");
        s.Execute("INSERT INTO Memo (MemoID, Memo) VALUES ('OLD', '原来的')");
    }
    TqmSession::FreeAllSession();
    try {
        restore(zip, fixtureDb());
        ADD_FAILURE() << "restored";
    } catch (const TqmException& e) {
        for (const QString& word :
             {QString("解压后超过 64 MB"), QFileInfo(zip).fileName(), QString("拒绝恢复")})
            EXPECT_TRUE(e.message().contains(word)) << e.message().toStdString();
    }
    TqmSession s(book().info());
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT Memo FROM Memo")), "原来的");
    EXPECT_EQ(VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM Memo")), "1");
}

QM_INSTANTIATE_BOOK_TESTS(PgBackupRowsTest);
