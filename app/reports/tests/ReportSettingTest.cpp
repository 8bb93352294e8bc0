// The view designer opened from the report viewer, on both engines: a view
// saved as new lands in the book and on the hub at once; a missing name keeps
// the dialog open.
#include "ReportSetting.h"
#include "ReportForm.h"
#include "ReportHome.h"
#include "ReportScreenshots.h"
#include "ReportUsers.h"
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmDataSet.h"
#include "qmReportInfo.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// Tests run as U1, who holds the stock right, on the purchase report. The viewer and the hub are
// held by guarded pointers, so TearDown's deletes do nothing for a window that was not opened or
// has already gone.
class ReportSettingTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        AddReportUser("U1", "_STOCK_REPORT");
        LogInReportUser("U1");
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            delete m_viewer.data();
            delete m_hub.data();
            // The hook captures the fixture and must not outlive it.
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        TestBookFixture::TearDown();
    }

    TfmReportForm* open(const char* view)
    {
        // The result may be null when the report does not open; the tests assert on it before use,
        // and m_messages then holds what the user was told.
        m_viewer = TfmReportForm::OpenReport(
            QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/PurchaseRpt.xml")),
            QString::fromLatin1(view));
        return m_viewer.data();
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Tabs and list rows need their own point, as the other overload hits the middle of the
    // widget.
    static void click(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }

    QPointer<TfmReportForm> m_viewer;
    QPointer<TfmReportHome> m_hub;
    QStringList m_messages;
};

} // namespace

TEST_P(ReportSettingTest, AViewSavedAsNewIsWrittenAndListedOnTheHubAtOnce)
{
    m_hub = new TfmReportHome;
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmReport"), m_hub);
    click(m_hub->NaviButton(3));
    // None before the save, so the single button found at the end can only be the new view.
    EXPECT_TRUE(m_hub->UserReportButtons().isEmpty());

    TfmReportForm* viewer = open("PurchaseDetail");
    ASSERT_NE(viewer, nullptr) << m_messages.join(u'|').toStdString();
    // The click returns with the designer still open, so the steps below drive it directly and end
    // it with its own buttons.
    click(viewer->SaveAsNewButton());
    TfmReportSetting* designer = viewer->Designer();
    ASSERT_NE(designer, nullptr);
    EXPECT_EQ(designer->OkButton()->text(), QStringLiteral("保存并查询"));
    designer->Pages()->setCurrentIndex(1);
    saveScreenshot(designer, QStringLiteral("TfmReportSetting"));
    designer->Pages()->setCurrentIndex(0);
    // The name proposed is free: the definition's own view has the plain one.
    const QString name = designer->NameEdit()->text();
    EXPECT_NE(name, QStringLiteral("货品采购明细表"));
    EXPECT_TRUE(name.startsWith(QStringLiteral("货品采购明细表")));
    click(designer->OkButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();

    TqmDataSetPtr rows = TReportViewService::GetMyReportView(QStringLiteral("Purchase"));
    ASSERT_EQ(rows->RecordCount(), 1);
    // The row must have been given an ID in the save, though the view is new.
    EXPECT_FALSE(rows->AsString("ViewID").isEmpty());
    EXPECT_EQ(rows->AsString("ViewName"), name);
    // Its text loads back as the same view.
    TqmReportInfo info;
    ASSERT_TRUE(info.LoadFromXML(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/PurchaseRpt.xml"))));
    const QString xml = rows->AsString("ViewXML");
    // Compared as text: parsing the stored XML and writing it again must give the same characters,
    // so something dropped or reordered on either way shows up.
    EXPECT_EQ(info.AddUserView(name, xml)->ToXml(), xml);

    // The viewer shows the new view, its own to edit and delete.
    EXPECT_EQ(viewer->Processor()->ReportInfo()->CurrentReportView->Name, name);
    EXPECT_EQ(viewer->ViewCombo()->currentText(), name);
    EXPECT_TRUE(viewer->DeleteButton()->isEnabled());
    // The hub heard of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_hub->UserReportButtons().size() == 1; }));
    // The hub's notice may arrive after the click has returned, hence the wait before its button
    // is read.
    EXPECT_EQ(m_hub->UserReportButtons().first()->text(), name);
}

TEST_P(ReportSettingTest, AnEmptyNameKeepsTheDialogOpenAndCancelAppliesNothing)
{
    TfmReportForm* viewer = open("PurchaseDetail");
    ASSERT_NE(viewer, nullptr);
    const int views = viewer->ViewCombo()->count();
    click(viewer->SaveAsNewButton());
    TfmReportSetting* designer = viewer->Designer();
    ASSERT_NE(designer, nullptr);
    // Another page is shown first, so that page 0 below proves the failed check led back to the
    // name.
    designer->Pages()->setCurrentIndex(4);
    designer->NameEdit()->clear();
    click(designer->OkButton());
    EXPECT_TRUE(designer->isVisible());
    EXPECT_EQ(designer->Pages()->currentIndex(), 0);
    // Asserted, because the next line reads through the pointer.
    ASSERT_NE(designer->Validate()->ControlItem(designer->NameEdit()), nullptr);
    EXPECT_EQ(designer->Validate()->ControlItem(designer->NameEdit())->HintText,
              TfmReportSetting::NameMissingText());
    click(designer->CancelButton());
    // Neither the book, the viewer's list nor the view shown may have changed: the refused OK and
    // the cancel leave no trace.
    EXPECT_EQ(TReportViewService::GetMyReportView(QStringLiteral("Purchase"))->RecordCount(), 0);
    EXPECT_EQ(viewer->ViewCombo()->count(), views);
    EXPECT_EQ(viewer->Processor()->ReportInfo()->CurrentReportView->ViewID,
              QStringLiteral("PurchaseDetail"));
}

TEST_P(ReportSettingTest, RemovingAGroupedSortedFieldTakesItsGroupAndSortAlong)
{
    TfmReportForm* viewer = open("PurchaseCategoryDetail");
    ASSERT_NE(viewer, nullptr);
    click(viewer->FieldsButton());
    TfmReportSetting* designer = viewer->Designer();
    ASSERT_NE(designer, nullptr);
    // The fields button opens the designer on the fields page, and its OK reads "确定" rather than
    // "保存并查询": the change is for the viewer alone.
    EXPECT_EQ(designer->Pages()->currentIndex(), 1);
    EXPECT_EQ(designer->OkButton()->text(), QStringLiteral("确定"));
    EXPECT_EQ(designer->GroupList()->count(), 1);
    ASSERT_EQ(designer->SelectedFields()->item(0)->text(), QStringLiteral("货品类别"));
    // The row removed is the field the view groups by, so its group has to go with it.
    designer->SelectedFields()->setCurrentRow(0);
    click(designer->RemoveFieldButton());
    EXPECT_EQ(designer->GroupList()->count(), 0);
    EXPECT_EQ(designer->WorkingView()->SummaryGroups().size(), 0u);
    // The sorts left over are looked through rather than counted; an empty list passes too.
    for (const auto& sort : designer->WorkingView()->Sorts())
        EXPECT_NE(sort->Field->FieldID, QStringLiteral("CategoryName"));
    // Hidden and unselectable fields are never offered.
    for (int i = 0; i < designer->UnselectedFields()->count(); ++i)
        EXPECT_NE(designer->UnselectedFields()->item(i)->data(Qt::UserRole).toString(),
                  QStringLiteral("SupplierID"));
    click(designer->OkButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    // A change for this run only writes nothing.
    EXPECT_EQ(TReportViewService::GetMyReportView(QStringLiteral("Purchase"))->RecordCount(), 0);
    EXPECT_EQ(viewer->Processor()->ReportInfo()->CurrentReportView->SummaryGroups().size(), 0u);
}

// A total already in the view shows its aggregate when tapped and takes
// another chosen in "汇总类型".
TEST_P(ReportSettingTest, AnExistingTotalTakesAnotherAggregate)
{
    TfmReportForm* viewer = open("PurchaseCategoryDetail");
    ASSERT_NE(viewer, nullptr);
    click(viewer->FieldsButton());
    TfmReportSetting* designer = viewer->Designer();
    ASSERT_NE(designer, nullptr);
    // The tab is clicked rather than the index set, so the page is reached the way a user reaches
    // it.
    QTabBar* tabs = designer->Pages()->tabBar();
    click(tabs, tabs->tabRect(2).center());
    ASSERT_EQ(designer->Pages()->currentIndex(), 2);
    QListWidget* totals = designer->SummaryList();
    ASSERT_EQ(totals->count(), 2);
    EXPECT_EQ(totals->item(1)->text(), QStringLiteral("[求和]金额"));
    QComboBox* kind = designer->SummaryTypeCombo();
    // The first entry, then the amount's: the box shows each one's aggregate.
    click(totals->viewport(), totals->visualItemRect(totals->item(0)).center());
    kind->setFocus();
    // One step down the box turns 求和 into 平均; the two steps for the second total below go on to
    // 最大.
    QTest::keyClick(kind, Qt::Key_Down);
    EXPECT_EQ(totals->item(0)->text(), QStringLiteral("[平均]数量"));
    // Rows are clicked on the viewport, the child widget that receives a list's mouse events.
    click(totals->viewport(), totals->visualItemRect(totals->item(1)).center());
    EXPECT_EQ(kind->currentText(), QStringLiteral("求和"));
    kind->setFocus();
    QTest::keyClick(kind, Qt::Key_Down);
    QTest::keyClick(kind, Qt::Key_Down);
    EXPECT_EQ(totals->item(1)->text(), QStringLiteral("[最大]金额"));
    // Going back shows the first total's own aggregate, not the one last chosen for the other.
    click(totals->viewport(), totals->visualItemRect(totals->item(0)).center());
    EXPECT_EQ(kind->currentText(), QStringLiteral("平均"));

    QStringList kinds;
    for (const auto& v : designer->WorkingView()->SummaryValues())
        kinds << v->FieldID + QLatin1Char('=') + QString::number(static_cast<int>(v->Aggregate)) +
                     v->Name;
    // Read as field, number of the aggregate, name: 3 is ageMax, which the viewer's view must hold
    // after OK.
    EXPECT_EQ(kinds, (QStringList{"Quantity=2平均", "Amount=3最大"}));
    click(designer->OkButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    const auto& shown = viewer->Processor()->ReportInfo()->CurrentReportView->SummaryValues();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back()->Aggregate, TqmAggregate::ageMax);
}

TEST_P(ReportSettingTest, GroupsAndSortsMoveUpAndDownAndASavedViewKeepsTheirOrder)
{
    TfmReportForm* viewer = open("PurchaseCategoryDetail");
    ASSERT_NE(viewer, nullptr);
    click(viewer->SaveAsNewButton());
    TfmReportSetting* designer = viewer->Designer();
    ASSERT_NE(designer, nullptr);
    // An ASSERT in here leaves just the lambda; the test itself goes on.
    auto showPage = [&](int page) {
        QTabBar* tabs = designer->Pages()->tabBar();
        click(tabs, tabs->tabRect(page).center());
        ASSERT_EQ(designer->Pages()->currentIndex(), page);
    };
    // Serves groups, which carry their FieldID themselves; a sort reaches it through its Field,
    // hence sortIDs.
    auto ids = [](const auto& items) {
        QStringList out;
        for (const auto& item : items)
            out << item->FieldID;
        return out;
    };
    auto sortIDs = [&] {
        QStringList out;
        for (const auto& s : designer->WorkingView()->Sorts())
            out << s->Field->FieldID;
        return out;
    };

    // The product code becomes the outer group.
    showPage(2);
    // Chosen by the field ID kept as item data, so the test does not hang on captions or their
    // order.
    designer->GroupCombo()->setCurrentIndex(designer->GroupCombo()->findData("ProductCode"));
    click(designer->AddGroupButton());
    EXPECT_EQ(ids(designer->WorkingView()->SummaryGroups()),
              (QStringList{"CategoryName", "ProductCode"}));
    click(designer->GroupUpButton());
    EXPECT_EQ(ids(designer->WorkingView()->SummaryGroups()),
              (QStringList{"ProductCode", "CategoryName"}));
    // The selection has to travel with the moved group, or the next click on up or down would act
    // on the other one.
    EXPECT_EQ(designer->GroupList()->currentRow(), 0);
    // From product, category: up on the first row changes nothing, down gives category, product,
    // and up gives product, category again. A first click that wrapped round would end in the
    // other order.
    click(designer->GroupUpButton()); // already first
    click(designer->GroupDownButton());
    click(designer->GroupUpButton());
    EXPECT_EQ(ids(designer->WorkingView()->SummaryGroups()),
              (QStringList{"ProductCode", "CategoryName"}));

    // The product code orders before the category.
    showPage(4);
    EXPECT_EQ(sortIDs(), (QStringList{"CategoryName", "ProductCode"}));
    designer->SortList()->setCurrentRow(1);
    click(designer->SortUpButton());
    EXPECT_EQ(sortIDs(), (QStringList{"ProductCode", "CategoryName"}));
    // The list shown must be reordered along with the view behind it.
    EXPECT_EQ(designer->SortList()->item(0)->data(Qt::UserRole).toString(),
              QStringLiteral("ProductCode"));

    showPage(0);
    designer->NameEdit()->setText(QStringLiteral("按编号"));
    click(designer->OkButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();

    // The saved view reads back with its groups and sorts in their order.
    auto saved = TReportViewService::GetMyReportView(QStringLiteral("Purchase"));
    ASSERT_EQ(saved->RecordCount(), 1);
    // Checked on a freshly loaded definition, so the order comes from the stored text and not from
    // the view still in memory.
    TqmReportInfo info;
    ASSERT_TRUE(info.LoadFromXML(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/PurchaseRpt.xml"))));
    TqmReportViewInfo* view =
        info.AddUserView(QStringLiteral("按编号"), saved->AsString(QStringLiteral("ViewXML")));
    EXPECT_EQ(ids(view->SummaryGroups()), (QStringList{"ProductCode", "CategoryName"}));
    QStringList order;
    for (const auto& s : view->Sorts())
        order << s->Field->FieldID;
    EXPECT_EQ(order, (QStringList{"ProductCode", "CategoryName"}));
    // The stored text has to carry the sort order explicitly.
    EXPECT_TRUE(saved->AsString(QStringLiteral("ViewXML")).contains(QStringLiteral("SortIndex")));
    // The report runs in that order: the product's row before its category's.
    const TqmReportViewInfo* current = viewer->Processor()->ReportInfo()->CurrentReportView;
    EXPECT_EQ(current->Name, QStringLiteral("按编号"));
    EXPECT_EQ(current->Sorts().front()->Field->FieldID, QStringLiteral("ProductCode"));
}

QM_INSTANTIATE_BOOK_TESTS(ReportSettingTest);
