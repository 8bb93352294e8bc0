// The touch keyboard in a real window: building and scaling, captions, and
// keys typed into the field that has the focus by mouse and by finger.
#include "PictureCheck.h"
#include "qmTouchKeyboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window as the cashier windows are: entry fields above a keyboard.
struct TKeyboardWindow {
    // Declared first because the initialisers below pass its address as the parent. As the Qt
    // parent it also deletes the fields and the keyboard, so the raw pointers need no delete of
    // their own.
    QWidget window;
    QLineEdit* name = new QLineEdit(&window);
    QSpinBox* amount = new QSpinBox(&window);
    QTableWidget* grid = new QTableWidget(2, 2, &window);
    TqmTouchKeyboard2* keyboard = new TqmTouchKeyboard2(&window);

    // Builds the column, then waits until the window is active: QApplication::focusWidget() is
    // null while no window of the program is active, and the focus checks rest on it. The wait
    // uses EXPECT because the return inside ASSERT does not compile in a constructor.
    explicit TKeyboardWindow(const QString& layout, QSize keyboardSize = QSize(550, 180))
    {
        auto* box = new QVBoxLayout(&window);
        box->addWidget(name);
        box->addWidget(amount);
        box->addWidget(grid);
        box->addWidget(keyboard);
        // A spin box stops at 99 by default, which would cut off the sums the amount keys make,
        // such as 113.
        amount->setRange(0, 100000);
        keyboard->SetLayout(layout);
        // A fixed size keeps the box layout from stretching the keyboard, so the pixel positions
        // the tests work out hold on every screen.
        keyboard->setFixedSize(keyboardSize);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The button of a KeyID, a caption or one of the named image keys.
    TCustomKeyboardButton* key(const QString& label) const
    {
        // Scan codes of the keys looked up by a name of the tests' own. This table is tried first,
        // then FindButton, then the caption shown at the moment; the first match wins.
        static const std::pair<const char*, qint16> named[] = {
            {"BS", 14}, {"Caps", 58}, {"Ctrl", 29}, {"Tab", 15}, {"Left", 75}, {"Right", 77}};
        for (const auto& [text, scan] : named)
            if (label == QLatin1String(text))
                for (int i = 0; i < keyboard->ButtonCount(); ++i)
                    if (keyboard->Button(i)->Key.ScanCode == scan)
                        return keyboard->Button(i);
        if (auto* b = keyboard->FindButton(label))
            return b;
        // Captions change with Caps Lock and with the input switch, so a label found here before a
        // tap may not be found after it.
        for (int i = 0; i < keyboard->ButtonCount(); ++i)
            if (keyboard->Button(i)->Key.Caption == label)
                return keyboard->Button(i);
        // Marks the test as failed but lets it run on, so a caller that goes on to use the button
        // should check it for null first.
        ADD_FAILURE() << "no key " << label.toStdString();
        return nullptr;
    }

    // The middle of a key in keyboard coordinates, ready for a mouse or touch event. A missing key
    // gives a point outside the control, so the click that follows hits no key.
    QPoint centre(const QString& label) const
    {
        auto* b = key(label);
        return b ? b->BoundsRect().center() : QPoint(-10, -10);
    }

    // Taps keys one after another; the key events reach the field in between.
    void tap(const QStringList& labels)
    {
        // Each position is looked up just before its click, because the key before it may have
        // switched the layout and so replaced or moved the buttons.
        for (const QString& label : labels) {
            QTest::mouseClick(keyboard, Qt::LeftButton, {}, centre(label));
            QCoreApplication::processEvents();
        }
    }
};

// True when the editor itself or a widget inside it has the focus. For the grid this includes an
// open cell editor, which is a child of the grid's viewport. It is false when nothing has the
// focus.
bool focusIn(const QWidget* editor)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == editor || editor->isAncestorOf(focus));
}

} // namespace

// Checks the integer arithmetic of the scaling: two pixels of margin on each side leave 546 x 176
// of 550 x 180, and every division rounds down.
TEST(TouchKeyboard, ScalesTheStandardLayoutToItsSize)
{
    TKeyboardWindow w("Standard");
    // 546 x 176 usable for 752 x 192 layout units.
    const TCustomKeyboardButton* q = w.key("q");
    ASSERT_NE(q, nullptr);
    // 546 * 2 / 752 is 1 in integers, so the key starts at x = 3.
    EXPECT_EQ(q->BoundsRect(), QRect(2 + 546 * 2 / 752, 2, 34, 44));
    // The face is the key less two pixels on the left, on the right and at the bottom and one at
    // the top: 34 - 4 = 30 wide and 44 - 3 = 41 high.
    EXPECT_EQ(q->ClientRect(), QRect(q->Left + 2, 3, 30, 41));
    const TCustomKeyboardButton* space = nullptr;
    for (int i = 0; i < w.keyboard->ButtonCount(); ++i)
        if (w.keyboard->Button(i)->Key.ScanCode == 57)
            space = w.keyboard->Button(i);
    ASSERT_NE(space, nullptr);
    // Rounding comes before multiplying: 288 / 6 = 48 layout units make 546 * 48 / 752 = 34
    // pixels, and six of these are 204. Scaling the whole width at once would give 209.
    EXPECT_EQ(space->Width, 204); // six units of 34, not 546 * 288 / 752
    // 17248 / 192 rounds down to 89.
    EXPECT_EQ(w.key("_VKRETURN_NUM")->Height, 176 * 98 / 192);
    EXPECT_EQ(w.keyboard->minimumSize(), QSize(550, 180));
    // 52 buttons in all; adding a key to the layout or taking one away changes this sum.
    EXPECT_EQ(w.keyboard->ButtonCount(), 11 + 10 + 11 + 6 + 4 + 4 + 4 + 2);
}

TEST(TouchKeyboard, TheSameLayoutNameDoesNotRebuild)
{
    TKeyboardWindow w("Number", QSize(200, 200));
    // The constructor has already built the keys, perhaps more than once, so later counts are
    // compared with this one and not with a fixed number.
    const int builds = w.keyboard->BuildCount();
    w.keyboard->SetLayout("Number");
    EXPECT_EQ(w.keyboard->BuildCount(), builds);
    // An unknown name still counts as a change: it builds once and leaves the keyboard without
    // buttons instead of keeping the old ones.
    w.keyboard->SetLayout("NoSuchLayout");
    EXPECT_EQ(w.keyboard->BuildCount(), builds + 1);
    EXPECT_EQ(w.keyboard->ButtonCount(), 0);
    // Presses on a keyboard without keys do nothing.
    QTest::mouseClick(w.keyboard, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(w.keyboard->PressedKeys().isEmpty());
}

TEST(TouchKeyboard, CapsLockOnWhenBuiltShowsUpperCase)
{
    // Starts with another layout so that SetLayout("Standard") below is a real change; the same
    // name would not build again, and Caps Lock has to be on before the build.
    TKeyboardWindow w("Number", QSize(200, 200));
    w.keyboard->SetCapsLock(true);
    w.keyboard->SetLayout("Standard");
    TCustomKeyboardButton* caps = w.key("Caps");
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(caps->Down);
    EXPECT_EQ(caps->State, TDrawState::dsPressed);
    EXPECT_EQ(w.key("q")->Caption, QStringLiteral("Q"));

    // Releasing the Caps key turns Caps Lock off and the captions back.
    w.name->setFocus();
    // Caps is already down, so this single tap lets it go.
    w.tap({"Caps"});
    EXPECT_FALSE(w.keyboard->CapsLock());
    EXPECT_FALSE(caps->Down);
    EXPECT_EQ(caps->State, TDrawState::dsNormal);
    EXPECT_EQ(w.key("q")->Caption, QStringLiteral("q"));
    // Caps Lock holds until its next tap, unlike Ctrl: q is typed plain, w between the two Caps
    // taps becomes W, and e is plain again.
    w.tap({"q", "Caps", "w", "Caps", "e"});
    EXPECT_EQ(w.name->text(), QStringLiteral("qWe"));
}

TEST(TouchKeyboard, CaptionOverrideReplacesTheKeyTextUntilRemoved)
{
    TKeyboardWindow w("Standard");
    w.keyboard->CaptionOverrides().SetCaption("_VKRETURN", "结账");
    // The caption is read from the button, so the keyboard is redrawn after each change of the
    // overrides and before the check.
    w.keyboard->Redraw();
    EXPECT_EQ(w.key("_VKRETURN")->Caption, QStringLiteral("结账"));
    w.name->setFocus();
    // Caps Lock renews the captions of the letters; the override has to survive that.
    w.tap({"Caps"});
    EXPECT_EQ(w.key("_VKRETURN")->Caption, QStringLiteral("结账"));
    w.keyboard->CaptionOverrides().Delete("_VKRETURN");
    w.keyboard->Redraw();
    // With the override gone the layout's own caption comes back.
    EXPECT_EQ(w.key("_VKRETURN")->Caption, QStringLiteral("回车"));
}

// Keys typed into a line edit, a spin box and a grid cell editor; the field
// keeps the focus throughout.
TEST(TouchKeyboard, TypesIntoTheFocusedEditor)
{
    enum class Target { LineEdit, SpinBox, GridCell };
    // One run: the layout to start with, the field that gets the focus, the labels to tap in order
    // and the text the field must hold at the end. For the spin box that text is its value written
    // as a number.
    struct Case {
        const char* layout;
        Target target;
        QStringList keys;
        QString expected;
    };
    // Some cases traced: Left twice after zhang puts the caret behind zha, so x gives zhaxng. Ctrl
    // and a select ab, and the plain c replaces it. In the spin box 12 + 50 = 62; and 3 + 10 + 100
    // = 113, BS leaves 11, and 1 makes 111, which works only if the caret stays at the end after
    // an amount was added.
    const Case cases[] = {
        {"Standard", Target::LineEdit, {"h", "o", "t", "BS", "BS", "n", "g"}, "hng"},
        {"Standard", Target::LineEdit, {"Caps", "a", "Caps", "b", "1", "2", ".", "5"}, "Ab12.5"},
        {"Login", Target::LineEdit, {"z", "h", "a", "n", "g", "Left", "Left", "x"}, "zhaxng"},
        {"Standard", Target::LineEdit, {"a", "b", "Ctrl", "a", "c"}, "c"},
        {"Standard", Target::LineEdit, {"a", "b", "_CC", "7"}, "7"},
        {"StandardChar", Target::LineEdit, {"q", "_TO123", "4", "_TOABC", "r"}, "q4r"},
        {"Number", Target::SpinBox, {"1", "2", "_NUM_50"}, "62"},
        {"Number", Target::SpinBox, {"3", "_NUM_10", "_NUM_100", "BS", "1"}, "111"},
        {"NumInt", Target::SpinBox, {"9", "8", "BS", "7", "_CC", "4", "5"}, "45"},
        {"Number", Target::GridCell, {"8", ".", "5", "BS", "2"}, "8.2"},
        {"Standard", Target::GridCell, {"m", "i", "a", "n", "_VKRETURN"}, "mian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + ": " + c.keys.join(' ').toStdString());
        // A new window for each case, so that no text, Caps Lock or switched layout carries over
        // to the next one.
        TKeyboardWindow w(QString::fromLatin1(c.layout), QSize(550, 180));
        // What the cashier windows do with their custom keys.
        QObject::connect(w.keyboard, &TqmCustomTouchKeyboard2::OnCustomButtonClick,
                         [&](TCustomKeyboardButton* b) {
                             // A key without an amount gives 0 and falls through to the checks of
                             // its KeyID. The two layout keys rebuild the keyboard from inside the
                             // signal, so b is not read after SetLayout.
                             if (const int amount = TqmCustomTouchKeyboard2::KeyAmount(*b))
                                 TqmCustomTouchKeyboard2::AddKeyAmount(QApplication::focusWidget(),
                                                                       amount);
                             else if (b->Key.KeyID == QLatin1String("_TO123"))
                                 w.keyboard->SetLayout("StandardNum");
                             else if (b->Key.KeyID == QLatin1String("_TOABC"))
                                 w.keyboard->SetLayout("StandardChar");
                         });
        QWidget* editor = nullptr;
        QTableWidgetItem* cell = nullptr;
        if (c.target == Target::LineEdit) {
            editor = w.name;
        } else if (c.target == Target::SpinBox) {
            editor = w.amount;
            // Together with selectAll below this lets the first digit replace the 0 instead of
            // standing beside it.
            w.amount->setValue(0);
        } else {
            // The grid takes ownership of the item in setItem; cell stays usable for reading the
            // text at the end.
            cell = new QTableWidgetItem(QString());
            w.grid->setItem(0, 0, cell);
            w.grid->setCurrentItem(cell);
            w.grid->editItem(cell);
            QCoreApplication::processEvents();
            // The grid does not hand out its cell editor, so it is picked up as the widget that
            // has the focus after editItem. The two checks below make sure that it is one inside
            // the grid and not a field left focused from before.
            editor = QApplication::focusWidget();
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(w.grid->isAncestorOf(editor));
        }
        editor->setFocus();
        if (c.target == Target::SpinBox)
            w.amount->selectAll();
        // Enter in a cell closes and deletes the editor. The guard then turns null, and testing it
        // first keeps focusIn from calling a method on a deleted widget.
        QPointer<QWidget> guard(editor);
        for (const QString& key : c.keys) {
            w.tap({key});
            // Enter in the grid is the one key that may take the focus away, because it ends the
            // editing.
            if (c.target != Target::GridCell || key != QLatin1String("_VKRETURN")) {
                EXPECT_TRUE(guard && focusIn(editor)) << "focus lost after " << key.toStdString();
            }
        }
        QCoreApplication::processEvents(); // the grid writes the cell once Enter is through
        // The spin box is read through value() and not through its text. A cell that got no Enter
        // is not written yet, so its text comes from the editor that is still open.
        if (c.target == Target::LineEdit)
            EXPECT_EQ(w.name->text(), c.expected);
        else if (c.target == Target::SpinBox)
            EXPECT_EQ(QString::number(w.amount->value()), c.expected);
        else if (c.keys.last() == QLatin1String("_VKRETURN"))
            EXPECT_EQ(cell->text(), c.expected); // Enter wrote the cell and closed its editor
        else
            EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), c.expected);
    }
}

// Both spies run through the whole test, so the counts add up: the first tap raises both to 1, the
// second raises only the count of custom clicks.
TEST(TouchKeyboard, EnterIsSentUnlessAWindowCaptionsTheKey)
{
    TKeyboardWindow w("Standard");
    QSignalSpy entered(w.name, &QLineEdit::returnPressed);
    QSignalSpy custom(w.keyboard, &TqmCustomTouchKeyboard2::OnCustomButtonClick);
    w.name->setFocus();
    w.tap({"_VKRETURN"});
    EXPECT_EQ(entered.count(), 1);
    // Stops the test here if the signal did not come, since the next line reads the first entry of
    // the list.
    ASSERT_EQ(custom.count(), 1);
    EXPECT_EQ(custom.at(0).at(0).value<TCustomKeyboardButton*>()->Key.KeyID,
              QStringLiteral("_VKRETURN"));

    // With a caption set by the window the key no longer sends Enter, so returnPressed stays at 1,
    // while the window is still told of the tap and the field keeps the focus.
    w.keyboard->CaptionOverrides().SetCaption("_VKRETURN", "结账");
    w.tap({"_VKRETURN"});
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(custom.count(), 2);
    EXPECT_TRUE(focusIn(w.name));
}

TEST(TouchKeyboard, CtrlAppliesToOneKeyAndTwiceReleasesIt)
{
    TKeyboardWindow w("Standard");
    w.name->setFocus();
    // Typed letters first, so that Ctrl with a has something to select.
    w.tap({"h", "i", "Ctrl"});
    TCustomKeyboardButton* ctrl = w.key("Ctrl");
    EXPECT_TRUE(ctrl->Down);
    // The small caption names the shortcut and shows only while Ctrl is engaged; it is empty again
    // after the next key.
    EXPECT_EQ(w.key("a")->SmallCaption, QStringLiteral("全选"));
    w.tap({"a"}); // select all
    EXPECT_EQ(w.name->selectedText(), QStringLiteral("hi"));
    EXPECT_FALSE(ctrl->Down);
    EXPECT_TRUE(w.keyboard->EngagedModifiers().isEmpty());
    EXPECT_EQ(w.key("a")->SmallCaption, QString());
    // The text hi is still selected and Ctrl is off, so this plain a replaces it.
    w.tap({"a"});
    EXPECT_EQ(w.name->text(), QStringLiteral("a"));

    // The second tap takes Ctrl back without any key in between, so the b that follows is typed as
    // a letter behind the a.
    w.tap({"Ctrl", "Ctrl"});
    EXPECT_FALSE(ctrl->Down);
    EXPECT_TRUE(w.keyboard->EngagedModifiers().isEmpty());
    w.tap({"b"});
    EXPECT_EQ(w.name->text(), QStringLiteral("ab"));
}

// The order of the list given to the keyboard decides, not the place in the window: from name the
// disabled amount is skipped and c follows, and after c comes name again.
TEST(TouchKeyboard, NextMovesAmongEnabledServedEditsAndWraps)
{
    TKeyboardWindow w("Number1", QSize(200, 200));
    auto* c = new QLineEdit(&w.window);
    // A child added to a window that is already on screen stays hidden until it is shown, and a
    // hidden field cannot get the focus.
    c->show();
    w.amount->setEnabled(false);
    w.keyboard->SetInputTextEdits({w.name, w.amount, c});
    w.name->setFocus();
    w.tap({"_NEXT"});
    EXPECT_TRUE(focusIn(c));
    w.tap({"_NEXT"});
    EXPECT_TRUE(focusIn(w.name));
}

TEST(TouchKeyboard, AKeyFocusesTheFirstServedEditUnlessItIsTab)
{
    TKeyboardWindow w("Standard");
    w.name->setText("old");
    // The order matters: the first edit of this list is the one a key turns to when the focus is
    // elsewhere.
    w.keyboard->SetInputTextEdits({w.name, w.amount});
    // A grid no key edits (one a key edits keeps the keys; see below).
    w.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.grid->setFocus();
    w.tap({"Tab"});
    EXPECT_FALSE(focusIn(w.name));
    // Tab may have moved the focus, so the grid gets it back before the second half.
    w.grid->setFocus();
    // Press and release are separate here to show what happens when: the press already moves the
    // focus and selects the old text, and the letter comes with the release and types over it.
    QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("n"));
    EXPECT_TRUE(focusIn(w.name));
    EXPECT_EQ(w.name->selectedText(), QStringLiteral("old"));
    QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, w.centre("n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.name->text(), QStringLiteral("n"));
}

// A box the user types into that the window did not hand the keyboard (a
// grid's cell editor) keeps the keys: they went into the first served box
// and typed over it (a document's number).
TEST(TouchKeyboard, AKeyTypesIntoTheCellEditorTheFingerOpened)
{
    TKeyboardWindow w("Standard");
    w.name->setText("CG202612180001");
    w.keyboard->SetInputTextEdits({w.name, w.amount});
    auto* cell = new QTableWidgetItem;
    w.grid->setItem(0, 0, cell);
    w.grid->setFocus();
    w.grid->editItem(cell);
    // A QPointer, because the grid may delete the editor as soon as it loses the focus; null later
    // on means that the editor was closed.
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell's editor has the keys";
    w.tap({"n"});
    EXPECT_EQ(w.name->text(), QStringLiteral("CG202612180001"));
    ASSERT_NE(editor, nullptr) << "the cell's editor closed: the keys went elsewhere";
    EXPECT_EQ(editor->text(), QStringLiteral("n"));
    EXPECT_TRUE(focusIn(editor));
    // A box that may not be typed into gives the keys to the first box.
    editor->setReadOnly(true);
    // Read-only, the editor no longer holds the keys: the focus goes to name, whose number is
    // selected on the way and replaced by the m.
    w.tap({"m"});
    EXPECT_TRUE(focusIn(w.name));
    EXPECT_EQ(w.name->text(), QStringLiteral("m"));
}

// A grid a key edits (a document's lines) keeps the keys once its cell's
// editor closed, as a key of the hardware keyboard goes to it; a grid no key
// edits gives them to the first box.
TEST(TouchKeyboard, AKeyTypesIntoTheGridWhoseCellWasTaken)
{
    TKeyboardWindow w("Standard");
    w.name->setText("CG202612180001");
    w.keyboard->SetInputTextEdits({w.name, w.amount});
    w.grid->setItem(0, 0, new QTableWidgetItem);
    w.grid->setCurrentCell(0, 0);
    // With this trigger any key typed on the current cell opens its editor, which is what makes
    // the grid one that keeps the keys.
    w.grid->setEditTriggers(QAbstractItemView::AnyKeyPressed);
    w.grid->setFocus();
    ASSERT_TRUE(focusIn(w.grid));
    w.tap({"n"});
    EXPECT_EQ(w.name->text(), QStringLiteral("CG202612180001"));
    // The first key opens the editor and is also typed into it. Its parent, the grid's viewport,
    // tells it apart from the served fields, which are line edits too.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no cell editor took the key";
    EXPECT_EQ(editor->parentWidget(), w.grid->viewport());
    EXPECT_EQ(editor->text(), QStringLiteral("n"));
    // Ends the editing, so that the next part starts with the focus on the grid itself.
    w.grid->closePersistentEditor(w.grid->item(0, 0));
    w.grid->setFocus();

    // On a cell of the line that takes no typing, the key does nothing, as
    // a key of the hardware keyboard does there.
    for (int column = 0; column < 2; ++column)
        w.grid->setItem(1, column, new QTableWidgetItem(QStringLiteral("fixed")));
    w.grid->setItem(0, 1, new QTableWidgetItem);
    // Without ItemIsEditable the cell takes no typing. Cell (0, 0) in the same line still does,
    // and so the grid keeps the key although nothing is typed; the last part locks a whole line to
    // show the other outcome.
    w.grid->item(0, 1)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    w.grid->setCurrentCell(0, 1);
    w.grid->setFocus();
    w.tap({"m"});
    EXPECT_TRUE(focusIn(w.grid));
    EXPECT_EQ(w.name->text(), QStringLiteral("CG202612180001"));
    EXPECT_EQ(w.grid->item(0, 1)->text(), QString());

    // 下一项 in the grid goes to its next cell, not to the first box.
    w.grid->setCurrentCell(0, 0);
    w.grid->setFocus();
    w.tap({"_NEXT"});
    EXPECT_TRUE(focusIn(w.grid) || w.grid->isAncestorOf(QApplication::focusWidget()));
    // Started in column 0 and moved one cell on.
    EXPECT_EQ(w.grid->currentColumn(), 1);
    EXPECT_EQ(w.name->text(), QStringLiteral("CG202612180001"));

    // A list no key edits, or a line none of whose cells takes typing: the
    // key goes to the first box.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "a line that takes no typing" : "a grid edited by a double tap");
        // The pass before typed an m over the number, so it is set again.
        w.name->setText("CG202612180001");
        w.grid->setEditTriggers(byKey ? QAbstractItemView::AnyKeyPressed
                                      : QAbstractItemView::DoubleClicked);
        w.grid->setCurrentCell(byKey ? 1 : 0, 0);
        for (int column = 0; column < 2 && byKey; ++column)
            w.grid->item(1, column)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        w.grid->setFocus();
        ASSERT_TRUE(focusIn(w.grid));
        // In both passes the first box gets the focus with its text selected, so the m replaces
        // the whole number.
        w.tap({"m"});
        EXPECT_TRUE(focusIn(w.name));
        EXPECT_EQ(w.name->text(), QStringLiteral("m"));
    }
}

TEST(TouchKeyboard, AFingerSlidingToAnotherKeyTypesOnlyThatKey)
{
    TKeyboardWindow w("Number", QSize(200, 200));
    w.name->setFocus();
    // The caller owns the device that createTouchDevice returns.
    std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
    // The object touchEvent returns sends its points when it is destroyed at the end of the
    // statement, so each line here is one touch event.
    QTest::touchEvent(w.keyboard, screen.get()).press(0, w.centre("5"));
    EXPECT_EQ(w.key("5")->State, TDrawState::dsPressed);
    // The pressed look moves along with the finger; the key it started on goes back to normal and
    // types nothing.
    QTest::touchEvent(w.keyboard, screen.get()).move(0, w.centre("6"));
    EXPECT_EQ(w.key("5")->State, TDrawState::dsNormal);
    EXPECT_EQ(w.key("6")->State, TDrawState::dsPressed);
    QTest::touchEvent(w.keyboard, screen.get()).release(0, w.centre("6"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.name->text(), QStringLiteral("6"));
    EXPECT_TRUE(w.keyboard->PressedKeys().isEmpty());
    // Two fingers type two keys.
    QTest::touchEvent(w.keyboard, screen.get()).press(0, w.centre("1")).press(1, w.centre("2"));
    // Finger 1 is still down and has to be listed as stationary beside the one that lifts. Each
    // finger types its own key on lifting, so 1 comes before 2 behind the 6 from above.
    QTest::touchEvent(w.keyboard, screen.get()).release(0, w.centre("1")).stationary(1);
    QTest::touchEvent(w.keyboard, screen.get()).release(1, w.centre("2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.name->text(), QStringLiteral("612"));
}

TEST(TouchKeyboard, AHeldKeyRepeatsUntilReleased)
{
    TKeyboardWindow w("Standard");
    // Short values, so that the repeat starts and runs well within the waits of the test.
    w.keyboard->SetRepeatDelay(30);
    w.keyboard->SetRepeatRate(10);
    // setText leaves the caret at the end, so each repeat of BS takes one letter from there.
    w.name->setText("abcdefghijklmnopqrstuvwxyz");
    w.name->setFocus();
    QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("BS"));
    // Three of the 26 letters gone with one press can only come from the repeat.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.name->text().size() <= 23; }));
    QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, w.centre("BS"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.keyboard->IsRepeating());
    // Read after the events were processed, so that the key sent by the release itself is already
    // counted. A repeat still running would shorten the text during the wait that follows.
    const QString left = w.name->text();
    QTest::qWait(100);
    EXPECT_EQ(w.name->text(), left);
    EXPECT_TRUE(focusIn(w.name));
}

// The release can go missing (a finger leaves the screen off the keyboard, a
// window takes the pointer); the key must not go on typing.
TEST(TouchKeyboard, ALostReleaseStopsTheRepeat)
{
    enum class Loss { ReleasedOffTheKeys, LeftTheControl, WindowDeactivated, TouchCancelled };
    for (const Loss loss : {Loss::ReleasedOffTheKeys, Loss::LeftTheControl, Loss::WindowDeactivated,
                            Loss::TouchCancelled}) {
        SCOPED_TRACE(int(loss));
        TKeyboardWindow w("Number", QSize(200, 200));
        w.keyboard->SetRepeatDelay(30);
        w.keyboard->SetRepeatRate(10);
        w.name->setFocus();
        std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
        // A touch can be cancelled only if it began as one, so this case presses with a finger and
        // the others with the mouse.
        if (loss == Loss::TouchCancelled)
            QTest::touchEvent(w.keyboard, screen.get()).press(0, w.centre("7"));
        else
            QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("7"));
        // Two characters from one press show that the repeat is running before the release gets
        // lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.name->text().size() >= 2; }));
        switch (loss) {
        case Loss::ReleasedOffTheKeys:
            // This point is inside the control but in the margin of two pixels around the keys.
            QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, QPoint(1, 1));
            break;
        case Loss::LeftTheControl: {
            // This event and those of the next two cases are sent straight to the keyboard.
            // Delivery is immediate and needs no real pointer, and the window itself stays active,
            // so the field keeps the focus.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(w.keyboard, &leave);
            break;
        }
        case Loss::WindowDeactivated: {
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(w.keyboard, &deactivate);
            break;
        }
        case Loss::TouchCancelled: {
            QTouchEvent cancel(QEvent::TouchCancel, screen.get());
            QCoreApplication::sendEvent(w.keyboard, &cancel);
            break;
        }
        }
        // Key events still waiting are delivered first; otherwise they would change the text after
        // it is read below.
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.keyboard->IsRepeating());
        EXPECT_TRUE(w.keyboard->PressedKeys().isEmpty());
        EXPECT_EQ(w.key("7")->State, TDrawState::dsNormal);
        const QString typed = w.name->text();
        // How many characters came is a matter of timing, so only their kind is checked: nothing
        // but 7.
        EXPECT_TRUE(typed.count('7') == typed.size());
        QTest::qWait(100);
        EXPECT_EQ(w.name->text(), typed);
    }
}

TEST(TouchKeyboard, ClearKeyEmptiesTheFieldAndTellsTheWindow)
{
    TKeyboardWindow w("NumInt", QSize(200, 200));
    QSignalSpy custom(w.keyboard, &TqmCustomTouchKeyboard2::OnCustomButtonClick);
    w.name->setText("123");
    w.name->setFocus();
    // One tap does both: it clears the field and sends the signal for custom keys.
    w.tap({"_CC"});
    EXPECT_EQ(w.name->text(), QString());
    EXPECT_EQ(custom.count(), 1);
    // The pad's Enter stands for no key: only the window acts on it.
    QSignalSpy entered(w.name, &QLineEdit::returnPressed);
    w.tap({"_VKRETURN"});
    EXPECT_EQ(entered.count(), 0);
    EXPECT_EQ(custom.count(), 2);
}

TEST(TouchKeyboard, InputSwitchTogglesItsCaption)
{
    TKeyboardWindow w("Standard");
    w.name->setFocus();
    TCustomKeyboardButton* ime = w.key("中/En");
    ASSERT_NE(ime, nullptr);
    w.tap({"中/En"});
    EXPECT_TRUE(w.keyboard->ChineseInput());
    EXPECT_EQ(ime->Caption, QStringLiteral("中"));
    // Clicked through the button found at the start, because its caption is now 中 and a search for
    // the old one could miss it.
    QTest::mouseClick(w.keyboard, Qt::LeftButton, {}, ime->BoundsRect().center());
    EXPECT_EQ(ime->Caption, QStringLiteral("中/En"));
    EXPECT_EQ(w.name->text(), QString());
}

TEST(TouchKeyboard, ADisabledKeyboardDrawsEveryKeyDisabledAndIgnoresPresses)
{
    TKeyboardWindow w("Standard");
    w.name->setFocus();
    // Caps is engaged before the keyboard is disabled, so that the picture shows which of the two
    // states wins.
    w.tap({"Caps"});
    w.keyboard->setEnabled(false);
    w.tap({"q"});
    EXPECT_EQ(w.name->text(), QString());
    const QImage picture = w.keyboard->grab().toImage();
    const TVirtualKeyLayout* layout = TKeyboardLayouts::Find("Standard");
    // The expected colours are read from the layout's own styles, so a change of a colour there
    // does not break the test.
    const QColor letterDisabled = layout->ButtonStyles.ItemByID("D")->BkColorDisabled;
    const QColor functionDisabled = layout->ButtonStyles.ItemByID("BK")->BkColorDisabled;
    const auto faceColour = [&](const QString& label) {
        // Samples the face three pixels in from its bottom left corner, clear of its edge.
        const QRect face = w.key(label)->ClientRect();
        return picture.pixelColor(face.left() + 3, face.bottom() - 3);
    };
    EXPECT_EQ(faceColour("q"), letterDisabled);
    EXPECT_EQ(faceColour("Caps"), functionDisabled); // engaged, yet disabled
}

TEST(TouchKeyboardPicture, LoginLayout)
{
    // Grabbed with Caps engaged and g held down, so one picture covers the normal, the engaged and
    // the pressed look.
    TKeyboardWindow w("Login");
    w.name->setFocus();
    w.tap({"Caps"});
    QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("g"));
    ExpectLooksLike(w.keyboard->grab().toImage(), QStringLiteral("TouchKeyboardLogin.png"));
    // Released only after the picture is taken, so that no key is still held when the window is
    // destroyed.
    QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, w.centre("g"));
}

TEST(TouchKeyboardPicture, NumberLayout)
{
    TKeyboardWindow w("Number", QSize(240, 200));
    w.keyboard->SetDrawingStyle(TDrawingStyle::dsGradient);
    ExpectLooksLike(w.keyboard->grab().toImage(), QStringLiteral("TouchKeyboardNumber.png"));
}

namespace {

// A field that notes every key event it gets.
class TKeyRecorder : public QWidget {
public:
    explicit TKeyRecorder(QWidget* parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    // One entry per event in the order of arrival; tests clear it between their steps.
    QStringList Events;

protected:
    // Neither handler calls the base class, so the event stays accepted and does not travel on to
    // the parent window.
    void keyPressEvent(QKeyEvent* e) override { note(QStringLiteral("down"), e); }
    void keyReleaseEvent(QKeyEvent* e) override { note(QStringLiteral("up"), e); }

private:
    // Builds entries such as "down Q 'Q'", "up C +ctrl" or "down Backspace repeat": the direction,
    // the key, then the parts that apply, always in this order, as the tests compare whole
    // strings.
    void note(const QString& what, QKeyEvent* e)
    {
        QString entry = what + QLatin1Char(' ') + QKeySequence(e->key()).toString();
        if (e->modifiers().testFlag(Qt::ControlModifier))
            entry += QStringLiteral(" +ctrl");
        // Control characters, such as the text of Backspace, are left out; only printable text is
        // quoted.
        if (!e->text().isEmpty() && e->text().at(0).isPrint())
            entry += QStringLiteral(" '") + e->text() + QLatin1Char('\'');
        if (e->isAutoRepeat())
            entry += QStringLiteral(" repeat");
        Events.append(entry);
    }
};

} // namespace

TEST(TouchKeyboard, KeysGoDownAndUpOnRelease)
{
    TKeyboardWindow w("Standard");
    auto* field = new TKeyRecorder(&w.window);
    field->show();
    field->setFocus();
    // Holding a key without repeating it sends nothing yet; the down and the up both come when it
    // is released.
    QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("7"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->Events.isEmpty());
    QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, w.centre("7"));
    QCoreApplication::processEvents();
    EXPECT_EQ(field->Events, QStringList({"down 7 '7'", "up 7 '7'"}));

    field->Events.clear();
    QTest::mouseClick(w.keyboard, Qt::LeftButton, {}, w.centre("Ctrl"));
    QCoreApplication::processEvents();
    // Ctrl goes down without an up, because it waits for the key it applies to.
    EXPECT_EQ(field->Events, QStringList({"down Control +ctrl"}));
    // The up of Control follows right after the C, so the V arrives with no modifier and with its
    // letter as text.
    w.tap({"c", "v"});
    EXPECT_EQ(field->Events, QStringList({"down Control +ctrl", "down C +ctrl", "up C +ctrl",
                                          "up Control", "down V 'v'", "up V 'v'"}));

    // Caps Lock: upper-case text while on; the key itself goes through.
    field->Events.clear();
    // The key stays Q as before; only its text changes to the capital, and no Shift is sent along.
    w.tap({"Caps", "q"});
    EXPECT_EQ(field->Events,
              QStringList({"down CapsLock", "up CapsLock", "down Q 'Q'", "up Q 'Q'"}));
    // Keys that stand for no PC key send nothing.
    field->Events.clear();
    w.tap({"_NEXT", "中/En"});
    EXPECT_TRUE(field->Events.isEmpty());
}

TEST(TouchKeyboard, RepeatSendsKeyDownsOnly)
{
    TKeyboardWindow w("Number", QSize(200, 200));
    w.keyboard->SetRepeatDelay(30);
    w.keyboard->SetRepeatRate(10);
    auto* field = new TKeyRecorder(&w.window);
    field->show();
    field->setFocus();
    QTest::mousePress(w.keyboard, Qt::LeftButton, {}, w.centre("BS"));
    // Three events while the button is still held are all repeats, since the plain pair comes only
    // with the release.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->Events.size() >= 3; }));
    QTest::mouseRelease(w.keyboard, Qt::LeftButton, {}, w.centre("BS"));
    QCoreApplication::processEvents();
    const QStringList events = field->Events;
    // At least three repeats and the final pair make five; a shorter list would also make the
    // positions used below wrong.
    ASSERT_GE(events.size(), 5);
    for (int i = 0; i < events.size() - 2; ++i)
        EXPECT_EQ(events.at(i), QStringLiteral("down Backspace repeat"));
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({"down Backspace", "up Backspace"}));
}

TEST(TouchKeyboard, ShiftStateOfAKey)
{
    TKeyboardWindow w("Standard");
    w.name->setFocus();
    // A copy of the key, so it does not depend on the button once the captions change.
    const TVirtualKey q = w.key("q")->Key;
    EXPECT_EQ(w.keyboard->GetShiftState(q), TModifierState());
    w.tap({"Caps"});
    EXPECT_EQ(w.keyboard->GetShiftState(q), TModifierState(TModifier::msShift));
    // Caps Lock counts as Shift for the letters only; a digit has no shift state from it.
    EXPECT_EQ(w.keyboard->GetShiftState(w.key("1")->Key), TModifierState());
    w.tap({"Ctrl"});
    EXPECT_EQ(w.keyboard->GetShiftState(q), TModifier::msShift | TModifier::msCtrl);
}

TEST(TouchKeyboard, AKeyboardGoingAwayLetsGoOfItsCtrl)
{
    TKeyboardWindow w("Standard");
    auto* field = new TKeyRecorder(&w.window);
    field->show();
    field->setFocus();
    w.tap({"Ctrl"});
    // Drops the down of Control, so that only what the deletion causes is left in the list.
    field->Events.clear();
    // A deleted child takes itself out of its parent, so the window does not delete it a second
    // time. From here on w.keyboard must not be used.
    delete w.keyboard;
    QCoreApplication::processEvents();
    EXPECT_EQ(field->Events, QStringList({"up Control"}));
}
