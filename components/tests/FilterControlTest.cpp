// The condition editor on a real widget: rows, operators, values and their
// editors, removal, and a condition built with the keyboard giving the same
// rows on a book as the same condition written by hand.
#include "GuestBook.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmFilterControl.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Op = TqmFilterOperatorKind;

// The order of the items is part of what the tests check: new rows take the items in this order,
// so index 0 is the text item, 1 the numeric one and 2 the date.
void addItems(TqmCustomFilterControl& control)
{
    control.AddItem("Name", "姓名", TqmConditonType::ctText);
    control.AddItem("Amount", "消费金额", TqmConditonType::ctNumeric);
    control.AddItem("VisitDate", "来访时间", TqmConditonType::ctDate);
}

} // namespace

TEST(FilterControlTest, WithoutItemsOnlyTheBackgroundAndNoInput)
{
    TqmFilterControl control;
    control.resize(200, 120);
    control.show();
    QTest::keyClick(&control, Qt::Key_Insert);
    QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    EXPECT_EQ(control.RowCount(), 0);
    // The picture is taken after the key and the click, so a row or focus mark drawn by either
    // would show in it.
    const QImage picture = control.viewport()->grab().toImage();
    const QRgb background = picture.pixel(5, 5);
    // Points seven pixels apart are compared with the one at (5, 5). ASSERT ends the test at the
    // first that differs, so a failure names one point instead of hundreds.
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            ASSERT_EQ(picture.pixel(x, y), background) << x << "," << y;
}

TEST(FilterControlTest, NewRowsTakeTheNextItemAndItsOperator)
{
    TqmFilterControl control;
    addItems(control);
    control.resize(500, 300);
    control.show();
    // Four rows over three items: Name, Amount, VisitDate, then Name again, which is why row 3 has
    // item index 0.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&control, Qt::Key_Insert);
    ASSERT_EQ(control.RowCount(), 4);
    EXPECT_EQ(control.GetRow(0)->ItemText, "姓名");
    // The first operator depends on the type of the item: Like for text, Equal for a number.
    EXPECT_EQ(control.GetRow(0)->Operator, Op::Like);
    EXPECT_EQ(control.GetRow(1)->Operator, Op::Equal);
    EXPECT_EQ(control.GetRow(3)->ItemIndex, 0); // after the last item, the first
    EXPECT_EQ(control.FocusedRow(), 3);
    EXPECT_EQ(control.FocusedPart(), TqmFilterPart::Item);
    EXPECT_TRUE(control.IsValid());

    // Between needs two ends, so the change of operator alone must bring the row to two values.
    control.SetRowOperator(1, Op::Between);
    EXPECT_EQ(control.GetRow(1)->Values.GetCount(), 2);
    // Clear takes away the rows but not the items, so new conditions can be added without calling
    // AddItem again.
    control.Clear();
    EXPECT_EQ(control.RowCount(), 0);
    EXPECT_EQ(control.ItemCount(), 3);
}

TEST(FilterControlTest, ConditionsAddedByTheWindow)
{
    TqmFilterControl control;
    addItems(control);
    control.resize(500, 300);
    // A valid date with an invalid time makes a QDateTime at midnight, so both ends of the month
    // are the start of their day.
    const QVariantList month{QDateTime(QDate(2024, 5, 1), QTime()),
                             QDateTime(QDate(2024, 5, 31), QTime())};
    // The field is found regardless of case: "visitdate" gives the item added as "VisitDate".
    TqmCustomRowViewInfo* row = control.AddCondition("visitdate", Op::ThisMonth, month);
    EXPECT_EQ(row->ItemText, "来访时间");
    EXPECT_EQ(row->OperatorText, "本月");
    EXPECT_EQ(row->Values.GetCount(), 2);                               // kept ...
    EXPECT_TRUE(control.PartRect(0, TqmFilterPart::Value, 0).isNull()); // ... but not shown

    // An end given as null keeps its place: the count stays 2 and the second value has a rectangle
    // on screen, so the user can still reach it.
    row = control.AddCondition("Amount", Op::Between, QVariantList{5, QVariant()});
    EXPECT_EQ(row->Values.GetCount(), 2);
    EXPECT_TRUE(row->Values.GetValue(1).isNull());
    EXPECT_FALSE(control.PartRect(1, TqmFilterPart::Value, 1).isNull());
    EXPECT_EQ(control.NullString, "<空>");
}

TEST(FilterControlTest, ValuesTakenFromTheirEditors)
{
    TqmFilterControl control;
    addItems(control);
    control.resize(600, 300);
    control.show();
    // The rows are addressed by number below: 0 is the date, 1 the text, 2 the number.
    control.AddCondition("VisitDate", Op::Equal, QVariantList{"2024-05-01"});
    control.AddCondition("Name", Op::Like, QVariantList{"ab"});
    control.AddCondition("Amount", Op::Equal, QVariantList{7});
    control.setFocus();

    // Clearing a date leaves no date; clearing a text leaves the empty text.
    for (int row : {0, 1}) {
        control.SetFocus(row, TqmFilterPart::Value, 0);
        // The first Return goes to the control and opens the editor. The second goes to the editor
        // itself, takes the value and closes it, so ValueEditor() is null before the next row's
        // turn.
        QTest::keyClick(&control, Qt::Key_Return);
        auto* editor = qobject_cast<QLineEdit*>(control.ValueEditor());
        ASSERT_NE(editor, nullptr);
        editor->clear();
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(control.ValueEditor(), nullptr);
    }
    EXPECT_TRUE(control.GetRow(0)->Values.GetValue(0).isNull());
    // Only isNull tells the two cases apart, since a null variant also gives "" from toString.
    EXPECT_FALSE(control.GetRow(1)->Values.GetValue(0).isNull());
    EXPECT_EQ(control.GetRow(1)->Values.GetValue(0).toString(), "");

    // A number that is no number is refused and the editor stays.
    control.SetFocus(2, TqmFilterPart::Value, 0);
    // Typing on a focused value opens its editor without a Return first.
    QTest::keyClicks(&control, "x");
    auto* editor = qobject_cast<QLineEdit*>(control.ValueEditor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_NE(control.ValueEditor(), nullptr);
    EXPECT_EQ(control.GetRow(2)->Values.GetValue(0).toInt(), 7);
    // The same editor pointer is used again, which works only because the refusal left that editor
    // open.
    editor->setText("12.5");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(control.GetRow(2)->Values.GetValue(0).toDouble(), 12.5);
    // Set directly by code, a text that is no date (month 13, day 45) throws instead of leaving an
    // editor open.
    EXPECT_THROW(control.SetValueText(0, 0, "2024-13-45"), TqmException);
}

TEST(FilterControlTest, CtrlDeleteRemovesValuesAndRows)
{
    TqmFilterControl control;
    control.AddItem("Stock", "仓库", TqmConditonType::ctReferList);
    control.resize(600, 300);
    control.show();
    control.setFocus();
    control.AddCondition("Stock", Op::InList, QVariantList{"S1", "S2"});
    // Value 1 is the second of S1 and S2. Removing it leaves the row with one value; removing that
    // last one takes the row away too, and the focused row becomes -1.
    control.SetFocus(0, TqmFilterPart::Value, 1);
    QTest::keyClick(&control, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(control.RowCount(), 1);
    EXPECT_EQ(control.GetRow(0)->Values.GetCount(), 1);
    control.SetFocus(0, TqmFilterPart::Value, 0);
    QTest::keyClick(&control, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(control.RowCount(), 0);
    EXPECT_EQ(control.FocusedRow(), -1);
    // With no row left to follow, Insert must still work and start with the only item, whose first
    // operator is InList.
    QTest::keyClick(&control, Qt::Key_Insert);
    EXPECT_EQ(control.RowCount(), 1);
    EXPECT_EQ(control.GetRow(0)->Operator, Op::InList);
}

// ---- on a book

namespace {

class FilterBookTest : public GuestBookFixture {
protected:
    void FillGuests(TqmSession& s) override
    {
        // The amounts and stocks are chosen so that each condition matters: Amount > 100 alone
        // gives G2, G3 and G4, stock S1 alone gives G1, G2 and G4, and only both together give G2
        // and G4.
        s.Execute("INSERT INTO Guest (GuestID, Name, Amount, StockID) VALUES "
                  "('G1', 'a', 50, 'S1'), ('G2', 'b', 150, 'S1'), ('G3', 'c', 250, 'S2'), "
                  "('G4', 'd', 350, 'S1')");
    }
};

} // namespace

TEST_P(FilterBookTest, ConditionBuiltInTheEditorMatchesOneWrittenByHand)
{
    if (IsSkipped())
        return;
    const QString file = TestFixture(QStringLiteral("list/Setting/List/GuestList.xml"));
    TqmList list;
    list.LoadFromFile(file);
    TqmFilterControl control;
    AddListFilterItems(control, *list.ListInfo(), TqmSession::GetSession());
    // The filter order: 姓名, 消费金额, 仓库, 来访时间, 次数.
    ASSERT_EQ(control.ItemCount(), 5);
    EXPECT_EQ(control.GetItem(2)->Caption, "仓库");
    ASSERT_NE(control.GetItem(2)->ReferListDatasource, nullptr);
    control.resize(700, 300);
    control.show();
    control.setFocus();

    // 消费金额 大于 100
    QTest::keyClick(&control, Qt::Key_Insert);
    QTest::keyClick(&control, Qt::Key_Return); // the field drop-down
    ASSERT_NE(control.DropDown(), nullptr);
    ASSERT_TRUE(control.DropDown()->isVisible());
    // The new row stands on 姓名, item 0, so one step down reaches 消费金额.
    QTest::keyClick(control.DropDown(), Qt::Key_Down);
    QTest::keyClick(control.DropDown(), Qt::Key_Return);
    EXPECT_EQ(control.GetRow(0)->ItemText, "消费金额");
    // A pick from a drop-down moves the focus to the next part, from field to operator to value,
    // so no arrow keys are needed here.
    EXPECT_EQ(control.FocusedPart(), TqmFilterPart::Operator);
    QTest::keyClick(&control, Qt::Key_Space); // the operator drop-down
    // Greater is four steps down from where the list opens on a numeric row, so a change in the
    // order of the operators breaks this loop.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(control.DropDown(), Qt::Key_Down);
    QTest::keyClick(control.DropDown(), Qt::Key_Space);
    EXPECT_EQ(control.GetRow(0)->Operator, Op::Greater);
    EXPECT_EQ(control.FocusedPart(), TqmFilterPart::Value);
    // The first digit goes to the control and opens the editor with it. The rest must be sent to
    // the editor, making 100.
    QTest::keyClicks(&control, "1");
    ASSERT_NE(control.ValueEditor(), nullptr);
    QTest::keyClicks(control.ValueEditor(), "00");
    QTest::keyClick(control.ValueEditor(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(control.GetRow(0)->Values.GetValue(0).toDouble(), 100);

    // 仓库 包括这些值 (主库), picked by typing its initials
    QTest::keyClick(&control, Qt::Key_Insert);
    // The next item is counted from the field the last row now has, not from the number of rows:
    // after 消费金额 (item 1) comes 仓库 (item 2).
    EXPECT_EQ(control.GetRow(1)->ItemText, "仓库");
    EXPECT_EQ(control.GetRow(1)->Operator, Op::InList);
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);
    ASSERT_EQ(control.FocusedPart(), TqmFilterPart::Value);
    QTest::keyClicks(&control, "z");
    auto* lookup = qobject_cast<TqmLookupComboBox*>(control.ValueEditor());
    ASSERT_NE(lookup, nullptr);
    QTest::keyClicks(lookup->LineEdit(), "k");
    EXPECT_EQ(lookup->EditValue().toString(), "S1");
    QTest::keyClick(lookup->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(control.GetRow(1)->Values.GetValue(0).toString(), "S1");
    // The value holds the key S1, while ValueText holds the name the user sees.
    EXPECT_EQ(control.GetRow(1)->Values.At(0).ValueText, "主库");
    EXPECT_TRUE(control.IsValid());

    // The conditions are written into the list's info first, and Refresh then queries with them.
    // In the other order the rows would still be unfiltered.
    FillListConditions(control, *list.ListInfo());
    list.ListView()->Refresh();

    TqmList byHand;
    byHand.LoadFromFile(file);
    // The parameter names must match :Least and :Stock in the condition below, and they are set
    // before Search runs it.
    byHand.ListView()->FilterParams.Add("Least", 100).Add("Stock", "S1");
    byHand.ListView()->Search(QString(), "G.Amount > :Least And G.StockID In (:Stock)", QString());

    // Comparing with fixed keys as well keeps two equally wrong lists from passing as equal.
    EXPECT_EQ(GuestIds(*list.ListView()), (QStringList{"G2", "G4"}));
    EXPECT_EQ(GuestIds(*list.ListView()), GuestIds(*byHand.ListView()));

    // And back: the list's conditions shown as rows again.
    TqmFilterControl again;
    AddListFilterItems(again, *list.ListInfo(), nullptr);
    // The items must be there before the conditions are shown, as each row stands on one of them.
    ShowListConditions(again, *list.ListInfo());
    ASSERT_EQ(again.RowCount(), 2);
    EXPECT_EQ(again.GetRow(1)->Operator, Op::InList);
}

QM_INSTANTIATE_BOOK_TESTS(FilterBookTest);

// Esc in the condition editor, with or without conditions, goes on to the
// dialog it stands in ("更多筛选条件"), which closes by it.
TEST(FilterControlTest, EscGoesOnToTheDialog)
{
    for (const bool withItems : {false, true}) {
        QDialog dialog;
        // The dialog is the parent and deletes the control at the end of each round.
        auto* control = new TqmFilterControl(&dialog);
        if (withItems) {
            addItems(*control);
            control->AddRow();
        }
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(control);
        dialog.show();
        control->setFocus();
        // The key is sent to the control, not the dialog. QDialog rejects on Esc only if the
        // control lets the key pass to its parent.
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << (withItems ? "with conditions" : "without items");
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}
