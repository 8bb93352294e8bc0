// The program's windows on a real X display under a stacking window manager,
// where activation, stacking and keyboard focus are what a cashier sees
// (offscreen windows have none of them), on a sample restaurant of either
// engine. The test starts a virtual display of its own with openbox and runs
// the tests below of its engine in a copy of this binary on it; they skip
// themselves anywhere else.
#include "DiningGrid.h"
#include "DiningHome.h"
#include "DorvelHarness.h"
#include "LocalPrograms.h"
#include "MainForm.h"
#include "PressCommand.h"
#include "PrivateXServer.h"
#include "TestBook.h"
#include "qmWindowsTab.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr int kPatienceMs = 60000;
const char* const kOnDisplay = "QM_ON_PRIVATE_DISPLAY";

// The sample restaurant's table A01.
const QString kTableA01 = QStringLiteral("101");

bool onPrivateDisplay()
{
    return qEnvironmentVariableIsSet(kOnDisplay) &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

// The parent: a display of its own, the window manager, and the tests below
// of its engine in a copy of this binary on it.
class OnDisplay : public ::testing::TestWithParam<TestEngine> {};

TEST_P(OnDisplay, TheWindowTestsPassUnderAStackingWindowManager)
{
    if (qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << "already on the display";
    if (GetParam() == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment())
        GTEST_SKIP() << "no PostgreSQL test server configured";
    QString why;
    const std::unique_ptr<TPrivateXServer> display = StartPrivateXServer(true, &why);
    if (!display)
        GTEST_SKIP() << why.toStdString();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display->Display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kOnDisplay, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    std::stringstream engine;
    PrintTo(GetParam(), &engine);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=*/OnDisplayTest.*/%1")
                     .arg(QString::fromStdString(engine.str()))});
    ASSERT_TRUE(child.waitForFinished(600000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ]")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  PASSED  ] 0 tests")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplay);

class OnDisplayTest : public SampleBookFixture {
protected:
    void SetUp() override
    {
        if (!onPrivateDisplay())
            GTEST_SKIP() << "runs on the private display of OnDisplay only";
        SampleBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The shipped list definitions beside the program.
        QFile::link(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Setting"),
                    QDir(m_folder.dir.path()).filePath("Setting"));
        // A station on the fixture's sample restaurant.
        m_folder.writeIniForBook(book().info());
        harness = std::make_unique<ProgramHarness>(m_folder.ini());
        LoginDriver login(QStringLiteral("admin"));
        ASSERT_TRUE(harness->program->Start()) << harness->messages.join('|').toStdString();
        main = harness->program->MainWindow();
        ASSERT_NE(main, nullptr);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                home = qobject_cast<TfmDiningHome*>(
                    TqmWindows::GetWindows().GetWindowByIntanceSign("TfmDiningHome"));
                return home && home->isVisible() && home->isEnabled() &&
                       home->Map()->GetItem(kTableA01);
            },
            kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->isActiveWindow(); }, kPatienceMs));
    }
    void TearDown() override
    {
        if (harness) {
            harness->answer = QMessageBox::Ok;
            if (main)
                main->CloseWithoutQuery();
            harness.reset();
        }
        SampleBookFixture::TearDown();
    }

    QTabBar* tabs() const { return main->WindowsTab()->TabBar(); }
    // What stands where, for a failure.
    std::string state() const
    {
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        QWidget* focus = QApplication::focusWidget();
        return QStringLiteral(
                   "tab %1 of %2, in front %3, focus %4, messages %5, home %6, active %7")
            .arg(tabs()->currentIndex())
            .arg(tabs()->count())
            .arg(active && active->widget() ? active->widget()->metaObject()->className() : "-")
            .arg(focus ? focus->metaObject()->className() : "-")
            .arg(harness->messages.join('|'))
            .arg(home && home->isEnabled() ? "enabled" : "disabled")
            .arg(QApplication::activeWindow()
                     ? QApplication::activeWindow()->metaObject()->className()
                     : "-")
            .toStdString();
    }
    TqmChildForm* window(const char* sign) const
    {
        return TqmWindows::GetWindows().GetWindowByIntanceSign(QString::fromLatin1(sign));
    }
    // The window of the selected tab is the one in front, and holds the focus.
    bool isInFront(TqmChildForm* form) const
    {
        const int i = main->WindowsTab()->FormList().indexOf(form);
        QWidget* focus = QApplication::focusWidget();
        return form && i >= 0 && tabs()->currentIndex() == i && form->MdiSubWindow() &&
               main->MdiArea()->activeSubWindow() == form->MdiSubWindow() && focus &&
               form->isAncestorOf(focus);
    }
    void pressMenuEntry(TqmFormMenu title, const QString& caption)
    {
        PressMenuEntry(*main, title, caption, kPatienceMs);
    }
    void pressToolButton(const QString& caption) { PressToolButton(*main, caption); }

    TPrivateRuntimeDir m_runtime;
    InstallFolder m_folder;
    std::unique_ptr<ProgramHarness> harness;
    TfmMain* main = nullptr;
    TfmDiningHome* home = nullptr;
};

TEST_P(OnDisplayTest, ANewTabComesForwardKeepsTheKeysAndStaysWhenTheWindowIsActivatedAgain)
{
    pressMenuEntry(TqmFormMenu::hfmStock, QStringLiteral("采购入库"));
    TqmChildForm* receive = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            receive = window("TfmReceive");
            return receive && isInFront(receive);
        },
        kPatienceMs))
        << state();

    // A key typed now lands in the window's first field.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << QApplication::focusWidget()->metaObject()->className();
    QSignalSpy typed(field, &QLineEdit::textEdited);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    ASSERT_EQ(typed.size(), 1);
    EXPECT_TRUE(field->text().endsWith("7"));

    // Another program's window takes the focus; once it is gone the window
    // manager hands it back, and the document is still the one in front.
    QProcess other;
    other.start("xmessage", {"-geometry", "+200+200", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isActiveWindow(); }, kPatienceMs));
    other.terminate();
    other.waitForFinished();
    if (!QTest::qWaitFor([&] { return main->isActiveWindow(); }, 5000))
        main->activateWindow(); // as a click on the program in a task bar
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isActiveWindow(); }, kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isInFront(receive); }, kPatienceMs)) << state();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_P(OnDisplayTest, TheHomeScreenTakesAClickOnATableWhileTheBillListIsOpen)
{
    pressToolButton(QStringLiteral("清单"));
    TqmChildForm* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = window("TfmDiningBillList");
            return list && isInFront(list);
        },
        kPatienceMs))
        << state();

    // The "收银" tab: the home screen comes forward and takes input.
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(home) && home->isEnabled(); }, kPatienceMs))
        << state();
    TDiningGrid* map = home->Map();
    TDiningItem* a01 = map->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    // Where the table stands on the map.
    QPoint at(-1, -1);
    for (int y = 0; y < map->height() && at.x() < 0; y += 8)
        for (int x = 0; x < map->width() && at.x() < 0; x += 8) {
            const TDiningGridHitInfo hit = map->GetHitInfo(QPoint(x, y));
            if (hit.HitTest == TDiningGridHitTest::htItem &&
                map->Items().value(hit.ItemIndex) == a01)
                at = hit.ItemRect.center();
        }
    ASSERT_GE(at.x(), 0);
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return map->SelectItem() == a01; }, kPatienceMs));
    // The list is still open behind it.
    EXPECT_EQ(window("TfmDiningBillList"), list);
    EXPECT_TRUE(home->isEnabled());

    // Back on the list, its own "关闭" closes it and its tab.
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(list); }, kPatienceMs)) << state();
    QPushButton* close = nullptr;
    for (auto* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("关闭") && b->isVisible())
            close = b;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window("TfmDiningBillList") && tabs()->count() == 1; }, kPatienceMs))
        << state();
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplayTest);
