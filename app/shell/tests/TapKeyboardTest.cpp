// A tap in a box brings the touch keyboard the window offers: every kind of
// box a cashier types into, and none of the controls that take no typing.
#include "TapKeyboard.h"

#include "KeyboardForm.h"
#include "qmAppEnv.h"
#include "qmTouchKeyboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kPatienceMs = 60000;

// What the application does with the events posted so far, the tap's own
// among them, has been done.
void settle()
{
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kPatienceMs));
}

// The floating keyboard that stands for the window, if one is shown.
TfmKeyboard* floatingKeyboard(QWidget* window)
{
    for (TfmKeyboard* k : window->findChildren<TfmKeyboard*>())
        if (k->isVisible() && k->FocusForm() == window)
            return k;
    return nullptr;
}

// A finger on the box: where a spin or combo box is typed, in its line edit.
void tap(QWidget* box)
{
    QWidget* target = box;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        target = spin->findChild<QLineEdit*>();
    else if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit())
        target = combo->lineEdit();
    else if (auto* text = qobject_cast<QAbstractScrollArea*>(box))
        target = text->viewport();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

class TapKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TqmTapKeyboard::Install();
        m_wasOpen = TqmAppEnv::getAppEnv()->AppSettingInfo.IsOpenTouchKeyboard();
        TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    }
    void TearDown() override
    {
        TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(m_wasOpen);
    }

    // A dialog holding the control made by make, and a box to start in.
    std::unique_ptr<QDialog> dialogWith(const std::function<QWidget*(QWidget*)>& make,
                                        QWidget** made)
    {
        auto dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog.get());
        auto* start = new QLineEdit(dialog.get());
        start->setObjectName("start");
        start->setReadOnly(true);
        layout->addWidget(start);
        *made = make(dialog.get());
        layout->addWidget(*made);
        dialog->resize(420, 260);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    bool m_wasOpen = true;
};

} // namespace

// Every kind of box a finger types into brings the floating keyboard for its
// window, which steps through the window's boxes; a control no finger types
// into (a read-only or disabled box, a list to choose from, a check box)
// brings none.
TEST_F(TapKeyboardTest, EveryBoxTypedIntoBringsTheKeyboardAndNoOtherControlDoes)
{
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        bool keyboard;
    };
    const QList<Case> cases = {
        {"a line edit", [](QWidget* p) { return new QLineEdit(p); }, true},
        {"a password box",
         [](QWidget* p) {
             auto* e = new QLineEdit(p);
             e->setEchoMode(QLineEdit::Password);
             return e;
         },
         true},
        {"a whole-number box", [](QWidget* p) { return new QSpinBox(p); }, true},
        {"a figure box", [](QWidget* p) { return new QDoubleSpinBox(p); }, true},
        {"a date box", [](QWidget* p) { return new QDateEdit(p); }, true},
        {"an editable combo box",
         [](QWidget* p) {
             auto* c = new QComboBox(p);
             c->setEditable(true);
             c->addItems({"甲", "乙"});
             return c;
         },
         true},
        {"a text box", [](QWidget* p) { return new QPlainTextEdit(p); }, true},
        {"a rich text box", [](QWidget* p) { return new QTextEdit(p); }, true},
        {"a read-only line edit",
         [](QWidget* p) {
             auto* e = new QLineEdit(p);
             e->setReadOnly(true);
             return e;
         },
         false},
        {"a read-only figure box",
         [](QWidget* p) {
             auto* s = new QSpinBox(p);
             s->setReadOnly(true);
             return s;
         },
         false},
        {"a read-only text box",
         [](QWidget* p) {
             auto* t = new QPlainTextEdit(p);
             t->setReadOnly(true);
             return t;
         },
         false},
        {"a disabled line edit",
         [](QWidget* p) {
             auto* e = new QLineEdit(p);
             e->setEnabled(false);
             return e;
         },
         false},
        {"a check box", [](QWidget* p) { return new QCheckBox("开发票", p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* box = nullptr;
        auto dialog = dialogWith(c.make, &box);
        tap(box);
        settle();
        TfmKeyboard* keyboard = floatingKeyboard(dialog.get());
        EXPECT_EQ(keyboard != nullptr, c.keyboard);
        if (keyboard) {
            // It steps through the window's boxes, the one tapped among them.
            const QList<QWidget*> served = keyboard->Keyboard->InputTextEdits();
            EXPECT_TRUE(served.contains(box));
            EXPECT_FALSE(served.contains(dialog->findChild<QLineEdit*>("start")));
            // A second tap leaves the one keyboard.
            tap(box);
            settle();
            EXPECT_EQ(dialog->findChildren<TfmKeyboard*>().size(), 1);
            // The keyboard goes with its window.
            QPointer<TfmKeyboard> open(keyboard);
            dialog->hide();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs));
        }
    }
}

// A grid's cell that takes no typing brings no keyboard; a cell editor
// opened by the tap is a box like any other.
TEST_F(TapKeyboardTest, AGridsCellEditorOpenedByATapBringsTheKeyboard)
{
    QWidget* made = nullptr;
    auto dialog = dialogWith(
        [](QWidget* p) {
            auto* grid = new QTableWidget(2, 2, p);
            grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
            grid->setItem(0, 0, new QTableWidgetItem("1"));
            grid->setItem(1, 0, new QTableWidgetItem("2"));
            grid->item(1, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return grid;
        },
        &made);
    auto* grid = static_cast<QTableWidget*>(made);
    // A cell that takes no typing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(1, 0)).center());
    settle();
    EXPECT_EQ(floatingKeyboard(dialog.get()), nullptr);
    // A cell that does: its editor comes with the tap.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(0, 0)).center());
    settle();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return floatingKeyboard(dialog.get()) != nullptr; }, kPatienceMs));
}

// Where the window offers a keyboard, a tap brings that one: its own
// button's, or none more where its keypad already types into the box. A tab
// of the main window gets the floating keyboard for itself, the main window
// not moved; a station that put its keyboard away gets none.
TEST_F(TapKeyboardTest, ATapBringsTheKeyboardTheWindowOffers)
{
    {
        SCOPED_TRACE("a window with its keyboard button");
        QWidget* box = nullptr;
        auto dialog = dialogWith([](QWidget* p) { return new QLineEdit(p); }, &box);
        auto* button = new QPushButton(QStringLiteral("键盘"), dialog.get());
        dialog->layout()->addWidget(button);
        button->show();
        QPointer<TfmKeyboard> own;
        int pressed = 0;
        QObject::connect(button, &QPushButton::clicked, [&] {
            ++pressed;
            TfmKeyboard::Toggle(dialog.get(), own, QStringLiteral("确定"), {box}, [] {});
        });
        tap(box);
        settle();
        EXPECT_EQ(pressed, 1);
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->isVisible());
        // Tapped again with its keyboard up: the button is not pressed again
        // (which would put it away).
        tap(box);
        settle();
        EXPECT_EQ(pressed, 1);
        EXPECT_TRUE(own && own->isVisible());
    }
    {
        SCOPED_TRACE("a window whose keypad types into the box");
        QWidget* box = nullptr;
        auto dialog = dialogWith([](QWidget* p) { return new QLineEdit(p); }, &box);
        auto* keypad = new TqmTouchKeyboard2(dialog.get());
        keypad->SetLayout(QStringLiteral("Number"));
        keypad->SetInputTextEdits({box});
        dialog->layout()->addWidget(keypad);
        keypad->show();
        tap(box);
        settle();
        EXPECT_EQ(floatingKeyboard(dialog.get()), nullptr);
        // A box the keypad does not type into still gets the keyboard.
        auto* other = new QLineEdit(dialog.get());
        dialog->layout()->addWidget(other);
        other->show();
        tap(other);
        settle();
        EXPECT_NE(floatingKeyboard(dialog.get()), nullptr);
    }
    {
        SCOPED_TRACE("a tab of the main window");
        QMainWindow main;
        auto* area = new QMdiArea(&main);
        main.setCentralWidget(area);
        auto* tab = new QWidget;
        auto* layout = new QVBoxLayout(tab);
        auto* box = new QLineEdit(tab);
        auto* other = new QLineEdit(tab);
        layout->addWidget(box);
        layout->addWidget(other);
        area->addSubWindow(tab)->showMaximized();
        main.resize(800, 600);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        const QRect stood = main.geometry();
        tap(box);
        settle();
        // The keyboard stands for the tab, typing into its boxes, and the
        // main window stays where it was.
        TfmKeyboard* keyboard = floatingKeyboard(tab);
        ASSERT_NE(keyboard, nullptr);
        EXPECT_EQ(keyboard->Keyboard->InputTextEdits(), (QList<QWidget*>{box, other}));
        EXPECT_EQ(main.geometry(), stood);
    }
    {
        SCOPED_TRACE("a station that put its keyboard away");
        TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(false);
        QWidget* box = nullptr;
        auto dialog = dialogWith([](QWidget* p) { return new QLineEdit(p); }, &box);
        tap(box);
        settle();
        EXPECT_EQ(floatingKeyboard(dialog.get()), nullptr);
    }
}
