// The front-desk routines: money typing and keypad amounts, card captions,
// grid paging, row numbers and the feedback sounds.
#include "CommonFunc.h"
#include "TableTab.h"
#include "qmAppEnv.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

TEST(DecimalEditKeyDown, OvertypesDecimalsAndStepsOverThePoint)
{
    struct Case {
        const char* text;
        int caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
        int expectedCaret;
    };
    const Case cases[] = {
        // A digit after the point replaces the next decimal.
        {"1.25", 2, Qt::Key_7, {}, "1.75", 3},
        {"1.25", 3, Qt::Key_9, {}, "1.29", 4},
        {"1.25", 2, Qt::Key_7, Qt::KeypadModifier, "1.75", 3},
        // A point typed right before the point steps over it.
        {"1.25", 1, Qt::Key_Period, {}, "1.25", 2},
        {"1.25", 1, Qt::Key_Period, Qt::KeypadModifier, "1.25", 2},
        // Digits before the point are inserted.
        {"1.25", 0, Qt::Key_3, {}, "31.25", 1},
        {"1.25", 1, Qt::Key_3, {}, "13.25", 2},
        // At the end of the text, without a point, or with Shift: as typed.
        {"1.25", 4, Qt::Key_7, {}, "1.257", 5},
        {"125", 1, Qt::Key_7, {}, "1725", 2},
        {"1.25", 2, Qt::Key_7, Qt::ShiftModifier, "1.725", 3},
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        InstallDecimalEditKeyDown(&edit);
        edit.setText(QString::fromLatin1(c.text));
        edit.setCursorPosition(c.caret);
        QTest::keyClick(&edit, c.key, c.modifiers);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.expected))
            << c.text << " caret " << c.caret << " key " << c.key;
        EXPECT_EQ(edit.cursorPosition(), c.expectedCaret) << c.text << " caret " << c.caret;
    }
}

TEST(DecimalEditKeyDown, ASelectionIsReplacedAsUsual)
{
    QLineEdit edit;
    InstallDecimalEditKeyDown(&edit);
    edit.setText("1.25");
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_7);
    EXPECT_EQ(edit.text(), "7");
}

TEST(AddAmountToEdit, AddsTheKeypadAmountAsTwoDecimals)
{
    struct Case {
        const char* text;
        int amount;
        const char* expected;
    };
    const Case cases[] = {
        {"", 50, "50.00"},
        {"12.5", 10, "22.50"},
        {"1,234.5", 100, "1334.50"},
        {"abc", 100, "100.00"},
        {"-60", 50, "-10.00"},
        {"0.004", 10, "10.00"},
        {"99999.995", 0, "100000.00"},
        {" 7 ", 10, "17.00"},
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        edit.setText(QString::fromUtf8(c.text));
        AddAmountToEdit(c.amount, &edit);
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_EQ(edit.text(), expected) << c.text << " + " << c.amount;
        EXPECT_EQ(edit.cursorPosition(), expected.indexOf('.')) << c.text;
    }
}

// What a figure box lets through, typed key by key (or committed whole, as
// an input method commits full-width figures): what the shared reading of
// figures reads within the box's digits, and a text that is no figure yet
// kept as typed rather than turned into another figure by a dropped key.
TEST(SetFigureValidator, TakesWhatTheSharedReadingReads)
{
    struct Case {
        int whole;
        int decimals;
        const char* typed;
        const char* shown;
        bool noFigure;
    };
    const Case cases[] = {
        {2, 1, "8.5", "8.5", false},
        {2, 1, "8,5", "8,5", true},
        {2, 2, "12,5", "12,5", true},
        {2, 1, "105", "10", false},
        {2, 1, "8.55", "8.5", false},
        {2, 1, "-8", "8", false},
        {2, 1, "8a", "8", false},
        {11, 2, "1,250.5", "1,250.5", false},
        {11, 2, "1 000", "1 000", false},
        {11, 2, "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90", "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90",
         false},
        {2, 1, "", "", false},
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        SetFigureValidator(&edit, c.whole, c.decimals);
        const QString typed = QString::fromUtf8(c.typed);
        if (typed.contains(QRegularExpression("[^\\x00-\\x7f]")))
            edit.insert(typed);
        else
            QTest::keyClicks(&edit, typed);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(IsNoFigure(edit.text()), c.noFigure) << c.typed;
    }
    EXPECT_EQ(NotAFigureMessage(" 12,5 "), QString("“12,5”不是有效的数字，请重新录入！"));

    // The full stop a Chinese input method commits for the point key is the
    // point, not a key dropped to make 125.
    QLineEdit edit;
    SetFigureValidator(&edit, 2, 1);
    QTest::keyClicks(&edit, "12");
    edit.insert(QString::fromUtf8("\xE3\x80\x82"));
    QTest::keyClicks(&edit, "5");
    EXPECT_EQ(edit.text(), QString("12.5"));
}

// A key the box does not take for its digits is told in a tip beside it.
TEST(SetFigureValidator, SaysHowManyDigitsItTakes)
{
    QLineEdit edit;
    SetFigureValidator(&edit, 11, 2);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTest::keyClicks(&edit, "12345678901");
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.text(), QString("12345678901"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString("最多录入11位整数和2位小数"));
    EXPECT_EQ(FigureDigitsMessage(4, 0), QString("最多录入4位整数"));
    QToolTip::hideText();

    // A minus is refused and said so, not dropped unsaid.
    edit.clear();
    QTest::keyClicks(&edit, "-");
    EXPECT_EQ(edit.text(), QString());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), NegativeFigureMessage());
    QToolTip::hideText();

    // Enter on a text that is no figure takes nothing and says why.
    edit.clear();
    QTest::keyClicks(&edit, "12,5");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QString("12,5"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), NotAFigureMessage("12,5"));
    QToolTip::hideText();
}

TEST(CardKinds, CaptionsAndStoredValue)
{
    struct Case {
        const char* kind;
        const char* caption;
        bool storedValue;
    };
    const Case cases[] = {
        {"H", "充值实卡", true}, {"D", "折扣实卡", false}, {"V", "充值虚卡", true},
        {"N", "无卡", false},    {"h", "", false},         {"", "", false},
        {"X", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCardKindCaption(c.kind), QString::fromUtf8(c.caption)) << c.kind;
        EXPECT_EQ(IsStoredValueCard(c.kind), c.storedValue) << c.kind;
    }
}

class GridGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setRowCount(100);
        model.setColumnCount(30);
        grid.setModel(&model);
        grid.horizontalHeader()->setDefaultSectionSize(60);
        grid.verticalHeader()->setDefaultSectionSize(20);
        grid.resize(400, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    int topRow() const { return grid.rowAt(0); }

    QStandardItemModel model;
    QTableView grid;
};

TEST_F(GridGestureTest, PagesRowsUpAndDown)
{
    int page = 0;
    while (grid.rowViewportPosition(page) + grid.rowHeight(page) <= grid.viewport()->height())
        ++page;
    bool handled = false;
    GridGesture(&grid, sgiUp, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(topRow(), page);
    GridGesture(&grid, sgiUp, handled);
    EXPECT_EQ(topRow(), 2 * page);
    GridGesture(&grid, sgiDown, handled);
    EXPECT_EQ(topRow(), page);
    GridGesture(&grid, sgiDown, handled);
    GridGesture(&grid, sgiDown, handled);
    EXPECT_EQ(topRow(), 0);
}

TEST_F(GridGestureTest, ScrollsColumnsByNineTenthsOfTheWidth)
{
    grid.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const int step = int(grid.viewport()->width() * 0.9);
    bool handled = false;
    GridGesture(&grid, sgiLeft, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), step);
    GridGesture(&grid, sgiRight, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);

    // A grid scrolling by whole columns lands on the column at that offset,
    // its bar counting the columns shown; back, it lands on the first.
    grid.setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    GridGesture(&grid, sgiLeft, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), step / 60);
    GridGesture(&grid, sgiRight, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    for (int hidden : {0, 1, 3})
        grid.setColumnHidden(hidden, true);
    GridGesture(&grid, sgiLeft, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), step / 60);
    EXPECT_EQ(grid.columnAt(0), grid.horizontalHeader()->logicalIndexAt(0));
    GridGesture(&grid, sgiRight, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid.columnAt(0), 2);
    // A column wider than the grid is passed by one gesture, and come back
    // to by one.
    grid.setColumnWidth(2, 2 * grid.viewport()->width());
    GridGesture(&grid, sgiLeft, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 1);
    GridGesture(&grid, sgiRight, handled);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
}

TEST_F(GridGestureTest, OtherGesturesAreLeftToTheGrid)
{
    for (bool before : {false, true}) {
        bool handled = before;
        GridGesture(&grid, 7, handled);
        EXPECT_EQ(handled, before);
    }
    EXPECT_EQ(topRow(), 0);
}

TEST_F(GridGestureTest, IndicatorNumbersRowsAndBoldsTheFocusedOne)
{
    TGridIndicator* indicator = TGridIndicator::DrawGridIndicator(&grid);
    EXPECT_EQ(grid.verticalHeader(), indicator);
    grid.setCurrentIndex(model.index(3, 0));
    EXPECT_TRUE(indicator->IsBoldRow(3));
    EXPECT_FALSE(indicator->IsBoldRow(2));
    // The numbers and the corner are drawn without complaint.
    EXPECT_FALSE(grid.grab().isNull());
}

// A finger on a list or a grid, of a table and of a tree: a swipe pages it
// as the gesture does, a tap still chooses its row, a mouse drag selects as
// it did.
class GridSwipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TGridSwipe::Install();
        model.setRowCount(100);
        model.setColumnCount(30);
        table.horizontalHeader()->setDefaultSectionSize(60);
        tree.header()->setDefaultSectionSize(60);
        tree.setUniformRowHeights(true);
        tree.setRootIsDecorated(false);
        // Side by side in one window.
        int x = 0;
        for (QAbstractItemView* view :
             {static_cast<QAbstractItemView*>(&table), static_cast<QAbstractItemView*>(&tree)}) {
            view->setParent(&window);
            view->setModel(&model);
            view->setGeometry(x, 0, 400, 300);
            x += 410;
        }
        window.resize(x, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Laid out, as a window is once it shows.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return table.verticalScrollBar()->maximum() > 0 &&
                   tree.verticalScrollBar()->maximum() > 0;
        }));
        QObject::connect(&table, &QAbstractItemView::clicked, [this] { ++clicks; });
        QObject::connect(&tree, &QAbstractItemView::clicked, [this] { ++clicks; });
    }
    // A finger down at from, moved in steps to to, and lifted there.
    void swipe(QAbstractItemView* view, QPoint from, QPoint to)
    {
        QWidget* on = view->viewport();
        QTest::touchEvent(on, screen.get()).press(0, from);
        for (int i = 1; i <= 4; ++i)
            QTest::touchEvent(on, screen.get()).move(0, from + (to - from) * i / 4);
        QTest::touchEvent(on, screen.get()).release(0, to);
    }

    QStandardItemModel model;
    QWidget window;
    QTableView table;
    QTreeView tree;
    std::unique_ptr<QPointingDevice> screen{QTest::createTouchDevice()};
    int clicks = 0;
};

TEST_F(GridSwipeTest, ASwipeUpShowsTheNextPageAndDownTheOneBefore)
{
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(&table), static_cast<QAbstractItemView*>(&tree)}) {
        SCOPED_TRACE(view->metaObject()->className());
        QScrollBar* bar = view->verticalScrollBar();
        const QPoint middle = view->viewport()->rect().center();
        const int top = view->indexAt(QPoint(1, 1)).row();
        ASSERT_EQ(top, 0);
        // The rows shown whole: the next page starts after them.
        int shown = 0;
        while (view->visualRect(model.index(shown, 0)).bottom() < view->viewport()->height())
            ++shown;
        swipe(view, middle + QPoint(0, 60), middle - QPoint(0, 60));
        EXPECT_EQ(view->indexAt(QPoint(1, 1)).row(), shown);
        swipe(view, middle + QPoint(0, 60), middle - QPoint(0, 60));
        EXPECT_EQ(view->indexAt(QPoint(1, 1)).row(), 2 * shown);
        swipe(view, middle - QPoint(0, 60), middle + QPoint(0, 60));
        EXPECT_EQ(view->indexAt(QPoint(1, 1)).row(), shown);
        swipe(view, middle - QPoint(0, 60), middle + QPoint(0, 60));
        EXPECT_EQ(bar->value(), 0);
        // Nothing was clicked, and no rows were dragged over: the one the
        // finger came down on is the one chosen.
        EXPECT_EQ(clicks, 0);
        EXPECT_LE(view->selectionModel()->selectedRows().size(), 1);
    }
}

TEST_F(GridSwipeTest, ASwipeSidewaysScrollsByNineTenthsOfTheWidth)
{
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(&table), static_cast<QAbstractItemView*>(&tree)}) {
        SCOPED_TRACE(view->metaObject()->className());
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        const QPoint middle = view->viewport()->rect().center();
        swipe(view, middle + QPoint(80, 0), middle - QPoint(80, 0));
        EXPECT_EQ(view->horizontalScrollBar()->value(), int(view->viewport()->width() * 0.9));
        swipe(view, middle - QPoint(80, 0), middle + QPoint(80, 0));
        EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    }
}

TEST_F(GridSwipeTest, ATapChoosesItsRowAndAShortOrSlantedMovePagesNothing)
{
    const QPoint row3 = table.visualRect(model.index(3, 1)).center();
    QTest::touchEvent(table.viewport(), screen.get()).press(0, row3);
    QTest::touchEvent(table.viewport(), screen.get()).release(0, row3);
    EXPECT_EQ(table.currentIndex().row(), 3);
    EXPECT_EQ(clicks, 1);
    // Less than a swipe, and as far sideways as down: no page.
    swipe(&table, row3, row3 - QPoint(0, 40));
    swipe(&table, row3 + QPoint(-50, 50), row3 - QPoint(-50, 50));
    EXPECT_EQ(table.verticalScrollBar()->value(), 0);
    EXPECT_EQ(table.horizontalScrollBar()->value(), 0);
    // A mouse drag is the view's own: it selects the rows it passes.
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    const QPoint row1 = table.visualRect(model.index(1, 1)).center();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, row1);
    QMouseEvent move(QEvent::MouseMove, QPointF(row3), table.viewport()->mapToGlobal(row3),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &move);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, row3);
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(table.verticalScrollBar()->value(), 0);
}

class BeepTest : public ::testing::Test {
protected:
    void SetUp() override { m_audio = TqmAppEnv::getAppEnv()->IsFeedBackAudio; }
    void TearDown() override { TqmAppEnv::getAppEnv()->IsFeedBackAudio = m_audio; }

private:
    bool m_audio = false;
};

TEST_F(BeepTest, SoundsOnlyWhenForcedOrFeedbackIsOn)
{
    TqmAppEnv::getAppEnv()->IsFeedBackAudio = false;
    ASSERT_TRUE(TCommonFunc::Beep(TFeedAudioEnum::tfdaClick, true));
    EXPECT_FALSE(TCommonFunc::Beep(TFeedAudioEnum::tfdaError, false));
    EXPECT_EQ(TCommonFunc::LastSound(), "WAV_CLICK");
    EXPECT_TRUE(TCommonFunc::Beep(TFeedAudioEnum::tfdaYes, true));
    EXPECT_EQ(TCommonFunc::LastSound(), "WAV_OK");

    TqmAppEnv::getAppEnv()->IsFeedBackAudio = true;
    EXPECT_TRUE(TCommonFunc::Beep(TFeedAudioEnum::tfdaNotifyOffline));
    EXPECT_EQ(TCommonFunc::LastSound(), "WAV_NOTIFY_OFFLINE");
    EXPECT_TRUE(TCommonFunc::Beep(static_cast<TFeedAudioEnum>(9)));
    EXPECT_EQ(TCommonFunc::LastSound(), "WAV_CLICK");
}

TEST(FeedSounds, EveryKindHasAShortPcmWave)
{
    for (int kind = 0; kind < 6; ++kind) {
        const auto audio = static_cast<TFeedAudioEnum>(kind);
        QFile file(TCommonFunc::SoundResourcePath(audio));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray wav = file.readAll();
        ASSERT_GT(wav.size(), 44);
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 20), 1) << "PCM";
        const int data = int(wav.indexOf("data"));
        ASSERT_GT(data, 0);
        const quint32 bytes = qFromLittleEndian<quint32>(wav.constData() + data + 4);
        const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
        const quint16 block = qFromLittleEndian<quint16>(wav.constData() + 32);
        const double seconds = double(bytes) / block / rate;
        EXPECT_GT(seconds, 0.01) << TCommonFunc::SoundResourceName(audio).toStdString();
        EXPECT_LT(seconds, 1.0) << TCommonFunc::SoundResourceName(audio).toStdString();
    }
}

// The routines of the front desk and the tab strip of the table map share
// one program: a tab item is one type in it, whichever header names it.
TEST(TabItem, IsDefinedOnce)
{
    const TTabItem tab{QStringLiteral("T1"), QStringLiteral("大厅")};
    EXPECT_EQ(tab.TabName, QStringLiteral("大厅"));
}
