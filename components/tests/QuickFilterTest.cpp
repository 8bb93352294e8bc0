// The quick filter bar without a book: its layout in columns of two rows,
// the period choice and its dates, what a condition shows in an item, and
// which columns of a definition get an item.
#include "PictureCheck.h"
#include "qmClock.h"
#include "qmFunc.h"
#include "qmListInfo.h"
#include "qmQuickFilterItem.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Op = TqmFilterOperatorKind;

class QuickFilterTest : public ::testing::Test {
protected:
    void SetUp() override { TqmClock::SetFixedNow(QDateTime(QDate(2026, 2, 11), QTime(9, 30))); }
    void TearDown() override { TqmClock::Release(); }

    QWidget window;
    TqmQuickFilterContainer bar{nullptr, &window};
};

// A definition of one column per filter type, each marked as quick filter.
std::unique_ptr<TqmListInfo> everyKindOfColumn(bool quick)
{
    auto info = std::make_unique<TqmListInfo>();
    const QList<QPair<const char*, TqmConditonType>> kinds = {
        {"Text", TqmConditonType::ctText},
        {"Refer", TqmConditonType::ctReferList},
        {"Check", TqmConditonType::ctReferListCheck},
        {"Day", TqmConditonType::ctDate},
        {"Flag", TqmConditonType::ctBoolean},
        {"Number", TqmConditonType::ctNumeric},
        {"None", TqmConditonType::ctNull}};
    for (const auto& [id, type] : kinds) {
        auto* f = new TqmListFieldInfo;
        f->FieldID = QString::fromLatin1(id);
        f->SelectField = f->WhereField = QStringLiteral("T.") + f->FieldID;
        info->AddField(f);
        auto* c = new TqmListColumnInfo;
        c->ColumnID = c->FieldID = c->Name = f->FieldID;
        c->HasFilter = true;
        c->FilterType = type;
        c->IsQuickFilter = quick;
        info->AddColumn(c);
    }
    return info;
}

QStringList itemIDs(const TqmQuickFilterContainer& bar)
{
    QStringList out;
    for (const auto& item : bar.QuickFilterItems())
        out << item->ColumnID();
    return out;
}

} // namespace

TEST_F(QuickFilterTest, OnlyReferDateAndCheckColumnsGetItemsThenTheFullText)
{
    const auto marked = everyKindOfColumn(true);
    BuildQuickFilter(bar, *marked);
    // Dates first, then check lists, then the rest in order of addition.
    EXPECT_EQ(itemIDs(bar), (QStringList{"Day", "Check", "Refer", "_ALL_TEXT"}));
    EXPECT_EQ(bar.GetQuickFilterItemByID("_ALL_TEXT")->Caption()->text(), "全文[内容]:");

    TqmQuickFilterContainer plain(nullptr, &window);
    const auto unmarked = everyKindOfColumn(false);
    BuildQuickFilter(plain, *unmarked);
    EXPECT_EQ(itemIDs(plain), QStringList{"_ALL_TEXT"});
}

TEST_F(QuickFilterTest, LongFirstItemThenThreeShortOnes)
{
    TqmQuickFilterItem* a = bar.AddTextFilterItem("甲", "A");
    TqmQuickFilterItem* b = bar.AddTextFilterItem("乙", "B");
    TqmQuickFilterItem* c = bar.AddTextFilterItem("丙", "C");
    // Added last, sorted first: the long one.
    TqmQuickFilterItem* day = bar.AddDateFilterItem("来访日期", "D");
    bar.LayoutItem();
    ASSERT_EQ(itemIDs(bar), (QStringList{"D", "A", "B", "C"}));

    const int captionColumn = std::max(day->CaptionWidth(), a->CaptionWidth());
    const int firstEnd = day->Left() + day->Width();
    EXPECT_EQ(day->Top(), 4);
    EXPECT_EQ(day->Left(), 10 + captionColumn - day->CaptionWidth());
    // The second under the first, captions right-aligned in the column.
    EXPECT_EQ(a->Top(), 30);
    EXPECT_EQ(a->Left() + a->CaptionWidth(), day->Left() + day->CaptionWidth());
    // The third beside it on the bottom row, ending where the first ends.
    EXPECT_EQ(b->Top(), 30);
    EXPECT_EQ(b->Left() + b->Width(), firstEnd);
    // The fourth starts a new column after the first item's end.
    EXPECT_EQ(c->Top(), 4);
    EXPECT_EQ(c->Left(), firstEnd + 10);
    EXPECT_EQ(bar.Panel()->width(), c->Left() + c->Width());
    // The bottom row's editors show whole.
    EXPECT_EQ(bar.Panel()->height(), a->TextEdit()->geometry().bottom() + 1);
    // Captions sit 4 pixels below their editors' top.
    EXPECT_EQ(a->Caption()->y(), 34);
    EXPECT_EQ(a->TextEdit()->pos(), QPoint(a->Left() + a->CaptionWidth(), 30));
}

TEST_F(QuickFilterTest, ThePeriodListOpensWiderThanItsBoxAndATapChoosesAPeriod)
{
    TqmQuickFilterItem* day = bar.AddDateFilterItem("日期", "D");
    QComboBox* box = day->DateRange()->DateComboboxControl();
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    EXPECT_GE(list->width(), TqmDateRange::kComboWidth + 20);
    const QModelIndex lastMonth = box->model()->index(box->findText("上月"), 0);
    list->scrollTo(lastMonth);
    // The drop-down lets a tap through once the one that opened it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (list->isVisible())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(lastMonth).center());
        return !list->isVisible();
    }));
    EXPECT_EQ(box->currentText(), "上月");
    EXPECT_EQ(day->DateRange()->DateStart().date(), QDate(2026, 1, 1));
}

// The bar as it is drawn: captions, the period box and its dates, a text
// box, each editor white in its thin grey frame.
TEST_F(QuickFilterTest, TheBarLooksAsDrawn)
{
    const auto marked = everyKindOfColumn(true);
    BuildQuickFilter(bar, *marked);
    bar.GetQuickFilterItemByID("_ALL_TEXT")->TextEdit()->setText(QStringLiteral("清单"));
    window.resize(bar.Panel()->width() + 20, bar.Panel()->height() + 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pointer off every editor (an earlier test may have left it on one).
    const QPoint empty(window.width() - 2, window.height() - 2);
    QTest::mouseMove(window.windowHandle(), empty);
    for (QWidget* editor : bar.Panel()->findChildren<QWidget*>())
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->underMouse(); }))
            << editor->metaObject()->className();
    picture_check::ExpectLooksLike(bar.Panel()->grab().toImage(),
                                   QStringLiteral("QuickFilterBar.png"));

    // Under the pointer an editor's frame darkens.
    QLineEdit* text = bar.GetQuickFilterItemByID("_ALL_TEXT")->TextEdit();
    const QPoint middle(text->width() / 2, text->height() / 2);
    EXPECT_EQ(text->grab().toImage().pixelColor(middle.x(), 0), QColor(0xCC, 0xCC, 0xCC));
    QTest::mouseMove(window.windowHandle(), text->mapTo(&window, middle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->underMouse(); }));
    EXPECT_EQ(text->grab().toImage().pixelColor(middle.x(), 0), QColor(0x7F, 0x9D, 0xB9));
}

TEST_F(QuickFilterTest, PeriodsSetTheDatesAndTypingMakesThemCustom)
{
    TqmQuickFilterItem* day = bar.AddDateFilterItem("日期", "D");
    TqmDateRange* range = day->DateRange();
    EXPECT_EQ(range->DateComboboxControl()->currentText(), "本月");
    EXPECT_EQ(day->Operator(), Op::ThisMonth);
    EXPECT_EQ(range->DateStart().date(), QDate(2026, 2, 1));
    EXPECT_EQ(range->DateEnd().date(), QDate(2026, 2, 28));
    EXPECT_FALSE(day->ValueIsNull());
    EXPECT_EQ(day->ValueCount(), 2);

    range->DateComboboxControl()->setCurrentText("至今天");
    EXPECT_EQ(day->Operator(), Op::InPast);
    EXPECT_TRUE(IsZeroDateTime(range->DateStart()));
    EXPECT_EQ(range->DateEnd().date(), QDate(2026, 2, 11));

    QDateEdit* end = range->DateEditEndControl();
    end->setFocus();
    QTest::keyClick(end, Qt::Key_Down);
    EXPECT_EQ(range->DateComboboxControl()->currentText(), "自定义");
    EXPECT_EQ(day->Operator(), Op::Between);

    // Unknown period texts read as today.
    range->DateComboboxControl()->setEditable(true);
    range->DateComboboxControl()->setEditText("某天");
    EXPECT_EQ(range->OperatorKind(), Op::Today);
}

TEST_F(QuickFilterTest, ConditionsShowInTheirItems)
{
    TqmQuickFilterItem* day = bar.AddDateFilterItem("日期", "D");
    TqmQuickFilterItem* text = bar.AddTextFilterItem("名称", "T");
    // No values: two empty ones, so the dates become 0.
    day->SetCondition(Op::Between, {});
    EXPECT_EQ(day->DateRange()->DateComboboxControl()->currentText(), "自定义");
    EXPECT_TRUE(IsZeroDateTime(day->DateRange()->DateStart()));
    EXPECT_TRUE(IsZeroDateTime(day->DateRange()->DateEnd()));
    day->SetCondition(Op::LastMonth, {});
    EXPECT_EQ(day->DateRange()->DateComboboxControl()->currentText(), "上月");
    EXPECT_EQ(day->DateRange()->DateStart().date(), QDate(2026, 1, 1));
    EXPECT_EQ(day->DateRange()->DateEnd().date(), QDate(2026, 1, 31));
    day->SetCondition(Op::Equal, {QDateTime(QDate(2026, 3, 5), QTime())});
    EXPECT_EQ(day->DateRange()->DateStart().date(), QDate(2026, 3, 5));
    EXPECT_EQ(day->DateRange()->DateEnd().date(), QDate(2026, 3, 5));

    EXPECT_TRUE(text->ValueIsNull());
    text->SetCondition(Op::Equal, {QStringLiteral("大厅")});
    EXPECT_FALSE(text->ValueIsNull());
    EXPECT_EQ(text->GetValue(0).toString(), "大厅");
}

TEST_F(QuickFilterTest, CheckListValuesFollowTheBoxes)
{
    TqmDataSet rows(
        {TqmColumn{"ID", TqmFieldType::String}, TqmColumn{"Name", TqmFieldType::String}},
        {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}}, true);
    TqmReferListCheck check(nullptr, &window);
    check.LoadReferListCheck(&rows, "ID", "Name");
    ASSERT_EQ(check.CheckControls().size(), 3);
    check.SetValues({"C", "", "X", "A"});
    EXPECT_EQ(check.ValueCount(), 2);
    EXPECT_EQ(check.GetValue(0).toString(), "A");
    EXPECT_EQ(check.GetValue(1).toString(), "C");
    QTest::mouseClick(check.CheckControls().at(1).second, Qt::LeftButton);
    EXPECT_EQ(check.ValueCount(), 3);
    EXPECT_EQ(check.GetValue(1).toString(), "B");
}

// The panel in a search bar as the list windows hold it, on a window's
// second page: every field inside the panel, the panel and the buttons after
// it inside the bar, the bar inside its page, the moment the bar is laid out
// (a finger may press at once, and the screen is drawn before Qt's later
// layout passes run). Built while its page lies behind the first (the list
// loads as the window opens), then built again, wider, while shown.
TEST_F(QuickFilterTest, TheSearchBarHoldsThePanelWholeTheMomentItShows)
{
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("按时段查看"));
    auto* page = new QWidget;
    auto* searchBar = new QWidget(page);
    TqmQuickFilterContainer filter(nullptr, searchBar);
    auto* row = new QHBoxLayout(searchBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(filter.Panel());
    for (const QString& caption : {QStringLiteral("查询"), QStringLiteral("高级查询...")}) {
        auto* button = new QPushButton(caption, searchBar);
        button->setMinimumSize(64, 44);
        row->addWidget(button);
    }
    auto* bars = new QHBoxLayout;
    bars->addWidget(searchBar);
    bars->addStretch();
    auto* pageBox = new QVBoxLayout(page);
    pageBox->addLayout(bars);
    pageBox->addStretch();
    tabs->addTab(page, QStringLiteral("记录"));
    auto* windowBox = new QVBoxLayout(&window);
    windowBox->addWidget(tabs);
    window.resize(1000, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto cutOff = [&] {
        QStringList out;
        const auto within = [&](QWidget* w, QWidget* holder) {
            const QRect at(w->mapTo(holder, QPoint(0, 0)), w->size());
            if (!holder->rect().contains(at))
                out << QStringLiteral("%1 at %2,%3 %4x%5 in %6 wide")
                           .arg(QString::fromLatin1(w->metaObject()->className()))
                           .arg(at.x())
                           .arg(at.y())
                           .arg(at.width())
                           .arg(at.height())
                           .arg(holder->width());
        };
        for (QWidget* field : filter.Panel()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (field->isVisibleTo(filter.Panel()))
                within(field, filter.Panel());
        for (QWidget* part : searchBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            within(part, searchBar);
        within(searchBar, page);
        return out;
    };

    const auto marked = everyKindOfColumn(true);
    BuildQuickFilter(filter, *marked);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs->currentWidget(), page);
    EXPECT_EQ(cutOff(), QStringList());

    filter.ClearItems();
    filter.AddDateFilterItem(QStringLiteral("预定日期"), QStringLiteral("D1"));
    filter.AddDateFilterItem(QStringLiteral("到达日期"), QStringLiteral("D2"));
    filter.AddDateFilterItem(QStringLiteral("取消日期"), QStringLiteral("D3"));
    filter.AddTextFilterItem(TqmQuickFilterContainer::AllTextCaption(),
                             TqmQuickFilterContainer::AllTextID());
    filter.LayoutItem();
    EXPECT_EQ(cutOff(), QStringList());
}
