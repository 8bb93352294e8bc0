// The staff window, the department window and the employee window on a book
// of each engine: a tree of 01 前厅 > 02 包间组 > 03 VIP组, and 04 后厨.
#include "Department.h"
#include "BusinessTime.h"
#include "ClickCheckBox.h"
#include "DepartmentTreeView.h"
#include "DiningTableType.h"
#include "Employee.h"
#include "EmployeeRank.h"
#include "FeeMethod.h"
#include "MasterDataBook.h"
#include "Member.h"
#include "MemberRank.h"
#include "PayMethod.h"
#include "ProductCategory.h"
#include "Screenshots.h"
#include "Stock.h"
#include "UserLogin.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmDeletePrompt.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmSession.h"
#include "qmTextLimit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What a text box of the column takes: the column's declared length, else
// for a name the operator's name column's, else no limit (0).
int boxLimit(const QString& table, const QString& column)
{
    TqmSession* session = TqmSession::GetSession();
    const int declared = session->TextColumnLength(table, column);
    // A declared length wins even for a name column. For other columns without one, the value
    // returned is zero or less, so callers test for length > 0 before they cut a text.
    if (declared > 0 || !TqmIsNameColumn(column))
        return declared;
    return session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
}

} // namespace

namespace {

// Selecting the old text makes the first key replace it, and typing a code such as "03" picks the
// matching entry. The list is closed afterwards so that it does not take the next click, which is
// usually on the save button.
void Choose(TqmLookupEdit* lookup, const QString& typed)
{
    lookup->LineEdit()->setFocus();
    lookup->LineEdit()->selectAll();
    QTest::keyClicks(lookup->LineEdit(), typed);
    lookup->CloseUp();
}

// Searches every level of the tree for the id kept in the first column's user data. It returns
// nullptr when there is no such item, which the tests also use to show that a department has left
// the tree.
QTreeWidgetItem* ItemOf(QTreeWidget* tree, const QString& id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == id)
            return *it;
    return nullptr;
}

// Scrolls first because the rectangle is given in viewport coordinates and a click outside the
// viewport would miss. The item has to belong to this tree.
void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The base fixture provides the book, and this one adds the four departments and one rank before
// each test. The codes stop at 04, which is why a new department is later expected to be offered
// 05.
class DepartmentTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        // A skip in the base SetUp does not end this function, and without a book there is no
        // session to insert into.
        if (IsSkipped())
            return;
        // D3 is a grandchild of D1 through D2, and D4 is a second root. That gives the tests a
        // deep descendant and an unrelated department to choose from.
        session().Execute(
            "INSERT INTO Department (DepartmentID, Code, Name, DepartmentType, ParentID) VALUES "
            "('D1', '01', '前厅', 'NORMAL_DPT', ''), ('D2', '02', '包间组', 'NORMAL_DPT', 'D1'), "
            "('D3', '03', 'VIP组', 'NORMAL_DPT', 'D2'), ('D4', '04', '后厨', 'NORMAL_DPT', '')");
        session().Execute(
            "INSERT INTO EmployeeRank (RankID, Code, Name) VALUES ('R1', '01', '金牌')");
    }
};

} // namespace

TEST_P(DepartmentTest, ADepartmentIsNeitherItsOwnParentNorUnderOneOfItsDescendants)
{
    QString self;
    QString child;
    // One window goes through three saves. The first two are refused and leave it open, so each
    // hint is read before the next parent is chosen.
    WhenShown<TfmDepartment>([&](TfmDepartment* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑"));
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QString());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        Choose(w->qmTreeParent, "01");
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D1"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        self = HintOf(w, w->qmTreeParent);
        // D3 sits below D2 and not directly below D1, so the check has to climb the chain D3, D2,
        // D1 to find the loop.
        Choose(w->qmTreeParent, "03");
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D3"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        child = HintOf(w, w->qmTreeParent);
        // Under a department beside it, it saves.
        Choose(w->qmTreeParent, "04");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    // Runs the window and with it the handler above, and returns true because the third save went
    // through.
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmDepartment>("D1"));
    EXPECT_EQ(self, QStringLiteral("不能选择自己为上级部门!"));
    EXPECT_EQ(child, QStringLiteral("不能选择子部门为上级机构!"));
    EXPECT_EQ(value("SELECT ParentID FROM Department WHERE DepartmentID = 'D1'"), "D4");
}

TEST_P(DepartmentTest, TheStaffWindowAddsADepartmentAndAnEmployeeUnderTheChosenDepartment)
{
    TfmDepartmentTreeView* view = TfmDepartmentTreeView::LoadDepartment();
    ASSERT_TRUE(view);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("部门(服务台)"));
    // Only D1 and D4 are roots; D2 and D3 hang below D1.
    ASSERT_EQ(view->tvDepartment->topLevelItemCount(), 2);
    QTreeWidgetItem* d2 = ItemOf(view->tvDepartment, "D2");
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->parent(), ItemOf(view->tvDepartment, "D1"));
    ClickItem(view->tvDepartment, d2);
    EXPECT_EQ(view->SelectedDepartmentID(), QStringLiteral("D2"));

    // A new department goes under the chosen one and is chosen after.
    QString proposed;
    // The handler must be in place before the button is clicked, since that click opens the window
    // and the lines after it already expect the saved row.
    WhenShown<TfmDepartment>([&](TfmDepartment* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增部门"));
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D2"));
        proposed = w->cxTextCode->text();
        TypeText(w->cxTextName, QStringLiteral("散座组"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnNewDept, Qt::LeftButton);
    EXPECT_EQ(proposed, QStringLiteral("05"));
    // The id is made during the save, so the row is found by its name and the id is then compared
    // with the one the tree has chosen.
    const QString newID = value("SELECT DepartmentID FROM Department WHERE Name = '散座组'");
    EXPECT_EQ(value("SELECT ParentID FROM Department WHERE Name = '散座组'"), "D2");
    EXPECT_EQ(value("SELECT DepartmentType FROM Department WHERE Name = '散座组'"), "NORMAL_DPT");
    EXPECT_EQ(view->SelectedDepartmentID(), newID);

    // An employee: the department preselected; a waiter needs a rank, one
    // who is not saves without.
    ClickItem(view->tvDepartment, ItemOf(view->tvDepartment, "D2"));
    QString rankHint;
    WhenShown<TfmEmployee>([&](TfmEmployee* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增员工"));
        EXPECT_EQ(w->qmTreeDept->KeyFieldValue(), QStringLiteral("D2"));
        EXPECT_EQ(w->cxDateBirthday->text(), QStringLiteral("1990-01-01"));
        EXPECT_EQ(w->cxDateEmploy->text(), QStringLiteral("2026-02-11"));
        EXPECT_FALSE(w->qmLookupRank->isEnabled());
        TypeText(w->cxTextName, QStringLiteral("张三"));
        // Ticking waiter enables the rank box and makes a rank compulsory, so the save that
        // follows is refused with a hint. Unticking lifts the demand and the same window saves.
        ClickCheckBox(w->cxCheckIsWaiter);
        EXPECT_TRUE(w->qmLookupRank->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        rankHint = HintOf(w, w->qmLookupRank);
        ClickCheckBox(w->cxCheckIsWaiter);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnNewEmployee, Qt::LeftButton);
    EXPECT_EQ(rankHint, QStringLiteral("请录入服务人员等级!"));
    // The rank has to be stored as an empty string: RankID = '' would not match a NULL, and the
    // count would be 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE Name = '张三' AND DepartmentID = 'D2' "
                    "AND IsWaiter = 0 AND RankID = ''"),
              1);
    ASSERT_EQ(view->lvEmployee->topLevelItemCount(), 1);
    EXPECT_EQ(view->lvEmployee->topLevelItem(0)->text(1), QStringLiteral("张三"));
    // Column 3 shows IsWaiter as a word, so the stored 0 appears as 否.
    EXPECT_EQ(view->lvEmployee->topLevelItem(0)->text(3), QStringLiteral("否"));
    EXPECT_TRUE(
        SaveScreenshot(*view, QStringLiteral("DepartmentTreeView_%1.png")
                                  .arg(engine() == TestEngine::SQLite ? "SQLite" : "PostgreSQL")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    view->close();
    delete view;
}

TEST_P(DepartmentTest, AGeneratedShortFormFollowsTheNameAndOneTypedByHandStays)
{
    QString generated;
    QString renamed;
    QString kept;
    WhenShown<TfmEmployee>([&](TfmEmployee* w) {
        // The short form follows the focus leaving the name box.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        // TypeText adds to what the box holds. The name grows from 张三 to 张三丰 to 张三丰四, and the
        // short form is read after each step.
        TypeText(w->cxTextName, QStringLiteral("张三"));
        // Moving the focus to another box makes the name box lose it, and that is the moment the
        // short form is generated.
        w->cxTextCode->setFocus();
        generated = w->cxTextShortCode->text();
        TypeText(w->cxTextName, QStringLiteral("丰"));
        w->cxTextCode->setFocus();
        renamed = w->cxTextShortCode->text();
        // The text no longer matches what would be generated, so from here the window has to treat
        // it as the user's own and leave it alone when the name changes.
        ReplaceText(w->cxTextShortCode, "xiao3");
        TypeText(w->cxTextName, QStringLiteral("四"));
        w->cxTextCode->setFocus();
        kept = w->cxTextShortCode->text();
        // Nothing is to be saved here, so the window is closed by hand; otherwise NewEntity would
        // keep waiting.
        CloseUnsaved(w);
    });
    const QStringList params{"DepartmentID=D1"};
    TqmEntityForm::NewEntity<TfmEmployee>(&params);
    // Compared in upper case, so the test does not fix the case in which the letters are
    // generated.
    EXPECT_EQ(generated.toUpper(), QStringLiteral("ZS"));
    EXPECT_EQ(renamed.toUpper(), QStringLiteral("ZSF"));
    EXPECT_EQ(kept, QStringLiteral("xiao3"));
}

TEST_P(DepartmentTest, DeletingADepartmentWithAReferencedSubDepartmentOffersTheRecycleBin)
{
    // The employee refers to D3 only. D2 itself is unreferenced, so deleting D2 with its subtree
    // meets one department that must be kept and one that need not be.
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID) "
                      "VALUES ('E1', '001', '李四', 'D3')");
    TfmDepartmentTreeView* view = TfmDepartmentTreeView::LoadDepartment();
    ASSERT_TRUE(view);
    ClickItem(view->tvDepartment, ItemOf(view->tvDepartment, "D2"));
    QString prompt;
    // The prompt opens inside the click on the delete button, so its handler is registered first.
    // It keeps the text for the check and then confirms.
    WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* w) {
        prompt = w->PromptText();
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnDeleteDept, Qt::LeftButton);
    EXPECT_TRUE(prompt.contains(QStringLiteral("只能放入回收站中"))) << prompt.toStdString();
    // The referenced one is recycled, the other erased; the tree shows
    // neither.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Department WHERE DepartmentID = 'D3' AND IsDelete = 1"),
              1);
    // No IsDelete condition here: the row of D2 must be gone altogether, not merely marked.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Department WHERE DepartmentID = 'D2'"), 0);
    EXPECT_FALSE(ItemOf(view->tvDepartment, "D2"));
    EXPECT_FALSE(ItemOf(view->tvDepartment, "D3"));
    view->close();
    delete view;
}

TEST_P(DepartmentTest, TheEmployeeWindowStepsThroughTheListedEmployees)
{
    // Both employees are in D1, the department chosen when the window loads, so both are listed
    // without a click in the tree.
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID) VALUES "
                      "('E1', '001', '甲', 'D1'), ('E2', '002', '乙', 'D1')");
    TfmDepartmentTreeView* view = TfmDepartmentTreeView::LoadDepartment();
    ASSERT_TRUE(view);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->SelectedDepartmentID(), QStringLiteral("D1"));
    ASSERT_EQ(view->lvEmployee->topLevelItemCount(), 2);
    // The editor opens on the selected row, and starting from the first one leaves exactly one
    // step forward.
    ClickItem(view->lvEmployee, view->lvEmployee->topLevelItem(0));
    QString first;
    QString second;
    bool nextOff = false;
    bool prevOn = false;
    WhenShown<TfmEmployee>([&](TfmEmployee* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑员工资料"));
        first = w->cxTextCode->text();
        // Moves the same window from E1 to E2. E2 is the last in the list, so the next button goes
        // off while the previous one is on.
        QTest::mouseClick(w->btnNext, Qt::LeftButton);
        second = w->cxTextCode->text();
        nextOff = !w->btnNext->isEnabled();
        prevOn = w->btnPrev->isEnabled();
        // Typed after the step and added to 乙, so the save has to write 乙二 to E2 and not to E1, on
        // which the window was opened.
        TypeText(w->cxTextName, QStringLiteral("二"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnEditEmployee, Qt::LeftButton);
    EXPECT_EQ(first, QStringLiteral("001"));
    EXPECT_EQ(second, QStringLiteral("002"));
    EXPECT_TRUE(nextOff);
    EXPECT_TRUE(prevOn);
    EXPECT_EQ(value("SELECT Name FROM Employee WHERE EmployeeID = 'E2'"), QStringLiteral("乙二"));
    // Row 1 of the staff window is E2, and it shows the new name without being reloaded by the
    // test.
    EXPECT_EQ(view->lvEmployee->topLevelItem(1)->text(1), QStringLiteral("乙二"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    view->close();
    delete view;
}

TEST_P(DepartmentTest, AnEmployeeDateThatIsNoDateIsRefusedWithAHintAndNothingIsSaved)
{
    session().Execute(
        "INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID, Birthday, EmployDate)"
        " VALUES ('E1', '001', '甲', 'D1', '1985-05-06 00:00:00', '2020-03-01 00:00:00')");
    // Joins the three fields into one text, so a change to any of them shows. COALESCE is needed
    // because one NULL date would turn the whole joined text into NULL.
    const QString stored = "SELECT Name || '|' || COALESCE(CAST(Birthday AS VARCHAR(30)), '') || "
                           "'|' || COALESCE(CAST(EmployDate AS VARCHAR(30)), '') FROM Employee";
    const QString before = value(stored);
    struct Case {
        const char* birthday;
        const char* employed;
        bool birthdayWrong;
        bool employedWrong;
    };
    // The first two cases have one wrong date each, a month 13 and a 30 February, and the last two
    // have both wrong. Dots as separators and a mix of '-' and '/' are refused as well.
    const Case cases[] = {
        {"1990-13-01", "2020-03-01", true, false},
        {"1985-05-06", "2021-02-30", false, true},
        {"abc", "2020.03.01", true, true},
        {"1990-1-2x", "2020-03/01", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.birthday) + " " + c.employed);
        bool stillOpen = false;
        QString birthdayHint;
        QString employedHint;
        WhenShown<TfmEmployee>([&](TfmEmployee* w) {
            ReplaceText(w->cxDateBirthday, QString::fromUtf8(c.birthday));
            ReplaceText(w->cxDateEmploy, QString::fromUtf8(c.employed));
            // The name is changed too, although it is valid. If a refused save still wrote part of
            // the row, the comparison with the text read before would show it.
            TypeText(w->cxTextName, QStringLiteral("二"));
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            // Visibility and hints are read before the window is closed, while its controls still
            // exist.
            stillOpen = w->isVisible();
            birthdayHint = HintOf(w, w->cxDateBirthday);
            employedHint = HintOf(w, w->cxDateEmploy);
            // Only a window that is still open needs closing. If a wrong date were accepted, the
            // save would already have closed it and the checks below would report that.
            if (w->isVisible())
                CloseUnsaved(w);
        });
        EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmEmployee>("E1")) << "nothing written";
        EXPECT_TRUE(stillOpen);
        // The box with a proper date must carry no hint, so each date is judged on its own and not
        // both together.
        EXPECT_EQ(birthdayHint, c.birthdayWrong ? TfmEmployee::DateHint() : QString());
        EXPECT_EQ(employedHint, c.employedWrong ? TfmEmployee::DateHint() : QString());
        EXPECT_EQ(value(stored), before);
    }

    // A date typed right, in any of the usual forms, and a box left empty,
    // save as the day typed.
    const struct {
        const char* typed;
        QDate day;
    } good[] = {{"1990-1-2", QDate(1990, 1, 2)},
                {"2026-12-16", QDate(2026, 12, 16)},
                {"2026/12/16", QDate(2026, 12, 16)},
                {"20261216", QDate(2026, 12, 16)}};
    // Every round edits the same E1, so each typed day replaces the one saved by the round before.
    for (const auto& g : good) {
        SCOPED_TRACE(g.typed);
        WhenShown<TfmEmployee>([&](TfmEmployee* w) {
            ReplaceText(w->cxDateBirthday, QString::fromUtf8(g.typed));
            ReplaceText(w->cxDateEmploy, QString());
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            EXPECT_FALSE(w->isVisible());
        });
        EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmEmployee>("E1"));
        TqmDataSetPtr row = session().ExecQuery("SELECT Birthday, EmployDate FROM Employee");
        // Only the day is compared; the column also carries a time of day.
        EXPECT_EQ(row->AsDateTime("Birthday").date(), g.day);
        // The employment date started as 2020-03-01, so finding NULL shows that an emptied box
        // clears the stored value and does not keep it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE EmployDate IS NULL"), 1);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Texts pasted beyond their columns into every text box of the employee
// window: each box keeps what its column holds, and the save writes exactly
// that on either engine, with nothing said.
TEST_P(DepartmentTest, EveryEmployeeTextBoxStopsAtWhatItsColumnHolds)
{
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID)"
                      " VALUES ('E1', '001', '甲', 'D1')");
    struct Box {
        const char* column;
        // A function and not a pointer, because each round opens a new window and the box exists
        // only in that one.
        std::function<QWidget*(TfmEmployee*)> box;
        QString pasted;
    };
    // Gives 600 characters, and the 13 characters below give 780. The notes get a further 20
    // repeats, which makes 15600.
    const QString digits = QString("1234567890").repeated(60);
    const QString words = QString("北京市朝阳区建国路八十八号").repeated(60);
    const Box boxes[] = {
        {"MobilePhone", [](TfmEmployee* w) { return w->cxTextMobilePhone; }, digits},
        {"TelePhone", [](TfmEmployee* w) { return w->cxTextTelePhone; }, digits},
        {"IdentityNo", [](TfmEmployee* w) { return w->cxTextIdentityNo; }, digits},
        {"Address", [](TfmEmployee* w) { return w->cxTextAddress; }, words},
        {"ShortCode", [](TfmEmployee* w) { return w->cxTextShortCode; }, digits},
        {"Name", [](TfmEmployee* w) { return w->cxTextName; }, words},
        {"Code", [](TfmEmployee* w) { return w->cxTextCode; }, digits},
        {"Notes", [](TfmEmployee* w) { return w->cxMemoNotes; }, words.repeated(20)},
    };
    // All rounds edit the one employee, so the row keeps the long texts of earlier rounds while
    // the next box is tried.
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.column);
        // A column without a declared length takes the whole text, a name
        // as much as the operator's name column.
        const int length = boxLimit("Employee", b.column);
        // The pasted text has to be longer than the limit, or a box that cuts nothing would pass
        // unnoticed.
        ASSERT_GT(b.pasted.size(), length);
        QString shown;
        WhenShown<TfmEmployee>([&](TfmEmployee* w) {
            QWidget* box = b.box(w);
            box->setFocus();
            // The old text is selected so that the paste replaces it. A line edit is asked
            // directly, and the multi-line notes box gets Ctrl+A.
            if (auto* line = qobject_cast<QLineEdit*>(box))
                line->selectAll();
            else
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QApplication::clipboard()->setText(b.pasted);
            // The text goes in by a real paste from the clipboard, so the box's own limit applies.
            // Setting the text from code could take a different path.
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            auto* line = qobject_cast<QLineEdit*>(box);
            // Read before the save, so it is what the user would see. The notes box is the only
            // one here that is not a line edit, and the cast relies on that.
            shown = line ? line->text() : qobject_cast<QPlainTextEdit*>(box)->toPlainText();
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            if (w->isVisible())
                CloseUnsaved(w);
        });
        // The result is not checked here, because a save that failed shows up below when the
        // stored text differs from the shown one.
        TqmEntityForm::LoadEntity<TfmEmployee>("E1");
        // With a limit of 20, for instance, the first 20 of the 600 digits must remain; with none,
        // all 600.
        EXPECT_EQ(shown, length > 0 ? b.pasted.left(length) : b.pasted);
        // Needs no WHERE, since the test inserted a single employee. Comparing with the shown text
        // proves that nothing was cut again on the way into the column.
        EXPECT_EQ(value(QStringLiteral("SELECT %1 FROM Employee").arg(b.column)), shown);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    }
}

namespace {

// What a text pasted far beyond any column leaves in the named box of a new
// window of the class.
template <class Form>
QString pastedIntoNew(const char* boxName)
{
    // 5 characters times 400 make 2000. The test below builds the same text to work out what
    // should remain, so the two must be changed together.
    const QString pasted = QString("很长的文字").repeated(400);
    // Stays as it is when the window has no line edit of that name, so a renamed box fails with a
    // readable text and not on a null pointer.
    QString shown = QStringLiteral("(no box)");
    WhenShown<Form>([&](Form* w) {
        // The word template is required because the type of w depends on Form; without it the
        // compiler would read the < as a comparison.
        if (auto* box = w->template findChild<QLineEdit*>(QString::fromLatin1(boxName))) {
            box->setFocus();
            box->selectAll();
            QApplication::clipboard()->setText(pasted);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            shown = box->text();
        }
        // Closed without saving, so no row is left behind and NewEntity returns even when the box
        // was not found.
        CloseUnsaved(w);
    });
    TqmEntityForm::NewEntity<Form>();
    return shown;
}

} // namespace

// Every editor stops a text box at its column, the same on both engines.
TEST_P(DepartmentTest, EveryEditorsTextBoxesStopAtTheirColumns)
{
    struct Case {
        const char* table;
        const char* column;
        std::function<QString()> paste;
    };
    // Each entry wraps its call in a lambda, so the window opens only when the loop reaches it,
    // under that entry's trace. A box name is looked up as text, so a wrong one fails at run time
    // and not at compile time.
    const Case cases[] = {
        {"Stock", "Name", [] { return pastedIntoNew<TfmStock>("cxTextName"); }},
        {"PayMethod", "Code", [] { return pastedIntoNew<TfmPayMethod>("cxTextCode"); }},
        {"EmployeeRank", "Name", [] { return pastedIntoNew<TfmEmployeeRank>("cxTextName"); }},
        {"MemberRank", "Name", [] { return pastedIntoNew<TfmMemberRank>("edtName"); }},
        {"Member", "Address", [] { return pastedIntoNew<TfmMember>("edtAddress"); }},
        {"ProductCategory", "Name", [] { return pastedIntoNew<TfmProductCategory>("cxTextName"); }},
        {"DiningTableType", "Name", [] { return pastedIntoNew<TfmDiningTableType>("cxTextName"); }},
        {"BusinessTime", "Name", [] { return pastedIntoNew<TfmBusinessTime>("cxTextName"); }},
        {"UserLogin", "Name", [] { return pastedIntoNew<TfmUserLogin>("cxTextName"); }},
        {"FeeMethod", "FeeName", [] { return pastedIntoNew<TfmFeeMethod>("cxTextFeeName"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        // Asks the book in use, so the expected length follows the column as this engine declares
        // it and no length is written into the test.
        const int length = boxLimit(c.table, c.column);
        const QString pasted = QString("很长的文字").repeated(400);
        // A limit of 50, for example, leaves the first 50 of the 2000 characters; without a limit
        // the whole text has to stay.
        EXPECT_EQ(c.paste(), length > 0 ? pasted.left(length) : pasted);
    }
}

// Runs the tests above for the book engines; a TEST_P without an instantiation does not run.
QM_INSTANTIATE_BOOK_TESTS(DepartmentTest);
