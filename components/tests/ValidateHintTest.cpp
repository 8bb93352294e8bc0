// Validation hints on real controls and grid cells: what a hint changes and
// gives back, where ShowHint leads the pointer, and the balloon that points
// at a hinted cell (against a reference picture).
#include "PictureCheck.h"
#include "qmValidateHint.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// An entry window: a name, a flag, a unit and the lines of a bill.
struct THintWindow {
    // The window must stay the first member: the others are built with its address as their
    // parent, in the order of declaration, and are freed with it. Tests declare the THintWindow
    // before the TqmValidateHint, so the hint object goes first, while the controls it touched
    // still exist.
    QWidget window;
    QLineEdit* name = new QLineEdit(&window);
    QCheckBox* stop = new QCheckBox(QStringLiteral("停用"), &window);
    QComboBox* unit = new QComboBox(&window);
    QTableView* lines = new QTableView(&window);
    // The window owns the model because setModel takes no ownership.
    QStandardItemModel* model = new QStandardItemModel(4, 3, &window);

    THintWindow()
    {
        window.resize(420, 300);
        auto* box = new QVBoxLayout(&window);
        box->addWidget(name);
        box->addWidget(stop);
        box->addWidget(unit);
        box->addWidget(lines);
        unit->addItems({QStringLiteral("份"), QStringLiteral("例")});
        model->setHorizontalHeaderLabels(
            {QStringLiteral("菜品"), QStringLiteral("数量"), QStringLiteral("单价")});
        const char* dishes[] = {"宫保鸡丁", "鱼香肉丝", "麻婆豆腐", "米饭"};
        for (int r = 0; r < 4; ++r) {
            model->setItem(r, 0, new QStandardItem(QString::fromUtf8(dishes[r])));
            // Row 2 alone gets quantity 0, which makes cell (2, 1) the wrong entry that most of
            // the grid tests hint.
            model->setItem(r, 1,
                           new QStandardItem(r == 2 ? QStringLiteral("0") : QStringLiteral("1")));
            model->setItem(r, 2, new QStandardItem(QStringLiteral("28.00")));
        }
        lines->setModel(model);
        // Fixed sections keep the cells the same size on every run: three columns of 110 take 330
        // of the window's 420 pixels.
        lines->verticalHeader()->setDefaultSectionSize(26);
        lines->horizontalHeader()->setDefaultSectionSize(110);
        window.show();
        window.activateWindow();
        // Focus checks hold only in an active window. An ASSERT would not compile here, since it
        // returns a value-less statement from a constructor, so EXPECT has to do.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // visualRect answers in the coordinates of the viewport, which the headers push away from the
    // view's own corner, so the mapping has to go through the viewport.
    QRect cellOnScreen(int row, int column) const
    {
        const QRect r = lines->visualRect(model->index(row, column));
        return QRect(lines->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
};

QColor Colour(QWidget* w, QPalette::ColorRole role)
{
    return w->palette().color(role);
}

} // namespace

TEST(ValidateHint, HintColoursTheControlAndShowsItsText)
{
    THintWindow w;
    TqmValidateHint hint;
    w.name->setToolTip(QStringLiteral("菜品名称"));

    EXPECT_TRUE(hint.AddHint(w.name, QStringLiteral("名称不能为空")));
    EXPECT_TRUE(hint.AddHint(w.name, QStringLiteral("名称已经存在"))); // replaces the first
    EXPECT_TRUE(hint.AddHint(w.stop, QStringLiteral("请确认")));
    EXPECT_TRUE(hint.AddHint(w.unit, QStringLiteral("请选择单位")));
    // Four calls on three controls make three hints, since the second call on the name took the
    // place of the first.
    EXPECT_EQ(hint.ControlHintCount(), 3);
    EXPECT_EQ(hint.ControlItem(w.name)->HintText, QStringLiteral("名称已经存在"));
    EXPECT_EQ(w.name->toolTip(), QStringLiteral("名称已经存在"));
    // The warning shows in a different role for each kind of control: the background of a line
    // edit, the button of a combo box, the text of a check box.
    EXPECT_EQ(Colour(w.name, QPalette::Base), QColor(255, 220, 185));
    EXPECT_EQ(Colour(w.unit, QPalette::Button), QColor(255, 220, 185));
    EXPECT_EQ(Colour(w.stop, QPalette::WindowText), QColor(128, 0, 0));

    // Resting on the control brings the hint up in the balloon.
    const QPoint inside = w.name->rect().center();
    // The event is sent straight to the control, so the test does not wait for the tooltip delay.
    // It carries the same point twice, in the control's coordinates and in the screen's.
    QHelpEvent tip(QEvent::ToolTip, inside, w.name->mapToGlobal(inside));
    QApplication::sendEvent(w.name, &tip);
    ASSERT_NE(hint.Balloon(), nullptr);
    EXPECT_TRUE(hint.Balloon()->isVisible());
    EXPECT_EQ(hint.Balloon()->Caption(), QStringLiteral("提示"));
    EXPECT_EQ(hint.Balloon()->Text(), QStringLiteral("名称已经存在"));
    EXPECT_EQ(hint.Balloon()->TipPoint(), w.name->mapToGlobal(inside));
}

// A hint on a control near an edge of the screen (the batch number of a
// document maximised on a cashier's screen): the balloon turns to the left
// or upwards where the screen ends and stays whole on it, its call-out on
// the point.
TEST(ValidateHint, TheBalloonStaysOnTheScreenNearItsEdges)
{
    THintWindow w;
    TqmValidateHint hint;
    // A long text makes a large balloon, which cannot fit beside a point three pixels from the
    // edge.
    hint.AddHint(w.name, QStringLiteral("请输入批次号，批次号不能为空，请选择一个批次"));
    const QRect screen = w.window.screen()->geometry();
    struct Case {
        const char* where;
        QPoint at;
        bool leftward, above;
    };
    // right() and bottom() are the last pixels inside the screen. On one of 1920 x 1080 at (0, 0)
    // they are 1919 and 1079, so the bottom right case points at (1916, 1076), and the balloon's
    // own right() and bottom() must be exactly these.
    const Case cases[] = {
        {"middle", screen.center(), false, false},
        {"right edge", QPoint(screen.right() - 3, screen.center().y()), true, false},
        {"bottom edge", QPoint(screen.center().x(), screen.bottom() - 3), false, true},
        {"bottom right corner", screen.bottomRight() - QPoint(3, 3), true, true},
        {"top left corner", screen.topLeft(), false, false},
    };
    for (const Case& c : cases) {
        // The point usually lies outside the line edit. Only the screen position matters here, so
        // the window need not be moved to each edge.
        QHelpEvent tip(QEvent::ToolTip, w.name->mapFromGlobal(c.at), c.at);
        QApplication::sendEvent(w.name, &tip);
        TqmHintBalloon* balloon = hint.Balloon();
        ASSERT_NE(balloon, nullptr);
        const QRect bounds = balloon->geometry();
        EXPECT_TRUE(balloon->isVisible()) << c.where;
        EXPECT_TRUE(screen.contains(bounds)) << c.where;
        EXPECT_EQ(balloon->TipPoint(), c.at) << c.where;
        // The call-out's tip is the corner of the balloon on the point: the
        // balloon turned where the screen ends.
        const QPoint corner(c.leftward ? bounds.right() : bounds.left(),
                            c.above ? bounds.bottom() : bounds.top());
        EXPECT_EQ(corner, c.at) << c.where;
    }
}

TEST(ValidateHint, DeleteAndClearGiveEverythingBack)
{
    THintWindow w;
    w.name->setToolTip(QStringLiteral("菜品名称"));
    // The unit gets a palette of its own before any hint, so that clearing must bring back this
    // very palette and not merely the inherited colours.
    QPalette own = w.unit->palette();
    own.setColor(QPalette::Base, Qt::yellow);
    w.unit->setPalette(own);
    // A column's delegate goes before the view's, so a hint in column 2 has to replace both. Both
    // are remembered here to compare the pointers later.
    auto* priceDelegate = new QStyledItemDelegate(w.lines);
    w.lines->setItemDelegateForColumn(2, priceDelegate);
    QAbstractItemDelegate* viewDelegate = w.lines->itemDelegate();
    const bool tracking = w.lines->viewport()->hasMouseTracking();
    const QColor nameBase = Colour(w.name, QPalette::Base);
    const QColor stopText = Colour(w.stop, QPalette::WindowText);

    TqmValidateHint hint;
    EXPECT_FALSE(hint.DeleteHint(w.name)); // none yet: nothing changes
    EXPECT_EQ(w.name->toolTip(), QStringLiteral("菜品名称"));
    EXPECT_FALSE(hint.DeleteCellHint(w.lines, 1, 1));

    hint.AddHint(w.name, QStringLiteral("名称不能为空"));
    hint.AddHint(w.stop, QStringLiteral("请确认"));
    hint.AddHint(w.unit, QStringLiteral("请选择单位"));
    hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
    hint.AddCellHint(w.lines, 3, 2, QStringLiteral("单价不能为0"));
    // The hint in column 1 is painted through the view's delegate, the one in column 2 through the
    // column's.
    EXPECT_NE(w.lines->itemDelegate(), viewDelegate);
    EXPECT_NE(w.lines->itemDelegateForColumn(2), priceDelegate);

    EXPECT_TRUE(hint.DeleteHint(w.name));
    EXPECT_EQ(w.name->toolTip(), QStringLiteral("菜品名称"));
    EXPECT_EQ(Colour(w.name, QPalette::Base), nameBase);
    // Equal colours would not prove this: a palette set explicitly to the old colours would look
    // the same but no longer follow the parent.
    EXPECT_FALSE(w.name->testAttribute(Qt::WA_SetPalette)); // inherits again
    EXPECT_TRUE(hint.DeleteCellHint(w.lines, 2, 1));
    // The grid's entry lasts as long as one of its cells is hinted; here (3, 2) still is.
    EXPECT_NE(hint.GridItem(w.lines), nullptr); // one cell left

    // What is left at this point is the check box, the combo box and one cell, so this call has
    // both controls and a grid to restore.
    hint.ClearAll();
    EXPECT_EQ(hint.ControlHintCount(), 0);
    EXPECT_EQ(hint.GridHintCount(), 0);
    EXPECT_EQ(Colour(w.stop, QPalette::WindowText), stopText);
    EXPECT_EQ(Colour(w.unit, QPalette::Base), QColor(Qt::yellow));
    EXPECT_TRUE(w.unit->toolTip().isEmpty());
    EXPECT_EQ(w.lines->itemDelegate(), viewDelegate);
    EXPECT_EQ(w.lines->itemDelegateForColumn(2), priceDelegate);
    EXPECT_EQ(w.lines->viewport()->hasMouseTracking(), tracking);
}

TEST(ValidateHint, RowsInsertedOrRemovedDropTheGridsCellHints)
{
    THintWindow w;
    QAbstractItemDelegate* viewDelegate = w.lines->itemDelegate();
    TqmValidateHint hint;
    // The first pass appends a row, the second removes one. The hints are added anew in each, as
    // the change of the pass before dropped them. Appending moves no hinted cell, yet the hints go
    // all the same.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
        hint.AddCellHint(w.lines, 3, 2, QStringLiteral("单价不能为0"));
        ASSERT_EQ(hint.GridItem(w.lines)->Cells().size(), 2u);
        if (step == 0)
            w.model->appendRow(new QStandardItem(QStringLiteral("酸辣汤")));
        else
            w.model->removeRow(0);
        EXPECT_EQ(hint.GridItem(w.lines), nullptr);
        EXPECT_EQ(w.lines->itemDelegate(), viewDelegate);
    }
}

TEST(ValidateHint, EnterInAHintedGridStillTakesTheTypedValue)
{
    THintWindow w;
    TqmValidateHint hint;
    hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
    w.lines->setFocus();
    w.lines->setCurrentIndex(w.model->index(2, 1));
    // F2 opens the editor on the current cell, and the open editor becomes the window's focus
    // widget.
    QTest::keyClick(w.lines, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(w.window.focusWidget());
    ASSERT_NE(editor, nullptr);
    // Without the selection the typed 3 would join the 0 already in the cell instead of replacing
    // it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("3"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor through a queued call after Return, so the model
    // has the value only once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model->item(2, 1)->text(), QStringLiteral("3"));
    EXPECT_EQ(w.window.focusWidget(), w.lines);
}

TEST(ValidateHint, ShowHintGoesToTheFirstControlBeforeAnyCell)
{
    THintWindow w;
    TqmValidateHint hint;
    hint.SetForm(&w.window);
    hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
    // The unit is hinted before the name although it stands below it, and after the cell. ShowHint
    // must therefore go by the order in which controls were added, with cells behind them.
    hint.AddHint(w.unit, QStringLiteral("请选择单位"));
    hint.AddHint(w.name, QStringLiteral("名称不能为空"));

    hint.ShowHint();
    EXPECT_EQ(QCursor::pos(),
              w.unit->mapToGlobal(QPoint(w.unit->width() - 10, w.unit->height() - 5)));
    // Focus may arrive with a later event, so the check waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.unit->hasFocus(); }));

    // Without control hints it leads to the first cell, focused.
    hint.DeleteHint(w.unit);
    hint.DeleteHint(w.name);
    hint.ShowHint();
    EXPECT_EQ(w.lines->currentIndex(), w.model->index(2, 1));
    // Read after ShowHint, because making a cell current can scroll the view. For a cell 100 wide
    // and 30 high the pointer belongs 98 right and 20 down from its corner.
    const QRect cell = w.cellOnScreen(2, 1);
    EXPECT_EQ(QCursor::pos(), QPoint(cell.x() + cell.width() - 2, cell.y() + cell.height() - 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.lines->hasFocus(); }));
}

TEST(ValidateHint, BalloonFollowsThePointerOverHintedCells)
{
    THintWindow w;
    TqmValidateHint hint;
    hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
    hint.AddCellHint(w.lines, 3, 2, QStringLiteral("单价不能为0"));
    QWidget* viewport = w.lines->viewport();
    auto at = [&](int row, int column) {
        return w.lines->visualRect(w.model->index(row, column)).center();
    };

    QTest::mouseMove(viewport, at(2, 1));
    ASSERT_NE(hint.Balloon(), nullptr);
    EXPECT_TRUE(hint.Balloon()->isVisible());
    EXPECT_EQ(hint.Balloon()->Text(), QStringLiteral("数量不能为0"));
    QTest::mouseMove(viewport, at(3, 2));
    EXPECT_EQ(hint.Balloon()->Text(), QStringLiteral("单价不能为0"));
    ASSERT_NE(hint.CurrentCell(), nullptr);
    EXPECT_EQ(hint.CurrentCell()->RecordIndex, 3);
    QTest::mouseMove(viewport, at(0, 0)); // a cell without a hint
    // The balloon object outlives its showing: it is hidden, not deleted, so Balloon() can still
    // be asked.
    EXPECT_FALSE(hint.Balloon()->isVisible());
    EXPECT_EQ(hint.CurrentCell(), nullptr);

    // The balloon goes after its time.
    hint.SetHintHidePause(50);
    QTest::mouseMove(viewport, at(2, 1));
    ASSERT_NE(hint.CurrentCell(), nullptr); // the balloon came up (it may be gone already)
    EXPECT_EQ(hint.Balloon()->Text(), QStringLiteral("数量不能为0"));
    // The wait ends as soon as the balloon is hidden; ten seconds is only the limit for a slow
    // machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.Balloon()->isVisible(); }, 10000));
}

// ShowHint puts the pointer on the hinted cell; the balloon that comes up
// there points into that cell, which is painted in the warning colour.
TEST(ValidateHintPicture, BalloonPointsAtTheHintedCell)
{
    THintWindow w;
    TqmValidateHint hint;
    hint.SetForm(&w.window);
    hint.AddCellHint(w.lines, 2, 1, QStringLiteral("数量不能为0"));
    hint.ShowHint();
    // The pointer rests where ShowHint left it.
    QTest::mouseMove(w.lines->viewport(), w.lines->viewport()->mapFromGlobal(QCursor::pos()));
    ASSERT_NE(hint.Balloon(), nullptr);
    ASSERT_TRUE(hint.Balloon()->isVisible());
    const QRect cell = w.cellOnScreen(2, 1);
    EXPECT_TRUE(cell.contains(hint.Balloon()->TipPoint()));
    // The tip is the top left corner, so the balloon opened to the right and downwards, as it does
    // with room on the screen.
    EXPECT_EQ(hint.Balloon()->geometry().topLeft(), hint.Balloon()->TipPoint());

    // The window and the balloon floating over it, as the user sees them.
    w.lines->clearSelection(); // the selection colour would hide the cell's
    QCoreApplication::processEvents();
    // The balloon is a window of its own with a geometry in screen coordinates; taking off this
    // origin puts it in the coordinates of the entry window.
    const QPoint origin = w.window.mapToGlobal(QPoint(0, 0));
    const QRect balloon = hint.Balloon()->geometry().translated(-origin);
    // The balloon may reach past the window. A window of 420 x 300 with a balloon of 200 x 150 at
    // (300, 200) needs a picture of 500 x 350.
    const QRect all = w.window.rect().united(balloon);
    QImage picture(all.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and those that neither window covers would differ from
    // run to run.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.translate(-all.topLeft());
    painter.drawImage(QPoint(0, 0), w.window.grab().toImage());
    // The grab is a full rectangle; clipping to the mask keeps the area around the balloon's
    // outline from covering the window below.
    painter.setClipRegion(hint.Balloon()->mask().translated(balloon.topLeft()));
    painter.drawImage(balloon.topLeft(), hint.Balloon()->grab().toImage());
    painter.end();
    ExpectLooksLike(picture, QStringLiteral("ValidateHintCell.png"));
}
