// The programs' style: scroll bars drawn flat, their handle where the value
// puts it, answering a finger on it.
#include "qmProgramStyle.h"

#include "DrawnTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TProbedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    QRect HandleRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       this);
    }
    QColor ColourAt(const QPoint& p) { return grab().toImage().pixelColor(p); }
};

struct ProgramStyleScrollBarTest : ::testing::Test {
    QWidget window;
    TProbedScrollBar* bar = new TProbedScrollBar(Qt::Vertical, &window);

    void SetUp() override
    {
        window.resize(60, 340);
        bar->setGeometry(10, 10, 16, 300);
        bar->setRange(0, 100);
        bar->setPageStep(50); // the handle a third of the groove
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST(ProgramStyleTest, EveryTestRunsUnderTheProgramsStyle)
{
    EXPECT_NE(dynamic_cast<TqmProgramStyle*>(QApplication::style()), nullptr);
}

TEST_F(ProgramStyleScrollBarTest, TheHandleIsDrawnWhereTheValuePutsIt)
{
    const QRect top = bar->HandleRect();
    ASSERT_FALSE(top.isEmpty());
    const QColor handle = bar->ColourAt(top.center());
    bar->setValue(100);
    const QRect bottom = bar->HandleRect();
    ASSERT_GT(bottom.top(), top.bottom());
    // The place the handle left shows the groove; the handle is at its new one.
    const QColor groove = bar->ColourAt(top.center());
    EXPECT_NE(groove, handle);
    EXPECT_EQ(bar->ColourAt(bottom.center()), handle);
    EXPECT_EQ(bar->ColourAt(QPoint(top.center().x(), top.top() + 1)), groove);
}

TEST_F(ProgramStyleScrollBarTest,
       TheHandleDarkensUnderThePointerAndWhileDraggedAndNoHandleShowsWhenDisabled)
{
    const QPoint centre = bar->HandleRect().center();
    const QColor still = bar->ColourAt(centre);
    // Under the pointer a shade darker, pressed darker still.
    QTest::mouseMove(window.windowHandle(), bar->mapTo(&window, centre));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->underMouse(); }));
    const QColor hovered = bar->ColourAt(centre);
    EXPECT_LT(hovered.lightness(), still.lightness());
    QTest::mousePress(bar, Qt::LeftButton, {}, centre);
    EXPECT_LT(bar->ColourAt(centre).lightness(), hovered.lightness());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, centre);
    EXPECT_EQ(bar->ColourAt(centre).lightness(), hovered.lightness());

    const QColor groove = bar->ColourAt(QPoint(centre.x(), bar->HandleRect().bottom() + 20));
    bar->setEnabled(false);
    EXPECT_EQ(bar->ColourAt(centre), groove);
}

// A message box's buttons are as high as a finger needs; buttons elsewhere
// keep their own size.
TEST(ProgramStyleTest, AMessageBoxsButtonsTakeAFinger)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确认要删除吗?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    box.show();
    box.layout()->activate();
    const QList<QAbstractButton*> buttons = box.buttons();
    ASSERT_EQ(buttons.size(), 3);
    for (QAbstractButton* b : buttons) {
        EXPECT_GE(b->height(), TqmProgramStyle::kTouchHeight) << b->text().toStdString();
        EXPECT_GE(b->width(), TqmProgramStyle::kTouchWidth) << b->text().toStdString();
    }
    QPushButton plain(QStringLiteral("确定"));
    EXPECT_LT(plain.sizeHint().height(), TqmProgramStyle::kTouchHeight);
}

// Every kind of entry a popup menu holds is as high as a finger needs, in
// every font size the windows use, and pressed where it stands it runs; a
// separator stays a thin line.
TEST(ProgramStyleTest, EveryEntryOfAPopupMenuTakesAFinger)
{
    for (const qreal points : {8.0, 9.0, 12.0, 20.0}) {
        QMenu menu;
        QFont font = menu.font();
        font.setPointSizeF(points);
        menu.setFont(font);
        QList<QAction*> entries;
        entries << menu.addAction(QStringLiteral("菜品打折"));
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        entries << menu.addAction(QIcon(picture), QStringLiteral("会员积分"));
        QAction* checkable = menu.addAction(QStringLiteral("自动合并"));
        checkable->setCheckable(true);
        checkable->setChecked(true);
        entries << checkable;
        QAction* keyed = menu.addAction(QStringLiteral("点菜"));
        keyed->setShortcut(QKeySequence(Qt::Key_F4));
        entries << keyed;
        QAction* disabled = menu.addAction(QStringLiteral("充值卡"));
        disabled->setEnabled(false);
        entries << disabled;
        QAction* separator = menu.addSeparator();
        QMenu* more = menu.addMenu(QStringLiteral("更多..."));
        more->addAction(QStringLiteral("转台"));
        entries << more->menuAction();
        menu.popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        for (QAction* entry : std::as_const(entries)) {
            EXPECT_GE(menu.actionGeometry(entry).height(), TqmProgramStyle::kTouchHeight)
                << entry->text().toStdString() << " at " << points << " pt";
        }
        EXPECT_LT(menu.actionGeometry(separator).height(), TqmProgramStyle::kTouchHeight);

        // A tap in the lower part of an entry is still that entry.
        QAction* pressed = nullptr;
        QObject::connect(&menu, &QMenu::triggered, [&](QAction* a) { pressed = a; });
        const QRect row = menu.actionGeometry(keyed);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, QPoint(row.center().x(), row.bottom() - 2));
        EXPECT_EQ(pressed, keyed) << points << " pt";
    }
}

// Every row of a combo box's drop-down list is as high as a finger needs,
// the editable box's (a list of earlier notes) as the chosen one's and the
// font box's, in every
// font size the windows use; a list elsewhere keeps its own rows.
TEST(ProgramStyleTest, EveryRowOfAComboBoxsListTakesAFinger)
{
    for (const bool editable : {true, false})
        for (const qreal points : {8.0, 9.0, 12.0, 20.0}) {
            SCOPED_TRACE(testing::Message()
                         << (editable ? "editable" : "chosen") << ", " << points << " pt");
            QComboBox combo;
            combo.setEditable(editable);
            QFont font = combo.font();
            font.setPointSizeF(points);
            combo.setFont(font);
            combo.addItems({QStringLiteral("r1"), QStringLiteral("少放辣"), QStringLiteral("r3")});
            combo.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
            combo.showPopup();
            QAbstractItemView* list = combo.view();
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
            for (int row = 0; row < combo.count(); ++row)
                EXPECT_GE(list->visualRect(list->model()->index(row, 0)).height(),
                          TqmProgramStyle::kTouchHeight)
                    << row;
            combo.hidePopup();
        }
    // The font box draws each font in itself, measured by its own delegate.
    QFontComboBox fonts;
    fonts.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fonts));
    ASSERT_GT(fonts.count(), 0);
    fonts.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fonts.view()->isVisible(); }));
    for (int row = 0; row < std::min(fonts.count(), 5); ++row)
        EXPECT_GE(fonts.view()->visualRect(fonts.view()->model()->index(row, 0)).height(),
                  TqmProgramStyle::kTouchHeight)
            << fonts.itemText(row).toStdString();
    fonts.hidePopup();
    QListWidget plain;
    plain.addItem(QStringLiteral("r1"));
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    EXPECT_LT(plain.visualItemRect(plain.item(0)).height(), TqmProgramStyle::kTouchHeight);
}

// A comma typed into a number box, and a point into a whole-number one, is
// refused and said in a tip: Qt's own box read "2,5" as 25 guests and
// dropped the point of "3.5" unsaid.
TEST(ProgramStyleTest, ASpinBoxRefusesTheKeysItWouldReadAsAnotherFigureAndSaysSo)
{
    struct Case {
        bool whole;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {{true, "2,5", "25"},
                          {true, "3.5", "35"},
                          {false, "2,5", "25.00"},
                          {false, "2.5", "2.50"},
                          {true, "12", "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QToolTip::hideText();
        std::unique_ptr<QAbstractSpinBox> box;
        if (c.whole) {
            auto* spin = new QSpinBox;
            spin->setRange(0, 999);
            box.reset(spin);
        } else {
            auto* spin = new QDoubleSpinBox;
            spin->setRange(0, 999);
            box.reset(spin);
        }
        box->show();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box.get(), c.typed);
        box->interpretText();
        const bool refused =
            QString(c.typed) != QString(c.typed).remove(',').remove(c.whole ? "." : "");
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                  refused ? SpinBoxKeyMessage(c.whole) : QString());
        EXPECT_EQ(box->text(), QString(c.shown));
    }
    QToolTip::hideText();
}

// Every entry of a popup menu reads whole, alone in its menu or among
// others, in the font sizes the windows use: the finger's height the entries
// are given widens the check column the style leaves before their text, and
// the menu is as much wider.
TEST(ProgramStyleTest, EveryEntryOfAPopupMenuReadsWhole)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    const QList<std::function<void(QMenu&)>> kinds = {
        [](QMenu& m) { m.addAction(QStringLiteral("增加消费(点菜)")); },
        [](QMenu& m) { m.addAction(QStringLiteral("顾客预定(新增)"))->setEnabled(false); },
        [](QMenu& m) { m.addAction(QStringLiteral("自动合并"))->setCheckable(true); },
        [](QMenu& m) { m.addAction(QStringLiteral("点菜下单"))->setShortcut(Qt::Key_F4); },
        [&](QMenu& m) { m.addAction(QIcon(picture), QStringLiteral("会员积分兑换")); },
        [](QMenu& m) {
            m.addMenu(QStringLiteral("更多操作..."))->addAction(QStringLiteral("转台"));
        },
        [&](QMenu& m) {
            m.addAction(QStringLiteral("顾客开台"));
            m.addAction(QIcon(picture), QStringLiteral("合并账单"));
            m.addSeparator();
            m.addAction(QStringLiteral("全部菜品打折（可以酒水除外）"))->setCheckable(true);
        },
    };
    for (const char* family : {"", "宋体"})
        for (const qreal points : {8.0, 9.0, 11.0, 12.0, 20.0})
            for (int kind = 0; kind < kinds.size(); ++kind) {
                QMenu menu;
                QFont font = *family ? QFont(QString::fromUtf8(family)) : menu.font();
                font.setPointSizeF(points);
                menu.setFont(font);
                kinds[kind](menu);
                menu.popup(QPoint(0, 0));
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
                EXPECT_EQ(MenuEntriesCutShort(&menu), QStringList())
                    << family << " " << points << " pt, menu " << kind;
            }
    // What a menu cannot show whole on its screen is seen cut.
    QMenu wide;
    wide.addAction(QStringLiteral("长").repeated(wide.screen()->size().width() / 4));
    wide.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    EXPECT_EQ(MenuEntriesCutShort(&wide).size(), 1);
}

// A grid sorted up shows ▲ on its column, sorted down ▼: the arrow's dark
// pixels widen downwards when it points up.
TEST(ProgramStyleTest, TheSortArrowPointsTheWayTheRowsRun)
{
    QWidget window;
    window.resize(300, 120);
    auto* grid = new QTableWidget(3, 2, &window);
    grid->setGeometry(0, 0, 300, 120);
    grid->setHorizontalHeaderLabels({QStringLiteral("消费单号"), QStringLiteral("状态")});
    QHeaderView* header = grid->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->resizeSection(0, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The widths of the arrow's rows, top to bottom, in the section's
    // right part (the label sits left of it).
    const auto arrowRows = [&](Qt::SortOrder order) {
        header->setSortIndicator(0, order);
        const QImage image = header->grab(QRect(110, 0, 49, header->height())).toImage();
        QList<int> widths;
        for (int y = 0; y < image.height(); ++y) {
            int dark = 0;
            for (int x = 0; x < image.width(); ++x)
                dark += image.pixelColor(x, y).lightness() < 128;
            if (dark > 0)
                widths << dark;
        }
        return widths;
    };
    const QList<int> up = arrowRows(Qt::AscendingOrder);
    ASSERT_GE(up.size(), 2);
    EXPECT_LT(up.first(), up.last()) << "sorted up, the arrow points up";
    const QList<int> down = arrowRows(Qt::DescendingOrder);
    ASSERT_GE(down.size(), 2);
    EXPECT_GT(down.first(), down.last()) << "sorted down, the arrow points down";
}
