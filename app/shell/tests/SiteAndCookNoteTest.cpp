// The POS site and cook note windows on a book of each engine, with the
// shipped list definitions, driven as an administrator drives them.
#include "ClickCheckBox.h"
#include "CookNote.h"
#include "ListBook.h"
#include "ListPage.h"
#include "PosSite.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmDeletePrompt.h"
#include "qmDeleteService.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Ticks or unticks a type as a finger on the keyboard does: the row, then
// the space bar.
void toggleRow(QListWidget* list, int row)
{
    // The rectangle is in viewport coordinates, so the event goes to the viewport and not to the
    // list. The centre of the row lies away from the check mark at its left edge: the click only
    // makes the row current, and the tick is left to the space bar. A click that also toggled
    // would cancel the key press out.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    QTest::keyClick(list->viewport(), Qt::Key_Space);
}

// Gives an empty string both when the control has no hint item and when its hint is blank, so an
// empty result reads as "no complaint about this control" in the checks below.
QString hintOf(TqmEntityForm* form, QWidget* control)
{
    const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
    return item ? item->HintText : QString();
}

// Each test seeds its own rows through session(), drives real windows, then checks the tables with
// SQL. The inherited messages list collects the message boxes, so a test that expects none can
// print what was shown when it fails.
class SiteAndCookNoteTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // lines below would go on to log in on a book that is not there.
        if (IsSkipped())
            return;
        const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/List/";
        for (const char* name : {"PosSiteList.xml", "CookNoteList.xml", "ListSetting.xml"}) {
            // QFile::copy refuses to overwrite, so an older definition has to go first. The result
            // is ignored because a file that was never there is fine; the copy is what gets
            // asserted.
            QFile::remove(QDir(programParent.path()).filePath("Setting/List/" + QString(name)));
            ASSERT_TRUE(
                QFile::copy(shipped + name,
                            QDir(programParent.path()).filePath("Setting/List/" + QString(name))))
                << name;
        }
        // The cook note windows need "_SETTING_DATA": an administrator holds it.
        LogInAdministrator();
    }

    // Reads a single value as an integer. Mostly that is a COUNT(*), but any numeric column works,
    // as with the IsDelete flag in the recycle bin test.
    int count(const QString& sql, const TqmParameters& params = TqmParameters())
    {
        return VarToInt(session().ExecQueryScale(sql, params));
    }
};

} // namespace

TEST_P(SiteAndCookNoteTest, ASiteServesExactlyTheTickedTypesAndItsCodeIsItsOwn)
{
    session().Execute(
        "INSERT INTO Department (DepartmentID, Code, Name) VALUES ('D1', '01', '前厅')");
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    session().Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name) VALUES "
                      "('Y1', '01', '大厅'), ('Y2', '02', '包间'), ('Y3', '03', '雅座')");
    // This site takes code 001, which makes the first save below collide and leaves 002 for the
    // new site.
    session().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, StockID) "
                      "VALUES ('P9', '001', '吧台', 'S1')");

    QString title;
    bool allTicked = false;
    bool listDisabled = false;
    // The steps are registered before NewEntity is called, because that call returns only once the
    // window is done. What is seen inside is kept in locals of the test and checked afterwards.
    WhenShown<TfmPosSite>([&](TfmPosSite* w) {
        title = w->dxLayoutLabeledItemTitle->text();
        // The count is part of the condition because the loop below would pass on an empty list
        // without looking at anything.
        allTicked = w->cxCheckAll->isChecked() && w->cxCheckListTableType->count() == 3;
        for (int i = 0; i < w->cxCheckListTableType->count(); ++i)
            allTicked &= w->cxCheckListTableType->item(i)->checkState() == Qt::Checked;
        // While "all" is ticked the single types cannot be changed; the list has to become usable
        // before the rows are toggled further down.
        listDisabled = !w->cxCheckListTableType->isEnabled();
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("PosSite.png")));
        // Unticking "all" unticks every type.
        ClickCheckBox(w->cxCheckAll);
        for (int i = 0; i < w->cxCheckListTableType->count(); ++i)
            EXPECT_EQ(w->cxCheckListTableType->item(i)->checkState(), Qt::Unchecked);
        // Starting from no ticks, rows 0 and 2 are Y1 and Y3, which are the two rows expected in
        // PosSiteTableType at the end. Y2 in between shows that the ticks are not saved as a
        // range.
        toggleRow(w->cxCheckListTableType, 0);
        toggleRow(w->cxCheckListTableType, 2);
        // Another site's code is refused.
        ReplaceText(w->cxTextCode, "001");
        TypeText(w->cxTextName, "收银台二");
        // Only the codes are typed, nothing is picked from a list. The fields must turn "01" into
        // D1 and S1 by themselves, which the query after the save confirms.
        QTest::keyClicks(w->qmTreeDept->LineEdit(), "01");
        QTest::keyClicks(w->qmLookupStock->LineEdit(), "01");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(hintOf(w, w->cxTextCode), QStringLiteral("编号重复，已有 编号:001"));
        // The refusal must name the code alone: a hint here would mean that a typed department or
        // stock code was not recognised.
        EXPECT_EQ(hintOf(w, w->qmTreeDept), QString());
        EXPECT_EQ(hintOf(w, w->qmLookupStock), QString());
        // A refused save leaves the window open for another try. ASSERT returns from the lambda
        // only, so on failure the second save is skipped but the test body still goes on.
        ASSERT_TRUE(w->isVisible());
        ReplaceText(w->cxTextCode, "002");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QString id = TqmEntityForm::NewEntity<TfmPosSite>();
    EXPECT_EQ(title, QStringLiteral("新增收银站点"));
    EXPECT_TRUE(allTicked);
    EXPECT_TRUE(listDisabled);
    // An empty ID means nothing was saved; the later queries depend on it, so the test stops here
    // and prints the message boxes.
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSite WHERE Code = '002' AND Name = '收银台二' "
                    "AND DepartmentID = 'D1' AND StockID = 'S1' AND IsAllTableType = 0"),
              1);
    // The order is fixed in the query so that the comparison does not depend on how an engine
    // happens to return the rows.
    TqmDataSetPtr rows = session().ExecQuery(
        "SELECT TableTypeID FROM PosSiteTableType WHERE PosSiteID = :ID ORDER BY TableTypeID",
        TqmParameters().Add("ID", id));
    QStringList served;
    for (rows->First(); !rows->Eof(); rows->Next())
        served << rows->AsString("TableTypeID");
    EXPECT_EQ(served, (QStringList{"Y1", "Y3"}));

    // Opened again: the ticks as saved; untick one, save and add: exactly
    // one row is left and the next code is proposed.
    QString proposed;
    WhenShown<TfmPosSite>([&](TfmPosSite* w) {
        EXPECT_EQ(w->dxLayoutLabeledItemTitle->text(), QStringLiteral("编辑"));
        // The site was saved with IsAllTableType = 0, so this time the list is open for changes
        // from the start.
        EXPECT_TRUE(w->cxCheckListTableType->isEnabled());
        EXPECT_EQ(w->cxCheckListTableType->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(w->cxCheckListTableType->item(1)->checkState(), Qt::Unchecked);
        toggleRow(w->cxCheckListTableType, 0);
        // Saves and keeps the window open on a new site. With 001 and 002 taken, the proposed code
        // read next is 003.
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        proposed = w->cxTextCode->text();
        // The proposed code is the window's own doing and must not count as an edit by the user.
        EXPECT_FALSE(w->DataChangeMonitor()->Changed());
        w->close();
    });
    TqmEntityForm::LoadEntity<TfmPosSite>(id);
    EXPECT_EQ(proposed, QStringLiteral("003"));
    // Y1 and Y3 were stored and Y1 was unticked, so Y3 alone remains. A save that only added rows
    // would still leave two.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSiteTableType WHERE PosSiteID = :ID",
                    TqmParameters().Add("ID", id)),
              1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(SiteAndCookNoteTest, TheSiteListListsTheSitesAndOpensANewOne)
{
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    session().Execute(
        "INSERT INTO PosSite (PosSiteID, Code, Name, StockID, DeviceID) VALUES "
        "('P1', '001', '吧台', 'S1', 'DEV-1'), ('P2', '002', '手机一', 'S1', 'DEV-2')");
    TfmPosSiteList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->qmList()->ListView()->DataSet()->RecordCount(), 2);
    EXPECT_EQ(list->ListPage()->btnNew->text(), QStringLiteral("  新增  "));
    EXPECT_TRUE(SaveScreenshot(*list, QStringLiteral("PosSiteList.png")));
    QString title;
    // Registered before the click, since the click on the button returns only after the new window
    // has closed; the title is compared right after it.
    WhenShown<TfmPosSite>([&](TfmPosSite* w) {
        title = w->dxLayoutLabeledItemTitle->text();
        w->close();
    });
    QTest::mouseClick(list->ListPage()->btnNew, Qt::LeftButton);
    EXPECT_EQ(title, QStringLiteral("新增收银站点"));
    delete list;
}

TEST_P(SiteAndCookNoteTest, ASiteWithBillsGoesToTheRecycleBinAndLeavesTheList)
{
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    session().Execute(
        "INSERT INTO PosSite (PosSiteID, Code, Name, StockID, DeviceID) VALUES "
        "('P1', '001', '吧台', 'S1', 'DEV-1'), ('P2', '002', '手机一', 'S1', 'DEV-2')");
    // The bill refers to P1, so the site is in use when it is deleted.
    session().Execute("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, PosSiteID)"
                      " VALUES ('B1', 'XF0001', 'DINING_BILL', 'BILL_STATUS', 'P1')");
    TfmPosSiteList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    const TqmListView* view = list->qmList()->ListView();
    // Captures view by reference. After the first window is deleted, view is pointed at the new
    // window's list and the same lambda reads that one; calling it between the two would follow a
    // dangling pointer.
    auto listed = [&] {
        QStringList codes;
        for (int r = 0; r < view->DataSet()->RecordCount(); ++r)
            codes << VarToString(view->DataSet()->ValueAt(r, QStringLiteral("Code")));
        return codes;
    };
    ASSERT_EQ(listed(), (QStringList{"001", "002"}));

    // The site with a bill: a press on its row, "删除" and the prompt's OK.
    QTableView* grid = list->qmList()->ListGrid();
    // The header may show columns in another order than the model holds them. This turns the
    // leftmost position on screen into the model's column number, which index() needs.
    const int column = grid->horizontalHeader()->logicalIndex(0);
    // Row 0 is P1, as the assertion on the listed codes has just established.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, column)).center());
    bool asked = false;
    WhenShown<TfmDeletePrompt>(
        [&](TfmDeletePrompt* prompt) {
            asked = true;
            QTest::mouseClick(prompt->btnOk, Qt::LeftButton);
        },
        list);
    QTest::mouseClick(list->ListPage()->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(asked);
    // Here the helper reads the flag itself and not a number of rows: 1 means the site is still in
    // the table and only marked as deleted.
    EXPECT_EQ(count("SELECT IsDelete FROM PosSite WHERE PosSiteID = 'P1'"), 1);

    // The list, read again and opened afresh, no longer shows it; the
    // recycle bin does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"002"}; }, 10000))
        << listed().join(',').toStdString();
    // A new window has to query again, which shows that the site is kept out by the reading and
    // not merely dropped from the grid that was open.
    delete list;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    view = list->qmList()->ListView();
    EXPECT_EQ(listed(), QStringList{"002"});
    TqmDataSetPtr recycled = TDeleteService::GetRecycleData(QStringLiteral("PosSite"));
    ASSERT_EQ(recycled->RecordCount(), 1);
    EXPECT_EQ(recycled->AsString(QStringLiteral("PosSiteID")), QStringLiteral("P1"));
    delete list;
}

TEST_P(SiteAndCookNoteTest, ASiteWhoseTableTypesCouldNotBeReadRefusesToSave)
{
    session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    session().Execute(
        "INSERT INTO Department (DepartmentID, Code, Name) VALUES ('D1', '01', '前厅')");
    session().Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name) VALUES "
                      "('Y1', '01', '大厅'), ('Y2', '02', '包间')");
    session().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID) "
                      "VALUES ('P9', '001', '吧台', 'D1', 'S1')");
    // These two rows are what a careless save would lose: the window could not list any types, so
    // saving its ticks would store none.
    session().Execute("INSERT INTO PosSiteTableType (PosSiteID, TableTypeID) VALUES ('P9', 'Y1'), "
                      "('P9', 'Y2')");
    // The table types cannot be read while the window opens.
    session().Execute("ALTER TABLE DiningTableType RENAME TO DiningTableTypeAway");
    QString hint;
    WhenShown<TfmPosSite>([&](TfmPosSite* w) {
        // Gives the window a real edit to save, so that the refusal can be seen to hold back the
        // name as well.
        TypeText(w->cxTextName, "改名");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hint = hintOf(w, w->cxCheckListTableType);
        // The table comes back only after the save was tried and the hint read, so both happened
        // while the types were missing.
        session().Execute("ALTER TABLE DiningTableTypeAway RENAME TO DiningTableType");
        // The typed name is still unsaved. Clearing the flag drops it before the window is closed.
        w->DataChangeMonitor()->SetChanged(false);
        w->close();
    });
    // False because nothing was saved; a window closed by a successful save gives true, as in the
    // note type test.
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmPosSite>("P9"));
    EXPECT_EQ(hint, TfmPosSite::TableTypesUnreadHint());
    // Unlike in the other tests a message box is expected here, since the failed read must be
    // reported.
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSiteTableType WHERE PosSiteID = 'P9'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PosSite WHERE Name = '吧台'"), 1);
}

TEST_P(SiteAndCookNoteTest, CookNotesKeepTheirTypeAndPinyinAndListByType)
{
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味'), "
                      "('T2', '02', '做法')");
    // T3 is marked as deleted but N3 still belongs to it. That note serves two checks: the count
    // of all notes and the window of a note whose type is gone.
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name, IsDelete) "
                      "VALUES ('T3', '03', '旧类', 1)");
    session().Execute("INSERT INTO CookNote (NoteID, TypeID, Note, ShortCode) VALUES "
                      "('N1', 'T2', '打包', 'DB'), ('N3', 'T3', '老做法', 'LZF')");
    TfmCookNoteMasterList* form = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(form));
    // Fills the navigation and the list; the rows clicked below exist only after this.
    form->LoadMasterDetail();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("做法"));
    auto clickItem = [](QListWidget* nav, int row) {
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                          nav->visualItemRect(nav->item(row)).center());
    };
    // The chosen type is handed on to new notes, which is why the window below opens with T1
    // already set.
    clickItem(form->navMaster, 0); // 01-口味

    // Two notes under the chosen type with "保存并新增(&N)": the type stays.
    WhenShown<TfmCookNote>([&](TfmCookNote* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增点菜做法"));
        EXPECT_EQ(VarToString(w->qmLookupType->EditValue()), QStringLiteral("T1"));
        TypeText(w->cxTextName, "少辣");
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        // The text is cleared for the next note while the type stays, so the second note can be
        // saved by typing its text alone.
        EXPECT_TRUE(w->cxTextName->toPlainText().isEmpty());
        EXPECT_EQ(VarToString(w->qmLookupType->EditValue()), QStringLiteral("T1"));
        TypeText(w->cxTextName, "加辣");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnNewDetail, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CookNote WHERE TypeID = 'T1'"), 2);
    // No short code was typed. It is built on saving from the first pinyin letters of the text:
    // shao la gives SL, and jia la below gives JL.
    EXPECT_EQ(
        VarToString(session().ExecQueryScale("SELECT ShortCode FROM CookNote WHERE Note = '少辣'")),
        QStringLiteral("SL"));
    EXPECT_EQ(
        VarToString(session().ExecQueryScale("SELECT ShortCode FROM CookNote WHERE Note = '加辣'")),
        QStringLiteral("JL"));

    // A type lists only its notes, "全部做法" all of them.
    TqmListView* details = form->qmDetailList->ListView();
    clickItem(form->navMaster, 0);
    EXPECT_EQ(details->DataSet()->RecordCount(), 2);
    clickItem(form->navMaster, 1);
    // Row 1 is T2, which holds only N1.
    EXPECT_EQ(details->DataSet()->RecordCount(), 1);
    EXPECT_EQ(form->navView->item(0)->text(), QStringLiteral("全部做法"));
    clickItem(form->navView, 0);
    // Two new notes, N1 and N3 make four: the full list also includes the note whose type is
    // deleted.
    EXPECT_EQ(details->DataSet()->RecordCount(), 4);
    SaveScreenshot(*form, QStringLiteral("CookNoteMasterList.png"));
    delete form;

    // A note whose type is in the recycle bin still shows it.
    QString shown;
    WhenShown<TfmCookNote>([&](TfmCookNote* w) {
        shown = w->qmLookupType->Text();
        w->close();
    });
    TqmEntityForm::LoadEntity<TfmCookNote>("N3");
    EXPECT_TRUE(shown.contains(QStringLiteral("旧类"))) << shown.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// "保存并新增(&N)" on a note with a surcharge: the saved note keeps it, and
// the next note starts with it as it starts with the type; a note made in a
// window of its own starts with none.
TEST_P(SiteAndCookNoteTest, SaveAndNewKeepsTheSurchargeForTheNextNote)
{
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味')");
    session().Execute("INSERT INTO CookNote (NoteID, TypeID, Note, ShortCode, AddPrice) VALUES "
                      "('N1', 'T1', '加肉', 'JR', 5)");
    QString shownAfter;
    WhenShown<TfmCookNote>([&](TfmCookNote* w) {
        w->cxTextName->setFocus();
        // Typing adds to the text already in the field, so the old note is selected first and gets
        // replaced. The note type test relies on the opposite and appends.
        QTest::keyClick(w->cxTextName, Qt::Key_A, Qt::ControlModifier);
        TypeText(w->cxTextName, "加肉丝");
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        // Read after the save, so this is the surcharge the empty next note starts with and not
        // that of N1.
        shownAfter = w->cxCurrencyAddPrice->text();
        TypeText(w->cxTextName, "加蛋");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmCookNote>("N1");
    EXPECT_EQ(shownAfter, QStringLiteral("5"));
    // Finds the note by its text, so each text used in this test must be unique in the table.
    const auto surcharge = [&](const char* note) {
        return VarToDouble(
            session().ExecQueryScale("SELECT AddPrice FROM CookNote WHERE Note = :N",
                                     TqmParameters().Add("N", QString::fromUtf8(note))));
    };
    EXPECT_EQ(surcharge("加肉丝"), 5);
    EXPECT_EQ(surcharge("加蛋"), 5);

    WhenShown<TfmCookNote>([&](TfmCookNote* w) {
        TypeText(w->cxTextName, "免葱");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    // Stands in for a type chosen in the list. The test picks no type in the window, so the note
    // gets T1 from here.
    const QStringList params{QStringLiteral("TypeID=T1")};
    TqmEntityForm::NewEntity<TfmCookNote>(&params);
    EXPECT_EQ(surcharge("免葱"), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(SiteAndCookNoteTest, ANoteTypeProposesTheNextCodeAndRefusesAnotherTypesCode)
{
    session().Execute("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味'), "
                      "('T2', '02', '做法')");
    QString proposed;
    QString hint;
    WhenShown<TfmCookNoteType>([&](TfmCookNoteType* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增做法类别"));
        proposed = w->cxTextCode->text();
        ReplaceText(w->cxTextCode, "01");
        TypeText(w->cxTextName, "火候");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // The hint is taken before the second save, because that save succeeds and ends the
        // window.
        hint = hintOf(w, w->cxTextCode);
        ReplaceText(w->cxTextCode, "03");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_FALSE(TqmEntityForm::NewEntity<TfmCookNoteType>().isEmpty());
    EXPECT_EQ(proposed, QStringLiteral("03"));
    EXPECT_EQ(hint, QStringLiteral("编号重复，已有 编号:01"));
    // Saving a type under its own code passes.
    WhenShown<TfmCookNoteType>([&](TfmCookNoteType* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑做法类别"));
        // The name is not selected first, so "2" is appended and 口味 becomes 口味2. The code stays
        // 01, and the duplicate check must not count the type's own row against it.
        TypeText(w->cxTextName, "2");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmCookNoteType>("T1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM CookNoteType WHERE Code = '01' AND Name = '口味2'"), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A TEST_P body runs only through an instantiation, so without this line none of the tests above
// would run on any book.
QM_INSTANTIATE_BOOK_TESTS(SiteAndCookNoteTest);
