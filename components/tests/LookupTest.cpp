// Look-up editors: the search while typing, the drop-down buttons and the
// tree's key, on real widgets.
#include "TypeText.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmTouchKeyboard.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

TqmDataSet people()
{
    return TqmDataSet({{"ID", TqmFieldType::String},
                       {"Name", TqmFieldType::String},
                       {"PinyinColumn", TqmFieldType::String},
                       {"ParentID", TqmFieldType::String}},
                      {{"K1", "李四", "LS", ""},
                       {"K2", "小张三", "XZS", "K1"},
                       {"K3", "王五", "WW", "K1"},
                       {"K4", "张三丰", "ZSF", ""}},
                      true);
}

void setUp(TqmLookupComboBox& box, const TqmDataSet& rows)
{
    box.Properties().AssignReferList("ID", "{名称,Name,100}{拼音,PinyinColumn,60}");
    box.SetListSource(&rows);
}

// A shown window with a look-up box on the row chosen, its text selected
// for typing over, and a box after it for Tab to go to.
struct TBoxBeforeAnother {
    TBoxBeforeAnother(const TqmDataSet& rows, const QString& chosen, bool fixedList = false)
    {
        auto* layout = new QVBoxLayout(&window);
        box = new TqmLookupComboBox(&window);
        setUp(*box, rows);
        box->Properties().FixedList = fixedList;
        next = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(next);
        box->SetEditValue(chosen);
        window.show();
        box->LineEdit()->setFocus();
        box->LineEdit()->selectAll();
    }
    QWidget window;
    TqmLookupComboBox* box;
    QLineEdit* next;
};

// Presses the key of that caption on a keyboard standing in a window of its
// own, as a finger does; false when the keyboard has no such key.
bool tapKey(TqmCustomTouchKeyboard2* keys, QWidget& floating, const QString& caption)
{
    for (int i = 0; i < keys->ButtonCount(); ++i)
        if (keys->Button(i)->Key.Caption == caption) {
            QTest::mouseClick(floating.windowHandle(), Qt::LeftButton, {},
                              keys->mapTo(&floating, keys->Button(i)->BoundsRect().center()));
            return true;
        }
    return false;
}

} // namespace

TEST(LookupComboBoxTest, TypingFindsTheTextAnywhereInTheSearchColumn)
{
    const TqmDataSet rows = people();
    TqmLookupComboBox box;
    setUp(box, rows);
    EXPECT_EQ(box.Properties().SearchFieldIndex, 1);
    box.show();
    QSignalSpy changed(&box, &TqmLookupEdit::EditValueChanged);
    // A part of two rows' initials: both are candidates, neither is chosen.
    QTest::keyClicks(box.LineEdit(), "zs");
    EXPECT_TRUE(box.EditValue().isNull());
    EXPECT_EQ(box.Text(), "zs");
    EXPECT_EQ(box.FilteredRowCount(), 2); // XZS and ZSF
    EXPECT_EQ(changed.count(), 0);

    // The whole initials of one: it is chosen, its name the completion.
    QTest::keyClicks(box.LineEdit(), "f");
    EXPECT_EQ(box.EditValue().toString(), "K4");
    EXPECT_EQ(box.Text(), "zsf 张三丰");
    EXPECT_EQ(box.LineEdit()->selectedText(), " 张三丰");
    EXPECT_EQ(changed.count(), 1);
    // Backspace takes the completion away and leaves what was typed, the
    // row still chosen; the next one deletes what was typed.
    QTest::keyClick(box.LineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box.Text(), "zsf");
    EXPECT_EQ(box.EditValue().toString(), "K4");
    QTest::keyClick(box.LineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box.Text(), "zs");
    EXPECT_TRUE(box.EditValue().isNull());
    QTest::keyClicks(box.LineEdit(), "f");
    EXPECT_EQ(box.Text(), "zsf 张三丰");
    // Typing on replaces the completion.
    QTest::keyClicks(box.LineEdit(), "x");
    EXPECT_TRUE(box.EditValue().isNull());
    EXPECT_EQ(box.Text(), "zsfx");

    box.LineEdit()->clear();
    box.SetEditValue(QVariant());
    QTest::keyClicks(box.LineEdit(), "qq");
    EXPECT_TRUE(box.EditValue().isNull());

    box.SetEditValue("K3");
    EXPECT_EQ(box.Text(), "王五");
    box.SetEditValue("K9");
    EXPECT_TRUE(box.EditValue().isNull());
    EXPECT_EQ(box.Text(), "");
}

// While the user types, the drop-down shows the rows still in question,
// as high as they are (up to DropDownRows, then it scrolls) and as wide as
// the columns; what is typed into it goes on into the line edit.
TEST(LookupComboBoxTest, TheDropDownShowsTheCandidatesWhileTyping)
{
    const TqmDataSet rows = people();
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "plain");
        std::unique_ptr<TqmLookupComboBox> made;
        if (wide)
            made = std::make_unique<TqmExtLookupComboBox>();
        else
            made = std::make_unique<TqmLookupComboBox>();
        TqmLookupComboBox& box = *made;
        setUp(box, rows);
        box.resize(120, box.sizeHint().height());
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_FALSE(box.IsPopupVisible());

        // The first key opens the drop-down; the keyboard is then the
        // drop-down's, as for a user.
        QTest::keyClick(box.LineEdit(), Qt::Key_Z);
        ASSERT_TRUE(box.IsPopupVisible());
        QTest::keyClicks(box.PopupGrid(), "s");
        EXPECT_EQ(box.Text(), "zs");
        // The window system places and sizes the drop-down between keys.
        QCoreApplication::processEvents();
        ASSERT_TRUE(box.IsPopupVisible());
        QTableView* grid = box.PopupGrid();
        const int rowHeight = grid->verticalHeader()->defaultSectionSize();
        EXPECT_EQ(box.FilteredRowCount(), 2);
        EXPECT_EQ(grid->viewport()->height(), 2 * rowHeight) << "two rows shown, no more";
        EXPECT_GE(box.Popup()->width(), 160) << "the columns' width, wider than the editor";
        EXPECT_GE(box.Popup()->width(), box.width());

        QTest::keyClicks(grid, "f");
        QCoreApplication::processEvents();
        EXPECT_EQ(box.EditValue().toString(), "K4");
        EXPECT_EQ(box.Text(), "zsf 张三丰");
        EXPECT_EQ(box.FilteredRowCount(), 1);
        EXPECT_EQ(grid->viewport()->height(), rowHeight);

        // Nothing left in question: the drop-down closes.
        QTest::keyClicks(grid, "q");
        EXPECT_FALSE(box.IsPopupVisible());
    }

    // More rows than the drop-down holds: DropDownRows of them, and a bar.
    TqmDataSet many({{"ID", TqmFieldType::String},
                     {"Name", TqmFieldType::String},
                     {"PinyinColumn", TqmFieldType::String}},
                    {}, false);
    for (int i = 0; i < 12; ++i) {
        many.Append();
        many.SetValue("ID", QString("M%1").arg(i));
        many.SetValue("Name", QString("菜%1").arg(i));
        many.SetValue("PinyinColumn", QString("C%1").arg(i));
        many.Post();
    }
    TqmLookupComboBox box;
    box.Properties().AssignReferList("ID", "{名称,Name,100}{拼音,PinyinColumn,60}");
    box.SetListSource(&many);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::keyClicks(box.LineEdit(), "c");
    QCoreApplication::processEvents();
    ASSERT_TRUE(box.IsPopupVisible());
    EXPECT_EQ(box.FilteredRowCount(), 12);
    EXPECT_EQ(box.PopupGrid()->viewport()->height(),
              TqmLookupEdit::DropDownRows *
                  box.PopupGrid()->verticalHeader()->defaultSectionSize());
    EXPECT_TRUE(box.PopupGrid()->verticalScrollBar()->isVisible());
}

// A finger typing on a floating touch keyboard goes on typing while the
// drop-down shows the candidates, also where another window stands over the
// keyboard for a moment: a window manager may stack one there as the
// drop-down opens, and the tap, handed to the drop-down, found no keyboard
// under it and closed the list, the key lost.
TEST(LookupComboBoxTest, AFingerTypesOnAFloatingKeyboardAWindowCoversForAMoment)
{
    const TqmDataSet rows = people();
    TqmLookupComboBox box;
    setUp(box, rows);
    box.setGeometry(20, 20, 160, box.sizeHint().height());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus);
    auto* keys = new TqmTouchKeyboard2(&floating);
    keys->SetLayout(QStringLiteral("Standard"));
    keys->setFixedSize(550, 180);
    floating.setGeometry(100, 380, 550, 180);
    floating.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&floating));
    // Shown last, the cover is the window the platform finds at a point it
    // shares with the keyboard.
    QWidget cover;
    cover.setGeometry(0, 300, 800, 300);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    ASSERT_NE(QApplication::widgetAt(floating.geometry().center()), keys)
        << "the cover does not stand over the keyboard";

    QTest::keyClick(box.LineEdit(), Qt::Key_Z);
    ASSERT_TRUE(box.IsPopupVisible());
    ASSERT_TRUE(tapKey(keys, floating, QStringLiteral("s")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.Text().toLower() == "zs"; }, 30000))
        << box.Text().toStdString() << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "-");
    EXPECT_TRUE(box.IsPopupVisible());
}

namespace {

// A window with a look-up box, and a document's number before it when
// asked, and a floating touch keyboard serving them; Tap presses one of its
// keys as a finger does.
struct TFingerOnABox {
    TFingerOnABox(const TqmDataSet& rows, bool withNumber)
    {
        QList<QWidget*> served;
        if (withNumber) {
            number = new QLineEdit(&window);
            number->setText(QStringLiteral("CG202612180001"));
            number->setGeometry(20, 10, 160, number->sizeHint().height());
            served << number;
        }
        box = new TqmLookupComboBox(&window);
        setUp(*box, rows);
        box->setGeometry(20, 60, 160, box->sizeHint().height());
        served << box->LineEdit();
        window.setGeometry(0, 0, 300, 200);
        window.show();
        keys = new TqmTouchKeyboard2(&floating);
        keys->SetLayout(QStringLiteral("Standard"));
        keys->setFixedSize(550, 180);
        keys->SetInputTextEdits(served);
        floating.setGeometry(100, 380, 550, 180);
        floating.show();
    }
    // The window active and the box with the keys (offscreen, the platform
    // hands them to the window shown last, and back after a drop-down).
    bool BoxHasTheKeys()
    {
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&floating))
            return false;
        window.activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 30000))
            return false;
        box->LineEdit()->setFocus();
        return QApplication::focusWidget() == box->LineEdit();
    }
    bool Tap(const QString& caption) { return tapKey(keys, floating, caption); }
    // The list opened by a click on the box's arrow, to pick from.
    bool OpenByArrow()
    {
        auto* arrow = box->findChild<QToolButton*>();
        if (!arrow)
            return false;
        QTest::mouseClick(arrow, Qt::LeftButton);
        return box->IsPopupVisible();
    }
    bool Typed(const QString& text)
    {
        return QTest::qWaitFor([&] { return box->Text().toLower() == text; }, 30000);
    }
    static std::string KeysWith()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                           : "-";
    }

    QWidget window;
    QWidget floating{&window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus};
    QLineEdit* number = nullptr;
    TqmLookupComboBox* box = nullptr;
    TqmTouchKeyboard2* keys = nullptr;
};

} // namespace

// Once the list was opened for picking, Qt gives it the keys whenever the
// drop-down opens again. A keyboard serving the box then took them back for
// the box and selected its text on the next tap, and that key typed over
// what was typed: "001" came out as "01".
TEST(LookupComboBoxTest, AFingerTypesWholeAfterTheListWasOpenedForPicking)
{
    const TqmDataSet rows = people();
    TFingerOnABox f(rows, false);
    ASSERT_TRUE(f.BoxHasTheKeys());

    // Opened by its arrow and closed again, as a user looking who is there.
    ASSERT_TRUE(f.OpenByArrow());
    QTest::keyClick(f.box->PopupGrid(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.box->IsPopupVisible(); }, 30000));
    ASSERT_TRUE(f.BoxHasTheKeys());

    // The first key opens the list of candidates, the finger types on.
    QTest::keyClick(f.box->LineEdit(), Qt::Key_Z);
    ASSERT_TRUE(f.box->IsPopupVisible());
    ASSERT_TRUE(f.Tap(QStringLiteral("s")));
    EXPECT_TRUE(f.Typed("zs")) << f.box->Text().toStdString() << ", the keys with " << f.KeysWith();
    ASSERT_TRUE(f.Tap(QStringLiteral("f")));
    EXPECT_TRUE(f.Typed("zsf 张三丰")) << f.box->Text().toStdString();
    EXPECT_EQ(f.box->EditValue().toString(), "K4");
}

// While the list opened by the arrow is open, a finger on the touch
// keyboard types into the box and Enter takes the marked row. The keyboard
// took the list for no box of its own (the drop-down is a window of its
// own), gave the keys to its first box and selected it, and the key typed
// over that box: a document's number became "z".
TEST(LookupComboBoxTest, AFingerTypesIntoTheBoxWhoseListIsOpenForPicking)
{
    const TqmDataSet rows = people();
    TFingerOnABox f(rows, true);
    ASSERT_TRUE(f.BoxHasTheKeys());

    ASSERT_TRUE(f.OpenByArrow());
    ASSERT_TRUE(f.box->Popup()->isAncestorOf(QApplication::focusWidget()))
        << "the list opened to pick from has the keys";

    for (const char* key : {"z", "s", "f"})
        ASSERT_TRUE(f.Tap(QString::fromLatin1(key)));
    EXPECT_TRUE(f.Typed("zsf 张三丰"))
        << f.box->Text().toStdString() << ", the keys with " << f.KeysWith();
    EXPECT_EQ(f.number->text(), "CG202612180001");
    ASSERT_TRUE(f.Tap(QStringLiteral("回车")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.box->IsPopupVisible(); }, 30000));
    EXPECT_EQ(f.box->EditValue().toString(), "K4");
    EXPECT_EQ(f.number->text(), "CG202612180001");

    // 清除 empties the box and its row goes with its text.
    ASSERT_TRUE(f.Tap(QStringLiteral("清除")));
    EXPECT_TRUE(f.Typed(QString())) << f.box->Text().toStdString();
    EXPECT_TRUE(f.box->EditValue().isNull()) << f.box->EditValue().toString().toStdString();
    EXPECT_EQ(f.number->text(), "CG202612180001");
}

// F4 opens the box's list where the window has its own F4 (the cashier's
// orders dishes): the window's shortcut took the key.
TEST(LookupComboBoxTest, F4OpensTheListWhereTheWindowHasItsOwnF4)
{
    const TqmDataSet rows = people();
    QWidget window;
    auto* box = new TqmLookupComboBox(&window);
    setUp(*box, rows);
    int ordered = 0;
    auto* order = new QShortcut(QKeySequence(Qt::Key_F4), &window);
    QObject::connect(order, &QShortcut::activated, [&] { ++ordered; });
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    box->LineEdit()->setFocus();
    QTest::keyClick(box->LineEdit(), Qt::Key_F4);
    EXPECT_TRUE(box->IsPopupVisible());
    EXPECT_EQ(ordered, 0);
    box->CloseUp();
    // Elsewhere in the window F4 is the window's.
    next->setFocus();
    QTest::keyClick(next, Qt::Key_F4);
    EXPECT_EQ(ordered, 1);
}

TEST(LookupComboBoxTest, SearchCanBeSwitchedOffAndListRowsPicked)
{
    const TqmDataSet rows = people();
    TqmLookupComboBox box;
    setUp(box, rows);
    box.Properties().SearchFieldIndex = -1;
    box.show();
    QTest::keyClicks(box.LineEdit(), "zs");
    EXPECT_TRUE(box.EditValue().isNull());

    box.DropDown();
    ASSERT_TRUE(box.IsPopupVisible());
    QTableView* grid = box.PopupGrid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(2, 0)).center());
    EXPECT_EQ(box.EditValue().toString(), "K3");
    EXPECT_FALSE(box.IsPopupVisible());
}

// The list ignores a moving key at its first or last row and Qt hands the
// key back to the drop-down: the key must end there, whether the list or the
// drop-down had it first, and the row at the end stays the current one.
TEST(LookupComboBoxTest, KeysPastTheEndsOfTheListStayOnTheLastRow)
{
    for (const int count : {1, 3}) {
        for (const bool toFrame : {false, true}) {
            SCOPED_TRACE(QString("%1 rows, keys to the %2")
                             .arg(count)
                             .arg(toFrame ? "drop-down" : "list")
                             .toStdString());
            TqmDataSet rows({{"ID", TqmFieldType::String},
                             {"Name", TqmFieldType::String},
                             {"PinyinColumn", TqmFieldType::String}},
                            {}, false);
            for (int i = 1; i <= count; ++i) {
                rows.Append();
                rows.SetValue("ID", QString("S%1").arg(i));
                rows.SetValue("Name", QString("仓库%1").arg(i));
                rows.SetValue("PinyinColumn", QString("CK%1").arg(i));
                rows.Post();
            }
            QWidget window;
            auto* box = new TqmLookupComboBox(&window);
            setUp(*box, rows);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::keyClick(box->LineEdit(), Qt::Key_F4);
            ASSERT_TRUE(box->IsPopupVisible());
            QWidget* target = toFrame ? static_cast<QWidget*>(box->Popup()) : box->PopupGrid();
            for (int i = 0; i < count + 3; ++i)
                QTest::keyClick(target, Qt::Key_Down);
            EXPECT_TRUE(box->IsPopupVisible());
            EXPECT_EQ(box->PopupGrid()->currentIndex().row(), count - 1);
            for (int i = 0; i < count + 3; ++i)
                QTest::keyClick(target, Qt::Key_Up);
            EXPECT_EQ(box->PopupGrid()->currentIndex().row(), 0);
            for (int i = 0; i < count + 3; ++i)
                QTest::keyClick(target, Qt::Key_Down);
            QTest::keyClick(target, Qt::Key_Return);
            EXPECT_FALSE(box->IsPopupVisible());
            EXPECT_EQ(box->EditValue().toString(), QString("S%1").arg(count));
        }
    }
}

TEST(LookupComboBoxTest, DownOpensTheWholeListWhateverWasTypedToChoose)
{
    const TqmDataSet rows = people();
    QWidget window;
    auto* box = new TqmLookupComboBox(&window);
    setUp(*box, rows);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A value chosen by typing: the candidates are narrowed to it.
    QTest::keyClicks(box->LineEdit(), "ww");
    QTest::keyClick(box->LineEdit(), Qt::Key_Return);
    ASSERT_FALSE(box->IsPopupVisible());
    ASSERT_EQ(box->EditValue().toString(), "K3");

    // Plain Down and Alt+Down alike open every row again, the chosen one
    // marked, and leave the value as it was.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::AltModifier}) {
        QTest::keyClick(box->LineEdit(), Qt::Key_Down, modifiers);
        ASSERT_TRUE(box->IsPopupVisible());
        EXPECT_EQ(box->FilteredRowCount(), 4);
        EXPECT_EQ(box->PopupGrid()->currentIndex().data().toString(), "王五");
        EXPECT_EQ(box->EditValue().toString(), "K3");
        QTest::keyClick(box->PopupGrid(), Qt::Key_Escape);
        ASSERT_FALSE(box->IsPopupVisible());
    }

    // Down again, then down a row and Enter: the next row is taken.
    QTest::keyClick(box->LineEdit(), Qt::Key_Down);
    QTest::keyClick(box->PopupGrid(), Qt::Key_Down);
    QTest::keyClick(box->PopupGrid(), Qt::Key_Return);
    EXPECT_EQ(box->EditValue().toString(), "K4");
}

// A text names a row by its code, initials or name, whole and in any letter
// case, before any row that only contains it; a text that is only a part of
// them names none, however few rows contain it. Leaving the box shows the
// name of the row chosen, or keeps the text that chose none and says so.
TEST(LookupComboBoxTest, TheTypedTextChoosesTheRowItNames)
{
    const TqmDataSet rows(
        {{"ID", TqmFieldType::String},
         {"Name", TqmFieldType::String},
         {"PinyinColumn", TqmFieldType::String}},
        {{"K1", "xiaoli", "01 XL xiaoli"}, {"K2", "li", "02 L li"}, {"K3", "王立", "a3 WL 王立"}},
        true);
    struct Case {
        const char* typed;
        const char* key;
        const char* shown;
    };
    const Case cases[] = {
        {"li", "K2", "li"},
        {"LI", "K2", "li"},
        {"xiaoli", "K1", "xiaoli"},
        {"XiaoLi", "K1", "xiaoli"},
        {"02", "K2", "li"},
        {"xl", "K1", "xiaoli"},
        {"A3", "K3", "王立"},
        {"wl", "K3", "王立"},
        {"王立", "K3", "王立"},
        // Parts of a name, a code, initials: no row.
        {"iao", "", "iao"},
        {"xiao", "", "xiao"},
        {"0", "", "0"},
        {"王", "", "王"},
    };
    for (const bool listOpened : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                QString("%1%2").arg(c.typed, listOpened ? ", list opened" : "").toStdString());
            TBoxBeforeAnother form(rows, "K3");
            TqmLookupComboBox* box = form.box;
            QLineEdit* next = form.next;
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
            if (listOpened)
                PressKey(Qt::Key_F4);
            PressKeys(QString::fromUtf8(c.typed));
            EXPECT_EQ(box->EditValue().toString(), c.key);
            PressKey(Qt::Key_Tab);
            EXPECT_FALSE(box->IsPopupVisible());
            EXPECT_EQ(QApplication::focusWidget(), next);
            EXPECT_EQ(box->EditValue().toString(), c.key);
            EXPECT_EQ(box->Text(), QString::fromUtf8(c.shown));
            EXPECT_EQ(ShownHintText(),
                      *c.key ? QString()
                             : TqmLookupComboBox::NoRowNamedHint(QString::fromUtf8(c.typed)));
            // What is typed next lands in the box Tab went to.
            PressKeys("9");
            EXPECT_EQ(next->text(), "9");
            EXPECT_EQ(box->Text(), QString::fromUtf8(c.shown));
        }
    }
}

// A text that no row contains chooses none, whatever row was chosen or
// marked before, and the box says so; neither Enter nor Tab takes a row then,
// whether the list still shows the rows of the last search or none.
TEST(LookupComboBoxTest, ATextThatNamesNoRowChoosesNoneAndSaysSo)
{
    const TqmDataSet rows = people();
    for (const bool fixedList : {false, true}) {
        for (const Qt::Key confirm : {Qt::Key_Return, Qt::Key_Tab}) {
            SCOPED_TRACE(QString("%1, %2")
                             .arg(fixedList ? "fixed list" : "plain")
                             .arg(confirm == Qt::Key_Tab ? "Tab" : "Enter")
                             .toStdString());
            TBoxBeforeAnother form(rows, "K1", fixedList);
            TqmLookupComboBox* box = form.box;
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
            PressKeys("xzs");
            ASSERT_EQ(box->EditValue().toString(), "K2");
            PressKeys("q");
            EXPECT_TRUE(box->EditValue().isNull());
            EXPECT_EQ(box->IsPopupVisible(), fixedList) << "the earlier rows stay in a fixed list";
            EXPECT_EQ(ShownHintText(), TqmLookupComboBox::NoRowNamedHint("xzsq"));
            PressKey(confirm);
            EXPECT_FALSE(box->IsPopupVisible());
            EXPECT_TRUE(box->EditValue().isNull());
            EXPECT_EQ(box->Text(), "xzsq");
            EXPECT_EQ(ShownHintText(), TqmLookupComboBox::NoRowNamedHint("xzsq"));
            // Deleting the text back to nothing leaves nothing chosen either.
            box->LineEdit()->setFocus();
            box->LineEdit()->selectAll();
            PressKey(Qt::Key_Backspace);
            EXPECT_TRUE(box->EditValue().isNull());
            EXPECT_EQ(ShownHintText(), "");
        }
    }
}

TEST(LookupComboBoxTest, DropDownButtonsFollowTheirFlags)
{
    const TqmDataSet rows = people();
    TqmLookupComboBox box;
    setUp(box, rows);
    box.resize(300, 24);
    box.show();
    TqmPopupEditButtonOption& option = box.PopupEditButtonOption();
    option.SetEditButton(true);
    EXPECT_TRUE(option.EditButton());
    box.DropDown();
    TqmPopupEditButtons& buttons = box.ButtonBar()->Buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.at(0).Caption, "编辑");
    option.SetEditButton(false); // at once, with the drop-down open
    EXPECT_TRUE(buttons.isEmpty());

    option.SetDeleteButton(true);
    option.SetAddButton(true);
    option.SetEditButton(true);
    box.ButtonBar()->LayoutButtons();
    ASSERT_EQ(buttons.size(), 3);
    QStringList leftToRight;
    QList<TqmPopupEditButton> sorted(buttons.begin(), buttons.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.Bounds.x() < b.Bounds.x(); });
    for (const auto& b : sorted)
        leftToRight << b.Caption;
    EXPECT_EQ(leftToRight, (QStringList{"新增", "编辑", "删除"}));
    EXPECT_EQ(sorted.at(0).Bounds.size(), QSize(qmLookupButtonWidth, qmLookupButtonHeight));
    EXPECT_EQ(sorted.at(1).Bounds.x() - sorted.at(0).Bounds.right() - 1,
              qmLookupButtonOfButtonOffset);

    QSignalSpy clicked(&box, &TqmLookupEdit::OnPopupEditBtnClick);
    QTest::mouseClick(box.ButtonBar(), Qt::LeftButton, Qt::NoModifier,
                      sorted.at(2).Bounds.center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<TqmPopupEditButtonType>(),
              TqmPopupEditButtonType::pbtnDelete);
    EXPECT_FALSE(box.IsPopupVisible());

    TqmPopupEditButtonOption copy;
    copy.Assign(option);
    EXPECT_TRUE(copy.AddButton() && copy.EditButton() && copy.DeleteButton());
}

TEST(LookupTreeViewTest, KeyFieldValueAndTyping)
{
    const TqmDataSet rows = people();
    TqmLookupTreeView tree;
    tree.KeyField = "ID";
    tree.ParentField = "ParentID";
    tree.ListField = "Name";
    tree.SearchField = "PinyinColumn";
    tree.SetListSource(&rows);
    tree.show();
    EXPECT_EQ(tree.PopupTree()->model()->rowCount(), 2); // K1 with two below it, K4

    for (const QVariant& none : {QVariant(), QVariant(QString())}) {
        tree.SetKeyFieldValue(none);
        EXPECT_EQ(tree.KeyFieldValue(), "");
        EXPECT_EQ(tree.Text(), "");
    }
    tree.SetKeyFieldValue("K9");
    EXPECT_EQ(tree.KeyFieldValue(), "");
    tree.SetKeyFieldValue("K3");
    EXPECT_EQ(tree.KeyFieldValue(), "K3");
    EXPECT_EQ(tree.Text(), "王五");

    tree.SetKeyFieldValue(QVariant());
    // A part of two rows' initials names neither; the whole initials of one
    // name it.
    QTest::keyClicks(tree.LineEdit(), "zs");
    EXPECT_EQ(tree.KeyFieldValue(), "");
    QTest::keyClicks(tree.LineEdit(), "f");
    EXPECT_EQ(tree.KeyFieldValue(), "K4");

    tree.PopupEditButtonOption().SetAddButton(true);
    tree.DropDown();
    QSignalSpy clicked(&tree, &TqmLookupEdit::OnPopupEditBtnClick);
    const TqmPopupEditButton& add = tree.ButtonBar()->Buttons().at(0);
    EXPECT_EQ(add.Bounds.width(), qmLookupTreeButtonWidth);
    QTest::mouseClick(tree.ButtonBar(), Qt::LeftButton, Qt::NoModifier, add.Bounds.center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<TqmPopupEditButtonType>(), TqmPopupEditButtonType::pbtnAdd);
}
