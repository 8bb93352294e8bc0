// The child-window manager and the data-change bus, with real windows in a
// real MDI area under the offscreen platform.
#include "TestBook.h"
#include "qmChildForm.h"
#include "qmDataMessage.h"
#include "qmScreenFit.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// What reached a window, kept outside it: a window may be gone by the time
// the test looks.
struct TDelivery {
    // The receiver's object name at the moment of delivery. Tests that open two windows of one
    // class rename them so their deliveries can be told apart.
    QString receiver;
    QString kind; // "data" or "command"
    // Turns null if the sender is destroyed, so a late comparison never touches freed memory.
    QPointer<TqmChildForm> sender;
    QString dataType;
    QString operatorType;
    QString data;
};
// Shared by all the tests here, so the fixture clears it before and after each of its own.
std::vector<TDelivery> g_deliveries;

// Copies the strings out of the message, so a delivery stays readable after both the message and
// the window are gone.
void record(TqmChildForm* receiver, const QString& kind, TqmChildForm* sender,
            const TqmDataMessage& message)
{
    g_deliveries.push_back({receiver->objectName(), kind, sender, message.DataType,
                            message.OperatorType, message.Data});
}

} // namespace

class TfmTestWindow : public TqmChildForm {
    Q_OBJECT
public:
    TfmTestWindow() { setObjectName("TfmTestWindow"); }
    void NotityDataUpdate(TqmChildForm* sender, const TqmDataMessage& message) override
    {
        record(this, "data", sender, message);
    }
    void NotityCommand(TqmChildForm* sender, const TqmDataMessage& message) override
    {
        record(this, "command", sender, message);
    }
    // Read afresh on each close: caFree lets the window close and be freed, caNone makes close()
    // return false. A test may change it while the window is open.
    TqmCloseAction closeAction = TqmCloseAction::caFree;

protected:
    void FormClose(TqmCloseAction& action) override { action = closeAction; }
};

// A window the current user may not open. It subscribes in its constructor,
// as the windows of the main program do, before the manager checked it.
class TfmGuardedWindow : public TqmChildForm {
    Q_OBJECT
public:
    TfmGuardedWindow()
    {
        setObjectName("TfmGuardedWindow");
        FPermissionID = "_SETTING_SYS";
        // Leaves a subscription behind if the manager refuses the window without dropping it. The
        // refusal test publishes "wmProduct" afterwards to check for that.
        TqmWindows::GetWindows().SubscriptDataNotify("wmProduct", this);
    }
    void NotityDataUpdate(TqmChildForm* sender, const TqmDataMessage& message) override
    {
        record(this, "data", sender, message);
    }
};

// Wires the process-wide window manager to a fresh main window for each test and records what the
// manager reports. The manager outlives the test, so TearDown must undo each connection, hook and
// pointer set here.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_deliveries.clear();
        m_main = std::make_unique<QMainWindow>();
        // Belongs to the main window once it is the central widget, so m_area must not be deleted
        // separately and dangles after m_main is reset.
        m_area = new QMdiArea;
        m_main->setCentralWidget(m_area);
        m_main->resize(800, 600);
        m_main->show();
        m_main->activateWindow();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.get()));
        windows().SetMainWindow(m_main.get(), m_area);
        // Takes the place of the message box, which would otherwise wait for a user. It also notes
        // whether the main window was allowed to paint at that very moment.
        windows().SetShowMessageHook([this](QWidget*, const QString& text) {
            m_messages.append(text);
            m_drawingAtMessage = m_main->updatesEnabled();
        });
        // Both signals feed one list, so a test can check the order and the exact number of show
        // and close reports.
        for (auto signal : {&TqmWindows::OnFormShow, &TqmWindows::OnFormClose})
            m_connections.append(QObject::connect(
                &windows(), signal, [this](const TqmWindowMessage& m) { m_events.append(m); }));
        m_connections.append(
            QObject::connect(&windows(), &TqmWindows::OnFormActivate,
                             [this](const TqmWindowMessage& m) { m_activations.append(m.Form); }));
    }

    void TearDown() override
    {
        // Disconnect before destroying anything: a window that is deleted without closing still
        // reports wmClose, and these lambdas write into the fixture.
        for (const auto& c : m_connections)
            QObject::disconnect(c);
        windows().SetShowMessageHook({});
        m_main.reset(); // takes the MDI area and every window in it
        // Iterates over a copy because deleting a window also takes it off the manager's own list.
        for (TqmChildForm* form : QList<TqmChildForm*>(windows().Windows()))
            delete form;
        // The manager would otherwise keep pointers to a main window and an MDI area that no
        // longer exist.
        windows().SetMainWindow(nullptr, nullptr);
        flush();
        g_deliveries.clear();
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }
    // Delivers posted messages and frees closed windows.
    static void flush()
    {
        QCoreApplication::sendPostedEvents();
        // Needs its own call: with no event loop running, the general call above leaves deferred
        // deletions queued. Coming second, it also lets posted messages run while a window waiting
        // for deletion still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Returns copies, so the result stays valid after g_deliveries is cleared.
    std::vector<TDelivery> deliveriesTo(const QString& receiver) const
    {
        std::vector<TDelivery> result;
        for (const TDelivery& d : g_deliveries)
            if (d.receiver == receiver)
                result.push_back(d);
        return result;
    }

    std::unique_ptr<QMainWindow> m_main;
    QMdiArea* m_area = nullptr;
    QStringList m_messages;
    // Starts false, so a test expecting true also fails if the hook was never called.
    bool m_drawingAtMessage = false;
    // What OnFormShow and OnFormClose reported.
    QList<TqmWindowMessage> m_events;
    // The windows OnFormActivate reported.
    QList<TqmChildForm*> m_activations;
    QList<QMetaObject::Connection> m_connections;
};

TEST_F(WindowsTest, SameClassAndInstanceTypeGiveTheSameWindow)
{
    auto* first = windows().CreateShowForm<TfmTestWindow>();
    ASSERT_NE(first, nullptr);
    // The key is the class name followed by the instance type: an empty type gives
    // "TfmTestWindow", and "B" below gives "TfmTestWindowB".
    EXPECT_EQ(first->IntanceSign(), "TfmTestWindow");
    ASSERT_FALSE(m_events.isEmpty());
    EXPECT_EQ(m_events.last().MessageCode, TqmWMCode::wmShow);
    EXPECT_TRUE(m_events.last().IsNew);
    ASSERT_NE(first->MdiSubWindow(), nullptr);
    EXPECT_TRUE(first->MdiSubWindow()->isMaximized());

    m_events.clear();
    // The same key finds the open window, so the same pointer comes back and the report is
    // wmActive with IsNew false instead of wmShow.
    EXPECT_EQ(windows().CreateShowForm<TfmTestWindow>(), first);
    ASSERT_FALSE(m_events.isEmpty());
    const TqmWindowMessage shown = m_events.last();
    EXPECT_EQ(shown.MessageCode, TqmWMCode::wmActive);
    EXPECT_EQ(shown.Form, first);
    EXPECT_FALSE(shown.IsNew);
    EXPECT_TRUE(shown.IsMdi);

    auto* other = windows().CreateShowForm<TfmTestWindow>("B");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->IntanceSign(), "TfmTestWindowB");
    // The list keeps the order in which the windows were opened.
    EXPECT_EQ(windows().Windows(), (QList<TqmChildForm*>{first, other}));
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTestWindow"), first);
    EXPECT_EQ(m_area->activeSubWindow(), other->MdiSubWindow());
    // Opening the first again brings it back to the front, and the main
    // window hears that it is the active one.
    m_activations.clear();
    // Comparing the whole list below demands exactly one activation report, which is why earlier
    // ones were cleared first.
    windows().CreateShowForm<TfmTestWindow>();
    EXPECT_EQ(m_area->activeSubWindow(), first->MdiSubWindow());
    EXPECT_EQ(m_activations, QList<TqmChildForm*>{first});
    EXPECT_TRUE(m_main->updatesEnabled());
}

TEST_F(WindowsTest, CreateFormHandsBackAnOpenWindowWithoutShowing)
{
    TfmTestWindow* form = nullptr;
    EXPECT_TRUE(windows().CreateForm(form));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(m_events.isEmpty());

    TfmTestWindow* again = nullptr;
    // False with a non-null pointer means the window was already open. A refused window also gives
    // false, but leaves the pointer null, so callers must look at both.
    EXPECT_FALSE(windows().CreateForm(again));
    EXPECT_EQ(again, form);

    EXPECT_EQ(windows().ShowForm(form, true), form);
    EXPECT_TRUE(form->isVisible());
    ASSERT_FALSE(m_events.isEmpty());
    EXPECT_EQ(m_events.last().MessageCode, TqmWMCode::wmShow);
    EXPECT_TRUE(m_events.last().IsNew);

    TfmTestWindow stray; // never registered
    // The manager has no entry for a window built directly on the stack, so it answers null here
    // and false to the removal.
    EXPECT_EQ(windows().ShowForm(&stray, false), nullptr);
    EXPECT_FALSE(windows().RemoveForm(&stray));
}

TEST_F(WindowsTest, RefusedWindowShowsThePermissionMessageAndTheMainWindowDraws)
{
    // No user is logged in on this thread, so nothing is granted.
    TUserLoginService::SetCurrentUserLogin(QString());
    // The permissions are reloaded after the change of user, so that HasPermission answers for the
    // user now set.
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    // A precondition: with the permission granted, nothing below would test a refusal.
    ASSERT_FALSE(TUserLoginsPermissions::GetCurrent().HasPermission("_SETTING_SYS"));
    EXPECT_EQ(windows().CreateShowForm<TfmGuardedWindow>(), nullptr);
    EXPECT_EQ(m_messages, QStringList{"亲，你没有权限哦，请与管理员联系..."});
    // Painting must already be on while the message is up, not just after it, or the main window
    // behind the box would stay undrawn.
    EXPECT_TRUE(m_drawingAtMessage);
    EXPECT_TRUE(m_main->updatesEnabled());
    EXPECT_TRUE(m_events.isEmpty());
    // The refused window leaves no trace: no show or close report, no entry in the manager and no
    // frame in the MDI area.
    EXPECT_TRUE(windows().Windows().isEmpty());
    EXPECT_TRUE(m_area->subWindowList().isEmpty());

    // The main window really paints again.
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c)
            : count(c)
        {
        }
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Counts the paint event and returns false, so the viewport still handles it as usual.
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    m_area->viewport()->installEventFilter(&counter);
    // repaint() paints during the call, so no event loop is needed. It does nothing while updates
    // are disabled, and the count would then stay 0.
    m_area->viewport()->repaint();
    EXPECT_GT(paints, 0);

    // The refused window's own subscription went with it.
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 true);
    // The final true above delivers within the call, so a surviving subscription would have been
    // recorded by now without a flush.
    EXPECT_TRUE(g_deliveries.empty());

    TfmGuardedWindow* form = nullptr;
    EXPECT_FALSE(windows().CreateForm(form));
    EXPECT_EQ(form, nullptr);
    // One message from CreateShowForm and one from CreateForm: both ways of opening a window check
    // the permission.
    EXPECT_EQ(m_messages.size(), 2);
}

TEST_F(WindowsTest, WindowSubscribedTwiceGetsTwoCopies)
{
    auto* sender = windows().CreateShowForm<TfmTestWindow>("Sender");
    auto* receiver = windows().CreateShowForm<TfmTestWindow>("Receiver");
    // Both windows start with the object name set by their shared constructor, and deliveriesTo()
    // selects by that name.
    sender->setObjectName("sender");
    receiver->setObjectName("receiver");
    windows().SubscriptDataNotify("wmProduct", receiver);
    // Subscriptions are not merged: the second one for the same window and name adds a second
    // delivery of each change.
    windows().SubscriptDataNotify("wmProduct", receiver);
    windows().SubscriptDataNotify("wmProduct", sender);

    // 300 characters, compared in full below, to show that the data arrives uncut.
    const QString longID = QString("1").repeated(300);
    TqmDataMessage message(sender, "wmProduct", longID);
    message.OperatorType = "EDIT";
    // With false as the last argument the change is posted and arrives at flush(); with true, as
    // further down, it arrives before the call returns.
    windows().NotifyDataUpdateOfSubscriptWindows(sender, message, false);
    // Posted: nothing arrives before the event loop turns.
    EXPECT_TRUE(g_deliveries.empty());
    flush();

    const auto received = deliveriesTo("receiver");
    ASSERT_EQ(received.size(), 2u);
    for (const TDelivery& d : received) {
        EXPECT_EQ(d.kind, "data");
        EXPECT_EQ(d.sender, sender);
        EXPECT_EQ(d.dataType, "wmProduct");
        EXPECT_EQ(d.operatorType, "EDIT");
        EXPECT_EQ(d.data, longID);
    }
    // The sender's own subscription is served too.
    EXPECT_EQ(deliveriesTo("sender").size(), 1u);
    // The caller keeps its message as it was.
    EXPECT_EQ(message.Data, longID);

    // Cleared so that the count of 2 below comes from the immediate send alone.
    g_deliveries.clear();
    windows().NotifyDataUpdateOfSubscriptWindows(sender, message, true);
    EXPECT_EQ(deliveriesTo("receiver").size(), 2u);
}

TEST_F(WindowsTest, DataChangeNamesCompareWithLetterCase)
{
    auto* receiver = windows().CreateShowForm<TfmTestWindow>();
    windows().SubscriptDataNotify("wmProduct", receiver);

    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmproduct"),
                                                 false);
    // Repeats the mismatched name with immediate delivery, since posted and immediate sends must
    // both respect letter case.
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmproduct"),
                                                 true);
    flush();
    EXPECT_TRUE(g_deliveries.empty());

    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 false);
    flush();
    EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(WindowsTest, ClosedWindowGetsNoMoreMessagesAndItsKeyOpensAnew)
{
    // Goes null when the window is destroyed, which lets the test check below that closing really
    // freed it.
    QPointer<TfmTestWindow> form = windows().CreateShowForm<TfmTestWindow>();
    windows().SubscriptDataNotify("wmProduct", form);
    // Posted before the close, handled after it: dropped.
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 false);
    // True says that a window with this key was found, not that the command was handled: it is
    // still queued when the window closes.
    EXPECT_TRUE(windows().SendCommandMessage("TfmTestWindow", TqmDataMessage(), nullptr));
    m_events.clear();

    EXPECT_TRUE(form->close());
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(m_events[0].MessageCode, TqmWMCode::wmClose);
    EXPECT_EQ(m_events[0].Form, form.data());
    EXPECT_TRUE(m_events[0].IsMdi);
    // The key is given up during close(), before the window itself is freed, so it can be used
    // again at once.
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTestWindow"), nullptr);

    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 true);
    EXPECT_FALSE(windows().SendCommandMessage("TfmTestWindow", TqmDataMessage(), nullptr));
    // The data change and the command queued before the close come up here, ahead of the deferred
    // deletion. They must be dropped because the window has closed, even if it still exists.
    flush();
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_TRUE(form.isNull()) << "closing frees the window";
    EXPECT_TRUE(m_area->subWindowList().isEmpty());

    auto* reopened = windows().CreateShowForm<TfmTestWindow>();
    ASSERT_NE(reopened, nullptr);
    // wmShow rather than wmActive proves that a new window was made under the old key.
    EXPECT_EQ(m_events.last().MessageCode, TqmWMCode::wmShow);
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 true);
    EXPECT_TRUE(g_deliveries.empty()) << "subscriptions end with the window";
}

TEST_F(WindowsTest, WindowThatRefusesToCloseStaysRegistered)
{
    auto* form = windows().CreateShowForm<TfmTestWindow>();
    windows().SubscriptDataNotify("wmProduct", form);
    form->closeAction = TqmCloseAction::caNone;
    // The refusal must leave both the key and the subscription working, as the lookup and the
    // single delivery below show.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTestWindow"), form);
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 true);
    EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(WindowsTest, CommandReachesOnlyTheWindowWithTheKey)
{
    auto* home = windows().CreateShowForm<TfmTestWindow>("Home");
    auto* order = windows().CreateShowForm<TfmTestWindow>("Order");
    // Renaming the object does not change the manager's key: the command below is still addressed
    // to "TfmTestWindowHome".
    home->setObjectName("home");
    order->setObjectName("order");

    // A command is found by the window's key, so its data type stays empty; the operator type and
    // the data carry the content.
    TqmDataMessage command(order, QString(), "10001");
    command.OperatorType = "DINING_BILL_CHECKOUT";
    EXPECT_TRUE(windows().SendCommandMessage("TfmTestWindowHome", command, order));
    EXPECT_FALSE(windows().SendCommandMessage("TfmNoSuchWindow", command, order));
    flush();

    // Exactly one delivery: the unknown key queued nothing, and the window that sent the command
    // did not receive it.
    ASSERT_EQ(g_deliveries.size(), 1u);
    const TDelivery& d = g_deliveries[0];
    EXPECT_EQ(d.receiver, "home");
    EXPECT_EQ(d.kind, "command");
    EXPECT_EQ(d.sender, order);
    EXPECT_EQ(d.operatorType, "DINING_BILL_CHECKOUT");
    EXPECT_EQ(d.data, "10001");
}

TEST_F(WindowsTest, WindowFreedWithoutClosingLeavesNothingBehind)
{
    auto* form = windows().CreateShowForm<TfmTestWindow>();
    windows().SubscriptDataNotify("wmProduct", form);
    m_events.clear();
    // Destroys the form along with its frame and without a call to close(). The pointer `form`
    // dangles from here on, so the checks go by key.
    delete form->MdiSubWindow();
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTestWindow"), nullptr);
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(m_events[0].MessageCode, TqmWMCode::wmClose);
    windows().NotifyDataUpdateOfSubscriptWindows(nullptr, TqmDataMessage(nullptr, "wmProduct"),
                                                 false);
    flush();
    EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(WindowsTest, ChildWindowsStayMaximised)
{
    auto* form = windows().CreateShowForm<TfmTestWindow>();
    QMdiSubWindow* frame = form->MdiSubWindow();
    ASSERT_NE(frame, nullptr);
    frame->showMinimized();
    // Runs whatever was posted by the change of state, so the check sees the settled state.
    flush();
    EXPECT_TRUE(frame->isMaximized());
    frame->showNormal();
    flush();
    EXPECT_TRUE(frame->isMaximized());
}

namespace {

// A window shown on its own, as the editors and lists are, with a box and a
// row of buttons under content of the given least size.
class TfmOwnWindow : public TfmTestWindow {
    Q_OBJECT
public:
    explicit TfmOwnWindow(QSize content = QSize(200, 100))
    {
        // Keeps the window out of the MDI area, so it is shown as a top-level window.
        SetMdiChild(false);
        auto* column = new QVBoxLayout(this);
        box = new QLineEdit(this);
        column->addWidget(box);
        auto* page = new QLabel(QStringLiteral("内容"), this);
        // The layout passes this least size up to the window. Content of 1900 x 1300 thus makes
        // the window ask for at least that much, plus the box and the buttons.
        page->setMinimumSize(content);
        column->addWidget(page, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        closeButton = new QPushButton(QStringLiteral("关闭"), this);
        buttons->addWidget(closeButton);
        column->addLayout(buttons);
        // Goes through QWidget::close, so FormClose is asked and can refuse.
        connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    }
    // Stands for the content: it receives the Esc key in one test and must end up inside the
    // scroll area in others.
    QLineEdit* box;
    // Must stay outside the scroll area, so that the user can reach it however tall the content
    // is.
    QPushButton* closeButton;
};

// A window of its own, made by the window manager, whose content asks for
// more than any screen gives.
TfmOwnWindow* makeLargeWindow()
{
    // Registers a factory for large windows under the usual class name, because creation by name
    // leaves no way to pass a size to the constructor.
    TqmWindows::RegisterFormClass(QStringLiteral("TfmOwnWindow"),
                                  [] { return new TfmOwnWindow(QSize(1900, 1300)); });
    TqmChildForm* made = nullptr;
    const bool created = TqmWindows::GetWindows().CreateForm(QStringLiteral("TfmOwnWindow"), made);
    // Puts the default factory back, so the next window created by this name has the 200 x 100
    // content again. The fitting test relies on this for its second window.
    TqmWindows::RegisterFormClass<TfmOwnWindow>();
    // CreateForm also returns false when a window with this key is already open, so callers must
    // close one large window before asking for another. The cast holds because the factory above
    // makes this very class.
    return created ? static_cast<TfmOwnWindow*>(made) : nullptr;
}

bool insideScrollArea(const QWidget* w)
{
    // Starts at the parent, so a scroll area passed in does not count as being inside itself.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p))
            return true;
    return false;
}

} // namespace

// Esc that no control takes closes a window of its own as its close button
// does, its close handler asked first; a tab of the main window stays.
TEST_F(WindowsTest, EscClosesAWindowOfItsOwnAsItsCloseButtonDoes)
{
    TqmWindows::RegisterFormClass<TfmOwnWindow>();
    // The first round lets the window close, the second refuses. In both, whether the window still
    // exists and whether its key is still registered must equal `refuses`.
    for (const bool refuses : {false, true}) {
        TqmChildForm* made = nullptr;
        ASSERT_TRUE(windows().CreateForm(QStringLiteral("TfmOwnWindow"), made));
        auto* form = static_cast<TfmOwnWindow*>(made);
        form->closeAction = refuses ? TqmCloseAction::caNone : TqmCloseAction::caFree;
        form->show();
        ASSERT_TRUE(form->isWindow());
        QPointer<TfmOwnWindow> open(form);
        // The line edit leaves Esc unhandled, so the key event travels up to the window.
        QTest::keyClick(form->box, Qt::Key_Escape);
        flush();
        EXPECT_EQ(bool(open), refuses);
        EXPECT_EQ(windows().GetWindowByIntanceSign("TfmOwnWindow") != nullptr, refuses);
        if (open) {
            // Lets the window go after its refusal, so that nothing stays registered under this
            // key.
            form->closeAction = TqmCloseAction::caFree;
            form->close();
            flush();
        }
    }
    auto* tab = windows().CreateShowForm<TfmTestWindow>();
    QTest::keyClick(tab, Qt::Key_Escape);
    flush();
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTestWindow"), tab);
}

// A window larger than the screen's work area is made as large as it, its
// content scrolling above its row of buttons, which stays in sight; a
// window that fits keeps its size.
TEST_F(WindowsTest, AWindowLargerThanTheScreenIsFittedToItAndScrolls)
{
    TfmOwnWindow* large = makeLargeWindow();
    ASSERT_NE(large, nullptr);
    large->show();
    const QRect area = large->screen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, so the whole window has to fit, not just
    // its inside.
    EXPECT_TRUE(area.contains(large->frameGeometry()))
        << large->frameGeometry().width() << "x" << large->frameGeometry().height();
    EXPECT_TRUE(TqmScreenFit::IsScrolled(large));
    EXPECT_TRUE(insideScrollArea(large->box));
    EXPECT_FALSE(insideScrollArea(large->closeButton));
    // Lets pending layout work finish before the position of the button is measured.
    QCoreApplication::processEvents();
    // Maps the button's rectangle into window coordinates and requires all of it to lie inside the
    // window, not merely a part.
    EXPECT_TRUE(large->rect().contains(
        QRect(large->closeButton->mapTo(large, QPoint(0, 0)), large->closeButton->size())));
    QPointer<TfmOwnWindow> gone(large);
    QTest::mouseClick(large->closeButton, Qt::LeftButton);
    flush();
    EXPECT_FALSE(gone);

    TqmChildForm* made = nullptr;
    ASSERT_TRUE(windows().CreateForm(QStringLiteral("TfmOwnWindow"), made));
    // Larger than this window needs and within the work area, so showing it must leave the size at
    // exactly 300 x 200.
    made->resize(300, 200);
    made->show();
    EXPECT_EQ(made->size(), QSize(300, 200));
    EXPECT_FALSE(TqmScreenFit::IsScrolled(made));
    made->close();
    flush();
}

// A maximised window whose content cannot be as small as the screen's work
// area: the window manager may still make it as large as the work area (its
// least size no larger), and what does not fit scrolls above its buttons.
TEST_F(WindowsTest, AMaximisedWindowLargerThanTheScreenScrollsItsContent)
{
    TfmOwnWindow* large = makeLargeWindow();
    ASSERT_NE(large, nullptr);
    // Set before the first show, so the window has to be fitted on the maximised path and not as a
    // normal window made larger later.
    large->setWindowState(Qt::WindowMaximized);
    large->show();
    const QRect area = large->screen()->availableGeometry();
    EXPECT_TRUE(TqmScreenFit::IsScrolled(large));
    // The content alone asks for 1900 x 1300. The window's own least size must drop to the work
    // area or below, which works because the content now scrolls.
    EXPECT_LE(large->minimumSize().width(), area.width());
    EXPECT_LE(large->minimumSize().height(), area.height());
    EXPECT_TRUE(insideScrollArea(large->box));
    EXPECT_FALSE(insideScrollArea(large->closeButton));
    large->close();
    flush();
}

TEST_F(WindowsTest, UnknownWindowClassIsAnError)
{
    EXPECT_THROW(windows().CreateShowForm("TfmNeverRegistered"), TqmException);
    // Painting must be on again after the exception too, or one unknown class name would leave the
    // main window frozen.
    EXPECT_TRUE(m_main->updatesEnabled());
}

// The same guarded window opens for a user the book grants it to.
class WindowsGrantTest : public TestBookFixture {};

TEST_P(WindowsGrantTest, GrantedWindowOpens)
{
    TqmSession* s = TqmSession::GetSession();
    s->Execute(
        "INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'cashier', '收银员')");
    s->Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
               " EditPermission) VALUES ('U1', '_SETTING_SYS', 1, 1)");
    // The order matters: the rows must exist before the login cache is loaded, and the user must
    // be set before the permissions are reloaded for that user.
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin("U1");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    ASSERT_TRUE(TUserLoginsPermissions::GetCurrent().HasPermission("_SETTING_SYS"));
    // A permission that was not inserted stays refused, so the grant covers the one named and not
    // everything.
    EXPECT_FALSE(TUserLoginsPermissions::GetCurrent().HasPermission("_DINING_BILL"));

    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    TqmWindows& windows = TqmWindows::GetWindows();
    windows.SetMainWindow(&main, area);
    QStringList messages;
    // Captures the local list by reference, so the hook has to be cleared before this test ends.
    windows.SetShowMessageHook([&](QWidget*, const QString& text) { messages << text; });
    TfmGuardedWindow* form = windows.CreateShowForm<TfmGuardedWindow>();
    EXPECT_NE(form, nullptr);
    EXPECT_TRUE(messages.isEmpty());
    windows.SetShowMessageHook({});
    // Deleted while the manager still knows the main window and before `main` leaves scope. If the
    // window was refused, this deletes a null pointer, which does nothing.
    delete form;
    windows.SetMainWindow(nullptr, nullptr);
    // The login outlasts the test, so the user is logged out and the permissions are reloaded to
    // match.
    TUserLoginService::SetCurrentUserLogin(QString());
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
}

QM_INSTANTIATE_BOOK_TESTS(WindowsGrantTest);

TEST(WindowsQuestion, AsksInABoxTitledTipUnlessTheHookAnswers)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    // The box as the user sees it; closing it is the escape answer.
    QStringList seen;
    // ShowQuestion does not return until the box is closed, so the box has to be inspected and
    // closed by a timer firing inside its event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the box is on screen are skipped, and the next one tries again.
        if (!box || !box->isVisible())
            return;
        seen << box->windowTitle() << box->text();
        EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        box->close();
    });
    poll.start(10);
    EXPECT_EQ(windows.ShowQuestion(QStringLiteral("是否继续?")), QMessageBox::Cancel);
    poll.stop();
    // Two entries mean that exactly one box was seen, with its title followed by its text.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("提示"), QStringLiteral("是否继续?")}));

    windows.SetShowQuestionHook([](QWidget*, const QString&, QMessageBox::StandardButtons buttons) {
        // Answers Yes if that button is offered and Ok otherwise, so the result Yes below shows
        // that the caller's buttons reached the hook.
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    EXPECT_EQ(windows.ShowQuestion(QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    windows.SetShowQuestionHook({});
}

#include "WindowsTest.moc"

// A message box is wide enough for its whole title with the program's name
// the window manager writes after it ("提示 — Velmaro餐饮管理专家"), however
// short its text: the title is never cut.
TEST(MessageBoxTitleTest, AShortMessageKeepsItsWholeTitle)
{
    // The display name belongs to the whole process, so it is saved here and put back once both
    // boxes are closed.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmaro餐饮管理专家"));
    QList<std::pair<QString, int>> seen;
    const auto measureAndClose = [&seen] {
        ASSERT_TRUE(QTest::qWaitFor([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Measured before the click, while the box is still open at the size the user would see.
        seen.append({box->windowTitle(), box->width()});
        // The question offers Cancel, which gives the answer expected below. A box without Cancel
        // is closed with Ok.
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        (cancel ? cancel : box->button(QMessageBox::Ok))->click();
    };
    // Queued before the call, because ShowMessage blocks until its box is closed. The timer then
    // fires inside the box's own event loop.
    QTimer::singleShot(0, measureAndClose);
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("好"));
    QTimer::singleShot(0, measureAndClose);
    EXPECT_EQ(TqmWindows::GetWindows().ShowQuestion(QStringLiteral("删?")), QMessageBox::Cancel);
    // Restored before the ASSERT below, which would leave the test at once if it failed.
    QGuiApplication::setApplicationDisplayName(displayName);
    ASSERT_EQ(seen.size(), 2);
    // The title as the window manager writes it, in bold, with room for the
    // box's icon and buttons in the title bar.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The least width allowed: the full bold title as drawn in the current application font, plus
    // 100 pixels.
    const int room =
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("提示 — Velmaro餐饮管理专家")) + 100;
    for (const auto& [title, width] : seen) {
        EXPECT_EQ(title, QStringLiteral("提示"));
        EXPECT_GE(width, room);
    }
}
