// The staff window, the department window and the employee window on a book
// of each engine: a tree of 01 前厅 > 02 包间组 > 03 VIP组, and 04 后厨.
#include "Department.h"
#include "ClickCheckBox.h"
#include "DepartmentTreeView.h"
#include "Employee.h"
#include "MasterDataBook.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmDeletePrompt.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

void Choose(TqmLookupEdit* lookup, const QString& typed)
{
    lookup->LineEdit()->setFocus();
    lookup->LineEdit()->selectAll();
    QTest::keyClicks(lookup->LineEdit(), typed);
    lookup->CloseUp();
}

QTreeWidgetItem* ItemOf(QTreeWidget* tree, const QString& id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == id)
            return *it;
    return nullptr;
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

class DepartmentTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        if (IsSkipped())
            return;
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
    WhenShown<TfmDepartment>([&](TfmDepartment* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑"));
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QString());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        Choose(w->qmTreeParent, "01");
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D1"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        self = HintOf(w, w->qmTreeParent);
        Choose(w->qmTreeParent, "03");
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D3"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        child = HintOf(w, w->qmTreeParent);
        // Under a department beside it, it saves.
        Choose(w->qmTreeParent, "04");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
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
    ASSERT_EQ(view->tvDepartment->topLevelItemCount(), 2);
    QTreeWidgetItem* d2 = ItemOf(view->tvDepartment, "D2");
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->parent(), ItemOf(view->tvDepartment, "D1"));
    ClickItem(view->tvDepartment, d2);
    EXPECT_EQ(view->SelectedDepartmentID(), QStringLiteral("D2"));

    // A new department goes under the chosen one and is chosen after.
    QString proposed;
    WhenShown<TfmDepartment>([&](TfmDepartment* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增部门"));
        EXPECT_EQ(w->qmTreeParent->KeyFieldValue(), QStringLiteral("D2"));
        proposed = w->cxTextCode->text();
        TypeText(w->cxTextName, QStringLiteral("散座组"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnNewDept, Qt::LeftButton);
    EXPECT_EQ(proposed, QStringLiteral("05"));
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
        ClickCheckBox(w->cxCheckIsWaiter);
        EXPECT_TRUE(w->qmLookupRank->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        rankHint = HintOf(w, w->qmLookupRank);
        ClickCheckBox(w->cxCheckIsWaiter);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnNewEmployee, Qt::LeftButton);
    EXPECT_EQ(rankHint, QStringLiteral("请录入服务人员等级!"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE Name = '张三' AND DepartmentID = 'D2' "
                    "AND IsWaiter = 0 AND RankID = ''"),
              1);
    ASSERT_EQ(view->lvEmployee->topLevelItemCount(), 1);
    EXPECT_EQ(view->lvEmployee->topLevelItem(0)->text(1), QStringLiteral("张三"));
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
        TypeText(w->cxTextName, QStringLiteral("张三"));
        w->cxTextCode->setFocus();
        generated = w->cxTextShortCode->text();
        TypeText(w->cxTextName, QStringLiteral("丰"));
        w->cxTextCode->setFocus();
        renamed = w->cxTextShortCode->text();
        ReplaceText(w->cxTextShortCode, "xiao3");
        TypeText(w->cxTextName, QStringLiteral("四"));
        w->cxTextCode->setFocus();
        kept = w->cxTextShortCode->text();
        CloseUnsaved(w);
    });
    const QStringList params{"DepartmentID=D1"};
    TqmEntityForm::NewEntity<TfmEmployee>(&params);
    EXPECT_EQ(generated.toUpper(), QStringLiteral("ZS"));
    EXPECT_EQ(renamed.toUpper(), QStringLiteral("ZSF"));
    EXPECT_EQ(kept, QStringLiteral("xiao3"));
}

TEST_P(DepartmentTest, DeletingADepartmentWithAReferencedSubDepartmentOffersTheRecycleBin)
{
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID) "
                      "VALUES ('E1', '001', '李四', 'D3')");
    TfmDepartmentTreeView* view = TfmDepartmentTreeView::LoadDepartment();
    ASSERT_TRUE(view);
    ClickItem(view->tvDepartment, ItemOf(view->tvDepartment, "D2"));
    QString prompt;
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
    EXPECT_EQ(count("SELECT COUNT(*) FROM Department WHERE DepartmentID = 'D2'"), 0);
    EXPECT_FALSE(ItemOf(view->tvDepartment, "D2"));
    EXPECT_FALSE(ItemOf(view->tvDepartment, "D3"));
    view->close();
    delete view;
}

TEST_P(DepartmentTest, TheEmployeeWindowStepsThroughTheListedEmployees)
{
    session().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID) VALUES "
                      "('E1', '001', '甲', 'D1'), ('E2', '002', '乙', 'D1')");
    TfmDepartmentTreeView* view = TfmDepartmentTreeView::LoadDepartment();
    ASSERT_TRUE(view);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->SelectedDepartmentID(), QStringLiteral("D1"));
    ASSERT_EQ(view->lvEmployee->topLevelItemCount(), 2);
    ClickItem(view->lvEmployee, view->lvEmployee->topLevelItem(0));
    QString first;
    QString second;
    bool nextOff = false;
    bool prevOn = false;
    WhenShown<TfmEmployee>([&](TfmEmployee* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑员工资料"));
        first = w->cxTextCode->text();
        QTest::mouseClick(w->btnNext, Qt::LeftButton);
        second = w->cxTextCode->text();
        nextOff = !w->btnNext->isEnabled();
        prevOn = w->btnPrev->isEnabled();
        TypeText(w->cxTextName, QStringLiteral("二"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(view->btnEditEmployee, Qt::LeftButton);
    EXPECT_EQ(first, QStringLiteral("001"));
    EXPECT_EQ(second, QStringLiteral("002"));
    EXPECT_TRUE(nextOff);
    EXPECT_TRUE(prevOn);
    EXPECT_EQ(value("SELECT Name FROM Employee WHERE EmployeeID = 'E2'"), QStringLiteral("乙二"));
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
    const QString stored = "SELECT Name || '|' || COALESCE(CAST(Birthday AS VARCHAR(30)), '') || "
                           "'|' || COALESCE(CAST(EmployDate AS VARCHAR(30)), '') FROM Employee";
    const QString before = value(stored);
    struct Case {
        const char* birthday;
        const char* employed;
        bool birthdayWrong;
        bool employedWrong;
    };
    const Case cases[] = {
        {"1990-13-01", "2020-03-01", true, false},
        {"1985-05-06", "2021-02-30", false, true},
        {"abc", "20200301", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.birthday) + " " + c.employed);
        bool stillOpen = false;
        QString birthdayHint;
        QString employedHint;
        WhenShown<TfmEmployee>([&](TfmEmployee* w) {
            ReplaceText(w->cxDateBirthday, QString::fromUtf8(c.birthday));
            ReplaceText(w->cxDateEmploy, QString::fromUtf8(c.employed));
            TypeText(w->cxTextName, QStringLiteral("二"));
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            stillOpen = w->isVisible();
            birthdayHint = HintOf(w, w->cxDateBirthday);
            employedHint = HintOf(w, w->cxDateEmploy);
            if (w->isVisible())
                CloseUnsaved(w);
        });
        EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmEmployee>("E1")) << "nothing written";
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(birthdayHint, c.birthdayWrong ? TfmEmployee::DateHint() : QString());
        EXPECT_EQ(employedHint, c.employedWrong ? TfmEmployee::DateHint() : QString());
        EXPECT_EQ(value(stored), before);
    }

    // A date typed right, and a box left empty, save.
    WhenShown<TfmEmployee>([&](TfmEmployee* w) {
        ReplaceText(w->cxDateBirthday, QStringLiteral("1990-1-2"));
        ReplaceText(w->cxDateEmploy, QString());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmEmployee>("E1"));
    TqmDataSetPtr row = session().ExecQuery("SELECT Birthday, EmployDate FROM Employee");
    EXPECT_EQ(row->AsDateTime("Birthday").date(), QDate(1990, 1, 2));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Employee WHERE EmployDate IS NULL"), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(DepartmentTest);
