// The report hub on a book, on both engines: its pages follow the user's
// rights and the views users save.
#include "ReportHome.h"
#include "ReportForm.h"
#include "ReportScreenshots.h"
#include "ReportUsers.h"
#include "ReportsWindows.h"
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmDataMessage.h"
#include "qmReportInfo.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tests run as U1, a user with the dining right alone. Messages the windows would show are
// gathered in m_messages, which is not cleared between steps, so a check of the whole list covers
// everything told since SetUp.
class ReportHomeTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp only returns from the base, so this override and TearDown both
        // ask IsSkipped() before they touch the session or the hooks.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        AddReportUser("U1", "_DINING_REPORT");
        // The right has to be in the book by now, because logging in loads the permissions.
        LogInReportUser("U1");
        RegisterReportsWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Guarded pointers are gathered before anything is deleted: should one viewer take
            // another top-level window down with it, its pointer turns null and the later delete
            // does nothing.
            QList<QPointer<QWidget>> viewers;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TfmReportForm*>(w))
                    viewers.append(w);
            for (const QPointer<QWidget>& w : viewers)
                delete w.data();
            delete m_hub;
            // The hook captures this fixture, so it must be gone before the fixture is.
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        TestBookFixture::TearDown();
    }

    TfmReportHome* openHub()
    {
        m_hub = new TfmReportHome;
        // Without this subscription the hub would not hear the "wmReport" notice the saved-view
        // test sends.
        TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmReport"), m_hub);
        m_hub->resize(900, 700);
        m_hub->show();
        // EXPECT, as an ASSERT cannot return from a function with a result.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_hub));
        return m_hub;
    }

    // Saves a copy of a view of a shipped definition as a user's view.
    static void saveUserView(const char* file, const char* viewID, const QString& name)
    {
        TqmReportInfo info;
        ASSERT_TRUE(info.LoadFromXML(
            QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/") + file)));
        TqmReportViewInfo* view = info.AddReportView();
        view->Assign(*info.GetReportViewByID(QString::fromLatin1(viewID)));
        // Emptied after the copy, so that the new view does not go by the ID of the shipped one.
        view->ViewID.clear();
        view->IsSystem = false;
        view->Name = name;
        auto ds = TReportViewService::GetMyReportView(info.ReportID);
        ds->Append();
        ds->SetValue("ViewName", name);
        ds->SetValue("ReportID", info.ReportID);
        ds->SetValue("ViewXML", view->ToXml());
        ASSERT_TRUE(TReportViewService::SaveReportView(*ds));
    }

    static QStringList captions(const QList<QPushButton*>& buttons)
    {
        QStringList out;
        for (QPushButton* b : buttons)
            out << b->text();
        return out;
    }

    TfmReportHome* m_hub = nullptr;
    QStringList m_messages;
};

} // namespace

TEST_P(ReportHomeTest, StockPagesAreShutForAUserWithoutTheStockReports)
{
    TfmReportHome* hub = openHub();
    EXPECT_EQ(hub->Title()->text(), QStringLiteral("收银报表"));
    saveScreenshot(hub, QStringLiteral("TfmReportHome"));
    // A fixed count first: over an empty list the loop below would pass without checking anything.
    ASSERT_EQ(hub->ReportButtons().size(), 10);
    for (QPushButton* b : hub->ReportButtons())
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    for (int tag : {3, 4, 5}) {
        QTest::mouseClick(hub->NaviButton(tag), Qt::LeftButton);
        EXPECT_EQ(hub->CurrentPage(), tag);
        EXPECT_TRUE(hub->NaviButton(tag)->isChecked());
        ASSERT_FALSE(hub->ReportButtons().isEmpty());
        for (QPushButton* b : hub->ReportButtons()) {
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
            EXPECT_FALSE(b->text().isEmpty());
        }
    }
    // Eleven entries make six rows, the eleventh alone at the left.
    EXPECT_EQ(TfmReportHome::EntryPlace(10), qMakePair(5, 0));
    // Places are (row, column) from zero in two columns: entry 9 is at 9 / 2 = 4, 9 % 2 = 1.
    EXPECT_EQ(TfmReportHome::EntryPlace(9), qMakePair(4, 1));
}

TEST_P(ReportHomeTest, ASavedViewShowsAtOnceAndOpensInTheViewer)
{
    TfmReportHome* hub = openHub();
    QTest::mouseClick(hub->NaviButton(2), Qt::LeftButton);
    EXPECT_TRUE(hub->UserReportButtons().isEmpty());
    saveUserView("DiningBillRpt.xml", "DiningBillTotal", QStringLiteral("我的餐台汇总"));
    // saveUserView writes through the service and sends no notice itself, so the test sends the
    // one the hub subscribed to.
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        nullptr, TqmDataMessage(nullptr, QStringLiteral("wmReport")), true);
    EXPECT_EQ(captions(hub->UserReportButtons()), QStringList{QStringLiteral("我的餐台汇总")});

    // The viewer a button of the hub opened.
    auto openedBy = [this](QPushButton* button) {
        // The last viewer among the top-level windows is returned, null when none opened, so the
        // viewer before must be deleted first or it could be taken for the new one.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
        TfmReportForm* viewer = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfmReportForm*>(w))
                viewer = f;
        return viewer;
    };
    TfmReportForm* viewer = openedBy(hub->UserReportButtons().first());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Processor()->ReportInfo()->CurrentReportView->Name,
              QStringLiteral("我的餐台汇总"));

    // The best sellers open on their own view.
    delete viewer;
    viewer = openedBy(hub->ReportButtons().at(5));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Processor()->ReportInfo()->CurrentReportView->ViewID,
              QStringLiteral("ProductTop"));
    delete viewer;
    // Deleting leaves the old address in the pointer; null is what tells the loop that nothing has
    // been found yet.
    viewer = nullptr;

    // A viewer is titled by the view it shows: the takings' details are not
    // their day's summary, though one file holds both.
    for (int page = 1; page <= 5 && !viewer; ++page) {
        QTest::mouseClick(hub->NaviButton(page), Qt::LeftButton);
        for (QPushButton* button : hub->ReportButtons())
            if (button->text().contains(QStringLiteral("营业收款详情表")))
                viewer = openedBy(button);
    }
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("营业收款详情表"));
    delete viewer;
    // Back to the page where button 5 is the best sellers' report.
    QTest::mouseClick(hub->NaviButton(2), Qt::LeftButton);

    // A report whose definition is missing from the install says so.
    QTemporaryDir install;
    ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("Setting/Report")));
    // The definitions are now looked for in a folder that has none. The override ends right after
    // the click, before TearDown and later tests need the real folder.
    TqmAppPaths::SetOverride({install.filePath(QStringLiteral("bin")), QString(), false});
    QTest::mouseClick(hub->ReportButtons().at(5), Qt::LeftButton);
    TqmAppPaths::ClearOverride();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("\"菜品热销排行表\"暂未提供。")});
}

QM_INSTANTIATE_BOOK_TESTS(ReportHomeTest);
