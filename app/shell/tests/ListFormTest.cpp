// The list window bases on a book of each engine, driven as a user drives
// them: the quick filter bar and "查询", the delete with its prompt (also
// when another station starts using the row while the user is asked), the
// export read back through the spreadsheet program, the master-detail window
// and the document window with its list page.
#include "ListForm.h"
#include "BaseListForm.h"
#include "CommonList.h"
#include "EntryListForm.h"
#include "GuestBook.h"
#include "ListBook.h"
#include "ListDelete.h"
#include "ListFilterForm.h"
#include "ListPage.h"
#include "MasterList.h"
#include "Screenshots.h"
#include "SpreadsheetProgram.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmDeletePrompt.h"
#include "qmFilterControl.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmLookupComboBox.h"
#include "qmQuickFilterItem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Both stock columns of the guest list name this list in ReferListSettingID. Its key is StockID,
// so the tests choose a room by "S1" or "S2", not by code or name; recycled rooms are left out by
// IsDelete = 0.
const QByteArray kReferLists = R"xml(<ListSetting>
  <ReferList ID="Stock" ReferListKeyFieldNames="StockID" ReferListNameField="Name"
             ReferListColumns="{名称,Name,120}{编号,Code,60}"
             ReferSql="Select StockID, Code, Name From Stock Where IsDelete = 0 Order By Code"/>
</ListSetting>)xml";

// StockName shows the joined name but filters on G.StockID through its ReferField. StockRoom is
// hidden and has the check-list kind of filter, and Amount has no filter at all; the condition
// dialog's test relies on both. The left join keeps guests whose room is not found.
const QByteArray kGuestList = R"xml(<L ListID="GuestList" Name="客人列表"><ListView>
<SqlFrom>From Guest G Left Join Stock S On S.StockID = G.StockID</SqlFrom>
<Field FieldID="GuestID"><SelectField DataType="String">G.GuestID</SelectField><WhereField DataType="String">G.GuestID</WhereField></Field>
<Field FieldID="Name"><SelectField DataType="String">G.Name</SelectField><WhereField DataType="String">G.Name</WhereField></Field>
<Field FieldID="VisitDate"><SelectField DataType="DateTime">G.VisitDate</SelectField><WhereField DataType="DateTime">G.VisitDate</WhereField></Field>
<Field FieldID="Amount"><SelectField DataType="Currency">G.Amount</SelectField><WhereField DataType="Currency">G.Amount</WhereField></Field>
<Field FieldID="StockName"><SelectField DataType="String">S.Name</SelectField><WhereField DataType="String">S.Name</WhereField><ReferField DataType="String">G.StockID</ReferField></Field>
<Field FieldID="StockRoom"><SelectField DataType="String">G.StockID</SelectField><WhereField DataType="String">G.StockID</WhereField><ReferField DataType="String">G.StockID</ReferField></Field>
</ListView><ListUI>
<Column ColumnID="GuestID" Name="编号" FieldID="GuestID" Visible="True" Width="80" Order="0" IsPK="True" Sort="ASC"/>
<Column ColumnID="Name" Name="姓名" FieldID="Name" Visible="True" Width="120" Order="1"><Filter FilterType="Text" Order="1" KeyWordSearch="True" IsQuickFilter="True"/></Column>
<Column ColumnID="VisitDate" Name="来访时间" FieldID="VisitDate" Visible="True" Width="150" Order="2"><Filter FilterType="Date" Order="2" IsQuickFilter="True"/></Column>
<Column ColumnID="Amount" Name="消费金额" FieldID="Amount" Visible="True" Width="100" Order="3"/>
<Column ColumnID="StockName" Name="仓库" FieldID="StockName" Visible="True" Width="100" Order="4"><Filter FilterType="ReferList" Order="3" ReferListSettingID="Stock" IsQuickFilter="True"/></Column>
<Column ColumnID="StockRoom" Name="库房" FieldID="StockRoom" Visible="False" Width="60" Order="5"><Filter FilterType="ReferListCheck" Order="4" ReferListSettingID="Stock" IsQuickFilter="True"/></Column>
</ListUI></L>)xml";

// A list of a key and one text column, keyword searched, over a table
// aliased by its first letter.
QByteArray keyAndTextList(const QString& table, const QString& key, const QString& text,
                          const QString& caption, const QString& where = QString())
{
    // "Stock" gives S and "CookNote" gives C. Conditions written elsewhere, such as "S.IsDelete =
    // 0" and "C.TypeID = :MasterTypeID", count on these letters.
    const QString a = table.left(1);
    // The six values go in by one arg call, which replaces all places in a single pass, so a
    // percent sign inside a value would not be taken for another place.
    return QStringLiteral(
               R"xml(<L ListID="%1List" Name="%4"><ListView>
<SqlFrom>From %1 %6</SqlFrom><WhereFrom>%5</WhereFrom>
<Field FieldID="%2"><SelectField DataType="String">%6.%2</SelectField><WhereField DataType="String">%6.%2</WhereField></Field>
<Field FieldID="%3"><SelectField DataType="String">%6.%3</SelectField><WhereField DataType="String">%6.%3</WhereField></Field>
</ListView><ListUI>
<Column ColumnID="%2" Name="编号" FieldID="%2" Visible="True" Width="80" Order="0" IsPK="True" Sort="ASC"/>
<Column ColumnID="%3" Name="%4" FieldID="%3" Visible="True" Width="160" Order="1"><Filter FilterType="Text" Order="1" KeyWordSearch="True"/></Column>
</ListUI></L>)xml")
        .arg(table, key, text, caption, where, a)
        .toUtf8();
}

// Lists the guests with the quick filter bar. It names no entity, as the tests only search, export
// and refresh here and never delete a guest.
class TfmGuestList : public TfmListForm {
    Q_OBJECT
protected:
    void InitListConfig() override
    {
        // The path is relative to the program's bin folder, which the fixture sets up in a
        // temporary folder with Setting beside it. The file must be written before a window is
        // created.
        FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\GuestList.xml");
        // Data messages are matched by this name: one for "wmGuest" makes the list read again, one
        // for "wmOther" leaves it as it is.
        FMasterNotityDataType = QStringLiteral("wmGuest");
    }
};

// The stock rooms' list, in either kind of list window.
template <class Window>
class TStockListOf : public Window {
protected:
    void InitListConfig() override
    {
        // The members belong to a base that depends on the template parameter, so they are found
        // only through "this->".
        this->FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\StockList.xml");
        this->FMasterNotityDataType = QStringLiteral("wmStock");
        this->FEntityName = QStringLiteral("Stock");
        this->FEntityDescription = QStringLiteral("仓库");
    }
};

// The concrete window carries Q_OBJECT because moc does not handle class templates; the template
// above holds just the shared settings.
class TfmStockList : public TStockListOf<TfmListForm> {
    Q_OBJECT
};

// The key of the stock room that TfmStockBaseList refuses to delete or open. Empty refuses no room
// that has a key, and TearDown empties it so that one test's refusal does not reach the next.
QString g_refusedStock;

// Counts the windows made to open a stock room; it finds none, so no
// window stays open.
int g_stockWindows = 0;
// Stands in for the window that edits a stock room. The constructor does the counting, so a
// refused row must leave the count at 0, and a row that is let through raises it even though the
// load then fails.
class TfmStockEdit : public TqmEntityForm {
    Q_OBJECT
public:
    TfmStockEdit() { ++g_stockWindows; }

protected:
    // Failing the load makes the caller report that the entity is gone, which is the one message
    // the simple list's test expects.
    bool DoLoadEntity(const QString&, const QStringList*) override { return false; }
};

// The stock list in the simpler window base, with both refusals tied to one key, so a test can
// compare a refused row with an allowed one in the same window.
class TfmStockBaseList : public TStockListOf<TfmBaseListForm> {
    Q_OBJECT
protected:
    bool RefuseDelete(const QString& id) override { return id == g_refusedStock; }
    bool RefuseEdit(const QString& id) override { return id == g_refusedStock; }
    QString GetEntityFormClass() const override
    {
        // The list opens its edit window by class name, so the class is registered here and its
        // name handed back.
        return TfmEntryListForm::registeredClass<TfmStockEdit>();
    }
};

// Note types on the left, their notes on the right. Choosing a type narrows the notes through
// GetDetailFilter, while a keyword search goes over the notes of every type.
class TfmNoteMaster : public TfmMasterList {
    Q_OBJECT
protected:
    void InitListConfig() override
    {
        FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\CookNoteList.xml");
        FMasterEntityName = QStringLiteral("CookNoteType");
        FDetailEntityName = QStringLiteral("CookNote");
        FMasterNotityDataType = QStringLiteral("wmCookNoteType");
        FDetailNotityDataType = QStringLiteral("wmCookNote");
        // The window also listens for messages about the notes, so a note saved elsewhere reaches
        // the detail list, even when it belongs to a type that is not chosen.
        FSubscriptNotifyDataTypes << QStringLiteral("wmCookNote");
    }
    void GetDetailFilter(const QString& command, const QString& masterID, QString& filter,
                         TqmParameters& params) override
    {
        // Only the choice of a master row sets a condition. For any other command the filter stays
        // as it came, which is why a search for "辣" also finds N3 of the other type.
        if (command != QStringLiteral("MASTER"))
            return;
        // C is the alias keyAndTextList gives to CookNote. The type's key goes in as a parameter,
        // so it needs no quoting in the SQL.
        filter = QStringLiteral("C.TypeID = :MasterTypeID");
        params.Add(QStringLiteral("MasterTypeID"), masterID);
    }
};

// What the document's own delete step does after it has written: let the delete go on, refuse it
// by returning false, or throw. The last two must both end in a rollback.
enum class InsideStep { Allow, Refuse, Throw };
InsideStep g_inside = InsideStep::Allow;

// A document of one memo text with a list page behind it. Edits are noticed by the change monitor,
// which decides whether the user is asked before another document replaces this one, and the
// delete step obeys g_inside.
class TfmMemoDoc : public TfmEntryListForm {
    Q_OBJECT
public:
    TfmMemoDoc()
    {
        edtMemo = new QLineEdit(EntryPage());
        auto* box = new QVBoxLayout(EntryPage());
        box->addWidget(edtMemo);
    }
    QLineEdit* edtMemo;

protected:
    void InitListConfig() override
    {
        FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\MemoList.xml");
        FMasterNotityDataType = QStringLiteral("wmDiningMemo");
        FEntityName = QStringLiteral("Memo");
        FEntityDescription = QStringLiteral("备注说明");
    }
    // Without this entry, typing into the memo would not count as a change, and loading or
    // starting another document would drop the text without asking.
    void InitForm() override { FDataChangeMonitor->AddMonitorItem(edtMemo); }
    bool ClearEntity() override
    {
        edtMemo->clear();
        return true;
    }
    bool DoLoadEntity(const QString& id, const QStringList* params) override
    {
        const QVariant memo = TqmSession::GetSession()->ExecQueryScale(
            "SELECT Memo FROM Memo WHERE MemoID = :ID", TqmParameters().Add("ID", id));
        // No value means there is no such row. Returning before anything is touched leaves the
        // text of the document on show as it was.
        if (!memo.isValid())
            return false;
        // Monitoring is off while the stored text is set, or the load itself would count as an
        // edit. It has to be on again once the load is done: the shared-window test edits after a
        // load and expects the question.
        FDataChangeMonitor->SetEnableMonitor(false);
        edtMemo->setText(memo.toString());
        return TqmEntityForm::DoLoadEntity(id, params);
    }
    bool DeleteDocumentData(const QString& id) override
    {
        // Writes first, so a rollback shows.
        TqmSession::GetSession()->Execute("UPDATE Memo SET Memo = 'changed' WHERE MemoID = :ID",
                                          TqmParameters().Add("ID", id));
        // The update above has already run at this point, so both the exception and the refusal
        // leave a written row behind that only a rollback restores.
        if (g_inside == InsideStep::Throw)
            throw std::runtime_error("inside");
        return g_inside == InsideStep::Allow;
    }
};

// Reads the rows the view holds, not the whole table and not the grid. For a list longer than a
// page that is only the part read so far.
QStringList listedKeys(const TqmListView* view, const QString& field)
{
    QStringList out;
    for (int r = 0; r < view->DataSet()->RecordCount(); ++r)
        out << VarToString(view->DataSet()->ValueAt(r, field));
    return out;
}

// Clicks the middle of the row's first column, as a user selects a row. The click goes to the
// viewport, which is the widget that takes a table view's mouse events, and the row must be
// scrolled into view to have a place.
void clickRow(TqmList* list, int row)
{
    QTableView* grid = list->ListGrid();
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Picks a period from the drop-down with the arrow keys.
void choosePeriod(QComboBox* box, const QString& period)
{
    // Moving by keys, not by setting the index, sends the box through the same signals as a user's
    // choice. Each period on the way is chosen for a moment, and the loops stop at once if the
    // period is already the current one.
    box->setFocus();
    const int target = box->findText(period);
    // A failed assertion only leaves this helper; the calling test goes on with the period it had.
    ASSERT_GE(target, 0);
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

// Chinese text arrives as the input method commits it.
void typeText(QWidget* editor, const QString& text)
{
    // The text goes in at the cursor and is there when the call returns. After a load has set "一",
    // committing "改" therefore gives "一改".
    editor->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(editor, &commit);
}

template <class T>
T* openWindow()
{
    // CreateForm takes the type of window from the pointer and sets it. The caller owns the
    // result, and the tests delete it when they are done.
    T* form = nullptr;
    TqmWindows::GetWindows().CreateForm(form);
    form->resize(1100, 600);
    form->show();
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    return form;
}

// Runs every test on a book of each engine, with list definitions of its own. SetUp writes them
// before a window can read them, and TearDown clears the hooks and the globals, which would
// otherwise outlive the test.
class ListFormTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        // A skip in the base's SetUp returns only from that method, so it is asked here again
        // before the book is used.
        if (IsSkipped())
            return;
        // Replaces the empty list setting the base fixture wrote; without it the stock filters
        // would have no refer list to name.
        writeSetting("List/ListSetting.xml", kReferLists);
        writeSetting("List/GuestList.xml", kGuestList);
        writeSetting("List/StockList.xml",
                     keyAndTextList("Stock", "StockID", "Name", "名称", "S.IsDelete = 0"));
        writeSetting("List/CookNoteList.xml", keyAndTextList("CookNote", "NoteID", "Note", "做法"));
        writeSetting("List/MemoList.xml", keyAndTextList("Memo", "MemoID", "Memo", "备注"));
        CreateGuestTable(session());
    }
    void TearDown() override
    {
        // The hooks hold references to local variables of the export test, so they must go when it
        // ends, also when an assertion ended it early.
        TqmListExport::SetSaveFileNameHook({});
        TqmListExport::SetOpenFolderHook({});
        g_inside = InsideStep::Allow;
        g_refusedStock.clear();
        ListBookFixture::TearDown();
    }

    // Name and amount are the same for every test, so only the date and the room tell guests apart
    // in a filter. S1 and S2 are already in the book; a test adds only further rooms.
    void addGuest(const QString& id, const QDateTime& visit, const QString& stock = "S1")
    {
        session().Execute("INSERT INTO Guest (GuestID, Name, VisitDate, Amount, StockID) "
                          "VALUES (:ID, :Name, :Visit, 10, :Stock)",
                          TqmParameters()
                              .Add("ID", id)
                              .Add("Name", "客人" + id)
                              .Add("Visit", visit)
                              .Add("Stock", stock));
    }

    // Tells the three outcomes of a delete apart: an invalid value means the row was erased, 1
    // that it is in the recycle bin, 0 that it is still in use.
    QVariant stockIsDelete(const QString& id)
    {
        return session().ExecQueryScale("SELECT IsDelete FROM Stock WHERE StockID = :ID",
                                        TqmParameters().Add("ID", id));
    }
};

} // namespace

// ---- the quick filter bar

TEST_P(ListFormTest, UntouchedBarListsThisMonthThenPeriodsAndTypedDates)
{
    // Today is 11 February 2026. G1 lies earlier in the month, G2 on the day itself, G4 later in
    // the month, G3 in January and G5 in the year before, so each period below gives a different
    // set of keys.
    addGuest("G1", QDateTime(QDate(2026, 2, 3), QTime(12, 0)));
    addGuest("G2", QDateTime(QDate(2026, 2, 11), QTime(21, 0)));
    addGuest("G3", QDateTime(QDate(2026, 1, 20), QTime(8, 0)));
    addGuest("G4", QDateTime(QDate(2026, 2, 20), QTime(8, 0)));
    addGuest("G5", QDateTime(QDate(2025, 12, 1), QTime(8, 0)), "S2");

    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListPage* page = form->ListPage();
    // All five are listed although the bar already shows "本月": what the bar holds takes effect
    // only with "查询".
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID").size(), 5);
    TqmQuickFilterItem* date = form->QuickFilterContainer()->GetQuickFilterItemByID("VisitDate");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->DateRange()->DateComboboxControl()->currentText(), "本月");

    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    // "本月" is the whole month, not the month up to today, so G4 of 20 February is among the rows.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G1", "G2", "G4"}));
    SaveScreenshot(*form, "TfmListForm.png");

    choosePeriod(date->DateRange()->DateComboboxControl(), "至今天");
    EXPECT_EQ(date->Operator(), TqmFilterOperatorKind::InPast);
    EXPECT_EQ(date->DateRange()->DateEnd().date(), QDate(2026, 2, 11));
    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    // The end counts as a full day. G2 came at 21:00, later than the fixed time of 9:30, and is
    // still listed, while G4 is out.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G1", "G2", "G3", "G5"}));

    // Stepping a date with the keys makes the period "自定义": between the
    // two dates shown.
    QDateEdit* end = date->DateRange()->DateEditEndControl();
    end->setFocus();
    // The arrow key steps the section that is current. With the day section chosen, one press
    // takes 11 February to 10 February.
    end->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(end, Qt::Key_Down);
    EXPECT_EQ(date->DateRange()->DateComboboxControl()->currentText(), "自定义");
    EXPECT_EQ(date->Operator(), TqmFilterOperatorKind::Between);
    EXPECT_EQ(date->DateRange()->DateEnd().date(), QDate(2026, 2, 10));
    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    // The end of 10 February drops G2. G5 of December 2025 stays, so a start left empty sets no
    // lower limit, even though the operator is now Between.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G1", "G3", "G5"}));

    // The full-text box is the keyword, never a condition.
    QTest::keyClicks(form->QuickFilterContainer()->GetQuickFilterItemByID("_ALL_TEXT")->TextEdit(),
                     "G3");
    // The keyword comes on top of the date condition. "G3" matches through the Name column, which
    // is searched by keyword and holds "客人G3".
    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G3"}));
    EXPECT_EQ(page->ListView()->Keyword, "G3");
    // The refer item: a stock room chosen by its key.
    QTest::keyClick(form->QuickFilterContainer()->GetQuickFilterItemByID("_ALL_TEXT")->TextEdit(),
                    Qt::Key_A, Qt::ControlModifier);
    // The keyword has to be emptied first, or the search for the stock room would look for "G3" in
    // S2 and find nothing.
    QTest::keyClick(form->QuickFilterContainer()->GetQuickFilterItemByID("_ALL_TEXT")->TextEdit(),
                    Qt::Key_Delete);
    form->QuickFilterContainer()
        ->GetQuickFilterItemByID("StockName")
        ->LookupEdit()
        ->SetEditValue("S2");
    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    // The date condition still holds: G5 is the only guest of S2, and its visit in December 2025
    // lies before 10 February.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G5"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    delete form;
}

// "至今天" leaves the start empty; a start date typed there is shown as a
// date, makes the period "自定义" and is kept by "查询".
TEST_P(ListFormTest, AStartDateTypedAfterToTodayIsKeptBySearch)
{
    addGuest("G1", QDateTime(QDate(2026, 2, 3), QTime(12, 0)));
    addGuest("G2", QDateTime(QDate(2026, 2, 11), QTime(21, 0)));
    addGuest("G3", QDateTime(QDate(2026, 1, 20), QTime(8, 0)));
    addGuest("G5", QDateTime(QDate(2025, 12, 1), QTime(8, 0)), "S2");

    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListPage* page = form->ListPage();
    TqmQuickFilterItem* date = form->QuickFilterContainer()->GetQuickFilterItemByID("VisitDate");
    ASSERT_NE(date, nullptr);
    choosePeriod(date->DateRange()->DateComboboxControl(), "至今天");
    QDateEdit* start = date->DateRange()->DateEditStartControl();
    // An empty start is kept as the zero date, so IsZeroDateTime is the test for it; the box
    // itself has no null date.
    ASSERT_TRUE(IsZeroDateTime(date->DateRange()->DateStart()));

    // The end stays at 11 February. From 1 February that gives G1 and G2, from 15 January also G3
    // of 20 January, and G5 of December stays out both times.
    const QList<std::pair<QString, QStringList>> typed = {
        {"20260201", {"G1", "G2"}},
        {"2026/01/15", {"G1", "G2", "G3"}},
    };
    for (const auto& [text, keys] : typed) {
        // Choosing the period again empties the start that the round before has typed, so each
        // text goes into an empty box.
        choosePeriod(date->DateRange()->DateComboboxControl(), "至今天");
        ASSERT_TRUE(IsZeroDateTime(date->DateRange()->DateStart()));
        // A click near the left edge puts the cursor at the start of the box, where a user would
        // begin to type.
        QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(10, start->height() / 2));
        QTest::keyClicks(start, text);
        // No Tab or Return ends the typing, so the click on "查询" itself must take over the text
        // just typed.
        QTest::mouseClick(page->btnSearch, Qt::LeftButton);
        // Without the slashes both forms are eight digits, "2026/01/15" becoming "20260115", and
        // one format reads them.
        const QDate day = QDate::fromString(QString(text).replace('/', ""), "yyyyMMdd");
        EXPECT_EQ(start->findChild<QLineEdit*>()->text(), day.toString("yyyy-MM-dd"))
            << text.toStdString();
        EXPECT_EQ(date->DateRange()->DateComboboxControl()->currentText(), "自定义")
            << text.toStdString();
        EXPECT_EQ(date->Operator(), TqmFilterOperatorKind::Between) << text.toStdString();
        EXPECT_EQ(date->DateRange()->DateStart().date(), day) << text.toStdString();
        EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), keys) << text.toStdString();
    }
}

// A day typed into the filter's date boxes in any of the usual forms is that
// day, typed over a date shown or into the start "至今天" leaves empty; any
// other text keeps the date and says how a date is typed.
TEST_P(ListFormTest, DaysTypedIntoTheDateFilterAreTheDaysTyped)
{
    // G1, G2 and G3 stand on the days typed below. G4 on the 15th and G5 on the 12th match no
    // case, so a December day read wrongly can show up as a wrong guest in the list.
    addGuest("G1", QDateTime(QDate(2026, 1, 5), QTime(12, 0)));
    addGuest("G2", QDateTime(QDate(2026, 12, 1), QTime(21, 0)));
    addGuest("G3", QDateTime(QDate(2026, 12, 16), QTime(8, 0)));
    addGuest("G4", QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    addGuest("G5", QDateTime(QDate(2026, 12, 12), QTime(8, 0)));

    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListPage* page = form->ListPage();
    TqmQuickFilterItem* date = form->QuickFilterContainer()->GetQuickFilterItemByID("VisitDate");
    ASSERT_NE(date, nullptr);
    QDateEdit* start = date->DateRange()->DateEditStartControl();
    QDateEdit* end = date->DateRange()->DateEditEndControl();
    struct Case {
        const char* typed;
        QDate day;
        QStringList keys;
    };
    const QList<Case> cases = {
        {"2026-12-16", QDate(2026, 12, 16), {"G3"}}, {"2026/12/16", QDate(2026, 12, 16), {"G3"}},
        {"20261216", QDate(2026, 12, 16), {"G3"}},   {"2026-12-1", QDate(2026, 12, 1), {"G2"}},
        {"2026-1-5", QDate(2026, 1, 5), {"G1"}},
    };
    // Every form is typed twice: over the date on show, and into the start box that "至今天" has just
    // emptied.
    for (const bool fromToToday : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                QString("%1%2").arg(c.typed, fromToToday ? " after 至今天" : "").toStdString());
            if (fromToToday) {
                choosePeriod(date->DateRange()->DateComboboxControl(), "至今天");
                ASSERT_TRUE(IsZeroDateTime(date->DateRange()->DateStart()));
            }
            // The last argument is false only where the start box is empty. The end box shows a
            // date in both rounds and is typed with the default.
            TypeDay(start, c.typed, !fromToToday);
            TypeDay(end, c.typed);
            EXPECT_EQ(date->DateRange()->DateStart().date(), c.day);
            // Start and end are the same day, yet the guests came at 8:00, 12:00 and 21:00, so the
            // range has to reach from the beginning of that day to its end.
            EXPECT_EQ(date->DateRange()->DateEnd().date(), c.day);
            EXPECT_EQ(start->findChild<QLineEdit*>()->text(), c.day.toString("yyyy-MM-dd"));
            EXPECT_EQ(date->Operator(), TqmFilterOperatorKind::Between);
            // A hint here would mean that a usual form was turned down, even if the date came out
            // right.
            EXPECT_EQ(ShownHintText(), "");
            QTest::mouseClick(page->btnSearch, Qt::LeftButton);
            EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), c.keys);
        }
    }

    // Nonsense keeps the day and says how a date is typed.
    TypeDay(start, "16.12.2026");
    // The last case typed was "2026-1-5", so that is the day the refused text must leave in place.
    EXPECT_EQ(date->DateRange()->DateStart().date(), QDate(2026, 1, 5));
    EXPECT_EQ(ShownHintText(), TqmTypedDateHint());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    delete form;
}

// ---- delete

TEST_P(ListFormTest, DeleteErasesRecyclesAndKeepsARowReferencedMeanwhile)
{
    // Three rooms for three outcomes: S1 is referenced by nothing, S2 by the site P1, and S3 is
    // free until another connection refers to it while the prompt is open.
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S3', '03', '干货库')");
    session().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, StockID) "
                      "VALUES ('P1', '01', '前台', 'S2')");
    TfmStockList* form = openWindow<TfmStockList>();
    TqmListPage* page = form->ListPage();
    ASSERT_EQ(listedKeys(page->ListView(), "StockID"), (QStringList{"S1", "S2", "S3"}));

    // Selects the row, presses the delete button and confirms. What is passed as whileAsked runs
    // when the prompt is already up, between the press of the button and the user's answer.
    const auto deleteRow = [&](int row, const std::function<void()>& whileAsked = {}) {
        clickRow(page->List(), row);
        bool asked = false;
        // Set up before the click, because the prompt is modal: the click does not return until
        // the prompt has been answered.
        WhenShown<TfmDeletePrompt>(
            [&](TfmDeletePrompt* prompt) {
                asked = true;
                if (whileAsked)
                    whileAsked();
                QTest::mouseClick(prompt->btnOk, Qt::LeftButton);
            },
            form);
        QTest::mouseClick(page->btnDelete, Qt::LeftButton);
        EXPECT_TRUE(asked);
        // The list reads again through a posted event. Without this the keys checked next would
        // still be the old ones.
        QCoreApplication::processEvents(); // the posted refresh
    };

    // Unreferenced: erased.
    deleteRow(0);
    EXPECT_FALSE(stockIsDelete("S1").isValid());
    EXPECT_EQ(listedKeys(page->ListView(), "StockID"), (QStringList{"S2", "S3"}));

    // Referenced: to the recycle bin.
    deleteRow(0);
    EXPECT_EQ(stockIsDelete("S2").toInt(), 1);
    EXPECT_EQ(listedKeys(page->ListView(), "StockID"), (QStringList{"S3"}));

    // Another station starts using the row while the user is asked.
    ASSERT_TRUE(book().openConnection("OtherStation"));
    // S1 and S2 have left the list, so S3 is now row 0. The insert goes through a connection of
    // its own, as another station's would, so the delete has to find the reference in the
    // database.
    deleteRow(0, [&] {
        QSqlQuery q(QSqlDatabase::database("OtherStation"));
        ASSERT_TRUE(q.exec("INSERT INTO PosSite (PosSiteID, Code, Name, StockID) "
                           "VALUES ('P2', '02', '吧台', 'S3')"))
            << q.lastError().text().toStdString();
    });
    // The query lives inside the lambda and is gone by now; Qt warns and breaks open queries if a
    // connection is removed while one still uses it.
    QSqlDatabase::removeDatabase("OtherStation");
    // Neither erased nor recycled: the user agreed to a delete of an unreferenced row, and that no
    // longer holds, so the row stays and the message says why.
    EXPECT_EQ(stockIsDelete("S3").toInt(), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(TqmListDelete::ReferencedMeanwhileMessage()));
    EXPECT_TRUE(messages.first().contains("前台") || messages.first().contains("吧台"));
    EXPECT_EQ(listedKeys(page->ListView(), "StockID"), (QStringList{"S3"}));
    delete form;
}

// A refusal must come before the prompt, not after it, and holds for editing too. The allowed row
// S2 at the end shows that the same clicks do open a window when nothing refuses.
TEST_P(ListFormTest, SimpleListRefusingADeleteAsksNothing)
{
    g_refusedStock = "S1";
    TfmStockBaseList* form = openWindow<TfmStockBaseList>();
    TqmListPage* page = form->ListPage();
    EXPECT_EQ(page->btnDelete->text(), "  删除  ");
    // This window base has no quick filter bar, so code that works with either base must expect a
    // null pointer here.
    EXPECT_EQ(page->SearchBar(), nullptr);
    SaveScreenshot(*form, "TfmBaseListForm.png");
    clickRow(page->List(), 0);
    bool asked = false;
    // The handler is there only for a prompt that should not come. It would turn the prompt down,
    // so that a failure shows as a failed check and the test does not hang in a modal dialog.
    WhenShown<TfmDeletePrompt>(
        [&](TfmDeletePrompt* prompt) {
            asked = true;
            prompt->reject();
        },
        form);
    QTest::mouseClick(page->btnDelete, Qt::LeftButton);
    // Gives a prompt that opens late the time to appear; checked at once, the flag would be false
    // in any case.
    QTest::qWait(50);
    EXPECT_FALSE(asked);
    EXPECT_EQ(stockIsDelete("S1").toInt(), 0);

    // A refused row opens neither by the button nor by a double click.
    g_stockWindows = 0;
    QTest::mouseClick(page->btnEdit, Qt::LeftButton);
    QTableView* grid = page->List()->ListGrid();
    // The double click needs the row's place in the viewport; it takes another way to the edit
    // window than the button, so the refusal is checked on both.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(g_stockWindows, 0);
    clickRow(page->List(), 1);
    QTest::mouseClick(page->btnEdit, Qt::LeftButton);
    EXPECT_EQ(g_stockWindows, 1);
    // The whole list is compared, so this also shows that the refused delete and the refused edits
    // gave no message of their own.
    EXPECT_EQ(messages, QStringList{TqmEntityForm::EntityGoneMessage()});
    delete form;
}

// ---- export

namespace {

// One CSV line as the spreadsheet program writes it (quotes doubled).
QStringList csvFields(const QString& line)
{
    // Reads character by character and remembers whether it is inside quotes, as a comma there is
    // text and not the end of a field. The cell O'B, "王" is written as "O'B, ""王""" and comes back
    // as one field.
    QStringList out;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one, and the second is skipped.
            // This must be tested before the single quote, which closes the field.
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here; an empty line gives one empty field.
    out << field;
    return out;
}

} // namespace

// The export must hold all 2500 rows although the list has read only its first page, and must go
// to a name ending in .xls whatever ending was chosen. An existing file is replaced only after a
// question.
TEST_P(ListFormTest, ExportWritesEveryRowUnderTheXlsName)
{
    // One statement makes the rows G10001 to G12500. Numbers of equal length sort as text in the
    // order they were made, and the amount i % 100 + 0.25 gives 1.25 for the first, so fractions
    // are covered.
    session().Execute(
        "INSERT INTO Guest (GuestID, Name, VisitDate, Amount, StockID) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
        "SELECT 'G' || CAST(10000 + i AS VARCHAR(10)), '客人 ' || CAST(i AS "
        "VARCHAR(10)), :Visit, i % 100 + 0.25, 'S1' FROM n",
        TqmParameters().Add("Visit", QDateTime(QDate(2026, 2, 5), QTime(18, 30))));
    // A quote, a comma and an apostrophe in one name. G10001 sorts first, so this row is on the
    // first page and is compared below.
    session().Execute("UPDATE Guest SET Name = 'O''B, \"王\"' WHERE GuestID = 'G10001'");
    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListPage* page = form->ListPage();
    // The list has read no more than its first page, and the grid shows no
    // more.
    ASSERT_LE(page->ListView()->DataSet()->RecordCount(), TqmListModel::kPageSize);
    ASSERT_LT(page->ListView()->Model()->rowCount(), 2500);

    QTemporaryDir out;
    // The chosen name ends in .csv on purpose: the question, the file and the message must all
    // speak of out.xls instead.
    const QString chosen = out.filePath("out.csv");
    const QString written = out.filePath("out.xls");
    QStringList folders;
    // The hooks take the place of the file dialog and of opening the folder, so the export runs
    // through without a user.
    TqmListExport::SetSaveFileNameHook([&](QWidget*) { return chosen; });
    TqmListExport::SetOpenFolderHook([&](const QString& folder) { folders << folder; });

    // An existing out.xls is asked about; kept on Cancel.
    {
        // The braces close the file before the export starts, so its content is on the disk and
        // nothing holds it open.
        QFile old(written);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    answer = QMessageBox::Cancel;
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    ASSERT_EQ(questions, QStringList{TqmListExport::OverwriteQuestion(written)});
    QFile kept(written);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    // Closed before the second export, which has to replace this very file; on Windows an open
    // file can block that.
    kept.close();
    EXPECT_TRUE(messages.isEmpty());

    answer = QMessageBox::Ok;
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(chosen));
    // One message for two exports: the cancelled one said nothing. The folder is opened only after
    // the finished one as well.
    ASSERT_EQ(messages, QStringList{TqmListExport::DoneMessage() + written});
    EXPECT_EQ(folders, QStringList{out.path()});

    // What was checked so far needs no spreadsheet program; only reading the file back does, so a
    // machine without one still tests the questions, names and messages.
    if (!HasSpreadsheetProgram())
        GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed: the file is not read "
                        "back";
    // 44 and 34 are the character codes of the comma and the double quote, the two signs csvFields
    // goes by.
    const TSpreadsheetConversion converted = ConvertWithSpreadsheetProgram(
        written, "csv:Text - txt - csv (StarCalc):44,34,76", out.filePath("csv"));
    QFile csv(converted.file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << converted.log.toStdString();
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    // A line of headings and 2500 rows. Empty parts are skipped, so the line break at the end of
    // the file does not count as a line.
    ASSERT_EQ(lines.size(), 2501);
    // Five headings for six columns: the hidden StockRoom column is not exported.
    EXPECT_EQ(csvFields(lines.at(0)),
              (QStringList{"编号", "姓名", "来访时间", "消费金额", "仓库"}));
    const TqmDataSet* rows = page->ListView()->DataSet();
    // Compares the rows the list holds, in the same order as in the file, with r + 1 passing over
    // the headings. The line count above stands for rows beyond these.
    for (int r = 0; r < rows->RecordCount(); ++r) {
        const QStringList expected{VarToString(rows->ValueAt(r, "GuestID")),
                                   VarToString(rows->ValueAt(r, "Name")), "2026-02-05 18:30:00",
                                   QString::number(VarToDouble(rows->ValueAt(r, "Amount"))),
                                   "主库"};
        ASSERT_EQ(csvFields(lines.at(r + 1)), expected) << "row " << r;
    }
    delete form;
}

// ---- master-detail

// The cook notes' master-detail window, read and shown.
static void openNoteMaster(TfmNoteMaster*& form)
{
    // The window comes back through a reference because ASSERT needs a function without a result.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a window that was
    // not made.
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(form));
    form->LoadMasterDetail();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
}

// The left lists draw their items' text themselves: the same pixels as the
// style's own drawing: chosen, focused, longer than the list, disabled.
TEST_P(ListFormTest, MasterItemsLookAsTheStyleDrawsThem)
{
    // One name fits the list and one is far too long, so the shortening of the text is compared
    // along with the plain case.
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味'), "
                      "('T2', '02', '一个很长很长很长很长很长很长很长很长很长很长的做法名称')");
    TfmNoteMaster* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNoteMaster(form));
    QListWidget* nav = form->navMaster;
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                      nav->visualItemRect(nav->item(0)).center());
    // The list draws its focus only in the active window, so the window is made active before the
    // list gets the focus.
    QApplication::setActiveWindow(form);
    nav->setFocus();

    // The style's drawing, in items as high as a finger needs.
    class TStyleDrawn : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            // The same least height of 44 as the list's own items. With other heights the rows
            // would stand elsewhere, and the pictures would differ for that reason alone.
            return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, 44));
        }
    };
    const auto picture = [&] { return nav->grab().toImage(); };
    for (const bool enabled : {true, false}) {
        nav->setEnabled(enabled);
        const QImage own = picture();
        // The view does not own its delegate. The list's own one is kept and put back before the
        // temporary one is deleted, so the view never points to a deleted delegate.
        QAbstractItemDelegate* finger = nav->itemDelegate();
        auto* styleDrawn = new TStyleDrawn(nav);
        nav->setItemDelegate(styleDrawn);
        EXPECT_TRUE(own == picture()) << "enabled " << enabled;
        nav->setItemDelegate(finger);
        delete styleDrawn;
    }
    delete form;
}

// Takes one window through the ways its detail list can change: by the chosen type, by a keyword
// over all types, and by a message about a saved note, which is shown whatever type is chosen.
TEST_P(ListFormTest, MasterDetailFiltersSearchesAndShowsASavedDetail)
{
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味'), "
                      "('T2', '', '做法')");
    // Three of the four notes contain "辣", spread over both types; N4 does not. A search that kept
    // to the chosen type would miss N3.
    session().Execute("INSERT INTO CookNote (NoteID, TypeID, Note) VALUES ('N1', 'T1', '少辣'), "
                      "('N2', 'T1', '多辣'), ('N3', 'T2', '加辣椒'), ('N4', 'T2', '打包')");
    TfmNoteMaster* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNoteMaster(form));
    QStringList captions;
    for (int i = 0; i < form->navMaster->count(); ++i)
        captions << form->navMaster->item(i)->text();
    // A type without code shows its name alone.
    EXPECT_EQ(captions, (QStringList{"做法", "01-口味"}));
    // Items a finger can hit, on both sides.
    for (QListWidget* nav : {form->navMaster, form->navView})
        for (int i = 0; i < nav->count(); ++i)
            EXPECT_GE(nav->visualItemRect(nav->item(i)).height(), 44) << i;

    // Row 1 is T1, "01-口味". T2 has an empty code and sorts before it.
    const auto clickMaster = [&](int row) {
        QListWidgetItem* item = form->navMaster->item(row);
        QTest::mouseClick(form->navMaster->viewport(), Qt::LeftButton, {},
                          form->navMaster->visualItemRect(item).center());
    };
    TqmListView* details = form->qmDetailList->ListView();
    clickMaster(1);
    EXPECT_EQ(listedKeys(details, "NoteID"), (QStringList{"N1", "N2"}));

    typeText(form->cxTextSearch, "辣");
    // The search starts with Return, not while typing. T1 is still the chosen type here, but N3 of
    // T2 is found.
    QTest::keyClick(form->cxTextSearch, Qt::Key_Return);
    EXPECT_EQ(listedKeys(details, "NoteID"), (QStringList{"N1", "N2", "N3"}));

    clickMaster(1);
    // Choosing a type ends the search: the keyword no longer counts, and only the notes of T1 are
    // left.
    EXPECT_EQ(listedKeys(details, "NoteID"), (QStringList{"N1", "N2"}));
    // A note of the other type was saved: listed and focused all the same.
    TqmDataMessage saved(nullptr, "wmCookNote", "N4");
    // The message carries the key of one record and says that it was edited; from this the window
    // knows which row to add and focus.
    saved.OperatorType = "EDIT";
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(nullptr, saved, true);
    EXPECT_EQ(listedKeys(details, "NoteID"), (QStringList{"N1", "N2", "N4"}));
    EXPECT_EQ(VarToString(details->GetSelectedRecordItemValue("NoteID")), "N4");
    // Keys travel bound: a quote in one is a plain character.
    session().Execute("INSERT INTO CookNote (NoteID, TypeID, Note) VALUES ('N''5', 'T2', '免葱')");
    saved.Data = "N'5";
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(nullptr, saved, true);
    // N4 is gone again, since only the note of the latest message is added to those of the type.
    // The apostrophe sorts before the digits, so N'5 comes first.
    EXPECT_EQ(listedKeys(details, "NoteID"), (QStringList{"N'5", "N1", "N2"}));
    EXPECT_EQ(VarToString(details->GetSelectedRecordItemValue("NoteID")), "N'5");
    SaveScreenshot(*form, "TfmMasterList.png");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    delete form;
}

// ---- the document window

TEST_P(ListFormTest, DocumentWindowIsSharedAndAsksBeforeDroppingEdits)
{
    session().Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES ('M1', 'X', '一'), "
                      "('M2', 'X', '二')");
    // The second call must find the window of the first and use it again. As that document is
    // untouched, no question is asked either.
    TfmEntryListForm::NewEntity<TfmMemoDoc>();
    TfmEntryListForm::NewEntity<TfmMemoDoc>();
    QList<TfmMemoDoc*> windows;
    // The window list holds every open child window, so the memo windows are picked out by their
    // class.
    for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
        if (auto* doc = qobject_cast<TfmMemoDoc*>(w))
            windows << doc;
    ASSERT_EQ(windows.size(), 1);
    TfmMemoDoc* form = windows.first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_TRUE(questions.isEmpty());

    // The document shown, edited, asked for again: the question first.
    TfmEntryListForm::LoadEntity<TfmMemoDoc>("M1");
    EXPECT_EQ(form->edtMemo->text(), "一");
    typeText(form->edtMemo, "改");
    answer = QMessageBox::Cancel;
    TfmEntryListForm::LoadEntity<TfmMemoDoc>("M1");
    EXPECT_EQ(questions, QStringList{TfmEntryListForm::LoadQuestion()});
    // Cancel leaves the typed text alone, although the same document was asked for.
    EXPECT_EQ(form->edtMemo->text(), "一改");
    answer = QMessageBox::Ok;
    TfmEntryListForm::LoadEntity<TfmMemoDoc>("M1");
    // After Ok the text comes from the database again, so the typed character is gone, even though
    // M1 was already the document on show.
    EXPECT_EQ(form->edtMemo->text(), "一");

    // The list page shows its quick filter bar.
    form->Pages()->setCurrentIndex(1);
    EXPECT_TRUE(form->ListPage()->SearchBar()->isVisible());
    SaveScreenshot(*form, "TfmEntryListForm.png");
    delete form;
}

// The delete step runs inside the transaction of the delete. Refusing is silent, throwing shows
// the text of the exception, and both leave the row as it was; only after Allow is it gone.
TEST_P(ListFormTest, DocumentDeleteRollsBackWhenItsOwnStepRefusesOrFails)
{
    session().Execute("INSERT INTO Memo (MemoID, MemoType, Memo) VALUES ('M1', 'X', '一'), "
                      "('M2', 'X', '二')");
    TfmEntryListForm::NewEntity<TfmMemoDoc>();
    TfmMemoDoc* form = nullptr;
    for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
        if (auto* doc = qobject_cast<TfmMemoDoc*>(w))
            form = doc;
    ASSERT_NE(form, nullptr);
    form->Pages()->setCurrentIndex(1);
    TqmListPage* page = form->ListPage();
    // Deletes the first listed memo through the button and the prompt. The events are processed at
    // the end so that the posted refresh is done before anything is checked.
    const auto deleteFirst = [&] {
        clickRow(page->List(), 0);
        WhenShown<TfmDeletePrompt>(
            [](TfmDeletePrompt* prompt) { QTest::mouseClick(prompt->btnOk, Qt::LeftButton); },
            form);
        QTest::mouseClick(page->btnDelete, Qt::LeftButton);
        QCoreApplication::processEvents();
    };
    const auto memoOf = [&](const QString& id) {
        return session().ExecQueryScale("SELECT Memo FROM Memo WHERE MemoID = :ID",
                                        TqmParameters().Add("ID", id));
    };

    g_inside = InsideStep::Refuse;
    deleteFirst();
    // The step had set the memo to 'changed' before it refused, so the old text here proves the
    // rollback and not just a delete left undone.
    EXPECT_EQ(memoOf("M1").toString(), "一");
    EXPECT_TRUE(messages.isEmpty());

    g_inside = InsideStep::Throw;
    deleteFirst();
    EXPECT_EQ(memoOf("M1").toString(), "一");
    EXPECT_EQ(messages, QStringList{"inside"});
    // A transaction left open by the exception would take in whatever the session writes next.
    EXPECT_FALSE(TqmSession::CurrentThreadInTransaction());

    // The document shown on page 0 deleted: an empty new one takes its place.
    TfmEntryListForm::LoadEntity<TfmMemoDoc>("M1");
    EXPECT_EQ(form->EntityID(), "M1");
    form->Pages()->setCurrentIndex(1);
    g_inside = InsideStep::Allow;
    deleteFirst();
    EXPECT_FALSE(memoOf("M1").isValid());
    EXPECT_EQ(listedKeys(page->ListView(), "MemoID"), QStringList{"M2"});
    // The deleted document was the one on show, so its key must go too; otherwise the window would
    // still claim to hold M1.
    EXPECT_TRUE(form->EntityID().isEmpty());
    EXPECT_TRUE(form->edtMemo->text().isEmpty());

    // Cancel on the question keeps the edits but shows the document page.
    typeText(form->edtMemo, "新");
    form->Pages()->setCurrentIndex(1);
    answer = QMessageBox::Cancel;
    TfmEntryListForm::NewEntity<TfmMemoDoc>();
    EXPECT_EQ(questions.last(), TfmEntryListForm::NewQuestion());
    EXPECT_EQ(form->edtMemo->text(), "新");
    // The test had switched to the list page, so the window itself went back to page 0, where the
    // user sees the edits the question was about.
    EXPECT_EQ(form->Pages()->currentIndex(), 0);
    delete form;
}

// ---- the condition dialog and the data-change bus

TEST_P(ListFormTest, AdvancedSearchKeepsCheckListKindAndTheBarRulesTheNextSearch)
{
    // G2 and G3 are both of S2 but from different years: the dialog's condition alone finds both,
    // the bar with "本月" only G2.
    addGuest("G1", QDateTime(QDate(2026, 2, 3), QTime(12, 0)), "S1");
    addGuest("G2", QDateTime(QDate(2026, 2, 4), QTime(12, 0)), "S2");
    addGuest("G3", QDateTime(QDate(2025, 2, 4), QTime(12, 0)), "S2");
    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListPage* page = form->ListPage();
    QStringList offered;
    // Starts as a kind no item is expected to have, so a missing Amount item shows up as a wrong
    // type below.
    TqmConditonType amountType = TqmConditonType::ctNull;
    WhenShown<TfmListFilterForm>(
        [&](TfmListFilterForm* dialog) {
            TqmFilterControl* control = dialog->qmFilterList;
            int check = -1;
            for (int i = 0; i < control->ItemCount(); ++i) {
                offered << control->GetItem(i)->FieldID;
                if (control->GetItem(i)->FieldID == "StockRoom")
                    check = i;
            }
            ASSERT_GE(check, 0);
            for (int i = 0; i < control->ItemCount(); ++i)
                if (control->GetItem(i)->FieldID == "Amount")
                    amountType = control->GetItem(i)->ConditionType;
            // Offered as a single refer choice.
            EXPECT_EQ(control->GetItem(check)->ConditionType, TqmConditonType::ctReferList);
            EXPECT_EQ(control->GetItem(check)->ReferListDatasource->RecordCount(), 2);
            // Builds the condition StockRoom = S2 as a user would: a new row, the column for it,
            // then the value, which is the room's key.
            control->AddRow();
            control->SetRowItem(0, check);
            control->GetRow(0)->Values.At(0).Value = QStringLiteral("S2");
            QTest::mouseClick(dialog->btnFilter, Qt::LeftButton);
        },
        form);
    QTest::mouseClick(page->btnAdvancedSearch, Qt::LeftButton);
    // Every column, those without a filter of their own as text.
    EXPECT_EQ(offered,
              (QStringList{"GuestID", "Name", "VisitDate", "Amount", "StockName", "StockRoom"}));
    EXPECT_EQ(amountType, TqmConditonType::ctText);
    ASSERT_EQ(form->FqmListInfo()->Conditions().size(), 1);
    // The dialog offers StockRoom as a single choice, but the condition goes back to the column's
    // own kind. The check list in the bar can only show it that way.
    EXPECT_EQ(form->FqmListInfo()->Conditions().first()->ConditionType,
              TqmConditonType::ctReferListCheck);
    // Every year's rows of S2: the dialog's conditions alone.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G2", "G3"}));
    // The check list shows the condition; the next "查询" takes the bar.
    TqmReferListCheck* boxes =
        form->QuickFilterContainer()->GetQuickFilterItemByID("StockRoom")->ReferListCheck();
    EXPECT_EQ(boxes->ValueCount(), 1);
    QTest::mouseClick(page->btnSearch, Qt::LeftButton);
    // The bar now holds S2 in the check list and still "本月", so G3 of 2025 drops out.
    EXPECT_EQ(listedKeys(page->ListView(), "GuestID"), (QStringList{"G2"}));
    delete form;
}

// Another window's save reaches a list only through a message: one with a foreign name changes
// nothing, one with its own name reads the rows again and moves to the edited key.
TEST_P(ListFormTest, DataMessagesRefreshOnlyTheirNamesAndAnEditIsFocused)
{
    addGuest("G1", QDateTime(QDate(2026, 2, 3), QTime(12, 0)));
    addGuest("G2", QDateTime(QDate(2026, 2, 4), QTime(12, 0)));
    TfmGuestList* form = openWindow<TfmGuestList>();
    TqmListView* view = form->ListPage()->ListView();
    // Written straight to the database after the window has read its rows, so the list cannot know
    // of G3 until a message tells it.
    addGuest("G3", QDateTime(QDate(2026, 2, 5), QTime(12, 0)));
    TqmWindows& windows = TqmWindows::GetWindows();
    windows.NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmOther"), true);
    EXPECT_EQ(listedKeys(view, "GuestID").size(), 2);
    TqmDataMessage edit(nullptr, "wmGuest", "G3");
    edit.OperatorType = "EDIT";
    windows.NotifyDataUpdateOfSubscriptWindows(nullptr, edit, true);
    EXPECT_EQ(listedKeys(view, "GuestID").size(), 3);
    EXPECT_EQ(VarToString(view->GetSelectedRecordItemValue("GuestID")), "G3");
    // Entity windows step through it: at the end the last key again.
    bool eof = false;
    // The edit message has left the list on G3, the last row. A step further stays there, and the
    // flag tells the caller that the end was reached.
    EXPECT_EQ(form->GotoNextList(eof), "G3");
    EXPECT_TRUE(eof);
    bool bof = false;
    // From G3 back to G2. G1 still lies before it, so the flag for the beginning stays false.
    EXPECT_EQ(form->GotoPrevList(bof), "G2");
    EXPECT_FALSE(bof);
    delete form;
}

// ---- the look-up lists

TEST_P(ListFormTest, LookupListsKeepTheirRowsWhenALoadFailsAndShowRecycledNamedRows)
{
    // Two recycled rooms, of which the load names only S9: it must be listed for a record that
    // still uses it, and S8 must not.
    session().Execute("INSERT INTO Stock (StockID, Code, Name, IsDelete) VALUES "
                      "('S8', '08', '旧库', 1), ('S9', '09', '废库', 1)");
    TqmDataSource source;
    ASSERT_TRUE(TqmCommonList::LoadDataStockList(source, {"S9"}));
    QStringList ids;
    for (int r = 0; r < source.DataSet->RecordCount(); ++r)
        ids << VarToString(source.DataSet->ValueAt(r, "StockID"));
    EXPECT_EQ(ids, (QStringList{"S1", "S2", "S9"}));

    // The address is kept to show that a failed load leaves the very same data set in place, not
    // an empty or a new one.
    const TqmDataSet* before = source.DataSet.get();
    EXPECT_FALSE(TqmCommonList::LoadDataReportFilterList(source, "SELECT * FROM NoSuchTable"));
    EXPECT_EQ(source.DataSet.get(), before);
    ASSERT_EQ(messages.size(), 1);
    // The failed statement goes to the error log; the user is told in plain words.
    EXPECT_EQ(messages.first(), TqmWindows::DatabaseFailureText());

    ASSERT_TRUE(TqmCommonList::LoadDataDepartmentList(source, QString()));
    ASSERT_GE(source.DataSet->RecordCount(), 1);
    // The department list puts a row with the key "NIL" before those of the table, so it has a
    // first row even where there are no departments.
    EXPECT_EQ(VarToString(source.DataSet->ValueAt(0, "DepartmentID")), "NIL");

    // A quick filter item whose refer statement fails stays empty.
    messages.clear();
    QWidget window;
    // Declared after its parent widget and so destroyed before it; the other way round the parent
    // would delete a bar that lives on the stack.
    TqmQuickFilterContainer bar(nullptr, &window);
    bar.ReferRowsLoader = &TqmCommonList::ReportFilterRows;
    TqmQuickFilterItem* item = bar.AddReferListFilterItem(
        "仓库", "StockName", "StockID", "{名称,Name,120}", "SELECT StockID, Name FROM NoSuchTable");
    // The failed statement is reported once, and the item is still made: its list is empty and it
    // has no value, so it can set no condition.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(item->LookupEdit()->FilteredRowCount(), 0);
    EXPECT_TRUE(item->ValueIsNull());
}

// Makes the tests run once for each kind of book. The moc file is included after it because the
// classes with Q_OBJECT are defined in this source file and not in a header.
QM_INSTANTIATE_BOOK_TESTS(ListFormTest);

#include "ListFormTest.moc"
