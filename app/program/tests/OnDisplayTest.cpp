// The program's windows on a real X display under a stacking window manager,
// where activation, stacking and keyboard focus are what a cashier sees
// (offscreen windows have none of them), on a sample restaurant of either
// engine. The test starts a virtual display of its own with openbox and runs
// the tests below of its engine in a copy of this binary on it (the keyboard's
// again on a 1024x768 display); they skip themselves anywhere else.
#include "../../../services/tests/PrintProgramRun.h"
#include "ClassOperations.h"
#include "DiningBill.h"
#include "DiningBillDiscount.h"
#include "DiningChangeSigner.h"
#include "DiningGrid.h"
#include "DiningHome.h"
#include "DiningOpen.h"
#include "DiningReserve.h"
#include "DiningShortOrder.h"
#include "DiningSpend.h"
#include "DiningTableSelect.h"
#include "DorvelHarness.h"
#include "FeeMethod.h"
#include "KeyboardForm.h"
#include "LocalPrograms.h"
#include "Login.h"
#include "MainForm.h"
#include "MasterList.h"
#include "PosSetting.h"
#include "PressCommand.h"
#include "PrivateXServer.h"
#include "StockGoodsDocForm.h"
#include "StockTake.h"
#include "TapKeyboard.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "WindowSweep.h"
#include "WorkShift.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDbBookFunc.h"
#include "qmDiningTableService.h"
#include "qmEntityForm.h"
#include "qmFunc.h"
#include "qmGraphicBtn.h"
#include "qmGridView.h"
#include "qmLocalChannel.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmPrintTaskClient.h"
#include "qmScreenFit.h"
#include "qmSession.h"
#include "qmToast.h"
#include "qmTouchKeyboard.h"
#include "qmWindowsTab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace {

const char* const kOnDisplay = "QM_ON_PRIVATE_DISPLAY";

// The sample restaurant's table A01.
const QString kTableA01 = QStringLiteral("101");
// The sample restaurant's table A02.
const QString kTableA02 = QStringLiteral("102");
// The member the tests add, of the longest name.
const QString kLongMemberID = QStringLiteral("LONGNAME");
// The administrator's login name, as long as a name may be (LengthenNames);
// login names are typed in Latin letters.
const QString kLongAdminLogin = QStringLiteral("admin") + QStringLiteral("W").repeated(45);

// The child's failures, each with the lines that follow it, ahead of its
// whole output: a long sweep's output is cut short where it is shown.
QString failuresFirst(const QString& out)
{
    const QStringList lines = out.split(QLatin1Char('\n'));
    QStringList first;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QLatin1String(": Failure")))
            first << lines.mid(i, 12) << QStringLiteral("...");
        else if (lines[i].startsWith(QLatin1String("[  FAILED  ]")))
            first << lines[i];
    }
    return first.join(QLatin1Char('\n')) + QStringLiteral("\n---- the whole output ----\n") + out;
}

bool onPrivateDisplay()
{
    return qEnvironmentVariableIsSet(kOnDisplay) &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

// The parent: a display of its own, the window manager, and the tests below
// of its engine in a copy of this binary on it.
class OnDisplay : public ::testing::TestWithParam<TestEngine> {
protected:
    // Runs the tests of the child filters (before the engine) on a display
    // of the screen size.
    void runOnDisplay(const QString& screen, const QStringList& tests)
    {
        if (qEnvironmentVariableIsSet(kOnDisplay))
            GTEST_SKIP() << "already on the display";
        if (GetParam() == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment())
            GTEST_SKIP() << "no PostgreSQL test server configured";
        QString why;
        const std::unique_ptr<TPrivateXServer> display = StartPrivateXServer(true, &why, screen);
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
        QStringList filter;
        for (const QString& test : tests)
            filter << QStringLiteral("*/OnDisplayTest.%1/%2")
                          .arg(test, QString::fromStdString(engine.str()));
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + filter.join(QLatin1Char(':'))});
        // Patience for a hang only: the sweep through every window takes
        // its time on a loaded machine.
        ASSERT_TRUE(child.waitForFinished(1400000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << failuresFirst(out).toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ]")) << out.toStdString();
        EXPECT_FALSE(out.contains("[  PASSED  ] 0 tests")) << out.toStdString();
        EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
    }
};

TEST_P(OnDisplay, TheWindowTestsPassUnderAStackingWindowManager)
{
    runOnDisplay(QStringLiteral("1366x768x24"), {QStringLiteral("*")});
}

// The 1024x768 screen of many touch stations, narrower than the windows were
// laid out for and than a keyboard saved on a bigger one: every window still
// lies within it, and the keyboard still leaves the boxes and buttons free.
TEST_P(OnDisplay, TheWindowAndKeyboardTestsPassOnASmallerScreen)
{
    runOnDisplay(QStringLiteral("1024x768x24"),
                 {QStringLiteral("TheKeyboard*"), QStringLiteral("EveryWindow*"),
                  QStringLiteral("TheFrontDesk*"), QStringLiteral("APrintProgramsTip*")});
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplay);

namespace {

// The caption-bar menu of a command's bar.
TqmFormMenu menuOf(const QString& bar)
{
    static const QHash<QString, TqmFormMenu> menus{
        {QStringLiteral("餐厅营业"), TqmFormMenu::hfmDining},
        {QStringLiteral("货品管理"), TqmFormMenu::hfmStock},
        {QStringLiteral("营业分析"), TqmFormMenu::hfmReport},
        {QStringLiteral("系统设置"), TqmFormMenu::hfmSystem},
        {QStringLiteral("帮助"), TqmFormMenu::hfmHelp},
    };
    return menus.value(bar, TqmFormMenu::hfmNone);
}

} // namespace

namespace {

// The names the book shows a cashier (operators, tables, dishes, a member)
// made as long as their columns take, so a window that grows with a name
// shows it here. A name column that declares no length is filled to the
// longest a name column declares (the operator's).
// The name filled up to the longest its column takes: a column that
// declares no length takes as long a name as the operator's column (the
// limit the windows' boxes keep to).
QString LongName(const QString& table, const QString& name)
{
    TqmSession* session = TqmSession::GetSession();
    int length = session->TextColumnLength(table, QStringLiteral("Name"));
    if (length <= 0)
        length = session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
    // Wide characters: the widest text of that many characters.
    return name + kNameFill.repeated(qMax(0, length - int(name.size())));
}

void LengthenNames()
{
    TqmSession* session = TqmSession::GetSession();
    struct TNames {
        const char* table;
        const char* key;
    };
    const TNames named[] = {{"UserLogin", "UserLoginID"},
                            {"DiningTable", "TableID"},
                            {"DiningTableType", "TableTypeID"},
                            {"Product", "ProductID"},
                            {"ProductCategory", "CategoryID"},
                            {"Employee", "EmployeeID"},
                            {"Member", "MemberID"},
                            {"PayMethod", "PayMethodID"}};
    int longest = 0;
    for (const TNames& n : named)
        longest = qMax(longest, session->TextColumnLength(QString::fromLatin1(n.table),
                                                          QStringLiteral("Name")));
    ASSERT_GT(longest, 0);
    for (const TNames& n : named) {
        const QString table = QString::fromLatin1(n.table);
        const QString key = QString::fromLatin1(n.key);
        TqmDataSetPtr rows =
            session->ExecQuery(QStringLiteral("SELECT %1, Name FROM %2").arg(key, table), {}, true);
        for (int r = 0; r < rows->RecordCount(); ++r) {
            TqmParameters p;
            p.Add(QStringLiteral("Name"), LongName(table, VarToString(rows->ValueAt(r, 1))));
            p.Add(QStringLiteral("ID"), rows->ValueAt(r, 0));
            session->Execute(
                QStringLiteral("UPDATE %1 SET Name = :Name WHERE %2 = :ID").arg(table, key), p);
        }
    }
    ASSERT_EQ(kLongAdminLogin.size(), longest);
    session->Execute(
        QStringLiteral("UPDATE UserLogin SET LoginName = :Long WHERE LoginName = 'admin'"),
        TqmParameters().Add(QStringLiteral("Long"), kLongAdminLogin));
    TqmParameters member;
    member.Add(QStringLiteral("ID"), kLongMemberID);
    member.Add(QStringLiteral("Code"), QStringLiteral("M001"));
    member.Add(QStringLiteral("Name"), LongName(QStringLiteral("Member"), QStringLiteral("会员")));
    member.Add(QStringLiteral("Rank"),
               session->ExecQueryScale(QStringLiteral("SELECT MIN(RankID) FROM MemberRank")));
    session->Execute(QStringLiteral("INSERT INTO Member (MemberID, Code, Name, RankID)"
                                    " VALUES (:ID, :Code, :Name, :Rank)"),
                     member);
}

} // namespace

namespace {

// Typing into a look-up box as a cashier does, the list closed or opened
// first by Down: a part of a row's name chooses no row, a whole code, name
// or initials choose a row they name, and Tab or Enter then leaves no list
// open to take the keys typed next (Tab takes them to the next box).
class TLookupTyping {
public:
    // What was wrong with the box, each fault once, named by where.
    QStringList Check(TqmLookupComboBox* box, const QString& where)
    {
        m_faults.clear();
        m_where = where;
        const QVariant kept = box->EditValue();
        // The rows are read when the list is first opened.
        box->DropDown();
        box->CloseUp();
        if (box->RowCount() == 0)
            return {};
        QSet<QString> everyWhole;
        for (int row = 0; row < box->RowCount(); ++row)
            for (const QString& whole : wholesOf(box, row))
                everyWhole.insert(whole.toCaseFolded());
        const bool searches = box->Properties().SearchFieldIndex >= 0;
        QList<std::pair<QString, bool>> typed; // text, whether it names a row
        for (const int row : {0, box->RowCount() - 1}) {
            const QStringList wholes = wholesOf(box, row);
            QString longest;
            for (const QString& whole : wholes) {
                if (searches && typed.size() < 4 &&
                    std::none_of(typed.cbegin(), typed.cend(),
                                 [&](const auto& t) { return t.first == whole; }))
                    typed.append({whole, true});
                if (whole.size() > longest.size())
                    longest = whole;
            }
            const QString part = longest.left(longest.size() - 1);
            if (part.size() >= 1 && !everyWhole.contains(part.toCaseFolded()))
                typed.append({part, false});
        }
        // Enter in a box whose list is closed is the window's own key (a
        // dialog's default button); with the list open it is the box's.
        const QList<std::pair<bool, Qt::Key>> ways{
            {false, Qt::Key_Tab}, {true, Qt::Key_Tab}, {true, Qt::Key_Return}};
        const QPointer<TqmLookupComboBox> alive(box);
        for (const auto& [text, names] : typed)
            for (const auto& [listOpened, confirm] : ways) {
                if (!alive || !box->isVisible() || !box->isEnabled())
                    return m_faults;
                typeInto(box, text, names, listOpened, confirm);
                if (alive && box->isEnabled())
                    box->SetEditValue(kept);
            }
        return m_faults;
    }

    // The texts that name a row whole: each naming text and its words.
    static QStringList wholesOf(const TqmLookupComboBox* box, int row)
    {
        static const QRegularExpression apart(
            QStringLiteral("\\s*-\\s+|\\s+-\\s*|[\\s\\[\\]()（）【】]+"));
        QStringList wholes;
        for (const QString& text : box->RowNames(row)) {
            if (!text.trimmed().isEmpty())
                wholes << text.trimmed();
            wholes << text.split(apart, Qt::SkipEmptyParts);
        }
        wholes.removeDuplicates();
        return wholes;
    }

private:
    void fault(const QString& text)
    {
        const QString line = m_where + ": " + text;
        if (!m_faults.contains(line))
            m_faults << line;
    }

    void typeInto(TqmLookupComboBox* box, const QString& text, bool names, bool listOpened,
                  Qt::Key confirm)
    {
        const QString how =
            QStringLiteral("\"%1\"%2, %3")
                .arg(text, listOpened ? QStringLiteral(" in the opened list") : QString(),
                     confirm == Qt::Key_Tab ? QStringLiteral("Tab") : QStringLiteral("Enter"));
        // A list another box left open (a grid's cell editor the last Tab
        // went to) is closed first: the keys are this box's.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QLineEdit* edit = box->LineEdit();
        box->window()->activateWindow();
        edit->setFocus();
        // A window may keep the keys where the last Tab took them (a grid
        // that opened its next cell): the box is then typed into another
        // time.
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 2000))
            return;
        edit->selectAll();
        if (listOpened) {
            QWidget* target = KeyTarget();
            PressKey(Qt::Key_Down);
            if (!box->IsPopupVisible())
                fault(how + QStringLiteral(": Down opened no list (the key went to %1 %2)")
                                .arg(target ? target->metaObject()->className() : "nothing",
                                     target ? target->objectName() : QString()));
        }
        PressKeys(text);
        const QVariant chosen = box->EditValue();
        if (!names && !chosen.isNull())
            fault(how + QStringLiteral(": a part of a name chose a row"));
        if (names) {
            const int row = box->RowOfKey(chosen);
            const QStringList wholes = row < 0 ? QStringList() : wholesOf(box, row);
            if (std::none_of(wholes.cbegin(), wholes.cend(), [&](const QString& whole) {
                    return whole.compare(text, Qt::CaseInsensitive) == 0;
                }))
                fault(how + QStringLiteral(": the row it names was not chosen"));
        }
        PressKey(confirm);
        if (!box->isVisible())
            return;
        if (box->IsPopupVisible() || QApplication::activePopupWidget())
            fault(how + QStringLiteral(": a list stayed open to take the next keys"));
        if (confirm == Qt::Key_Tab && QApplication::focusWidget() == edit)
            fault(how + QStringLiteral(": Tab stayed in the box"));
        if (box->isEnabled() && box->EditValue() != chosen)
            fault(how + QStringLiteral(": the key took another row than the text named"));
    }

    QString m_where;
    QStringList m_faults;
};

// Every visible look-up box of the window, checked; boxes counts them.
QStringList CheckLookupBoxes(QWidget* window, int& counted)
{
    QStringList faults;
    TLookupTyping typing;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const QPointer<QWidget> alive(window);
    QList<QPointer<TqmLookupComboBox>> boxes;
    for (TqmLookupComboBox* box : window->findChildren<TqmLookupComboBox*>())
        boxes << box;
    for (const QPointer<TqmLookupComboBox>& box : boxes) {
        if (!alive || !box || box->window() != window->window() || !box->isVisibleTo(window) ||
            !box->isEnabled())
            continue;
        faults << typing.Check(box, name + "/" + box->objectName());
        ++counted;
    }
    return faults;
}

} // namespace

class OnDisplayTest : public SampleBookFixture {
protected:
    void SetUp() override
    {
        if (!onPrivateDisplay())
            GTEST_SKIP() << "runs on the private display of OnDisplay only";
        SampleBookFixture::SetUp();
        if (IsSkipped())
            return;
        LengthenNames();
        // The shipped list definitions beside the program.
        QFile::link(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Setting"),
                    QDir(m_folder.dir.path()).filePath("Setting"));
        // A station on the fixture's sample restaurant.
        m_folder.writeIniForBook(book().info());
        harness = std::make_unique<ProgramHarness>(m_folder.ini());
        LoginDriver login(kLongAdminLogin);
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
                   "tab %1 of %2, in front %3, focus %4, messages %5, home %6, active %7; %8")
            .arg(tabs()->currentIndex())
            .arg(tabs()->count())
            .arg(active && active->widget() ? active->widget()->metaObject()->className() : "-")
            .arg(focus ? focus->metaObject()->className() : "-")
            .arg(harness->messages.join('|'))
            .arg(home && home->isEnabled() ? "enabled" : "disabled")
            .arg(QApplication::activeWindow()
                     ? QApplication::activeWindow()->metaObject()->className()
                     : "-")
            .arg(ActivationState())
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
    // A command pressed where it stands: its toolbar button or menu entry.
    void pressCommand(const TqmMainCommand& c)
    {
        if (c.Bar == TfmMain::ToolBarName())
            pressToolButton(c.Caption);
        else
            PressMenuEntry(*main, menuOf(c.Bar),
                           c.SubMenu.isEmpty() ? QStringList{c.Caption}
                                               : QStringList{c.SubMenu, c.Caption},
                           kPatienceMs);
    }
    // A click on the table on the home screen's map; false when it is not
    // on the map.
    bool clickTable(TDiningItem* table)
    {
        TDiningGrid* map = home->Map();
        QPoint at(-1, -1);
        for (int y = 0; y < map->height() && at.x() < 0; y += 8)
            for (int x = 0; x < map->width() && at.x() < 0; x += 8) {
                const TDiningGridHitInfo hit = map->GetHitInfo(QPoint(x, y));
                if (hit.HitTest == TDiningGridHitTest::htItem &&
                    map->Items().value(hit.ItemIndex) == table)
                    at = hit.ItemRect.center();
            }
        if (at.x() < 0)
            return false;
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
        return QTest::qWaitFor([&] { return map->SelectItem() == table; }, kPatienceMs);
    }
    // The window in front among the tabs.
    TqmChildForm* tabInFront() const
    {
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TqmChildForm*>(active->widget()) : nullptr;
    }

    // The main window's own commands that open a window of the program (a
    // window class, or a class's operation): not those that leave or restart
    // the program, start another one or open the drawer, nor the screen
    // lock, which covers the program until its password is typed (its own
    // tests take it).
    static bool OpensAWindow(const TqmMainCommand& c)
    {
        return c.Target.startsWith(QStringLiteral("Tf")) &&
               c.Target != QStringLiteral("TfrmScreenLock.LoadScreenLock");
    }

    // The table chosen on the home screen, as the tab of the home screen
    // and a tap on the table choose it; false when it is not on the map.
    bool selectTable(const QString& id)
    {
        // The home screen in front, taking input (it has no box for the
        // keys); a window the last command opened may come forward after
        // the tap, and the tab is tapped again.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (tabs()->currentIndex() != 0)
                    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier,
                                      tabs()->tabRect(0).center());
                return tabs()->currentIndex() == 0 && home->isEnabled() &&
                       main->MdiArea()->activeSubWindow() == home->MdiSubWindow();
            },
            kPatienceMs))
            << state();
        TDiningItem* table = home->Map()->GetItem(id);
        return table && clickTable(table);
    }

    // The table opened with "开台并点菜" as a cashier opens it; the order
    // window that follows is handed to order, which takes it away again.
    void openAndOrder(const QString& tableID, const std::function<void(TfmDiningSpend*)>& order)
    {
        TDiningItem* table = home->Map()->GetItem(tableID);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(clickTable(table));
        WhenShown<TfmDiningOpen>(
            [](TfmDiningOpen* w) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                QTest::mouseClick(w->OpenBillButton(), Qt::LeftButton);
            },
            main);
        WhenShown<TfmDiningSpend>(
            [&](TfmDiningSpend* w) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                order(w);
            },
            main);
        pressToolButton(QStringLiteral(" 开台 "));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, kPatienceMs))
            << state();
    }

    // A bill opened on the table through the windows, as a cashier opens
    // one ("开台并点菜", a dish, "下单"), for the member of the longest name.
    void occupyTable(const QString& tableID, const QString& productID)
    {
        openAndOrder(tableID, [&](TfmDiningSpend* w) {
            w->AddProduct(productID, false);
            QTest::mouseClick(w->SaveButton(), Qt::LeftButton);
        });
        if (HasFatalFailure())
            return;
        TqmParameters p;
        p.Add(QStringLiteral("Member"), kLongMemberID);
        p.Add(QStringLiteral("Table"), tableID);
        ASSERT_EQ(
            TqmSession::GetSession()->ExecuteRowsAffected(
                QStringLiteral("UPDATE DiningBill SET MemberID = :Member WHERE BillID ="
                               " (SELECT DiningBillID FROM DiningTable WHERE TableID = :Table)"),
                p),
            1)
            << state();
        m_occupied = tableID;
    }

    // The tab in front closed as a cashier closes a tab: a finger on the
    // close glyph of its tab in the strip (Esc stays with the window's
    // controls: a tab is no window of its own). It goes through its close
    // path.
    void closeTab(TWindowSweep& sweep, TqmChildForm* tab)
    {
        QPointer<TqmChildForm> gone(tab);
        if (auto* entity = qobject_cast<TqmEntityForm*>(tab))
            entity->DataChangeMonitor()->SetChanged(false);
        const QString name =
            QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(tab->metaObject()->className()), tab->windowTitle());
        const int i = main->WindowsTab()->FormList().indexOf(tab);
        ASSERT_GE(i, 1) << name.toStdString();
        TCloseWatch watch(tab, {});
        QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier,
                          main->WindowsTab()->TabBar()->CloseGlyphRect(i).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gone || !gone->isVisible(); }, kPatienceMs))
            << name.toStdString() << " stays open";
        if (!watch.Closed())
            sweep.faults << name + " went away without closing";
    }

    // The member of the longest name holds a stored-value card, and a table
    // is reserved for tonight by a guest whose name is as long as its column
    // takes: the card's top-up and the reservation's arrival open on them.
    void addACardAndAReservation()
    {
        TqmSession& s = *TqmSession::GetSession();
        const QDateTime now = TqmClock::Now();
        s.Execute(QStringLiteral("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType,"
                                 " IssueDate) VALUES (:ID, 'C0001', :M, 'V', :At)"),
                  TqmParameters()
                      .Add(QStringLiteral("ID"), s.GetEntityNextID(QStringLiteral("ICCard")))
                      .Add(QStringLiteral("M"), kLongMemberID)
                      .Add(QStringLiteral("At"), now));
        const QString reserveID = s.GetEntityNextID(QStringLiteral("Reserve"));
        const int nameLength =
            s.TextColumnLength(QStringLiteral("Reserve"), QStringLiteral("CustomerName"));
        s.Execute(
            QStringLiteral("INSERT INTO Reserve (ReserveID, DocNo, DocDate, ReserveTime, Persons,"
                           " Tables, IsReserveTable, CustomerName, MobilePhone)"
                           " VALUES (:ID, :ID, :At, :Time, 4, 1, 1, :Name, '13800000000')"),
            TqmParameters()
                .Add(QStringLiteral("ID"), reserveID)
                .Add(QStringLiteral("At"), now)
                .Add(QStringLiteral("Time"), QDateTime(TqmClock::Today(), QTime(23, 0)))
                .Add(QStringLiteral("Name"),
                     QStringLiteral("顾客") + kNameFill.repeated(qMax(0, nameLength - 2))));
        s.Execute(QStringLiteral("INSERT INTO ReserveTable (ReserveTableID, ReserveID, TableID)"
                                 " SELECT :ID, :R, MIN(TableID) FROM DiningTable"
                                 " WHERE TableID NOT IN (:A01, :A02)"),
                  TqmParameters()
                      .Add(QStringLiteral("ID"), s.GetEntityNextID(QStringLiteral("ReserveTable")))
                      .Add(QStringLiteral("R"), reserveID)
                      .Add(QStringLiteral("A01"), kTableA01)
                      .Add(QStringLiteral("A02"), kTableA02));
    }

    // The book's pay methods as many as no list shows on a screen at once,
    // each named as long as its column lets a name be, and a bill of this
    // shift, listed first, paid by every one of them and given back after
    // checkout by every one: every list of tenders and refunds holds as many
    // rows, as long, as the book lets it. The names of the tenders.
    QStringList addEveryTenderBill()
    {
        TqmSession& s = *TqmSession::GetSession();
        const TqmAppEnv& env = *TqmAppEnv::getAppEnv();
        const int rows =
            main->screen()->availableGeometry().height() / main->fontMetrics().height() + 1;
        const int have =
            VarToInt(s.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM PayMethod")));
        for (int i = have; i < rows; ++i)
            s.Execute(
                QStringLiteral("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
                               " VALUES (:ID, :Code, :Name, :Face)"),
                TqmParameters()
                    .Add(QStringLiteral("ID"), s.GetEntityNextID(QStringLiteral("PayMethod")))
                    .Add(QStringLiteral("Code"),
                         QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')))
                    .Add(QStringLiteral("Name"), LongName(QStringLiteral("PayMethod"),
                                                          QStringLiteral("代金券%1").arg(i + 1)))
                    .Add(QStringLiteral("Face"), i % 2));
        const TqmDataSetPtr methods = s.ExecQuery(
            QStringLiteral("SELECT PayMethodID, Name, IsFaceAmout FROM PayMethod ORDER BY Code"),
            {}, true);
        // Above the occupied table's bill in the bill list (by number, the
        // newest first).
        const QString docNo =
            VarToString(s.ExecQueryScale(QStringLiteral("SELECT MAX(DocNo) FROM DiningBill"))) +
            QStringLiteral("9");
        const QString billID = s.GetEntityNextID(QStringLiteral("DiningBill"));
        const TqmCurrency paid = TqmCurrency::FromRaw(10 * TqmCurrency::kScale);
        const TqmCurrency back = TqmCurrency::FromRaw(TqmCurrency::kScale);
        const int count = methods->RecordCount();
        const TqmCurrency total = TqmCurrency::FromRaw(paid.Raw() * count);
        const QDateTime now = TqmClock::Now();
        s.Execute(QStringLiteral(
                      "INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, CheckOutDate,"
                      " EntryTypeID, StatusID, TableID, Persons, PosSiteID, ShiftID,"
                      " OperatorID, ExpendAmount, PayableAmount, PayAmount, ReturnAmount)"
                      " VALUES (:ID, :No, :At, :At, :At, 'DINING_BILL', 'CHECKOUT_STATUS', :T,"
                      " 2, :Site, :Shift, :Op, :Total, :Total, :Total, :Back)"),
                  TqmParameters()
                      .Add(QStringLiteral("ID"), billID)
                      .Add(QStringLiteral("No"), docNo)
                      .Add(QStringLiteral("At"), now)
                      .Add(QStringLiteral("T"), kTableA01)
                      .Add(QStringLiteral("Site"), env.LocalPosSiteID)
                      .Add(QStringLiteral("Shift"), env.WorkShiftID)
                      .Add(QStringLiteral("Op"), TUserLoginService::GetCurrentUserLoginID())
                      .Add(QStringLiteral("Total"), QVariant::fromValue(total))
                      .Add(QStringLiteral("Back"),
                           QVariant::fromValue(TqmCurrency::FromRaw(back.Raw() * count))));
        s.Execute(
            QStringLiteral("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                           " StatusID, Price, Discount, DiscountPrice, Quantity, Amount)"
                           " SELECT :L, :ID, P.ProductID, P.DefaultUnitID, 'JI_QI', :Total, 10,"
                           " :Total, 1, :Total FROM Product P WHERE P.ProductType <> 'RAW_PRODUCT'"
                           " ORDER BY P.Code LIMIT 1"),
            TqmParameters()
                .Add(QStringLiteral("L"), s.GetEntityNextID(QStringLiteral("DiningBillLine")))
                .Add(QStringLiteral("ID"), billID)
                .Add(QStringLiteral("Total"), QVariant::fromValue(total)));
        QStringList names;
        for (int r = 0; r < count; ++r) {
            const QString method = VarToString(methods->ValueAt(r, 0));
            names << VarToString(methods->ValueAt(r, 1));
            s.Execute(QStringLiteral("INSERT INTO DiningBillPayLine (BillPayLineID, BillID,"
                                     " PayMethodID, Amount, FaceAmount)"
                                     " VALUES (:L, :ID, :M, :Paid, :Face)"),
                      TqmParameters()
                          .Add(QStringLiteral("L"),
                               s.GetEntityNextID(QStringLiteral("DiningBillPayLine")))
                          .Add(QStringLiteral("ID"), billID)
                          .Add(QStringLiteral("M"), method)
                          .Add(QStringLiteral("Paid"), QVariant::fromValue(paid))
                          .Add(QStringLiteral("Face"),
                               QVariant::fromValue(
                                   VarToInt(methods->ValueAt(r, 2)) ? paid : TqmCurrency())));
            s.Execute(
                QStringLiteral("INSERT INTO DiningBillRefund (RefundID, BillID, DocDate,"
                               " ShiftID, PosSiteID, PayMethodID, Amount, OperatorID)"
                               " VALUES (:R, :ID, :At, :Shift, :Site, :M, :Back, :Op)"),
                TqmParameters()
                    .Add(QStringLiteral("R"), s.GetEntityNextID(QStringLiteral("DiningBillRefund")))
                    .Add(QStringLiteral("ID"), billID)
                    .Add(QStringLiteral("At"), now)
                    .Add(QStringLiteral("Shift"), env.WorkShiftID)
                    .Add(QStringLiteral("Site"), env.LocalPosSiteID)
                    .Add(QStringLiteral("M"), method)
                    .Add(QStringLiteral("Back"), QVariant::fromValue(back))
                    .Add(QStringLiteral("Op"), TUserLoginService::GetCurrentUserLoginID()));
        }
        return names;
    }

    // The commands of the front desk, whose windows a cashier types into
    // by touch: those of the dining rights.
    static bool IsCashiers(const TqmMainCommand& c)
    {
        return c.Code.startsWith(QStringLiteral("_DINING"));
    }

    // A tab of the main window looked at in its frame, its keyboards tried,
    // what it offers a finger pressed
    // (the tabs those presses open looked at and closed), and then closed
    // by the glyph of its tab unless it stays (the home screen).
    void lookAtTab(TWindowSweep& sweep, TqmChildForm* tab, const QString& what, bool close)
    {
        QPointer<TqmChildForm> looked(tab);
        sweep.Check(tab);
        // A tab fills the main window: its keyboard stands over it, clear
        // of the box typed into, and leaves the main window where it is.
        if (sweep.Keyboards)
            sweep.faults << EveryKeyboardFaults(tab, &sweep.keyboarded);
        sweep.LookAtTabsBoxes(tab);
        if (sweep.FirstLook && looked) {
            sweep.FirstLook(tab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.AllClosed(); }, kPatienceMs))
                << what.toStdString() << ": " << state();
        }
        if (!looked || !looked->isVisible())
            return;
        // A press that opens another tab (a hub's button): that tab looked
        // at and closed, and the one pressed in front again.
        const QList<TqmChildForm*> before = main->WindowsTab()->FormList();
        sweep.AfterPress = [&] {
            for (TqmChildForm* opened : main->WindowsTab()->FormList()) {
                if (before.contains(opened) || opened == looked)
                    continue;
                sweep.Check(opened);
                sweep.LookAtTabsBoxes(opened);
                closeTab(sweep, opened);
            }
            const int at = looked ? main->WindowsTab()->FormList().indexOf(looked) : -1;
            if (at < 0 || tabInFront() == looked)
                return;
            // A finger's tap on a window without the keys gives it them
            // (the window manager's click to focus), which a tap the test
            // makes inside the program does not: where the window manager
            // gave them elsewhere as a window went, the tap goes through it.
            if (!main->isActiveWindow() && !QApplication::activeModalWidget())
                TapThroughTheWindowManager(tabs(), tabs()->tabRect(at).center());
            else
                QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier,
                                  tabs()->tabRect(at).center());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !looked || (isInFront(looked) && !looked->size().isEmpty()); },
                kPatienceMs))
                << what.toStdString() << ": " << state();
        };
        const bool settled = sweep.Explore(tab);
        sweep.AfterPress = {};
        ASSERT_TRUE(settled) << what.toStdString() << ": " << state();
        if (close && looked)
            closeTab(sweep, looked);
    }

    // Opens every window the menus, the toolbar and the settings hub open,
    // and the entity windows their lists open, through the sweep, and
    // closes them again.
    void sweepEveryWindow(TWindowSweep& sweep,
                          const QList<TqmCommandWay>& ways = {TqmCommandWay::M, TqmCommandWay::L,
                                                              TqmCommandWay::EL, TqmCommandWay::EN,
                                                              TqmCommandWay::Op, TqmCommandWay::S})
    {
        // A question is answered as a cautious finger does: no (nothing
        // deleted, nothing kept of what a press changed).
        harness->answer = QMessageBox::No;
        const auto answerBack = qScopeGuard([this] { harness->answer = QMessageBox::Ok; });
        QSet<QString> done;
        const auto once = [&](const TqmMainCommand& c) {
            const QString key =
                QStringLiteral("%1|%2|%3").arg(int(c.Way)).arg(c.Target, c.Params.join(','));
            if (!ways.contains(c.Way) || done.contains(key))
                return false;
            done.insert(key);
            return true;
        };
        // What a command left open once its windows are gone: a tab, looked at,
        // what it offers a finger pressed, then closed.
        const auto lookAtTheTab = [&](const QString& what) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.AllClosed(); }, kPatienceMs))
                << what.toStdString() << ": " << state();
            TqmChildForm* tab = tabInFront();
            // A tab closed before may still be the area's active window
            // until it is freed.
            if (!tab || tab == home || qobject_cast<TfmSettingHome*>(tab) ||
                main->WindowsTab()->FormList().indexOf(tab) < 0)
                return;
            lookAtTab(sweep, tab, what, true);
        };
        for (const TqmMainCommand& c : TfmMain::CommandTable()) {
            if (!once(c) || (c.Way == TqmCommandWay::Own && !OpensAWindow(c)))
                continue;
            sweep.Cashier = IsCashiers(c);
            if (c.Way != TqmCommandWay::H) {
                pressCommand(c);
                lookAtTheTab(c.Caption);
                continue;
            }
            // An operation of the home screen on a table it takes, and on
            // one it does not, where it asks for another (the table choice).
            for (const QString& table : {kTableA01, m_occupied}) {
                if (table.isEmpty() || !selectTable(table))
                    continue;
                pressCommand(c);
                lookAtTheTab(c.Caption);
            }
        }
        // The settings hub's buttons for what the menus do not hold.
        for (const TfmSettingHome::TButton& b : TfmSettingHome::Buttons()) {
            if (!once(b.Command))
                continue;
            sweep.Cashier = IsCashiers(b.Command);
            pressToolButton(QStringLiteral("设置"));
            TfmSettingHome* hub = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                    return hub && tabInFront() == hub;
                },
                kPatienceMs))
                << state();
            ASSERT_NE(hub->Button(b.Name), nullptr) << b.Name.toStdString();
            sweep.Check(hub);
            QTest::mouseClick(hub->Button(b.Name), Qt::LeftButton);
            lookAtTheTab(b.Command.Caption);
        }
    }

    TPrivateRuntimeDir m_runtime;
    InstallFolder m_folder;
    std::unique_ptr<ProgramHarness> harness;
    TfmMain* main = nullptr;
    TfmDiningHome* home = nullptr;
    // The table occupyTable opened a bill on.
    QString m_occupied;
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
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    EXPECT_TRUE(clickTable(a01));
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

// A table tapped on the map is the one the toolbar's 开台 opens, also when
// the button is pressed while another program's window still has the focus
// (the window manager hands it back only after the press).
TEST_P(OnDisplayTest, TheToolbarOpensTheTableTappedWhileAnotherProgramHasTheFocus)
{
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    ASSERT_TRUE(clickTable(a01)) << state();
    QProcess other;
    other.start("xmessage", {"-geometry", "+200+200", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    const auto otherEnds = qScopeGuard([&] {
        other.terminate();
        other.waitForFinished();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isActiveWindow(); }, kPatienceMs)) << state();

    QString opened;
    bool choiceAsked = false;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            opened = open->TableID();
            EXPECT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, kPatienceMs));
            open->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(open->CancelButton(), Qt::LeftButton);
        },
        main);
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* select) {
            choiceAsked = true;
            select->reject();
        },
        main);
    pressToolButton(QStringLiteral(" 开台 "));
    EXPECT_FALSE(choiceAsked) << "开台 asked for a table the map already had chosen";
    EXPECT_EQ(opened, kTableA01);
}

namespace {

// The window classes, registered or only in the code, that the sweep does
// not reach: each says why. The sweep fails on every other class it could
// not reach, and on any of these it did reach.
const QHash<QString, QString>& NotOpenedByAFinger()
{
    static const QHash<QString, QString> classes{
        // A child window of the main window that hears the book's data
        // messages; it is never shown.
        {QStringLiteral("TDataListener"), QStringLiteral("the main window's data listener")},
        // Answered before the session the sweep works in; the start tests
        // drive it, as the welcome shown while the program starts.
        {QStringLiteral("TfmLogin"), QStringLiteral("the login before the session")},
        {QStringLiteral("TfmWelcome"), QStringLiteral("the welcome as the program starts")},
        // The screen lock covers the program until its password is typed:
        // its own tests lock and unlock it.
        {QStringLiteral("TfrmScreenLock"), QStringLiteral("covers the program until unlocked")},
        // The floating keyboard never takes the focus: the sweep steps
        // through it from the boxes of each window (keyboarded), not as a
        // window of its own.
        {QStringLiteral("TfmKeyboard"), QStringLiteral("stepped through from the boxes")},
        // Offered as the program ends when an automatic backup is due.
        {QStringLiteral("TfmAutoBackupTip"), QStringLiteral("the backup reminder at the end")},
        // Asked as a window with changes closes, and before a delete: the
        // sweep changes and deletes nothing.
        {QStringLiteral("TfmClosePrompt"), QStringLiteral("asked as a changed window closes")},
        {QStringLiteral("TfmDeletePrompt"), QStringLiteral("asked before a delete")},
        {QStringLiteral("TqmPromptDialog"), QStringLiteral("the base of those two prompts")},
        // The book manager's windows: before the session (the login's 帐套)
        // or in DvDb, whose own tests drive them.
        {QStringLiteral("TfmDbBook"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmSplash"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmDbBookBackup"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmDbBookRestore"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmDbBookClean"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmDbBookManage"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmDbBookStarted"), QStringLiteral("the book manager's")},
        {QStringLiteral("TfmLoginDb"), QStringLiteral("the book manager's")},
        // Asked as quick service hangs a sale up, which saves it, and only
        // with dishes ordered: the sweep orders nothing there.
        {QStringLiteral("TfmDiningHangupNote"), QStringLiteral("asked as a sale is hung up")},
        // Offered once a payment's supplier is chosen, and on a saved
        // receipt paid in part: the sweep chooses and saves nothing.
        {QStringLiteral("TfmForPayReceiveList"), QStringLiteral("needs a supplier chosen")},
        {QStringLiteral("TfmPaymentInfo"), QStringLiteral("needs a receipt paid in part")},
        // The tablet menu designer's: on an object of the page chosen on
        // its canvas, on a free page (the sample restaurant's are split),
        // on the new entry of its screen list, on a dish's picture (the
        // sample restaurant's dishes have none).
        {QStringLiteral("TfmBindingProduct"), QStringLiteral("needs a page object chosen")},
        {QStringLiteral("TfmCaptionGroup"), QStringLiteral("needs a page object chosen")},
        {QStringLiteral("TfmMenuTitleLocation"), QStringLiteral("needs a page object chosen")},
        {QStringLiteral("TfmSegmentRotate"), QStringLiteral("needs a page object chosen")},
        {QStringLiteral("TfmBackgroundImage"), QStringLiteral("a free page's background")},
        {QStringLiteral("TfmTabletScreenSize"), QStringLiteral("the screen list's new entry")},
        {QStringLiteral("TfmViewImage"), QStringLiteral("a dish's picture enlarged")},
        // The program's own operation, run after a hand-over: it ends this
        // program and starts another; no window.
        {QStringLiteral("TDorvelProgram"), QStringLiteral("the restart after a hand-over")},
        // The card's password is asked as a card pays when the bill is
        // settled, which the sweep never does.
        {QStringLiteral("TfmICCardCheckPassword"), QStringLiteral("asked as a card pays")},
        // The guest's window on the second screen: a station without one
        // (this display has one screen) shows nothing.
        {QStringLiteral("TfmSecondDisplay"), QStringLiteral("the guest's second screen")},
    };
    return classes;
}

} // namespace

// Every window the menus, the toolbar, the home screen (its operations, its
// buttons and the table's menu, on a free table and on one holding a bill of
// a member) and the settings hub open, and every window those open by a
// button, a tool button, a menu entry, a page or a held finger (all but what
// deletes, voids, settles, commits, prints or exports: TSweepCaptions), with
// the book's names at their longest and as many tenders as no list shows at
// once: each belongs to a window, stands in its frame on the screen with
// every button and box in reach (a maximised one too), every tender and
// refund row of its lists reads whole, its menus' rows are a finger high,
// and it closes by Esc through its close path (a tab by its glyph); its
// touch keyboard, stepped through its boxes by "下一项" and Tab, never covers
// the box being typed into or a button of the window, and on the cashier's
// windows a tap on every box brings one up clear of the box and the buttons,
// as on every tab of the main window a tap brings one clear of the box
// without moving the main window; every combo box's list drops down in rows
// a finger high.
// Every window class the program registers was reached.
TEST_P(OnDisplayTest, EveryWindowAndWhatItsListsOpenFitTheScreenInTheirFrames)
{
    using W = TqmCommandWay;
    // The front desk's windows on a table that holds a bill of a member.
    occupyTable(kTableA02, QStringLiteral("103"));
    if (HasFatalFailure())
        return;
    const QStringList tenders = addEveryTenderBill();
    addACardAndAReservation();
    QElapsedTimer took;
    took.start();
    TWindowSweep sweep(main);
    sweep.Keyboards = true;
    sweep.Messages = true;
    sweep.Swipes = true;
    sweep.WholeTexts = tenders;
    // The home screen with the table of the longest name chosen: its name
    // and the member's cut to their room.
    ASSERT_TRUE(selectTable(kTableA02));
    sweep.Check(home);
    // The reports and the tools too: they are the widest windows.
    sweepEveryWindow(sweep,
                     {W::M, W::L, W::EL, W::EN, W::Op, W::S, W::R, W::T, W::D, W::H, W::Own});
    if (HasFatalFailure())
        return;
    // What the home screen offers on the table holding a bill, and on a
    // free one, a question answered no as through the commands.
    harness->answer = QMessageBox::No;
    sweep.Cashier = true;
    for (const QString& table : {kTableA02, kTableA01}) {
        ASSERT_TRUE(selectTable(table)) << table.toStdString();
        lookAtTab(sweep, home, QStringLiteral("the home screen on ") + table, false);
        if (HasFatalFailure())
            return;
    }
    const QString seen = sweep.seen.join('\n');
    std::cout << "The sweep took " << took.elapsed() / 1000 << " s, " << sweep.presses.size()
              << " presses, through " << sweep.seen.size() << " windows of " << sweep.classes.size()
              << " classes, tapped " << sweep.tappedBoxes << " boxes in " << sweep.tappedIn.size()
              << " windows and tabs, answered " << sweep.messagesAnswered
              << " messages over their keyboards, measured " << sweep.menusMeasured
              << " menus; the captions it left unpressed:\n"
              << sweep.SkippedText().toStdString() << std::endl;
    // Every press in order, when asked for (QM_SWEEP_PRESSES=1): what a
    // message or a fault followed.
    if (qEnvironmentVariableIsSet("QM_SWEEP_PRESSES"))
        std::cout << sweep.presses.join('\n').toStdString() << std::endl;
    for (const QString& sized : TWindowSweep::SizeOptions().keys())
        EXPECT_TRUE(seen.contains(sized + " ")) << sized.toStdString() << " was not reached\n"
                                                << seen.toStdString();
    // The front desk's windows with a floating keyboard were reached.
    for (const char* typed :
         {"TfmDiningOpen", "TfmDiningTableSelect", "TfmDiningBill", "TfmDiningBillDiscount",
          "TfmDiningItemNote", "TfmDiningItemReturn", "TfmDiningShortOrder"})
        EXPECT_TRUE(sweep.keyboarded.contains(QString::fromLatin1(typed)))
            << typed << "'s keyboard was not stepped through";
    // The lists of tenders and refunds were found by what they show: the
    // hand-over, the bill's payments, the receipt's reprint and the split
    // payment at least.
    for (const char* lists :
         {"TfmWorkShift", "TfmDiningBillView", "TfmDiningRePrintPos", "TfmDiningPay"})
        EXPECT_TRUE(sweep.wholeTextsIn.contains(QString::fromLatin1(lists)))
            << lists << " showed no tender; those that did: "
            << QStringList(sweep.wholeTextsIn.cbegin(), sweep.wholeTextsIn.cend())
                   .join(' ')
                   .toStdString();
    // The cashier's lists page by a swipe: those of tenders among them.
    std::cout << "Paged by a swipe: " << sweep.pagedLists.join(' ').toStdString()
              << "\nToo short to page: " << sweep.unpagedLists.join(' ').toStdString() << std::endl;
    for (const char* list : {"TfmWorkShift/", "TfmDiningBillView/", "TfmDiningBillList/"})
        EXPECT_TRUE(sweep.pagedLists.join(' ').contains(QString::fromLatin1(list)))
            << list << " paged no list";
    EXPECT_GT(sweep.tappedBoxes, 0);
    EXPECT_GT(sweep.menusMeasured, 0);
    EXPECT_GT(sweep.combosMeasured, 0);
    // The tabs' boxes were tapped too (the bill list's search among them),
    // and the back office's (the dish's prices among them).
    for (const char* tappedIn : {"TfmDiningBillList", "TfmProduct"})
        EXPECT_TRUE(sweep.tappedIn.contains(QString::fromLatin1(tappedIn)))
            << tappedIn << " was not tapped; those that were: "
            << QStringList(sweep.tappedIn.cbegin(), sweep.tappedIn.cend()).join(' ').toStdString();
    // Messages came over the cashier's windows and tabs and the back
    // office's with their keyboards up, and a tap answered each.
    for (const char* answeredIn : {"TfmDiningBillList", "TfmWorkShift", "TfmProduct"})
        EXPECT_TRUE(sweep.answeredIn.contains(QString::fromLatin1(answeredIn)))
            << "no message came over " << answeredIn << " with its keyboard up; over: "
            << QStringList(sweep.answeredIn.cbegin(), sweep.answeredIn.cend())
                   .join(' ')
                   .toStdString();
    // Every window class the program registers, and every class whose
    // operations it registers, was reached.
    QStringList registered = TqmWindows::RegisteredFormClasses();
    for (const QString& operation : TqmClassOperations::Registered())
        registered << operation.section(QLatin1Char('.'), 0, 0);
    registered.removeDuplicates();
    QStringList unreached;
    for (const QString& cls : std::as_const(registered))
        if (!sweep.classes.contains(cls) && !NotOpenedByAFinger().contains(cls))
            unreached << cls;
    EXPECT_TRUE(unreached.isEmpty())
        << "not reached: " << unreached.join(' ').toStdString() << "\n\nwindows:\n"
        << seen.toStdString();
    // The main window the sweep works in.
    for (const QMetaObject* m = main->metaObject(); m; m = m->superClass())
        sweep.classChains.insert(QString::fromLatin1(m->className()));
    // Every window class the code makes, registered or not (a dialog a
    // window opens itself, the after-checkout return's), was reached: it or
    // a class of its own kind.
    const QMap<QString, QString> inCode = WindowClassesOfTheCode(TestSourceDir());
    EXPECT_TRUE(inCode.contains(QStringLiteral("TfmDiningItemCheckReturn")))
        << "the code's window classes were not read from " << TestSourceDir().toStdString();
    QStringList unreachedInCode;
    for (auto it = inCode.cbegin(); it != inCode.cend(); ++it)
        if (!sweep.classChains.contains(it.key()) && !NotOpenedByAFinger().contains(it.key()))
            unreachedInCode << it.key() + " (" + it.value() + ")";
    EXPECT_TRUE(unreachedInCode.isEmpty())
        << "window classes of the code not reached:\n"
        << unreachedInCode.join('\n').toStdString() << "\n\nwindows:\n"
        << seen.toStdString() << "\n\nmessages: " << harness->messages.join('|').toStdString();
    // The after-checkout return: its view's return mode opened by the
    // bill list's button.
    EXPECT_TRUE(sweep.presses.contains(QStringLiteral("TfmDiningBillList/退单(结账后)")));
    for (auto it = NotOpenedByAFinger().cbegin(); it != NotOpenedByAFinger().cend(); ++it) {
        EXPECT_TRUE(registered.contains(it.key()) || inCode.contains(it.key()))
            << it.key().toStdString() << " is gone";
        EXPECT_FALSE(sweep.classChains.contains(it.key()))
            << it.key().toStdString() << " was reached: it is no exception";
    }
    EXPECT_TRUE(sweep.faults.isEmpty())
        << sweep.faults.join('\n').toStdString() << "\n\nwindows:\n"
        << seen.toStdString() << "\n\nmessages: " << harness->messages.join('|').toStdString();
}

// Every text box of every window the sweep reaches, typed far past what any
// text column of the book declares (a box of a column without a length may
// keep it all): an entity window saved with every box so filled brings no
// database error, on either engine.
TEST_P(OnDisplayTest, TextsTypedPastTheirColumnsInEveryWindowBringNoDatabaseError)
{
    // Longer than the longest text column the book declares (200).
    const QString typed = QStringLiteral("长文本ABC").repeated(60);
    QStringList faults;
    QStringList saved;
    const auto nameOf = [](const QWidget* w) {
        return QString::fromLatin1(w->metaObject()->className()) + " \"" + w->windowTitle() + "\"";
    };
    // The boxes whose text a save writes: not a number or a date, not a
    // password (the book keeps its hash), not a look-up (its text names a
    // row, the row is what is kept).
    const auto writes = [](QWidget* box, QWidget* window) {
        if (box->window() != window->window() || !box->isVisibleTo(window) || !box->isEnabled())
            return false;
        if (auto* line = qobject_cast<QLineEdit*>(box))
            if (line->isReadOnly() || line->echoMode() != QLineEdit::Normal)
                return false;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box); plain && plain->isReadOnly())
            return false;
        for (QWidget* p = box->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<TqmLookupComboBox*>(p))
                return false;
        return true;
    };
    const auto typeInto = [&](QWidget* box) {
        box->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(box))
            line->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            plain->selectAll();
        // As an input method commits a long Chinese text.
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QCoreApplication::sendEvent(box, &commit);
    };
    TWindowSweep sweep(main);
    sweep.FirstLook = [&](QWidget* window) {
        QList<QWidget*> boxes;
        for (QLineEdit* line : window->findChildren<QLineEdit*>())
            boxes << line;
        for (QPlainTextEdit* plain : window->findChildren<QPlainTextEdit*>())
            boxes << plain;
        bool typedAny = false;
        for (QWidget* box : std::as_const(boxes)) {
            if (!writes(box, window))
                continue;
            typeInto(box);
            typedAny = true;
        }
        auto* entity = qobject_cast<TqmEntityForm*>(window);
        if (!entity || !typedAny)
            return;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            const QString caption = b->text();
            if (b->isVisibleTo(window) && b->isEnabled() &&
                (caption == QStringLiteral("保存") || caption == QStringLiteral("保存(&S)"))) {
                harness->messages.clear();
                saved << nameOf(window);
                QTest::mouseClick(b, Qt::LeftButton);
                if (harness->messages.contains(TqmWindows::DatabaseFailureText()))
                    faults << nameOf(window) + ": the save failed in the book";
                break;
            }
        }
    };
    sweepEveryWindow(sweep);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nsaved:\n"
                                  << saved.join('\n').toStdString();
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_FALSE(m_folder.errorLog().contains(QStringLiteral("执行")))
        << m_folder.errorLog().toStdString();
    // Every name of the book (each "Name" and "LoginName" column) is as long
    // as its column declares at most, or the operator's name where it
    // declares none: no window took a longer one.
    TqmSession* session = TqmSession::GetSession();
    const QString columns =
        GetParam() == TestEngine::SQLite
            ? QStringLiteral(
                  "SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c"
                  " WHERE m.type = 'table' AND lower(c.name) IN ('name', 'loginname')")
            : QStringLiteral("SELECT table_name, column_name FROM information_schema.columns"
                             " WHERE table_schema = current_schema()"
                             " AND lower(column_name) IN ('name', 'loginname')");
    TqmDataSetPtr names = session->ExecQuery(columns, {}, true);
    ASSERT_GT(names->RecordCount(), 5);
    const int nameLength =
        session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
    ASSERT_GT(nameLength, 0);
    for (int r = 0; r < names->RecordCount(); ++r) {
        const QString table = VarToString(names->ValueAt(r, 0));
        const QString column = VarToString(names->ValueAt(r, 1));
        const int declared = session->TextColumnLength(table, column);
        const int longest = VarToInt(session->ExecQueryScale(
            QStringLiteral("SELECT MAX(LENGTH(%1)) FROM %2").arg(column, table)));
        EXPECT_LE(longest, declared > 0 ? declared : nameLength)
            << table.toStdString() << "." << column.toStdString();
    }
}

// A master list (masters on the left, their details on the right) on a touch
// station, where the frame's close box is small: its own "关闭" and Esc
// both close it, whichever opened it.
// Every look-up box of the program, typed into as a cashier does: at the
// login, in every window the menus, the toolbar and the settings hub open
// (and the entity windows their lists open), at the table opening, the
// checkout and the signer's box. Only a whole code, name or initials choose
// a row; a part of one chooses none; after Tab or Enter no list stays open
// to take the keys typed next, and at the login the password lands in the
// password box.
TEST_P(OnDisplayTest, EveryLookUpBoxChoosesOnlyTheRowItsTextNames)
{
    QStringList faults;
    QStringList checked;
    int boxes = 0;
    const auto check = [&](QWidget* window) {
        const int before = int(faults.size());
        faults << CheckLookupBoxes(window, boxes);
        checked << QString::fromLatin1(window->metaObject()->className()) +
                       (faults.size() > before ? " (faults)" : "");
    };

    // The login of the station, on the book it opened.
    {
        TfmLogin login;
        login.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return login.isActiveWindow(); }, kPatienceMs));
        check(&login);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
            QLineEdit* name = login.cxLookupUser->LineEdit();
            name->setFocus();
            name->selectAll();
            PressKey(Qt::Key_Down);
            PressKeys("dmin");
            PressKey(key);
            login.cxTextPwd->clear();
            PressKeys("pw9");
            if (login.cxTextPwd->text() != "pw9" || name->text().contains("pw9"))
                faults << QStringLiteral("TfmLogin: after \"dmin\" in the opened list and %1 the "
                                         "password went to %2")
                              .arg(key == Qt::Key_Tab ? "Tab" : "Enter",
                                   QApplication::focusWidget()
                                       ? QApplication::focusWidget()->objectName()
                                       : QStringLiteral("nowhere"));
        }
        login.reject();
    }

    // Every window the commands and the settings hub open, documents too.
    {
        using W = TqmCommandWay;
        TWindowSweep sweep(main);
        sweep.FirstLook = check;
        sweepEveryWindow(sweep, {W::M, W::L, W::EL, W::EN, W::D, W::Op, W::S});
        if (HasFatalFailure())
            return;
    }

    // The table opening, from a tap on a free table of the home screen, its
    // tab brought forward as a cashier does (the sweep may leave another tab
    // in front, whose map is out of sight).
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(home) && home->isEnabled(); }, kPatienceMs))
        << state();
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    bool opened = false;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            QPointer<TfmDiningOpen> alive(open);
            opened = QTest::qWaitFor([&] { return open->isEnabled(); }, kPatienceMs);
            check(open);
            if (alive && alive->isVisible()) {
                // What was typed is no opening to ask about.
                if (auto* entity = qobject_cast<TqmEntityForm*>(alive.data()))
                    entity->DataChangeMonitor()->SetChanged(false);
                QTest::mouseClick(alive->CancelButton(), Qt::LeftButton);
            }
        },
        main);
    // Were A01 not free in the book, 开台 would ask for a table instead: that
    // is said as a failure rather than left waiting for a finger.
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* select) {
            ADD_FAILURE()
                << "开台 asked for a table: A01 is "
                << TDiningTableServiceHelper::GetDiningTableStatusByID(kTableA01).toStdString()
                << ", the map's choice "
                << (home->Map()->SelectItem() ? home->Map()->SelectItem()->TableID.toStdString()
                                              : std::string("none"))
                << "; " << state();
            select->reject();
        },
        main);
    ASSERT_TRUE(clickTable(a01));
    pressToolButton(QStringLiteral(" 开台 "));
    ASSERT_TRUE(opened) << state();

    // The checkout of a bill of the table, and the signer's box.
    TqmSession& s = *TqmSession::GetSession();
    const QString billID = s.GetEntityNextID("DiningBill");
    s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
              " TableID, Persons) VALUES (:ID, :ID, :At, :At, 'DINING_BILL', 'BILL_STATUS',"
              " :T, 2)",
              TqmParameters().Add("ID", billID).Add("At", TqmClock::Now()).Add("T", kTableA01));
    s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
              " Price, Discount, DiscountPrice, Quantity, Amount)"
              " SELECT :L, :ID, P.ProductID, P.DefaultUnitID, 'JI_QI', 10, 10, 10, 1, 10"
              " FROM Product P WHERE P.ProductType <> 'RAW_PRODUCT' ORDER BY P.Code LIMIT 1",
              TqmParameters().Add("L", s.GetEntityNextID("DiningBillLine")).Add("ID", billID));
    bool settledShown = false;
    WhenShown<TfmDiningBill>(
        [&](TfmDiningBill* bill) {
            QPointer<TfmDiningBill> alive(bill);
            settledShown = QTest::qWaitFor([&] { return bill->isEnabled(); }, kPatienceMs);
            check(bill);
            if (alive && alive->isVisible()) {
                alive->DataChangeMonitor()->SetChanged(false);
                alive->close();
            }
        },
        main);
    TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningBill"), billID);
    EXPECT_TRUE(settledShown) << state();
    {
        TfmDiningChangeSigner signer(main);
        signer.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return signer.isActiveWindow(); }, kPatienceMs));
        check(&signer);
        signer.reject();
    }

    for (const char* must :
         {"TfmLogin", "TfmReceive", "TfmDiningOpen", "TfmDiningBill", "TfmDiningChangeSigner"})
        EXPECT_TRUE(std::any_of(checked.cbegin(), checked.cend(),
                                [&](const QString& c) { return c.startsWith(must); }))
            << must << " was not reached\n"
            << checked.join('\n').toStdString();
    // The boxes of the stock documents, the master data and the front desk.
    EXPECT_GE(boxes, 30) << checked.join('\n').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nchecked:\n"
                                  << checked.join('\n').toStdString();
}

TEST_P(OnDisplayTest, EveryMasterListClosesByItsButtonAndByEsc)
{
    struct TOpen {
        QString target;
        std::function<void()> press;
    };
    QList<TOpen> opens;
    for (const TqmMainCommand& c : TfmMain::CommandTable())
        if (c.Way == TqmCommandWay::L &&
            std::none_of(opens.cbegin(), opens.cend(),
                         [&](const TOpen& o) { return o.target == c.Target; }))
            opens.append({c.Target, [this, c] { pressCommand(c); }});
    for (const TfmSettingHome::TButton& b : TfmSettingHome::Buttons())
        if (b.Command.Way == TqmCommandWay::L &&
            std::none_of(opens.cbegin(), opens.cend(),
                         [&](const TOpen& o) { return o.target == b.Command.Target; }))
            opens.append({b.Command.Target, [this, name = b.Name] {
                              pressToolButton(QStringLiteral("设置"));
                              auto* hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                              ASSERT_TRUE(QTest::qWaitFor(
                                  [&] {
                                      hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                                      return hub && tabInFront() == hub;
                                  },
                                  kPatienceMs));
                              QTest::mouseClick(hub->Button(name), Qt::LeftButton);
                          }});
    ASSERT_GE(opens.size(), 4); // tables, suppliers, members, cook notes
    for (const TOpen& open : opens)
        for (const bool byEsc : {false, true}) {
            const std::string what =
                open.target.toStdString() + (byEsc ? " by Esc" : " by its button");
            bool shown = false;
            bool closed = false;
            WhenShown<TfmMasterList>(
                [&](TfmMasterList* list) {
                    shown = true;
                    QPointer<TfmMasterList> gone(list);
                    if (!QTest::qWaitFor([&] { return list->isActiveWindow(); }, kPatienceMs)) {
                        list->close();
                        return;
                    }
                    if (byEsc) {
                        QWidget* focus = QApplication::focusWidget();
                        QTest::keyClick(focus && list->isAncestorOf(focus) ? focus : list,
                                        Qt::Key_Escape);
                    } else {
                        EXPECT_EQ(list->btnClose->text(), QStringLiteral("关闭")) << what;
                        QTest::mouseClick(list->btnClose, Qt::LeftButton);
                    }
                    closed =
                        QTest::qWaitFor([&] { return !gone || !gone->isVisible(); }, kPatienceMs);
                    if (!closed && gone)
                        gone->close();
                },
                main);
            open.press();
            EXPECT_TRUE(shown) << what << ": " << state();
            EXPECT_TRUE(closed) << what;
        }
}

// With the stock hub, eight documents and a list open the tabs no longer
// fit the strip at their width: they narrow, the home screen's tab stays in
// sight and takes a click, and no two tabs read alike.
TEST_P(OnDisplayTest, TheHomeTabStaysInSightWithTheStockHubAndEightDocumentsOpen)
{
    pressToolButton(QStringLiteral("货品"));
    for (const char* document :
         {"采购入库", "采购退货", "领料出库", "退料入库", "仓库调拨", "仓库盘点", "存货调价"})
        pressMenuEntry(TqmFormMenu::hfmStock, QString::fromUtf8(document));
    pressMenuEntry(TqmFormMenu::hfmDining, QStringLiteral("消费清单"));
    PressMenuEntry(*main, TqmFormMenu::hfmSystem,
                   {QStringLiteral("操作日志"), QStringLiteral("消费单补打日志")}, kPatienceMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs()->count() == 11; }, kPatienceMs)) << state();
    QCoreApplication::processEvents();
    QStringList shown;
    for (int i = 0; i < tabs()->count(); ++i) {
        EXPECT_TRUE(tabs()->rect().contains(tabs()->tabRect(i)))
            << "tab " << i << " \"" << tabs()->tabText(i).toStdString() << "\" at "
            << tabs()->tabRect(i).x() << ".." << tabs()->tabRect(i).right() << " of "
            << tabs()->width();
        shown << main->WindowsTab()->TabBar()->ShownText(i);
    }
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size())
        << shown.join(" | ").toStdString();
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isInFront(home); }, kPatienceMs)) << state();
}

// The touch keyboard of the table opening ("顾客开台"), its size saved on a
// bigger screen: it stays on the screen, its close box in reach, and leaves
// the dialog's "开台", "开台并点菜" and "取消" uncovered, and the box being
// typed into as "下一项" and Tab step through them. Run on the cashier's
// screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheKeyboardStaysOnTheScreenAndOffTheButtonsOfTheTableOpening)
{
    // The environment of the process was made in the folder of its first
    // test: its App.ini is written again where this is another.
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QFileInfo ini(env->IniFileName());
    // What is made here goes again: the file, or the highest folder made.
    QString made;
    if (!ini.exists()) {
        made = ini.filePath();
        while (!QFileInfo::exists(QFileInfo(made).path()))
            made = QFileInfo(made).path();
        QDir().mkpath(ini.path());
        QFile file(ini.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[AppSetting]\r\n");
    }
    const auto cleanUp = qScopeGuard([&] {
        if (made == ini.filePath())
            QFile::remove(made);
        else if (!made.isEmpty())
            QDir(made).removeRecursively();
    });
    env->AppSettingInfo.SetKeyboardSize(QSize(1600, 900));
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    ASSERT_TRUE(clickTable(a01));
    bool shown = false;
    QStringList faults;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            shown = true;
            if (!QTest::qWaitFor(
                    [&] { return open->isEnabled() && open->windowHandle()->isExposed(); },
                    kPatienceMs)) {
                faults << "the dialog never took input";
                open->close();
                return;
            }
            // Its boxes stepped through by "下一项" and Tab: the box being
            // typed into ("顾客人数" among them) and "开台", "开台并点菜" and
            // "取消" stay free.
            faults << KeyboardStepFaults(open, open->KeyboardButton());
            if (TfmKeyboard* left = open->Keyboard())
                left->close();
            QTest::mouseClick(open->CancelButton(), Qt::LeftButton);
        },
        main);
    pressToolButton(QStringLiteral(" 开台 "));
    EXPECT_TRUE(shown) << state();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

namespace {

// What the user typed into a look-up box: a completion it offers after
// the typed text stands selected.
QString typedPart(const QLineEdit* edit)
{
    return edit->hasSelectedText() ? edit->text().left(edit->selectionStart()) : edit->text();
}

// Taps text on a touch keyboard a key at a time, as a finger does: through
// the keyboard's window, where an open drop-down would take the press. Each
// key must reach the look-up box being typed into, its candidates shown or
// not, and they must have shown meanwhile.
QStringList TapTextFaults(TqmCustomTouchKeyboard2* keys, TqmLookupEdit* box, const QString& text,
                          const QString& where)
{
    QStringList faults;
    QString typed;
    bool offered = false;
    for (const QChar c : text) {
        TCustomKeyboardButton* key = nullptr;
        for (int i = 0; i < keys->ButtonCount() && !key; ++i)
            if (keys->Button(i)->Caption == QString(c))
                key = keys->Button(i);
        if (!key) {
            faults << QStringLiteral("%1: the keyboard has no key \"%2\"").arg(where, c);
            break;
        }
        offered = offered || box->IsPopupVisible();
        QTest::mouseClick(keys->window()->windowHandle(), Qt::LeftButton, {},
                          keys->mapTo(keys->window(), key->BoundsRect().center()));
        typed += c;
        if (!QTest::qWaitFor([&] { return typedPart(box->LineEdit()) == typed; }, kPatienceMs)) {
            faults << QStringLiteral("%1: after a tap on \"%2\" the box reads \"%3\" (\"%4\" "
                                     "selected), its candidates %5 (%6)")
                          .arg(where, c, box->LineEdit()->text(), box->LineEdit()->selectedText(),
                               box->IsPopupVisible() ? "shown" : "closed", ActivationState());
            break;
        }
    }
    if (faults.isEmpty() && !offered)
        faults << where + QStringLiteral(": the box never showed its candidates");
    return faults;
}

} // namespace

// A name typed on a touch keyboard reaches its look-up box whole, while the
// box shows the candidates of what was typed so far: the login's own
// keyboard typing an operator's name, and the floating keyboard of the table
// opening typing a waiter's code.
TEST_P(OnDisplayTest, ATouchKeyboardTypesOnWhileALookUpBoxShowsItsCandidates)
{
    QStringList faults;
    {
        TfmLogin login;
        login.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return login.isActiveWindow(); }, kPatienceMs));
        if (!login.Keyboard->isVisible())
            QTest::mouseClick(login.GraphicBtnKeyboard, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return login.Keyboard->isVisible(); }, kPatienceMs));
        QLineEdit* name = login.cxLookupUser->LineEdit();
        name->clear();
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, kPatienceMs));
        // The administrator's login name begins so.
        faults << TapTextFaults(login.Keyboard, login.cxLookupUser, QStringLiteral("admin"),
                                QStringLiteral("TfmLogin 登录名"));
        login.reject();
    }

    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    ASSERT_TRUE(clickTable(a01));
    bool shown = false;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            shown = true;
            const auto done = qScopeGuard([&] {
                if (auto* entity = qobject_cast<TqmEntityForm*>(open))
                    entity->DataChangeMonitor()->SetChanged(false);
                if (TfmKeyboard* left = open->Keyboard())
                    left->close();
                QTest::mouseClick(open->CancelButton(), Qt::LeftButton);
            });
            if (!QTest::qWaitFor(
                    [&] { return open->isEnabled() && open->windowHandle()->isExposed(); },
                    kPatienceMs)) {
                faults << "TfmDiningOpen never took input";
                return;
            }
            QLineEdit* waiter = open->WaiterEdit()->LineEdit();
            QTest::mouseClick(waiter, Qt::LeftButton);
            if (!QTest::qWaitFor(
                    [&] {
                        return waiter->hasFocus() && open->Keyboard() &&
                               open->Keyboard()->isVisible();
                    },
                    kPatienceMs)) {
                faults << "TfmDiningOpen: a tap in 服务员 brought no keyboard";
                return;
            }
            waiter->clear();
            // The sample restaurant's second waiter.
            faults << TapTextFaults(open->Keyboard()->Keyboard, open->WaiterEdit(),
                                    QStringLiteral("002"), QStringLiteral("TfmDiningOpen 服务员"));
        },
        main);
    pressToolButton(QStringLiteral(" 开台 "));
    EXPECT_TRUE(shown) << state();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The front desk's windows on the screen: the order and the checkout fit it
// whole, without scrolling; the keyboard of the checkout, of its allowance
// and of the quick-service counter comes up beside the box it types into,
// leaving it and every button of the window free, the window whole on the
// screen. Run on the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheFrontDeskFitsTheScreenAndItsKeyboardsLeaveTheButtonsFree)
{
    QStringList faults;
    QStringList seen;
    const auto fitsWhole = [&](QWidget* w) {
        const QRect area = w->screen()->availableGeometry();
        if (!QTest::qWaitFor([&] { return area.contains(FrameRect(w)); }, kPatienceMs))
            faults << QStringLiteral("%1 stands at %2 in its frame")
                          .arg(QString::fromLatin1(w->metaObject()->className()),
                               rectText(FrameRect(w)));
        if (TqmScreenFit::IsScrolled(w))
            faults << QString::fromLatin1(w->metaObject()->className()) + " scrolls";
    };
    const auto keyboard = [&](QWidget* w, QAbstractButton* button) {
        faults << KeyboardStepFaults(w, button);
    };
    WhenShown<TfmDiningBill>(
        [&](TfmDiningBill* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            fitsWhole(w);
            seen << QStringLiteral("checkout");
            keyboard(w, w->KeyboardButton());
            WhenShown<TfmDiningBillDiscount>(
                [&](TfmDiningBillDiscount* d) {
                    seen << QStringLiteral("allowance");
                    keyboard(d, d->KeyboardButton());
                    QTest::keyClick(d, Qt::Key_Escape);
                },
                w);
            QTest::mouseClick(w->DiscountButton(), Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_Escape);
        },
        main);
    openAndOrder(kTableA01, [&](TfmDiningSpend* w) {
        fitsWhole(w);
        w->AddProduct(QStringLiteral("103"), false); // 宫保鸡丁
        QTest::mouseClick(w->CheckoutButton(), Qt::LeftButton);
    });
    if (HasFatalFailure())
        return;

    WhenShown<TfmDiningShortOrder>(
        [&](TfmDiningShortOrder* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            seen << QStringLiteral("quick service");
            keyboard(w, w->FloatingKeyboardButton());
            QTest::keyClick(w, Qt::Key_Escape);
        },
        main);
    pressToolButton(QStringLiteral(" 快餐 "));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("checkout"), QStringLiteral("allowance"),
                                 QStringLiteral("quick service")}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// Every box of the window a cashier types into, tapped in turn: the touch
// keyboard comes up for each, beside it and off the window's buttons.
QStringList TapEveryBoxFaults(QWidget* window)
{
    int tapped = 0;
    int answered = 0;
    QStringList faults = TappedBoxFaults(window, &tapped, &answered);
    if (tapped == 0)
        faults << QString::fromLatin1(window->metaObject()->className()) + ": no box to type into";
    if (answered == 0)
        faults << QString::fromLatin1(window->metaObject()->className()) +
                      ": no message came over its keyboard";
    return faults;
}

// The hand-over of a shift that took and gave back money by a dozen
// tenders of the longest names, and a new reservation: each fits the
// screen whole (its list of tenders scrolls, never its buttons), and a tap
// in any of its boxes brings the touch keyboard beside the box, off the
// window's buttons. Run on the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheFrontDesksHandOverAndReservationTakeATapInEveryBox)
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    env->AppSettingInfo.SetOpenTouchKeyboard(true);
    TqmSession* session = TqmSession::GetSession();
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("LONG%1").arg(i);
        const TqmParameters p = TqmParameters()
                                    .Add("ID", id)
                                    .Add("N", QString::number(i) + kNameFill.repeated(49))
                                    .Add("S", env->WorkShiftID)
                                    .Add("Site", env->LocalPosSiteID)
                                    .Add("At", TqmClock::Now());
        session->Execute("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES (:ID, :ID, :N)",
                         p);
        session->Execute(
            "INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID, StatusID, ShiftID,"
            " PosSiteID, PayableAmount, PayAmount, ReturnAmount) VALUES (:ID, :ID, :At,"
            " 'DINING_BILL', 'CHECKOUT_STATUS', :S, :Site, 100, 90, 10)",
            p);
        session->Execute("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID,"
                         " Amount) VALUES (:ID, :ID, :ID, 100)",
                         p);
        session->Execute("INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate,"
                         " ShiftID, PosSiteID, PayMethodID, Amount) VALUES (:ID, :ID, :ID, :At,"
                         " :S, :Site, :ID, 10)",
                         p);
    }
    QStringList faults;
    QStringList seen;
    // The window shown and taking input; said when it never does.
    const auto takesInput = [&](QWidget* w, const QString& name) {
        seen << name;
        if (QTest::qWaitFor([&] { return w->isEnabled() && w->windowHandle()->isExposed(); },
                            kPatienceMs))
            return true;
        faults << "the " + name + " never took input";
        w->close();
        return false;
    };
    WhenShown<TfmWorkShift>(
        [&](TfmWorkShift* w) {
            if (!takesInput(w, QStringLiteral("hand-over")))
                return;
            const QRect area = w->screen()->availableGeometry();
            if (!QTest::qWaitFor([&] { return area.contains(FrameRect(w)); }, kPatienceMs))
                faults << "the hand-over stands at " + rectText(FrameRect(w));
            if (TqmScreenFit::IsScrolled(w))
                faults << "the hand-over scrolls";
            faults << OutOfSight(w);
            if (w->IncomeGrid()->rowCount() < 24)
                faults << QStringLiteral("the hand-over lists %1 tenders")
                              .arg(w->IncomeGrid()->rowCount());
            SaveScreenPicture(w, QStringLiteral("tenders"));
            faults << TapEveryBoxFaults(w);
            w->close();
        },
        main);
    const QStringList handOver{QStringLiteral("Page=HANDOVER")};
    TqmEntityForm::NewEntity(QStringLiteral("TfmWorkShift"), &handOver);
    WhenShown<TfmDiningReserve>(
        [&](TfmDiningReserve* w) {
            if (!takesInput(w, QStringLiteral("reservation")))
                return;
            faults << TapEveryBoxFaults(w);
            w->DataChangeMonitor()->SetChanged(false);
            w->close();
        },
        main);
    TqmEntityForm::NewEntity(QStringLiteral("TfmDiningReserve"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("hand-over"), QStringLiteral("reservation")}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The hand-over road of a finger with the touch keyboard up: 上交营业款
// tapped, typed on the keyboard, 交班. Refused (more handed in than is in
// hand), the message stands above the keyboard, a tap on its button answers
// it, and the keyboard is back afterwards and types again; so too with
// another program's box in front. Handed over, the message that the program
// starts again stands above the keyboard too and a tap answers it. Run on
// the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheKeyboardStepsAsideForAMessageThatATapAnswers)
{
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    // The hand-over's ticket goes to the real print program.
    TPrintProgramRun print;
    print.Start();
    if (HasFatalFailure())
        return;
    // The windows read the station and its shift from the program's
    // environment, as the program's own run gives them.
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const auto stationBack =
        qScopeGuard([env, was = std::make_pair(env->LocalPosSiteID, env->WorkShiftID)] {
            env->LocalPosSiteID = was.first;
            env->WorkShiftID = was.second;
        });
    env->LocalPosSiteID = harness->env->LocalPosSiteID;
    env->WorkShiftID = harness->env->WorkShiftID;
    ASSERT_FALSE(env->WorkShiftID.isEmpty());
    int restarts = 0;
    harness->program->StartNewInstance = [&restarts] {
        ++restarts;
        return true;
    };
    // The program's own boxes come on the screen.
    TqmWindows::GetWindows().SetShowMessageHook({});
    const auto hookBack = qScopeGuard([this] {
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { harness->messages.append(text); });
    });
    const auto key = [](TfmKeyboard* k, const QString& caption) {
        TqmTouchKeyboard2* keys = k->Keyboard;
        for (int i = 0; i < keys->ButtonCount(); ++i)
            if (keys->Button(i)->Caption == caption) {
                const QPoint at = keys->Button(i)->BoundsRect().center();
                QTest::mousePress(keys, Qt::LeftButton, {}, at);
                QTest::mouseRelease(keys, Qt::LeftButton, {}, at);
                return true;
            }
        return false;
    };
    QStringList faults;
    QStringList answered;
    WhenShown<TfmWorkShift>(
        [&](TfmWorkShift* w) {
            if (!QTest::qWaitFor([&] { return w->isEnabled() && w->windowHandle()->isExposed(); },
                                 kPatienceMs)) {
                faults << "the hand-over never took input";
                w->close();
                return;
            }
            QLineEdit* handIn = w->HandInEdit();
            QTest::mouseClick(handIn, Qt::LeftButton, {}, handIn->rect().center());
            TfmKeyboard* keyboard = nullptr;
            if (!QTest::qWaitFor([&] { return (keyboard = ShownKeyboard(w)) != nullptr; },
                                 kPatienceMs)) {
                faults << "no keyboard came up";
                w->close();
                return;
            }
            const QPointer<TfmKeyboard> open(keyboard);
            handIn->selectAll();
            for (const char* k : {"9", "9", "9", "9", "9"})
                if (!key(keyboard, QString::fromLatin1(k)))
                    faults << QStringLiteral("no key ") + k;
            if (!QTest::qWaitFor([&] { return handIn->text() == QStringLiteral("99999"); },
                                 kPatienceMs))
                faults << "the keyboard typed " + handIn->text();
            // The message 交班 brings, answered by a tap where it stands
            // above the keyboard.
            const auto answerByATap = [&] {
                WhenShown<QMessageBox>(
                    [&](QMessageBox* box) {
                        answered << box->text();
                        QStringList over;
                        if (!QTest::qWaitFor(
                                [&] { return (over = KeyboardOverTheBox(box)).isEmpty(); },
                                kPatienceMs))
                            faults << over;
                        SaveScreenPicture(box, QStringLiteral("message"));
                        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                    },
                    w);
            };
            answerByATap();
            QTest::mouseClick(w->HandOverButton(), Qt::LeftButton);
            // The keyboard is back over the window and types into the box.
            if (!QTest::qWaitFor([&] { return open && ShownKeyboard(w) == open; }, kPatienceMs))
                faults << "the keyboard did not come back";
            else {
                handIn->selectAll();
                key(open, QStringLiteral("7"));
                if (!QTest::qWaitFor([&] { return handIn->text() == QStringLiteral("7"); },
                                     kPatienceMs))
                    faults << "the keyboard types no more: " + handIn->text();
            }
            // Another program's box in front: the keyboard is out of its
            // way while that program has the keys, and back afterwards.
            QProcess other;
            other.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-center"), QStringLiteral("another program")});
            if (!other.waitForStarted() ||
                !QTest::qWaitFor(
                    [&] { return !QApplication::activeWindow() && open && !open->isVisible(); },
                    kPatienceMs))
                faults << "the keyboard stays over another program's box";
            // A tap in the box meanwhile brings no second keyboard: the one
            // out of the way comes back.
            QTest::mouseClick(handIn, Qt::LeftButton, {}, handIn->rect().center());
            other.terminate();
            other.waitForFinished();
            if (!QTest::qWaitFor(
                    [&] {
                        return open && open->isVisible() && QApplication::focusWidget() == handIn;
                    },
                    kPatienceMs))
                faults << "the keyboard did not come back after the other program";
            QStringList keyboards;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<TfmKeyboard*>(top) && top->isVisible())
                    keyboards << rectText(top->frameGeometry());
            if (keyboards.size() != 1)
                faults << "keyboards shown: " + keyboards.join(' ');
            // What is in hand typed on the keyboard, and 交班 again.
            handIn->selectAll();
            TfmKeyboard* shown = nullptr;
            if (!QTest::qWaitFor([&] { return (shown = ShownKeyboard(w)) != nullptr; },
                                 kPatienceMs) ||
                !key(shown, QStringLiteral("0")))
                faults << "no keyboard to type what is in hand";
            if (!QTest::qWaitFor([&] { return handIn->text() == QStringLiteral("0"); },
                                 kPatienceMs))
                faults << "the keyboard typed " + handIn->text();
            const QPointer<TfmWorkShift> shift(w);
            answerByATap();
            QTest::mouseClick(w->HandOverButton(), Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return !shift || !shift->isVisible(); }, kPatienceMs)) {
                faults << "the hand-over stays open after it was handed over";
                w->close();
            }
        },
        main);
    const QStringList handOver{QStringLiteral("Page=HANDOVER")};
    TqmEntityForm::NewEntity(QStringLiteral("TfmWorkShift"), &handOver);
    ASSERT_EQ(answered.size(), 2) << answered.join('|').toStdString() << "\n"
                                  << faults.join('\n').toStdString();
    EXPECT_TRUE(answered.first().startsWith(QStringLiteral("上交营业款")))
        << answered.first().toStdString();
    EXPECT_EQ(answered.last(), TfmWorkShift::DoneMessage());
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, kPatienceMs)) << restarts;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    print.Stop();
}

// A dialog closed by Esc with its keyboard up (计费方式 over 收银设置) gives
// the keys back to the window it was opened from: Esc there closes it too.
TEST_P(OnDisplayTest, ADialogClosedWithItsKeyboardUpGivesTheKeysBackToTheWindowBeneath)
{
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    QStringList faults;
    bool feesSeen = false;
    QPointer<TfmPosSetting> settings;
    WhenShown<TfmPosSetting>(
        [&](TfmPosSetting* w) {
            settings = w;
            if (!QTest::qWaitFor([&] { return w->isActiveWindow(); }, kPatienceMs))
                faults << "收银设置 never came forward";
            QTabBar* pages = w->tabPages->tabBar();
            for (int i = 0; i < pages->count(); ++i)
                if (pages->tabText(i).trimmed() == QStringLiteral("计费设置"))
                    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(i).center());
            // Who takes the keys as the dialog goes is the window manager's
            // choice, made while the keyboard is still up: tried three
            // times.
            for (int round = 0; round < 3 && faults.isEmpty(); ++round) {
                WhenShown<TfmFeeMethod>(
                    [&](TfmFeeMethod* fee) {
                        feesSeen = true;
                        if (!QTest::qWaitFor([&] { return fee->isActiveWindow(); }, kPatienceMs))
                            faults << "计费方式 never came forward";
                        QLineEdit* name = fee->cxTextFeeName;
                        QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
                        if (!QTest::qWaitFor([&] { return ShownKeyboard(fee) != nullptr; },
                                             kPatienceMs))
                            faults << "计费方式: no keyboard came up";
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    },
                    w);
                QTest::mouseClick(w->btnNewFeeMethod, Qt::LeftButton);
                // The keys are the settings' again: Esc closes them.
                if (!QTest::qWaitFor(
                        [&] {
                            return w->isActiveWindow() && QApplication::focusWidget() &&
                                   QApplication::focusWidget()->window() == w;
                        },
                        kPatienceMs))
                    faults << QStringLiteral("收银设置 has no keys back: the active window is %1")
                                  .arg(QApplication::activeWindow()
                                           ? QApplication::activeWindow()->metaObject()->className()
                                           : "none");
            }
            w->DataChangeMonitor()->SetChanged(false);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(w),
                            Qt::Key_Escape);
        },
        main);
    PressMenuEntry(*main, TqmFormMenu::hfmSystem, QStringLiteral("收银设置"), kPatienceMs);
    EXPECT_TRUE(feesSeen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settings || !settings->isVisible(); }, kPatienceMs))
        << "收银设置 stays open on Esc";
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The bill list is a tab filling the main window: a tap in each of its boxes
// (the search, the dates) brings the touch keyboard over the tab, clear of
// the box and on the screen, the main window left where it stands; its keys
// type into the box tapped, and the keyboard goes when another tab comes to
// the front. Run on the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheKeyboardOfATabTypesIntoTheBoxTappedWithoutMovingTheMainWindow)
{
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    pressToolButton(QStringLiteral("清单"));
    TqmChildForm* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = window("TfmDiningBillList");
            return list && isInFront(list) && list->isEnabled();
        },
        kPatienceMs))
        << state();
    const QRect stood = FrameRect(main);
    const QStringList faults = TapEveryBoxFaults(list);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    // The search box, tapped, and a digit pressed on the keyboard.
    QLineEdit* search = nullptr;
    for (QWidget* box : TqmTapKeyboard::TypedBoxes(list))
        if (auto* edit = qobject_cast<QLineEdit*>(box); edit && !search)
            search = edit;
    ASSERT_NE(search, nullptr);
    search->clear();
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    TfmKeyboard* keyboard = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (keyboard = ShownKeyboard(list)) != nullptr; }, kPatienceMs))
        << state();
    const QPointer<TfmKeyboard> open(keyboard);
    EXPECT_EQ(FrameRect(main), stood);
    EXPECT_FALSE(keyboard->frameGeometry().intersects(
        QRect(search->mapToGlobal(QPoint(0, 0)), search->size())));
    TCustomKeyboardButton* seven = nullptr;
    for (int i = 0; i < keyboard->Keyboard->ButtonCount() && !seven; ++i)
        if (keyboard->Keyboard->Button(i)->Caption == QStringLiteral("7"))
            seven = keyboard->Keyboard->Button(i);
    ASSERT_NE(seven, nullptr);
    const QPoint at = seven->BoundsRect().center();
    QTest::mousePress(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == QStringLiteral("7"); }, kPatienceMs))
        << search->text().toStdString();

    // The home tab in front: the list's keyboard goes.
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isInFront(home); }, kPatienceMs)) << state();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs));
    EXPECT_EQ(FrameRect(main), stood);
}

// The print program's window ("打印任务"), opened from "打印服务后台运行状态":
// another program's window, it names the main window as its owner, so the
// window manager keeps it over the main window as a dialog of the program.
// So it comes whether the print program ran already (asked the moment it
// answers) or the station starts it, which it says; nothing else is said.
TEST_P(OnDisplayTest, ThePrintProgramsWindowStandsOverTheMainWindow)
{
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The owner each shown window of the print program names.
    const auto owners = [&] {
        QStringList named;
        static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\"DvPrint\"\\)"),
                                             QRegularExpression::MultilineOption);
        static const QRegularExpression owner(QStringLiteral("window id # (0x[0-9a-f]+)"));
        for (auto it = line.globalMatch(run(QStringLiteral("xwininfo"),
                                            {QStringLiteral("-root"), QStringLiteral("-tree")}));
             it.hasNext();) {
            const QString id = it.next().captured(1);
            if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                     .contains(QStringLiteral("IsViewable")))
                continue;
            const QRegularExpressionMatch m =
                owner.match(run(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")}));
            named << (m.hasMatch() ? m.captured(1) : QStringLiteral("none"));
        }
        return named;
    };
    const QString mainWindow = QStringLiteral("0x%1").arg(quint64(main->winId()), 0, 16);
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "started by the station");
        TPrintProgramRun print;
        if (running) {
            print.Start();
            if (HasFatalFailure())
                return;
        } else {
            print.LetItBeStarted();
        }
        harness->messages.clear();
        PressMenuEntry(*main, TqmFormMenu::hfmSystem, QStringLiteral("打印服务后台运行状态"),
                       kPatienceMs);
        QStringList seen;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (seen = owners()).contains(mainWindow); }, kPatienceMs))
            << "the main window " << mainWindow.toStdString() << ", the print program's owners "
            << seen.join(' ').toStdString() << ", messages "
            << harness->messages.join('|').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main->AskingPrintProgram(); }, kPatienceMs));
        EXPECT_EQ(harness->messages,
                  running ? QStringList()
                          : QStringList{QStringLiteral("打印后台服务没有运行，现在自动启动！")});
        print.Stop();
    }
}

// An issue saved with "保存" on a slow book, and again with "确定(&S)"
// (Alt+S, which also closes it), says "保存成功..." where the cashier looks:
// the main window's tip comes up over the document, on the screen, once the
// window's thread is free to show it, for its whole time.
TEST_P(OnDisplayTest, AStockDocumentSavedSaysSoOverItsWindow)
{
    pressMenuEntry(TqmFormMenu::hfmStock, QStringLiteral("领料出库"));
    TfmStockTake* take = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            take = qobject_cast<TfmStockTake*>(tabInFront());
            return take && take->isActiveWindow() && QApplication::focusWidget();
        },
        kPatienceMs))
        << state();
    // The keys go where the keyboard is; Chinese comes from the input method.
    const auto typeKeys = [](const QString& text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        if (text.at(0).unicode() < 128) {
            QTest::keyClicks(target, text);
        } else {
            QInputMethodEvent compose(text, {});
            QCoreApplication::sendEvent(target, &compose);
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(target, &commit);
        }
        QCoreApplication::processEvents();
    };
    const auto pressEnter = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    QTableWidget* grid = take->cxGrid;
    const auto tapCell = [grid](int column) {
        const QModelIndex index = grid->model()->index(0, column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        QCoreApplication::processEvents();
    };
    take->qmLookupStock->LineEdit()->setFocus();
    typeKeys(QStringLiteral("01"));
    pressEnter();
    tapCell(TfmStockGoodsDocForm::cProduct);
    // The book's names are at their longest here, and a look-up takes only a
    // whole name.
    const QString pork = VarToString(TqmSession::GetSession()->ExecQueryScale(
        QStringLiteral("SELECT MIN(Name) FROM Product WHERE Name LIKE '猪肉%'")));
    typeKeys(pork);
    pressEnter();
    ASSERT_TRUE(
        grid->item(0, TfmStockGoodsDocForm::cProduct)->text().startsWith(QStringLiteral("猪肉")))
        << grid->item(0, TfmStockGoodsDocForm::cProduct)->text().toStdString();
    tapCell(TfmStockGoodsDocForm::cQuantity);
    typeKeys(QStringLiteral("2"));
    pressEnter();

    TfmToast* toast = main->Toast();
    const auto tipShown = [&] {
        return QTest::qWaitFor(
            [&] {
                return toast->isVisible() && toast->Text() == QStringLiteral("保存成功...") &&
                       toast->windowHandle() && toast->windowHandle()->isExposed() &&
                       main->screen()->geometry().contains(toast->geometry());
            },
            kPatienceMs);
    };
    // A slow book: the save's work goes on after its tip until the tip's
    // time would have run out, and the window's thread is back only then.
    const QMetaObject::Connection slowBook =
        QObject::connect(take->btnSave, &QPushButton::clicked, take, [toast] {
            while (toast->HideTimer().isActive() && toast->HideTimer().remainingTime() > 0)
                QThread::yieldCurrentThread();
        });
    QTest::mouseClick(take->btnSave, Qt::LeftButton);
    QObject::disconnect(slowBook);
    ASSERT_FALSE(take->EntityID().isEmpty()) << state();
    EXPECT_TRUE(tipShown()) << state() << " tip \"" << toast->Text().toStdString() << "\"";
    // Its time counts from here.
    EXPECT_TRUE(toast->HideTimer().isActive());
    // Over the document on the screen: what the display shows beside the
    // tip's text is the tip's dark ground.
    const QPoint ground = toast->geometry().topLeft() + QPoint(6, toast->height() / 2);
    const QImage seen = main->screen()->grabWindow(0, ground.x(), ground.y(), 1, 1).toImage();
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(27, 27, 27)) << state();

    toast->hide();
    tapCell(TfmStockGoodsDocForm::cQuantity);
    typeKeys(QStringLiteral("3"));
    pressEnter();
    QPointer<TfmStockTake> open(take);
    QTest::keyClick(take, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs))
        << state();
    EXPECT_TRUE(tipShown()) << state() << " tip \"" << toast->Text().toStdString() << "\"";
}

// What the print program tells the cashier is long (the ticket, its printer
// and the reason): its tip wraps, and stands whole on the screen and within
// the main window, its text read from one end to the other.
TEST_P(OnDisplayTest, APrintProgramsTipStandsWholeOnTheScreen)
{
    const QString text = QStringLiteral(
        "打印程序未能打印后厨总单[后厨单XF20260310000123]（打印机：厨房打印机），已留在打印队列中"
        "稍后重试：厨房打印机不接受打印作业（纸卷用完），请检查打印机，并在打印服务(CUPS)中让它"
        "重新接受作业！");
    ASSERT_EQ(CallAside([&] {
                  return TqmLocalChannel::Send(DorvelMainWindowName, WM_PRINTFAILED, text.toUtf8(),
                                               5000);
              }),
              std::optional<qint32>(1))
        << state();
    TfmToast* toast = main->Toast();
    const QRect screen = main->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return toast->isVisible() && toast->Text() == text && toast->windowHandle() &&
                   toast->windowHandle()->isExposed();
        },
        kPatienceMs))
        << state();
    EXPECT_TRUE(screen.contains(toast->geometry()))
        << toast->geometry().x() << "+" << toast->geometry().width() << " on " << screen.width();
    EXPECT_LE(toast->width(), main->width());
    const auto* label = toast->findChild<QLabel*>(QStringLiteral("lblTip"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->fontMetrics()
                  .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text)
                  .height(),
              label->height());
    // Both ends of the tip are on the display: its dark ground.
    for (const QPoint edge : {toast->geometry().topLeft() + QPoint(4, toast->height() / 2),
                              toast->geometry().topRight() + QPoint(-4, toast->height() / 2)}) {
        const QImage seen = main->screen()->grabWindow(0, edge.x(), edge.y(), 1, 1).toImage();
        EXPECT_EQ(seen.pixelColor(0, 0), QColor(27, 27, 27)) << edge.x() << "," << edge.y();
    }
    toast->hide();
}

// The outcome of a book task that ended while another program's window was
// in front (a restore's "恢复帐套成功") stands over the window it belongs to,
// not in a corner of the screen.
TEST_P(OnDisplayTest, AMessageStandsOverItsOwnerWhileAnotherProgramIsInFront)
{
    QDialog owner(main);
    owner.setWindowTitle(QStringLiteral("恢复帐套"));
    owner.resize(560, 252);
    owner.setModal(true);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QProcess other;
    other.start("xmessage", {"-geometry", "+0+0", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    const auto otherEnds = qScopeGuard([&] {
        other.terminate();
        other.waitForFinished();
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == nullptr; }, kPatienceMs))
        << state();
    // The boxes come on the screen.
    TqmWindows::GetWindows().SetShowMessageHook({});
    const auto hookBack = qScopeGuard([this] {
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { harness->messages.append(text); });
    });
    const auto frameOf = [](const QWidget* w) {
        return w->geometry().marginsAdded(w->windowHandle()->frameMargins());
    };
    // The window manager's passing corner comes now and then: a few rounds.
    constexpr int kRounds = 30;
    QStringList misplaced;
    int shown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() ||
            !box->windowHandle()->isExposed() || box->windowHandle()->frameMargins().isNull())
            return;
        watch.stop();
        ++shown;
        // Where the window manager leaves it.
        if (!QTest::qWaitFor([&] { return frameOf(&owner).contains(frameOf(box).center()); }, 5000))
            misplaced << QStringLiteral("(%1,%2) over (%3,%4 %5x%6)")
                             .arg(frameOf(box).x())
                             .arg(frameOf(box).y())
                             .arg(frameOf(&owner).x())
                             .arg(frameOf(&owner).y())
                             .arg(frameOf(&owner).width())
                             .arg(frameOf(&owner).height());
        box->accept();
    });
    for (int i = 0; i < kRounds; ++i) {
        TqmDbBookTask::Run(&owner, QStringLiteral("正在恢复帐套..."),
                           [](const TqmProgress& progress) {
                               for (int percent = 0; percent <= 100; percent += 10)
                                   progress(percent, QStringLiteral("正在恢复帐套..."));
                           });
        watch.start(20);
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("恢复帐套成功"), &owner);
    }
    EXPECT_EQ(shown, kRounds);
    EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join(' ').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplayTest);
