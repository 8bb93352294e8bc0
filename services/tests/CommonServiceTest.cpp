// Codes, document numbers, uniqueness checks and change marks, on both engines.
#include "ChildProcess.h"
#include "TestBook.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningTableService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QSet>
#include <latch>
#include <thread>

// Checks the shared service that hands out codes and document numbers, tests for clashes, stamps
// change marks and builds date conditions. Document numbers come by two ways that must agree:
// NewEntryDocNoSerial draws from a stored counter per kind and day and uses the number up, while
// NewEntryNo works out the next one from saved documents and that counter without reserving it.
// Drawing changes the counter, so the order of calls within a test is part of what it expects.
// Tests that fix the clock release it again, and worker threads free their own session before they
// end.
class CommonServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    // Sites get the IDs S1, S2 and so on, starting over at each call, so clear PosSite before
    // calling it again in one test. Names are built from the code, such as 站点0007, and other tests
    // look sites up by both.
    void addSites(const QStringList& codes)
    {
        int n = 0;
        for (const QString& code : codes)
            s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES (:ID, :Code, :Name)",
                        TqmParameters()
                            .Add("ID", QString("S%1").arg(++n))
                            .Add("Code", code)
                            .Add("Name", "站点" + code));
    }
    // A document kind of its own, numbered in the table TestDoc.
    void makeDocumentKind()
    {
        // This row is how the service gets from the kind to its table and number prefix; callers
        // pass only TEST_DOC.
        s().Execute("INSERT INTO EntryType (EntryTypeID, EntityName, Prefix) VALUES"
                    " ('TEST_DOC', 'TestDoc', 'TD')");
        // The number, date and kind columns carry the names the real document tables use, since
        // the service has no other way to find them.
        s().Execute("CREATE TABLE TestDoc (DocID VARCHAR(20) PRIMARY KEY, DocNo VARCHAR(40),"
                    " DocDate TIMESTAMP, EntryTypeID VARCHAR(20))");
    }
    // The number doubles as the key, so a number can be added only once. The values go in by
    // position and must follow the column order of makeDocumentKind.
    void addDocument(const QString& docNo, const QDateTime& date)
    {
        s().Execute("INSERT INTO TestDoc VALUES (:ID, :No, :Date, 'TEST_DOC')",
                    TqmParameters().Add("ID", docNo).Add("No", docNo).Add("Date", date));
    }
};

TEST_P(CommonServiceTest, MasterDataCodesContinueTheLongestThenHighest)
{
    struct Case {
        QStringList existing;
        const char* expected;
    };
    // The longest code wins, then the highest as text, and its trailing number goes up by one. 99
    // and A1 are equally long and A1 sorts higher, so A2 follows; ABC has no number and gets a 1;
    // an empty table starts at 0001.
    const Case cases[] = {
        {{}, "0001"},      {{"0009", "0010"}, "0011"}, {{"99", "A1"}, "A2"},
        {{"ABC"}, "ABC1"}, {{"0100", "0099"}, "0101"},
    };
    for (const Case& c : cases) {
        s().Execute("DELETE FROM PosSite");
        addSites(c.existing);
        EXPECT_EQ(TCommonService::NewEntityCode("PosSite", ""), c.expected)
            << c.existing.join(',').toStdString();
    }
    s().Execute("DELETE FROM PosSite");
    addSites({"0100", "0007"});
    // A free successor of the recent code is taken as it is.
    EXPECT_EQ(TCommonService::NewEntityCode("PosSite", "0005"), "0006");
    // The successor of 0006 is taken by 0007, so the code falls back to following the highest one,
    // 0100.
    EXPECT_EQ(TCommonService::NewEntityCode("PosSite", "0006"), "0101");
    // Narrowed by a condition with bound values.
    EXPECT_EQ(TCommonService::NewEntityCode("PosSite", "", "Name = :N",
                                            TqmParameters().Add("N", "站点0007")),
              "0008");
    // A table name cannot be bound as a parameter, so text that is not a plain name has to be
    // refused before it reaches the SQL.
    EXPECT_THROW(TCommonService::NewEntityCode("PosSite; DROP TABLE PosSite", ""), TqmException);
}

TEST_P(CommonServiceTest, DocumentSerialsContinueTheDayAndCountUp)
{
    makeDocumentKind();
    const QDate day(2026, 12, 13);
    addDocument("TD202612130012", QDateTime(day, QTime(9, 0)));
    // The last second of the day before: its 0099 must not count for the 13th.
    addDocument("TD202612120099", QDateTime(day.addDays(-1), QTime(23, 59, 59)));
    EXPECT_EQ(TCommonService::PreReadEntryDocNoSerial("TEST_DOC", day), "TD202612130001")
        << "no counter yet: the preview starts at 1";
    // The first draw of a day sets the counter going from the saved documents: 0012 is the
    // highest, so 0013 is given out.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("TEST_DOC", day), "TD202612130013");
    EXPECT_EQ(TCommonService::PreReadEntryDocNoSerial("TEST_DOC", day), "TD202612130014");
    // The same preview twice, as looking must not use a number up; the draw that follows gets the
    // very number previewed.
    EXPECT_EQ(TCommonService::PreReadEntryDocNoSerial("TEST_DOC", day), "TD202612130014");
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("TEST_DOC", day), "TD202612130014");
    // Each day counts for itself, and the 14th has neither documents nor a counter.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("TEST_DOC", day.addDays(1)), "TD202612140001");
    // An unknown kind gives an empty number, not an exception.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("NO_SUCH_KIND", day), "");
    // Past 9999 the serial grows a digit.
    TqmSession::GetSeqSession()->Execute(
        "UPDATE DocNoSerial SET Serial = 9999 WHERE EntryTypeID = 'TEST_DOC'"
        " AND SerialDate = '2026-12-13'");
    // Serial holds the last number given out, so 9999 is followed by 10000, one digit wider than
    // the usual padding.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("TEST_DOC", day), "TD2026121310000");
    // Numbered from the documents themselves, past every number the day's
    // counter gave out (13 and 14 went to stations above, whose documents
    // are still to be saved).
    EXPECT_EQ(TCommonService::NewEntryNo("TEST_DOC", day), "TD2026121310001");
    // The day before has a document but no counter, so 0099 leads to 0100.
    EXPECT_EQ(TCommonService::NewEntryNo("TEST_DOC", day.addDays(-1)), "TD202612120100");
}

TEST_P(CommonServiceTest, DocumentNumbersGoOnPastTheTenThousandthOfADay)
{
    makeDocumentKind();
    const QDate day(2026, 12, 13);
    addDocument("TD202612139999", QDateTime(day, QTime(20, 0)));
    EXPECT_EQ(TCommonService::NewEntryNo("TEST_DOC", day), "TD2026121310000");
    // Compared as text, the number ending in 9999 still sorts above this one, so the highest
    // serial has to be found by its value or length.
    addDocument("TD2026121310000", QDateTime(day, QTime(20, 1)));
    EXPECT_EQ(TCommonService::NewEntryNo("TEST_DOC", day), "TD2026121310001")
        << "the serial was read from the last four characters";
    addDocument("TD20261213123456", QDateTime(day, QTime(20, 2)));
    EXPECT_EQ(TCommonService::NewEntryNo("TEST_DOC", day), "TD20261213123457");
    // A new day's counter starts after the documents the day already has.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("TEST_DOC", day), "TD20261213123457");
}

// A new number continues the serials under its own head only, and passes
// the numbers documents of other tables hold: a bill's number among the
// receipts is no receipt serial, a receipt's number among the bills and the
// payments is taken.
TEST_P(CommonServiceTest, ANewNumberCountsItsOwnHeadAndPassesNumbersOtherTablesHold)
{
    const QDate day(2026, 12, 16);
    // Table and column names are pasted into the statement, the values are bound. The number is
    // also used as the document's ID, which the check of an edited document below relies on.
    const auto add = [&](const QString& table, const QString& key, const QString& type,
                         const QString& docNo) {
        s().Execute(QString("INSERT INTO %1 (%2, DocNo, DocDate, EntryTypeID)"
                            " VALUES (:ID, :No, :At, :Type)")
                        .arg(table, key),
                    TqmParameters()
                        .Add("ID", docNo)
                        .Add("No", docNo)
                        .Add("At", QDateTime(day, QTime(9, 0)))
                        .Add("Type", type));
    };
    // A bill's number among the receipts: if its serial counted for receipts, the next one would
    // be 10008 and not 0001.
    add("Receive", "ReceiveID", "RECEIVE", "XS2026121610007");
    EXPECT_EQ(TCommonService::NewEntryNo("RECEIVE", day), "CG202612160001");
    add("DiningBill", "BillID", "DINING_BILL", "CG202612160001");
    // In lower case, as a number differing only in case counts as the same number.
    add("Payment", "PaymentID", "PAYMENT", "cg202612160002");
    // 0001 is held by a bill and 0002 by a payment, so the first free receipt number is 0003.
    EXPECT_EQ(TCommonService::NewEntryNo("RECEIVE", day), "CG202612160003");
    // The counter gives the same 0003, which shows that NewEntryNo above reserved nothing.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("RECEIVE", day), "CG202612160003");
    // The number with the bills' head sits in the receipts table, so it does not push the bills'
    // own serial on.
    EXPECT_EQ(TCommonService::NewEntryDocNoSerial("DINING_BILL", day), "XS202612160001");
    // A typed number is checked the same way: another table's document
    // holds it, and so does one of the kind in its own table; another kind
    // of its table (a return of the receipt) may carry it.
    EXPECT_EQ(TCommonService::CheckDocNoUnique("Receive", "xs2026121610007", QString(),
                                               "EntryTypeID", "RECEIVE"),
              "单据编号:XS2026121610007");
    EXPECT_EQ(TCommonService::CheckDocNoUnique("Receive", "XS2026121610007", QString(),
                                               "EntryTypeID", "RECEIVE_RETURN"),
              "");
    // Here the clash is with the bill added above; no receipt has this number.
    EXPECT_EQ(TCommonService::CheckDocNoUnique("Receive", "CG202612160001", QString(),
                                               "EntryTypeID", "RECEIVE"),
              "单据编号:CG202612160001");
    // The third argument is the ID of the document being edited, which is left out of the search
    // so that it does not clash with itself.
    EXPECT_EQ(TCommonService::CheckDocNoUnique("Receive", "XS2026121610007", "XS2026121610007",
                                               "EntryTypeID", "RECEIVE"),
              "")
        << "the edited document's own number";
    EXPECT_EQ(TCommonService::CheckDocNoUnique("Receive", "CG202612160009"), "");
}

TEST_P(CommonServiceTest, ThreadsNeverShareADocumentNumber)
{
    makeDocumentKind();
    const QDate day(2026, 12, 13);
    constexpr int kThreads = 4, kEach = 100;
    // Both vectors get their full size before the threads start, and each thread touches only its
    // own slot, so no lock is needed.
    std::vector<QStringList> numbers(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception that left the thread's function would end the whole program, so its
            // text is kept and compared after the join.
            try {
                for (int i = 0; i < kEach; ++i)
                    numbers[t] << TCommonService::NewEntryDocNoSerial("TEST_DOC", day);
            } catch (const TqmException& e) {
                errors[t] = e.what();
            }
            // The session belongs to this thread, so it has to be freed here, not by the test
            // after the join.
            TqmSession::FreeCurrentThreadSession();
        });
    for (auto& th : threads)
        th.join();
    // A set drops repeats, so it reaches 400 only if no two draws gave the same number.
    QSet<QString> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "");
        for (const QString& n : numbers[t])
            all.insert(n);
    }
    EXPECT_EQ(all.size(), kThreads * kEach);
    // There are no documents, so the serials start at 0001 and 400 draws end at 0400.
    EXPECT_TRUE(all.contains("TD202612130400"));
}

// The child side of ProcessesNeverShareADocumentNumber.
TEST(DocNoChild, Draw)
{
    // Static because the lambda below captures nothing and may be called after this function has
    // returned. It is assigned separately, as a static's initialiser runs only once in a process.
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of ProcessesNeverShareADocumentNumber";
    // Has to come before the first draw, which opens a session on the book named here.
    TqmSession::SetDefaultDatabaseInfoSource([] { return *info; });
    QStringList numbers;
    for (int i = 0; i < 200; ++i)
        numbers << TCommonService::NewEntryDocNoSerial("TEST_DOC", QDate(2026, 12, 13));
    TqmSession::FreeAllSession();
    // One number to a line, as the parent splits the output at line breaks.
    WriteChildOutput(numbers.join('\n'));
}

TEST_P(CommonServiceTest, ProcessesNeverShareADocumentNumber)
{
    makeDocumentKind();
    QSet<QString> all;
    // Two children draw 200 numbers each from the parent's book, so a number given to both would
    // leave fewer than 400 in the set.
    for (const QString& out : RunChildProcesses(book().info(), "DocNoChild.Draw", 2))
        for (const QString& n : out.split('\n'))
            all.insert(n);
    EXPECT_EQ(all.size(), 400);
}

TEST_P(CommonServiceTest, UniquenessChecksNameTheClash)
{
    addSites({"0001", "0002"});
    // The check returns the label and value that clash, ready to show, and empty text when the
    // code is free.
    EXPECT_EQ(TCommonService::CheckCodeUnique("PosSite", "0001"), "编号:0001");
    // The third argument is the code the edited record already has, which is no clash.
    EXPECT_EQ(TCommonService::CheckCodeUnique("PosSite", "0001", "0001"), "");
    EXPECT_EQ(TCommonService::CheckCodeUnique("PosSite", "0003"), "");
    EXPECT_EQ(TCommonService::CheckNameUnique("PosSite", "站点0002"), "名称:站点0002");
    // The last two arguments narrow the search to rows with that column value. addSites sets no
    // DeviceType, so the sites have the column's default, which the next check shows to be POS_PC.
    EXPECT_EQ(TCommonService::CheckCodeUnique("PosSite", "0001", "", "DeviceType", "POS_PAD"), "");
    EXPECT_EQ(TCommonService::CheckCodeUnique("PosSite", "0001", "", "DeviceType", "POS_PC"),
              "编号:0001");
    EXPECT_EQ(TCommonService::GetEntityCode("PosSite", "PosSiteID", "S2"), "0002");
    // Spliced into the SQL, this text would match every site and return a code; bound as a value,
    // it matches none.
    EXPECT_EQ(TCommonService::GetEntityCode("PosSite", "PosSiteID", "x' OR '1'='1"), "");
    EXPECT_TRUE(TCommonService::CheckEntityDataExist("PosSite", "PosSiteID", "S1"));
    EXPECT_FALSE(TCommonService::CheckEntityDataExist("PosSite", "PosSiteID", "S9"));
    // A table that does not exist counts as no data, not as an error.
    EXPECT_FALSE(TCommonService::CheckEntityDataExist("NoSuchTable", "ID", "1"));
}

TEST_P(CommonServiceTest, ReadsAndSmallHelpers)
{
    EXPECT_EQ(TCommonService::GetPinYin("宫保鸡丁"), "GBJD");
    // Chinese characters become their initials, while Latin letters, the quote and the space pass
    // through unchanged.
    EXPECT_EQ(TCommonService::GetPinYin("O'Neil 鸡"), "O'Neil J");
    EXPECT_EQ(TCommonService::GetEntryCalcOrder("RECEIVE"), 10);
    EXPECT_EQ(TCommonService::GetEntryCalcOrder("NONE"), 0);
    // B goes in first but has the higher DisplayOrder, so the list must not come back in insertion
    // order.
    s().Execute("INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES"
                " ('T', 'B', 'b', 2), ('T', 'A', 'a', 1)");
    auto e = TCommonService::GetEnum("T");
    ASSERT_EQ(e->RecordCount(), 2);
    EXPECT_EQ(e->AsString("EnumKey"), "A");
    EXPECT_EQ(TCommonService::GetEnumValue("T", "B")->AsString("EnumValue"), "b");
    auto empty = TCommonService::GetEmptyEntity("PosSite");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_GE(empty->FindField("DeviceID"), 0);
    // A missing table gives a null pointer instead of an empty dataset, so callers have to tell
    // the two apart.
    EXPECT_EQ(TCommonService::GetEmptyEntity("NoSuchTable"), nullptr);
}

TEST_P(CommonServiceTest, ChangeMarksRaiseTheVersion)
{
    ASSERT_TRUE(TCommonService::UpdataDataSyn("Product"));
    // Marked as Product and looked up as product: the entity's name must match whatever its case
    // on both engines.
    const qint64 first =
        s().ExecQueryScale("SELECT DataSynVersion FROM DataSyn WHERE DataSynEntity = 'product'")
            .toLongLong();
    EXPECT_GT(first, 0);
    ASSERT_TRUE(TCommonService::UpdataDataSyn("Product"));
    // Reads without a condition, which works only while the second mark reuses the first one's
    // row; the count below makes sure of that.
    const qint64 second = s().ExecQueryScale("SELECT DataSynVersion FROM DataSyn").toLongLong();
    EXPECT_GT(second, first);
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn").toInt(), 1);
}

TEST_P(CommonServiceTest, ChangeMarksTakeTheProgramsClockAndCommitWithTheSave)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    // With the clock fixed the stored time can be compared exactly; a time taken from the database
    // server would differ.
    TqmClock::SetFixedNow(at);
    ASSERT_TRUE(TCommonService::UpdataDataSyn("DiningTable"));
    TqmClock::Release();
    auto mark = s().ExecQuery("SELECT * FROM DataSyn WHERE DataSynEntity = 'DiningTable'");
    ASSERT_EQ(mark->RecordCount(), 1);
    EXPECT_EQ(mark->AsDateTime("UpdateTime"), at);
    EXPECT_FALSE(mark->AsString("DataSynID").isEmpty());
    // A save that fails takes its mark back with it.
    ASSERT_TRUE(s().BeginTrans());
    ASSERT_TRUE(TCommonService::UpdataDataSyn("MenuLayout"));
    s().RollbackTrans();
    // No row gives an empty value here, so the mark went with the rollback.
    EXPECT_TRUE(VarIsNullEmpty(
        s().ExecQueryScale("SELECT 1 FROM DataSyn WHERE DataSynEntity = 'MenuLayout'")));
}

// The threads save different rows: the first X0 to X39, the second X40 to X79. What they share is
// the change marks, one row for dishes and one for tables, and waiting for those must not make a
// save fail.
TEST_P(CommonServiceTest, TwoStationsSavingDifferentDishesAndTablesAreNeverRefused)
{
    constexpr int kThreads = 2;
    constexpr int kSaves = 40;
    s().Execute(
        "INSERT INTO DiningTableType (TableTypeID, Code, Name) VALUES ('TT', '01', '大厅')");
    for (int i = 0; i < kThreads * kSaves; ++i) {
        TqmParameters p;
        // Padded to three digits, so the codes run from 000 to 079 without a repeat; the dish and
        // the table share the same parameters.
        p.Add("ID", QString("X%1").arg(i)).Add("Code", QString("%1").arg(i, 3, 10, QChar('0')));
        s().Execute("INSERT INTO Product (ProductID, Code, Name) VALUES (:ID, :Code, '菜')", p);
        s().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
                    " VALUES (:ID, :Code, '桌', 'TT', 'WAITING')",
                    p);
    }
    std::vector<std::vector<std::string>> refused(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Opens the session before the latch, so that the time to connect does not keep the
            // saves of the two threads apart.
            TqmSession::GetSession();
            start.arrive_and_wait();
            for (int n = 0; n < kSaves; ++n) {
                const QString id = QString("X%1").arg(t * kSaves + n);
                // Caught inside the loop, so a refused save does not stop the later ones and the
                // test can list every refusal.
                try {
                    auto product = TProductService::GetProductByID(id);
                    product->SetValue("Name", "改" + id);
                    product->Post();
                    TProductService::SaveProduct(product.get(), nullptr, nullptr, nullptr);
                    auto table = TDiningTableService::GetDiningTableByID(id);
                    table->SetValue("Name", "改" + id);
                    table->Post();
                    TDiningTableService::SaveDiningTable(table.get());
                } catch (const TqmException& e) {
                    refused[t].push_back(e.what());
                }
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(refused[t], std::vector<std::string>()) << "station " << t;
    // Counts what reached the tables: 80 renamed dishes, and 80 tables below, so a save that
    // failed silently would show as well.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM Product WHERE Name LIKE '改%'").toInt(),
              kThreads * kSaves);
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM DiningTable WHERE Name LIKE '改%'").toInt(),
              kThreads * kSaves);
    // Many saves, yet one mark for each of the two entities.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM DataSyn").toInt(), 2);
}

TEST_P(CommonServiceTest, ReportViewsGetAnIdAndFreeNames)
{
    auto ds = TReportViewService::GetMyReportView("R1");
    ds->Append();
    ds->SetValue("ViewName", "视图1");
    ds->SetValue("ReportID", "R1");
    // Saved without a Post, unlike the dish and table datasets above, so the save has to take in
    // the row still being edited.
    ASSERT_TRUE(TReportViewService::SaveReportView(*ds));
    // The report's ID is asked for in lower case and must still find R1.
    auto saved = TReportViewService::GetMyReportView("r1");
    ASSERT_EQ(saved->RecordCount(), 1);
    EXPECT_FALSE(saved->AsString("ViewID").isEmpty());
    EXPECT_TRUE(TReportViewService::IsExistViewName("视图1", "R1"));
    // 视图1 is stored and 视图2 is taken through the list passed in, so the next free name is 视图3.
    EXPECT_EQ(TReportViewService::GetNextViewName("视图1", "R1", {"视图2"}), "视图3");
}

TEST_P(CommonServiceTest, DateConditionsCoverWholeDays)
{
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 12, 13), QTime(20, 0)));
    // The end is the start of the next day, left out, so a time late on the last day still counts
    // without naming its last instant.
    EXPECT_EQ(TCommonService::GetDateSqlWhere(TqmFilterOperatorKind::Today, "DocDate"),
              "(DocDate >= '2026-12-13') AND (DocDate < '2026-12-14')");
    // The end date counts in full: 28 February 2026 becomes before 1 March.
    EXPECT_EQ(TCommonService::GetDateSqlWhere(TqmFilterOperatorKind::Between, "B.DocDate",
                                              QDate(2026, 2, 1), QDate(2026, 2, 28)),
              "(B.DocDate >= '2026-02-01') AND (B.DocDate < '2026-03-01')");
    // The past includes today, so the limit is tomorrow's date.
    EXPECT_EQ(TCommonService::GetDateSqlWhere(TqmFilterOperatorKind::InPast, "DocDate"),
              "(DocDate < '2026-12-14')");
    // An operator that is not about dates gives empty text, which cannot stand alone after WHERE.
    EXPECT_EQ(TCommonService::GetDateSqlWhere(TqmFilterOperatorKind::Like, "DocDate"), "");
    // A row at the last moment of the month is in ThisMonth on both engines.
    makeDocumentKind();
    // A is the first moment of December, B its last millisecond and C the first of January, so
    // exactly two fall in the month.
    addDocument("A", QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    addDocument("B", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
    addDocument("C", QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
    EXPECT_EQ(s().ExecQueryScale(
                     "SELECT COUNT(*) FROM TestDoc WHERE " +
                     TCommonService::GetDateSqlWhere(TqmFilterOperatorKind::ThisMonth, "DocDate"))
                  .toInt(),
              2);
    // The fixed time is set on the class, not on this test, so it would carry over to whatever
    // runs next.
    TqmClock::Release();
}

QM_INSTANTIATE_BOOK_TESTS(CommonServiceTest);
