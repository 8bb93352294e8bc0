// Datasets: navigation, editing and the write-back of one batch, on both engines.
#include "TestBook.h"
#include "qmDataSetModel.h"
#include "qmSession.h"

#include <thread>

namespace {

// Probe mixes the cases the write-back has to tell apart. Amount and At can be NULL, while Name,
// Flag and DataVersion are NOT NULL with a default, so an insert may leave them out. Amount keeps
// four decimals, which the currency checks use in full.
const char* const kCreateProbe =
    "CREATE TABLE Probe (ID VARCHAR(20) NOT NULL PRIMARY KEY, Name CITEXT NOT NULL DEFAULT '',"
    " Amount NUMERIC(19,4), At TIMESTAMP, Flag SMALLINT NOT NULL DEFAULT 0,"
    " DataVersion BIGINT NOT NULL DEFAULT 0)";

} // namespace

// Gives each TEST_P case a freshly created Probe table with three known rows, and a way to read
// the table back apart from the dataset under test.
class DataSetTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp only returns from that function. Without this check the
        // lines below would go on to use a session and a book that may not be there.
        if (IsSkipped())
            return;
        s = TqmSession::GetSession();
        s->Execute(kCreateProbe);
        // The tests count on exactly these rows: IDs 1 to 3, names 菜1 to 菜3, and Amount 10. The
        // first row appended to a dataset of the whole table is therefore record 4.
        for (const char* id : {"1", "2", "3"})
            s->Execute("INSERT INTO Probe (ID, Name, Amount) VALUES (:ID, :Name, 10)",
                       TqmParameters().Add("ID", id).Add("Name", QString("菜%1").arg(id)));
    }
    // Every row of the table, as "ID:Name:Amount".
    QStringList rows()
    {
        // Runs a query of its own, so it shows what the database holds and not what an edited
        // dataset believes. A NULL Amount reads as 0 here, so a row with only an ID comes out as
        // "6::0".
        QStringList out;
        auto ds = s->ExecQuery("SELECT ID, Name, Amount FROM Probe ORDER BY ID");
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->AsString("ID") + ":" + ds->AsString("Name") + ":" +
                       ds->AsCurrency("Amount").ToString();
        return out;
    }
    // Belongs to the thread that runs the test. Other threads in these tests call GetSession for
    // themselves and do not use this pointer.
    TqmSession* s = nullptr;
};

// The DataSetLocalTest cases build their rows in memory, so they need neither a book nor an engine
// and run once.
TEST(DataSetLocalTest, NavigationAndLocate)
{
    TqmDataSet ds({{"ID", TqmFieldType::String}, {"Name", TqmFieldType::String}},
                  {{"1", "Tea"}, {"2", "coffee"}, {"3", "Juice"}});
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
    ds.Last();
    EXPECT_EQ(ds.AsString("id"), "3");
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    // The cursor stands past the last row here, yet row 2 is found: the search covers the whole
    // dataset, not just the rows after the cursor. The third argument makes the values match
    // without regard to case. Field names ignore case without it, as "id" above shows.
    EXPECT_TRUE(ds.Locate({"NAME"}, {"COFFEE"}, true));
    EXPECT_EQ(ds.AsString("ID"), "2");
    EXPECT_FALSE(ds.Locate({"Name"}, {"COFFEE"}));
    EXPECT_EQ(ds.AsString("ID"), "2") << "a failed locate stays where it was";
    EXPECT_THROW(ds.Value("Missing"), TqmException);
    TqmDataSet empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Eof());
    // Record numbers start at 1, so 0 is left to mean that there is no current row.
    EXPECT_EQ(empty.RecNo(), 0);
}

TEST(DataSetLocalTest, EditCancelAndDeleteStates)
{
    TqmDataSet ds({{"ID", TqmFieldType::String}}, {{"1"}, {"2"}});
    ds.Edit();
    ds.SetValue("ID", "9");
    ds.Cancel();
    EXPECT_EQ(ds.AsString("ID"), "1");
    EXPECT_FALSE(ds.HasChanges());
    // SetValue needs no Edit call before it. Whether a row counts as modified depends on the
    // values, not on the fact that it was edited.
    ds.SetValue("ID", "1"); // the same value: nothing changed
    ds.Post();
    EXPECT_EQ(ds.RowState(), TqmRowState::Unchanged);
    ds.Append();
    ds.SetValue("ID", "3");
    // Cancelling an append takes the whole new row away, whereas cancelling an edit only puts the
    // old values back.
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Append();
    ds.SetValue("ID", "3");
    ds.Post();
    ds.Delete(); // an appended row just goes
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.First();
    // This row came with the dataset, so its deletion is remembered as a change. That is what lets
    // CancelChanges bring it back below.
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(ds.HasChanges());
    ds.CancelChanges();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_FALSE(ds.HasChanges());

    TqmDataSet readOnly({{"ID", TqmFieldType::String}}, {{"1"}}, true);
    EXPECT_THROW(readOnly.SetValue("ID", "2"), TqmException);
    EXPECT_THROW(readOnly.Append(), TqmException);
}

// Rows appended and deleted at the front, in the middle and at the end, in
// any order: the visible rows, their order and the cursor follow each step as
// a plain list of the same rows does.
TEST(DataSetLocalTest, AppendsAndDeletesAnywhereKeepTheRowsInOrder)
{
    TqmDataSet ds({{"ID", TqmFieldType::String}}, {{"a"}, {"b"}, {"c"}, {"d"}});
    QStringList model = {"a", "b", "c", "d"};
    const auto ids = [&] {
        QStringList out;
        // ValueAt counts rows from 0, while RecNo and SetRecNo count from 1.
        for (int r = 0; r < ds.RecordCount(); ++r)
            out << VarToString(ds.ValueAt(r, 0));
        return out;
    };
    // (what, where): 'a' appends that ID, 'd' deletes the row at that
    // 1-based record number, 'c' appends and cancels.
    const QList<std::pair<char, QString>> steps = {
        {'a', "e"}, {'d', "1"}, {'a', "f"}, {'d', "5"}, {'d', "2"}, {'c', "x"}, {'a', "g"},
        {'d', "3"}, {'a', "h"}, {'d', "1"}, {'d', "1"}, {'a', "i"}, {'d', "2"}, {'c', "y"},
    };
    for (const auto& [what, arg] : steps) {
        SCOPED_TRACE(std::string(1, what) + arg.toStdString());
        if (what == 'a' || what == 'c') {
            ds.Append();
            ds.SetValue(0, arg);
            EXPECT_EQ(ds.RecNo(), ds.RecordCount()) << "the new row is the current one";
            if (what == 'c') {
                ds.Cancel();
            } else {
                ds.Post();
                model << arg;
            }
        } else {
            ds.SetRecNo(arg.toInt());
            ds.Delete();
            model.removeAt(arg.toInt() - 1);
            // Deleting record 1 of 5 leaves the cursor at 1, on the next row. Deleting record 5 of
            // 5 leaves four rows, so the cursor falls back to 4.
            EXPECT_EQ(ds.RecNo(), qMin(arg.toInt(), int(model.size())))
                << "the cursor stays at the row that followed";
        }
        EXPECT_EQ(ids(), model);
    }
    // The rows still read and find as they stand.
    EXPECT_TRUE(ds.Locate({"ID"}, {"i"}));
    EXPECT_EQ(ds.RecNo(), int(model.indexOf("i")) + 1);
    EXPECT_FALSE(ds.Locate({"ID"}, {"h"})) << "a deleted appended row is gone";
    ds.CancelChanges();
    // The appended g and i vanish and the four deleted originals return in their first order, not
    // in the order of their deletion.
    EXPECT_EQ(ids(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_FALSE(ds.HasChanges());
}

// Rows appended and taken out again before a write-back are no change: a
// dataset that only did that has nothing to write, and one with other changes
// writes exactly those, on both engines.
TEST_P(DataSetTest, RowsAppendedAndDeletedAgainAreNeverWritten)
{
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    for (const char* id : {"7", "8", "9"}) {
        ds->Append();
        ds->SetValue("ID", id);
        ds->Post();
    }
    // The appended rows are records 4, 5 and 6. With "8" gone, "9" moves up to record 5, and after
    // that "7" is still record 4.
    ds->SetRecNo(5); // "8"
    ds->Delete();
    ds->Last(); // "9"
    ds->Delete();
    ds->SetRecNo(4); // "7"
    ds->Delete();
    EXPECT_FALSE(ds->HasChanges());
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_EQ(rows(), (QStringList{"1:菜1:10", "2:菜2:10", "3:菜3:10"}));

    // The same dataset goes on after the empty write-back. Its rows become 1, 2, 3, 5, 6. Row 2
    // gives a DELETE, row 1 an UPDATE and row 6 an INSERT, while row 5 must leave no trace.
    ds->Append();
    ds->SetValue("ID", "5");
    ds->Post();
    ds->Append();
    ds->SetValue("ID", "6");
    ds->Post();
    ds->SetRecNo(2); // "2"
    ds->Delete();
    ASSERT_TRUE(ds->Locate({"ID"}, {"5"}));
    ds->Delete();
    ASSERT_TRUE(ds->Locate({"ID"}, {"1"}));
    ds->SetValue("Name", "改");
    ds->Post();
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_FALSE(ds->HasChanges());
    EXPECT_EQ(rows(), (QStringList{"1:改:10", "3:菜3:10", "6::0"}));
    QStringList left;
    for (ds->First(); !ds->Eof(); ds->Next())
        left << ds->AsString("ID");
    // The dataset agrees with the table after the write-back without being queried again.
    EXPECT_EQ(left, (QStringList{"1", "3", "6"}));
}

TEST_P(DataSetTest, OneBatchWritesExactlyTheChanges)
{
    // Extra comes from the query and is no column of Probe. The write-back has to leave it out, or
    // the UPDATE would name a column the table does not have.
    auto ds = s->ExecQuery("SELECT P.*, 'joined' AS Extra FROM Probe P ORDER BY ID");
    ASSERT_TRUE(ds->Locate({"ID"}, {"1"}));
    ds->SetValue("Name", "改过");
    ds->SetValue("Extra", "never written");
    ds->Post();
    ASSERT_TRUE(ds->Locate({"ID"}, {"2"}));
    ds->Delete();
    ds->Append();
    ds->SetValue("ID", "4");
    ds->SetValue("Name", "新菜");
    ds->SetValue("Amount", QVariant::fromValue(*TqmCurrency::Parse("1234.5678")));
    ds->Post();
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_FALSE(ds->HasChanges());
    EXPECT_EQ(rows(), (QStringList{"1:改过:10", "3:菜3:10", "4:新菜:1234.5678"}));
}

TEST_P(DataSetTest, AConcurrentChangeRefusesTheWholeBatch)
{
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    // The dataset holds 10 as the original Amount of row 3. The other station makes it 12, so the
    // check against the original fails although the key still matches.
    ASSERT_TRUE(ds->Locate({"ID"}, {"3"}));
    ds->SetValue("Amount", QVariant::fromValue(*TqmCurrency::Parse("11")));
    ds->Post();
    ds->Append();
    ds->SetValue("ID", "5");
    ds->Post();

    // Another station changes row 3 in between, on its own connection.
    std::thread other([] {
        TqmSession::GetSession()->Execute("UPDATE Probe SET Amount = 12 WHERE ID = '3'");
        TqmSession::FreeCurrentThreadSession();
    });
    // Joining here makes the order certain: the other change is committed before the write-back
    // starts.
    other.join();

    // The caller owns this transaction, so the caller also rolls it back after the exception. The
    // appended row 5 must not reach the table either.
    ASSERT_TRUE(s->BeginTrans());
    EXPECT_THROW(ds->UpdateBatch(*s, "Probe", {"ID"}), TqmConcurrencyException);
    s->RollbackTrans();
    EXPECT_EQ(rows(), (QStringList{"1:菜1:10", "2:菜2:10", "3:菜3:12"}));
    EXPECT_TRUE(ds->HasChanges()) << "the refused changes are still there to retry";
}

TEST_P(DataSetTest, ChangesCountAsWrittenOnlyWhenTheTransactionCommits)
{
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    ds->SetValue("Name", "第一次");
    ds->Post();
    ASSERT_TRUE(s->BeginTrans());
    ds->UpdateBatch(*s, "Probe", {"ID"});
    // The write-back joined an open transaction and may still be undone. Clearing the changes now
    // would lose them at the rollback below.
    EXPECT_TRUE(ds->HasChanges());
    s->RollbackTrans();
    // Saving again after the rollback still writes the change.
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_FALSE(ds->HasChanges());
    EXPECT_EQ(rows().first(), "1:第一次:10");
}

TEST_P(DataSetTest, EditsAfterAJoinedWriteBackStayUnsavedAtCommit)
{
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    ds->SetValue("Name", "写入的");
    ds->Post();
    ds->Append();
    ds->SetValue("ID", "4");
    ds->SetValue("Name", "新");
    ds->Post();
    ASSERT_TRUE(s->BeginTrans());
    ds->UpdateBatch(*s, "Probe", {"ID"});
    // Before the owner commits, the window goes on editing.
    ASSERT_TRUE(ds->Locate({"ID"}, {"1"}));
    ds->SetValue("Name", "之后改的");
    ds->Post();
    ASSERT_TRUE(ds->Locate({"ID"}, {"2"}));
    ds->SetValue("Amount", QVariant::fromValue(*TqmCurrency::Parse("7")));
    ds->Post();
    ASSERT_TRUE(ds->Locate({"ID"}, {"4"}));
    // Row 4 was inserted by the open transaction. Once that commits the row exists in the table,
    // so it cannot just go like an unwritten append: the next write-back has to delete it.
    ds->Delete();
    ds->Append();
    ds->SetValue("ID", "5");
    ds->Post();
    s->CommitTrans();

    // The commit brings only what UpdateBatch sent before it: row 1 has the first new name, row 2
    // still has 10, row 4 is there and row 5 is not.
    EXPECT_EQ(rows(), (QStringList{"1:写入的:10", "2:菜2:10", "3:菜3:10", "4:新:0"}));
    ASSERT_TRUE(ds->HasChanges()) << "the later edits were marked saved without being written";
    ASSERT_TRUE(ds->Locate({"ID"}, {"1"}));
    EXPECT_EQ(ds->RowState(), TqmRowState::Modified);
    // The original must move on to the value just written. With the old 菜1 kept as the original,
    // the next write-back would find a different name in the table and refuse its own earlier
    // change.
    EXPECT_EQ(ds->OldValue("Name").toString(), "写入的") << "the written value is the original";
    ASSERT_TRUE(ds->Locate({"ID"}, {"3"}));
    EXPECT_EQ(ds->RowState(), TqmRowState::Unchanged);
    // The next write-back saves exactly the later edits, checked against
    // what the first one wrote.
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_FALSE(ds->HasChanges());
    EXPECT_EQ(rows(), (QStringList{"1:之后改的:10", "2:菜2:7", "3:菜3:10", "5::0"}));
}

// Rows of many shapes in one batch: each changed set of columns, each NULL
// among the originals and each set of NULLs among new rows is its own
// statement, and two rows of one shape share it.
TEST_P(DataSetTest, ABatchOfMixedShapesWritesEachRowAsItsOwn)
{
    s->Execute("INSERT INTO Probe (ID, Name) VALUES ('6', '空6'), ('7', '空7'), ('8', '删8')");
    // Unlike rows(), this spells out NULL, so that a NULL Amount and an Amount of 0 can be told
    // apart.
    auto all = [&] {
        QStringList out;
        auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringList{ds->AsString("ID"), ds->AsString("Name"),
                               ds->IsNull("Amount") ? "NULL" : ds->AsCurrency("Amount").ToString(),
                               ds->IsNull("At") ? "NULL"
                                                : ds->AsDateTime("At").toString(Qt::ISODate),
                               ds->AsString("Flag")}
                       .join(':');
        return out;
    };
    const QDateTime at(QDate(2026, 12, 13), QTime(12, 0));
    auto money = [](const char* text) { return QVariant::fromValue(*TqmCurrency::Parse(text)); };
    auto ds = s->ExecQuery("SELECT * FROM Probe ORDER BY ID");
    auto edit = [&](const char* id,
                    std::initializer_list<std::pair<const char*, QVariant>> values) {
        // A failed ASSERT in a lambda leaves only the lambda. The test would go on and fail again
        // further down.
        ASSERT_TRUE(ds->Locate({"ID"}, {id}));
        for (const auto& [field, value] : values)
            ds->SetValue(field, value);
        ds->Post();
    };
    edit("1", {{"Name", "只改名"}});
    edit("2", {{"Amount", money("20")}});
    // At is NULL among the originals. In SQL a comparison with = NULL is never true, so such a row
    // needs another condition than one with a value, and thus another statement.
    edit("3", {{"Amount", QVariant()}, {"At", at}}); // to NULL, and from NULL
    edit("6", {{"Amount", money("6")}});             // from NULL
    edit("7", {{"Name", "改7"}, {"Amount", money("7")}});
    ASSERT_TRUE(ds->Locate({"ID"}, {"8"}));
    ds->Delete();
    auto append = [&](const char* id,
                      std::initializer_list<std::pair<const char*, QVariant>> values) {
        ds->Append();
        ds->SetValue("ID", id);
        for (const auto& [field, value] : values)
            ds->SetValue(field, value);
        ds->Post();
    };
    // Rows 10 and 12 set the same columns and differ only in their values, so they have one shape.
    // Row 11 has another.
    append("10", {{"Name", "新10"}, {"Amount", money("1.5")}, {"At", at}, {"Flag", 1}});
    append("11", {{"Name", "新11"}}); // defaults for the rest
    append("12", {{"Name", "新12"}, {"Amount", money("2.5")}, {"At", at}, {"Flag", 0}});
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_FALSE(ds->HasChanges());
    const QString t = at.toString(Qt::ISODate);
    // IDs are strings and sort as such, which puts 10, 11 and 12 between 1 and 2.
    EXPECT_EQ(all(),
              (QStringList{"1:只改名:10:NULL:0", "10:新10:1.5:" + t + ":1", "11:新11:NULL:NULL:0",
                           "12:新12:2.5:" + t + ":0", "2:菜2:20:NULL:0", "3:菜3:NULL:" + t + ":0",
                           "6:空6:6:NULL:0", "7:改7:7:NULL:0"}));

    // Two rows of one shape, the second changed meanwhile by another station:
    // the whole batch is refused, the first row included.
    edit("1", {{"Name", "甲"}});
    edit("2", {{"Name", "乙"}});
    std::thread other([] {
        TqmSession::GetSession()->Execute("UPDATE Probe SET Name = '别人' WHERE ID = '2'");
        TqmSession::FreeCurrentThreadSession();
    });
    other.join();
    // No transaction was opened here, so UpdateBatch itself has to undo row 1, which by itself
    // would have passed the check.
    EXPECT_THROW(ds->UpdateBatch(*s, "Probe", {"ID"}), TqmConcurrencyException);
    EXPECT_EQ(all().first(), "1:只改名:10:NULL:0");
    EXPECT_TRUE(ds->HasChanges());

    // Last write wins: rows of several shapes become upserts; a changed key
    // moves the row.
    auto settings = s->ExecQuery("SELECT * FROM Probe WHERE ID IN ('6', '7') ORDER BY ID");
    ASSERT_TRUE(settings->Locate({"ID"}, {"6"}));
    settings->SetValue("ID", "60");
    settings->Post();
    ASSERT_TRUE(settings->Locate({"ID"}, {"7"}));
    // Row 7 keeps its Amount of 7, as checked below: for an existing row this mode does not clear
    // a column to NULL.
    settings->SetValue("Amount", QVariant());
    settings->Post();
    settings->UpdateBatch(*s, "Probe", {"ID"}, TqmWriteMode::LastWriteWins);
    const QStringList after = all();
    EXPECT_FALSE(after.contains("6:空6:6:NULL:0"));
    EXPECT_TRUE(after.contains("60:空6:6:NULL:0")) << after.join(' ').toStdString();
    EXPECT_TRUE(after.contains("7:改7:7:NULL:0"))
        << "a NULL is left out of an upsert, as of an insert: " << after.join(' ').toStdString();
}

TEST_P(DataSetTest, AColumnAddedByAnotherConnectionIsReadAndWritten)
{
    // The text has to be the same as in the second query below, so that the statement cached
    // before the table changed is the one used again.
    auto first =
        s->ExecQuery("SELECT P.* FROM Probe P WHERE P.ID = :ID", TqmParameters().Add("ID", "1"));
    first->SetValue("Name", "before");
    first->Post();
    first->UpdateBatch(*s, "Probe", {"ID"});

    // Another station upgrades the book while this one keeps its session.
    std::thread other([] {
        TqmSession::GetSession()->Execute(
            "ALTER TABLE Probe ADD COLUMN Note VARCHAR(20) NOT NULL DEFAULT ''");
        TqmSession::FreeCurrentThreadSession();
    });
    other.join();

    // The same cached statement again: the new column, no crash, no error.
    auto again =
        s->ExecQuery("SELECT P.* FROM Probe P WHERE P.ID = :ID", TqmParameters().Add("ID", "2"));
    ASSERT_GE(again->FindField("Note"), 0);
    EXPECT_EQ(again->AsString("ID"), "2");
    again->SetValue("Note", "新列");
    again->Post();
    again->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_EQ(VarToString(s->ExecQueryScale("SELECT Note FROM Probe WHERE ID = '2'")), "新列")
        << "the write-back skipped the new column";
}

TEST_P(DataSetTest, ValuesKeepTheirTypesThroughAWriteBack)
{
    // The milliseconds matter: if they were lost on the way, the second write-back below could
    // compare an original that no longer equals the stored value.
    const QDateTime at(QDate(2026, 12, 13), QTime(23, 59, 59, 987));
    auto ds = s->ExecQuery("SELECT * FROM Probe WHERE ID = '1'");
    ds->SetValue("Amount", QVariant::fromValue(*TqmCurrency::Parse("1234.5678")));
    ds->SetValue("At", at);
    ds->SetValue("Flag", 1);
    ds->Post();
    ds->UpdateBatch(*s, "Probe", {"ID"});
    auto back = s->ExecQuery("SELECT * FROM Probe WHERE ID = '1'");
    EXPECT_EQ(back->AsCurrency("Amount"), *TqmCurrency::Parse("1234.5678"));
    EXPECT_EQ(back->AsDateTime("At"), at);
    EXPECT_EQ(back->AsInteger("Flag"), 1);
    // A second edit of the same row checks those values as originals.
    back->SetValue("Name", "again");
    back->Post();
    EXPECT_NO_THROW(back->UpdateBatch(*s, "Probe", {"ID"}));
}

TEST_P(DataSetTest, ModelShowsAndEditsTheRows)
{
    auto ds = s->ExecQuery("SELECT ID, Name FROM Probe ORDER BY ID");
    // The model gets a plain pointer. Being declared after the dataset, it is destroyed first.
    TqmDataSetModel model(ds.get());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "菜2");
    // Nothing here calls Post, so an edit made through the model must reach the write-back without
    // it.
    EXPECT_TRUE(model.setData(model.index(1, 1), "换名"));
    ds->UpdateBatch(*s, "Probe", {"ID"});
    EXPECT_EQ(rows()[1], "2:换名:10");
}

TEST_P(DataSetTest, ImageStoreIsReachedAsImg)
{
    EXPECT_EQ(s->GetImageDataBase(), "img");
    s->Execute("CREATE TABLE img.Picture (ID VARCHAR(20) NOT NULL PRIMARY KEY, Data BYTEA)");
    // The length is given because the bytes hold a zero. Taken as a C string, the data would end
    // after 8 of the 10 bytes, and the test would miss a store that cuts at a zero byte.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\x01", 10);
    s->Execute("INSERT INTO img.Picture (ID, Data) VALUES ('1', :D)",
               TqmParameters().Add("D", png));
    EXPECT_EQ(s->ExecQueryScale("SELECT Data FROM img.Picture").toByteArray(), png);
}

// Supplies the parameters for the TEST_P cases above, which would not run without it.
QM_INSTANTIATE_BOOK_TESTS(DataSetTest);
