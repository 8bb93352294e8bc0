// The edit change monitor on real controls changed the way a user changes
// them: what it notes with monitoring on and off, the order in which the
// listener and the control's own handlers run, and the Changed flags.
#include "qmDataChangeMonitor.h"
#include "qmException.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A pick edit with a drop-down that reports its close-up, as the lookup tree
// edit does; the handlers may refuse the pick.
class TPickEdit : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // The answer left by the latest close-up. It starts true, so a test that finds it false knows
    // a handler's refusal travelled back to this class.
    bool LastAccept = true;
    // The base class hides the list first, then the signal goes out, so handlers run with the
    // drop-down already closed. The signal is sent on each call, whether or not the current row
    // changed.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // A local that starts true, so the pick stands when no handler is connected or none writes
        // to it.
        bool accept = true;
        // Handlers write through the reference while emit runs, so they must be connected
        // directly; a queued one would run after the answer has been read.
        emit CloseUp(accept);
        LastAccept = accept;
    }
signals:
    void CloseUp(bool& accept);
};

// The rows of the look-up editors: categories under a parent, with the
// initials typing searches.
TqmDataSet LookupRows()
{
    // K2 and K3 name K1 as their parent, while K1 and K4 have an empty ParentID. The look-up cases
    // type the initials of K2, K4 and K3 in lower case, against upper-case values here.
    return TqmDataSet({{"ID", TqmFieldType::String},
                       {"Name", TqmFieldType::String},
                       {"PinyinColumn", TqmFieldType::String},
                       {"ParentID", TqmFieldType::String}},
                      {{"K1", "凉菜", "LC", ""},
                       {"K2", "炸酱", "ZJ", "K1"},
                       {"K3", "酸汤", "ST", "K1"},
                       {"K4", "热炒", "RC", ""}},
                      true);
}

// Takes the base type so that the plain and the wide box get identical columns and rows, which
// leaves the class as the one difference between those two cases.
void FillLookup(TqmLookupComboBox& box)
{
    // ID, Name and PinyinColumn are spelled as in LookupRows; a field renamed there has to be
    // renamed here and in the lookup tree case too.
    box.Properties().AssignReferList("ID", "{名称,Name,100}{拼音,PinyinColumn,60}");
    // Lives until this function returns, so the pointer handed over is good for the length of the
    // call and no longer.
    const TqmDataSet rows = LookupRows();
    box.SetListSource(&rows);
}

// One row of the table both loop tests run over. The widget from make is a child of the window
// passed in, and change gets that same widget back, so its casts rely on the two lambdas of a row
// agreeing on the class.
struct TControlCase {
    // Goes into the trace of each loop pass, so a failure tells which control it came from.
    const char* name;
    // The kind the monitor is expected to work out by itself: AddMonitorItem is given the control
    // alone, and the result is compared with this.
    TqmMonitorControlType type;
    // Makes the control in the window, filled the way a window fills it.
    std::function<QWidget*(QWidget*)> make;
    // What the user does to change it.
    std::function<void(QWidget*)> change;
};

// A view does not own the model set on it, so callers pass the view as parent to have the model
// freed along with it.
QStandardItemModel* GridModel(QObject* parent)
{
    auto* model = new QStandardItemModel(2, 2, parent);
    // The text is row * 10 + column, so the cells read 0 and 1, then 10 and 11, and no two are
    // alike.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            model->setItem(r, c, new QStandardItem(QString::number(r * 10 + c)));
    return model;
}

// The line edit has to stay first: HandlersConnectedAfterRegistrationRunAfterTheMonitor takes the
// front entry and expects an "after" call, which is logged for a QLineEdit alone.
const std::vector<TControlCase>& Cases()
{
    using T = TqmMonitorControlType;
    // Static, so the reference returned stays valid after the call and both loops share one table.
    static const std::vector<TControlCase> cases = {
        {"line edit", T::mctCustomEdit, [](QWidget* w) { return new QLineEdit(w); },
         [](QWidget* c) { QTest::keyClicks(c, "ab"); }},
        {"plain text edit", T::mctCustomEdit, [](QWidget* w) { return new QPlainTextEdit(w); },
         [](QWidget* c) { QTest::keyClicks(c, "a"); }},
        {"text edit", T::mctCustomEdit, [](QWidget* w) { return new QTextEdit(w); },
         [](QWidget* c) { QTest::keyClicks(c, "a"); }},
        {"spin box", T::mctCustomEdit, [](QWidget* w) { return new QSpinBox(w); },
         [](QWidget* c) { QTest::keyClick(c, Qt::Key_Up); }},
        {"money box", T::mctCustomEdit, [](QWidget* w) { return new QDoubleSpinBox(w); },
         [](QWidget* c) { QTest::keyClick(c, Qt::Key_Up); }},
        {"date edit", T::mctCustomEdit,
         [](QWidget* w) { return new QDateEdit(QDate(2026, 12, 13), w); },
         [](QWidget* c) { QTest::keyClick(c, Qt::Key_Up); }},
        {"lookup box", T::mctCustomEdit,
         [](QWidget* w) {
             auto* box = new QComboBox(w);
             // Filling an empty box makes its first row current, so one Down key moves from row 0
             // to row 1 and is a real change.
             box->addItems({QStringLiteral("大厅"), QStringLiteral("包厢")});
             return box;
         },
         [](QWidget* c) { QTest::keyClick(c, Qt::Key_Down); }},
        {"editable box", T::mctCustomEdit,
         [](QWidget* w) {
             auto* box = new QComboBox(w);
             // Creates the inner line edit that the change step types into; without it lineEdit()
             // returns null.
             box->setEditable(true);
             box->addItems({QStringLiteral("大厅"), QStringLiteral("包厢")});
             return box;
         },
         [](QWidget* c) { QTest::keyClicks(static_cast<QComboBox*>(c)->lineEdit(), "x"); }},
        // The project's own look-up editors: the user types part of a
        // name and a row is picked.
        {"lookup combo box", T::mctCustomEdit,
         [](QWidget* w) {
             auto* box = new TqmLookupComboBox(w);
             FillLookup(*box);
             return box;
         },
         [](QWidget* c) { QTest::keyClicks(static_cast<TqmLookupEdit*>(c)->LineEdit(), "zj"); }},
        {"wide lookup combo box", T::mctCustomEdit,
         [](QWidget* w) {
             auto* box = new TqmExtLookupComboBox(w);
             FillLookup(*box);
             return box;
         },
         [](QWidget* c) { QTest::keyClicks(static_cast<TqmLookupEdit*>(c)->LineEdit(), "rc"); }},
        {"lookup tree", T::mctCustomEdit,
         [](QWidget* w) {
             auto* tree = new TqmLookupTreeView(w);
             // These names must match the columns of LookupRows. ParentID is what places K2 and K3
             // under K1.
             tree->KeyField = "ID";
             tree->ParentField = "ParentID";
             tree->ListField = "Name";
             tree->SearchField = "PinyinColumn";
             const TqmDataSet rows = LookupRows();
             tree->SetListSource(&rows);
             return tree;
         },
         [](QWidget* c) { QTest::keyClicks(static_cast<TqmLookupEdit*>(c)->LineEdit(), "st"); }},
        {"check box", T::mctCustomEdit,
         [](QWidget* w) { return new QCheckBox(QStringLiteral("停用"), w); },
         [](QWidget* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2)); }},
        {"check list", T::mctCustomCheckListEdit,
         [](QWidget* w) {
             auto* list = new QListWidget(w);
             for (const char* text : {"周一", "周二"}) {
                 auto* item = new QListWidgetItem(QString::fromUtf8(text), list);
                 item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                 // An item has a check box once it holds a check state, even an unchecked one.
                 // Without this the space key would have nothing to toggle.
                 item->setCheckState(Qt::Unchecked);
             }
             // Space acts on the current item, so a row is made current first; the key then takes
             // it from unchecked to checked.
             list->setCurrentRow(0);
             return list;
         },
         [](QWidget* c) { QTest::keyClick(c, Qt::Key_Space); }},
        {"radio button", T::mctRadioButton,
         [](QWidget* w) { return new QRadioButton(QStringLiteral("堂食"), w); },
         [](QWidget* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2)); }},
        {"grid cell edit", T::mctGridView,
         [](QWidget* w) {
             auto* view = new QTableView(w);
             view->setModel(GridModel(view));
             return view;
         },
         [](QWidget* c) {
             auto* view = static_cast<QTableView*>(c);
             const QModelIndex index = view->model()->index(1, 1);
             // Opens the cell's editor at once, which is why indexWidget can return it on the next
             // line.
             view->edit(index);
             QWidget* editor = view->indexWidget(index);
             // A failed ASSERT leaves this lambda but not the calling test, which then goes on to
             // its own checks.
             ASSERT_NE(editor, nullptr);
             QTest::keyClicks(editor, "9");
             QTest::keyClick(editor, Qt::Key_Return);
             // The delegate writes the cell back from the event loop.
             QCoreApplication::processEvents();
             // The cell held 11 and the editor opens with its text selected, so the typed 9
             // replaces it instead of being added to it.
             EXPECT_EQ(view->model()->data(index).toString(), QStringLiteral("9"));
         }},
        {"grid new row", T::mctGridView,
         [](QWidget* w) {
             auto* view = new QTableView(w);
             view->setModel(GridModel(view));
             return view;
         },
         [](QWidget* c) {
             auto* model = static_cast<QStandardItemModel*>(static_cast<QTableView*>(c)->model());
             // No key or editor takes part here: the row goes straight into the model, so this
             // case covers inserted rows where the one above covers changed cells.
             model->appendRow(new QStandardItem(QStringLiteral("新")));
         }},
    };
    return cases;
}

// The window with one control and what its handlers saw.
struct TMonitoredControl {
    QWidget window;
    QWidget* control = nullptr;
    // Declared after the window and so destroyed before it, while the control it watches still
    // exists.
    TqmDataChangeMonitor monitor;
    // Who ran, in order: "listener" for the monitor's signal, "saved" for the handler given at
    // registration, "after" for one connected later.
    std::vector<std::string> calls;
    std::vector<QObject*> listenerSenders;
    std::vector<QObject*> savedSenders;
    // The monitor's flag as read from inside the saved handler. Reading it after the change could
    // not show whether it was raised before that handler ran.
    std::vector<bool> changedSeenBySaved;

    // The order matters: the control is filled and shown before it is registered, and monitoring
    // is switched on last, so nothing from the set-up counts as a user's change.
    explicit TMonitoredControl(const TControlCase& c, bool enable)
    {
        auto* box = new QVBoxLayout(&window);
        control = c.make(&window);
        box->addWidget(control);
        window.show();
        // ASSERT cannot be used in a constructor because it returns, so EXPECT is used and the
        // set-up carries on. The wait also gives the layout its sizes, which the mouse clicks
        // derive from the control's height.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QObject::connect(&monitor, &TqmDataChangeMonitor::OnMonitorDataChange,
                         [this](QObject* sender) {
                             calls.push_back("listener");
                             listenerSenders.push_back(sender);
                         });
        TqmDataChangeMonitorItem* item = monitor.AddMonitorItem(control, [this](QObject* sender) {
            calls.push_back("saved");
            savedSenders.push_back(sender);
            changedSeenBySaved.push_back(monitor.Changed());
        });
        EXPECT_EQ(item->ControlType, c.type) << c.name;
        // A handler the window connects after registering runs after both.
        if (auto* line = qobject_cast<QLineEdit*>(control))
            QObject::connect(line, &QLineEdit::textChanged, [this] { calls.push_back("after"); });
        // Set in both cases, so the disabled tests do not lean on the monitor's starting state.
        monitor.SetEnableMonitor(enable);
    }
};

// The sender handed on to the control's own handler: the control, or the
// grid's model.
QObject* EventSender(QWidget* control)
{
    // QListWidget is an item view as well, but its handler is expected to get the list itself, so
    // it is left out here. A table view gives its model.
    if (auto* view = qobject_cast<QAbstractItemView*>(control);
        view && !qobject_cast<QListWidget*>(control))
        return view->model();
    return control;
}

} // namespace

// A fresh window and monitor are built for each case, so no flag or logged call carries over from
// one control to the next.
TEST(DataChangeMonitor, EveryKindOfControlCountsWhileEnabled)
{
    for (const TControlCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TMonitoredControl m(c, true);
        // Filling, registering and switching on must leave the flag down, or the checks after the
        // change would prove nothing.
        ASSERT_FALSE(m.monitor.Changed());
        c.change(m.control);

        EXPECT_TRUE(m.monitor.Changed());
        EXPECT_TRUE(m.monitor.Item(m.control)->Changed);
        ASSERT_FALSE(m.calls.empty());
        // The listener hears first, of the registered control (a grid's
        // view, not its model); then the control's own handler runs with the
        // event's sender, the change already noted.
        EXPECT_EQ(m.calls.front(), "listener");
        EXPECT_EQ(m.listenerSenders.front(), m.control);
        // Guards the front() calls below, which are undefined on an empty vector. The saved
        // handler fills changedSeenBySaved in the same call, so this covers that one too.
        ASSERT_FALSE(m.savedSenders.empty());
        EXPECT_EQ(m.savedSenders.front(), EventSender(m.control));
        EXPECT_TRUE(m.changedSeenBySaved.front());
        // Every change: the listener, then the saved handler.
        std::vector<std::string> monitored;
        // Typing "ab" in the line edit logs listener, saved, after twice. Dropping "after" leaves
        // four entries, with the listener at even places and the saved handler at odd ones.
        for (const std::string& call : m.calls)
            if (call != "after")
                monitored.push_back(call);
        for (size_t i = 0; i < monitored.size(); ++i)
            EXPECT_EQ(monitored[i], i % 2 == 0 ? "listener" : "saved");
    }
}

// Switching the monitor off silences the flags and the listener but must not cut off the handler
// handed over at registration, since the control's own work depends on it.
TEST(DataChangeMonitor, DisabledNotesNothingButTheControlsOwnHandlersRun)
{
    for (const TControlCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TMonitoredControl m(c, false);
        c.change(m.control);

        EXPECT_FALSE(m.monitor.Changed());
        EXPECT_FALSE(m.monitor.Item(m.control)->Changed);
        EXPECT_TRUE(m.listenerSenders.empty());
        ASSERT_FALSE(m.savedSenders.empty());
        EXPECT_EQ(m.savedSenders.front(), EventSender(m.control));
    }
}

// One keystroke gives one textChanged, so the whole log can be compared and not just its start.
TEST(DataChangeMonitor, HandlersConnectedAfterRegistrationRunAfterTheMonitor)
{
    TMonitoredControl m(Cases().front(), true); // the line edit
    QTest::keyClicks(m.control, "a");
    EXPECT_EQ(m.calls, (std::vector<std::string>{"listener", "saved", "after"}));

    // Emptied so that the second comparison holds the calls of the second key alone.
    m.calls.clear();
    m.monitor.SetEnableMonitor(false);
    QTest::keyClicks(m.control, "b");
    EXPECT_EQ(m.calls, (std::vector<std::string>{"saved", "after"}));
}

// There are two levels of flags: one for the whole monitor, which SetChanged resets, and one for
// each control, which survives that reset.
TEST(DataChangeMonitor, ResettingChangedKeepsTheItemsFlags)
{
    QWidget window;
    auto* name = new QLineEdit(&window);
    auto* code = new QLineEdit(&window);
    TqmDataChangeMonitor monitor;
    // Registered without a handler, which is optional; the flags work the same.
    monitor.AddMonitorItem(name);
    monitor.AddMonitorItem(code);
    EXPECT_FALSE(monitor.EnableMonitor());     // off until the window has filled its controls
    name->setText(QStringLiteral("宫保鸡丁")); // filled by code
    EXPECT_FALSE(monitor.Changed());

    monitor.SetEnableMonitor(true);
    QTest::keyClicks(name, "x");
    EXPECT_TRUE(monitor.Changed());
    monitor.SetChanged(false); // saved
    EXPECT_FALSE(monitor.Changed());
    EXPECT_TRUE(monitor.Item(name)->Changed);
    EXPECT_FALSE(monitor.Item(code)->Changed);

    // A change after the reset raises the monitor's flag again, this time from the control that
    // had been untouched.
    QTest::keyClicks(code, "1");
    EXPECT_TRUE(monitor.Changed());
    EXPECT_TRUE(monitor.Item(code)->Changed);
}

// The registered handler gets the control's accept by reference through the monitor, so its
// refusal has to arrive back in hidePopup.
TEST(DataChangeMonitor, TreeEditCloseUpKeepsItsHandlersAnswer)
{
    QWidget window;
    auto* department = new TPickEdit(&window);
    department->addItems({QStringLiteral("厨房"), QStringLiteral("吧台")});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TqmDataChangeMonitor monitor;
    QObject* listened = nullptr;
    QObject::connect(&monitor, &TqmDataChangeMonitor::OnMonitorDataChange,
                     [&](QObject* c) { listened = c; });
    bool changedBeforeHandler = false;
    TqmDataChangeMonitorItem* item =
        monitor.AddMonitorTreeEdit(department, [&](QObject* sender, bool& accept) {
            EXPECT_EQ(sender, department);
            changedBeforeHandler = monitor.Changed();
            accept = false; // a department that may not be picked
        });
    EXPECT_EQ(item->ControlType, TqmMonitorControlType::mctTreeEdit);
    monitor.SetEnableMonitor(true);

    department->showPopup();
    // Emits CloseUp with accept true. The handler sets it to false, and hidePopup then stores that
    // in LastAccept.
    department->hidePopup();
    // The close-up counts as a change even though the handler turned the pick down.
    EXPECT_TRUE(monitor.Changed());
    EXPECT_TRUE(changedBeforeHandler);
    EXPECT_EQ(listened, department);
    EXPECT_FALSE(department->LastAccept);
}

// Both edits have an empty object name, so filing by name would make the second a duplicate; the
// pointer is what tells them apart.
TEST(DataChangeMonitor, ControlsAreFiledByIdentity)
{
    QWidget window;
    auto* a = new QLineEdit(&window);
    auto* b = new QLineEdit(&window); // both without a name
    TqmDataChangeMonitor monitor;
    monitor.AddMonitorItem(a);
    monitor.AddMonitorItem(b);
    EXPECT_EQ(monitor.ItemCount(), 2);
    EXPECT_THROW(monitor.AddMonitorItem(a), TqmException);
    // A plain QWidget is none of the kinds the monitor knows. The window owns it, so the exception
    // leaks nothing.
    EXPECT_THROW(monitor.AddMonitorItem(new QWidget(&window)), TqmException);
    EXPECT_THROW(monitor.AddMonitorItem(new QTableView(&window)), TqmException); // no model yet

    delete b;
    // Two were filed and one was deleted. The count of 1 also shows that the three refused
    // registrations added nothing.
    EXPECT_EQ(monitor.ItemCount(), 1);
    EXPECT_EQ(monitor.Item(b), nullptr);
}

TEST(DataChangeMonitor, ControlsOutliveTheirMonitor)
{
    // Declared outside the inner block so that it outlives the monitor, the reverse of the usual
    // order of destruction.
    QLineEdit edit;
    int ownHandler = 0;
    {
        TqmDataChangeMonitor monitor;
        monitor.AddMonitorItem(&edit, [&](QObject*) { ++ownHandler; });
        monitor.SetEnableMonitor(true);
        // Text set by code counts as well while monitoring is on: the handler runs once here,
        // which is the 1 expected at the end.
        edit.setText(QStringLiteral("a"));
    }
    edit.setText(QStringLiteral("b")); // nothing of the monitor runs any more
    EXPECT_EQ(ownHandler, 1);
}

#include "DataChangeMonitorTest.moc"
