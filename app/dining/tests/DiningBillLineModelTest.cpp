// The bill-line model of the order windows without a book: adding a dish
// with and without auto-merge, "-" against what the kitchen already has,
// deleting, merging equal new lines, the side dishes of a set meal whose unit
// holds two portions, and the sell-out check of a save.
#include "DiningBillLineModel.h"
#include "CommonFunc.h"

#include <gtest/gtest.h>

namespace {

// Drives the bill-line model directly and reads its lines back after each action. This helper
// makes a new, unsaved line at the full rate; the next one turns such a line into one loaded from
// a saved bill, and that difference decides merging, deleting and colours. Adding goes through the
// same two steps as in the order window: ask for a line to merge into, then raise its quantity or
// append. Each test has its own model, but the steps within a test build on each other, so their
// order matters.
TBillLine dish(const QString& productID, double quantity = 1, double price = 10,
               const QString& notes = {})
{
    TBillLine line;
    line.ProductID = productID;
    line.ProductNameOrig = productID == "D1" ? "宫保鸡丁" : "鱼香肉丝";
    line.UnitID = productID + "U";
    line.UnitName = "份";
    line.Quantity = quantity;
    line.Price = TqmCurrency::FromDouble(price);
    line.DiscountPrice = line.Price;
    line.Amount = TDiningBillLineModel::LineAmount(quantity, line.Price, 10);
    line.StatusID = "JI_QI";
    line.Notes = notes;
    return line;
}

// Works on its own copy of the line. The ID is what makes it a saved line; the last argument is
// how much of it the kitchen already has.
TBillLine saved(TBillLine line, const QString& id, double sent = 0)
{
    line.BillLineID = id;
    line.BackPrintQty = sent;
    // The loaded quantity is kept in base units, quantity times unit factor, so that a later check
    // can tell what was added since loading.
    line.QtyOrig = line.Quantity * line.UnitFactor;
    return line;
}

// The order window's way of adding: merge into the line FindMergeLine names,
// else append.
int add(TDiningBillLineModel& m, const TBillLine& d, bool autoMerge, int focused)
{
    // A negative result means that no line may take the dish. The last argument says there are no
    // components to choose.
    const int into = m.FindMergeLine(d, autoMerge, focused, false);
    if (into >= 0) {
        // SetLineQty replaces the quantity, so the current one has to be read and added here.
        m.SetLineQty(into, m.Line(into).Quantity + d.Quantity);
        return into;
    }
    return m.AppendLine(d);
}

} // namespace

// Tapping dishes in turn, with the focused line after each tap as the window
// leaves it (the merged or appended line), unless the case moves it.
TEST(DiningBillLineModelTest, AddingMergesAsTheOptionSays)
{
    struct Case {
        const char* name;
        bool autoMerge;
        QList<TBillLine> existing;
        // Product of each tap; "@n" focuses line n before the next tap.
        QStringList taps;
        QList<double> quantities; // of the lines afterwards
    };
    // With the option off, a dish merges only into a focused line that is also the last one, which
    // is why going back to the first line with "@0" still appends a fourth. With it on, the focus
    // does not matter, but a saved line is passed over.
    const QList<Case> cases = {
        {"off: the focused last line takes the same dish", false, {}, {"D1", "D1"}, {2}},
        {"off: another dish in between starts a new line",
         false,
         {},
         {"D1", "D2", "D1"},
         {1, 1, 1}},
        {"off: a focused line that is not the last takes nothing",
         false,
         {},
         {"D1", "D2", "@0", "D1"},
         {1, 1, 1}},
        {"on: the first equal new line anywhere", true, {}, {"D1", "D2", "D1"}, {2, 1}},
        {"on: saved lines never take merges", true, {saved(dish("D1"), "L1")}, {"D1"}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDiningBillLineModel m;
        m.SetLines(c.existing);
        // The focus starts on the last existing line, or at -1 when the bill is empty.
        int focused = m.LineCount() - 1;
        for (const QString& tap : c.taps) {
            if (tap.startsWith('@'))
                focused = tap.mid(1).toInt();
            else
                focused = add(m, dish(tap), c.autoMerge, focused);
        }
        QList<double> quantities;
        for (const TBillLine& l : m.Lines())
            quantities.append(l.Quantity);
        EXPECT_EQ(quantities, c.quantities);
    }
}

TEST(DiningBillLineModelTest, OnlyTheSameDishMerges)
{
    TDiningBillLineModel m;
    m.AppendLine(dish("D1", 1, 10, "少辣"));
    EXPECT_EQ(m.FindMergeLine(dish("D1", 1, 10, "少辣"), true, 0, false), 0);
    EXPECT_EQ(m.FindMergeLine(dish("D1", 1, 10, "不辣"), true, 0, false), -1) << "other notes";
    EXPECT_EQ(m.FindMergeLine(dish("D1", 1, 12, "少辣"), true, 0, false), -1) << "other price";
    TBillLine otherUnit = dish("D1", 1, 10, "少辣");
    // Product, price and notes stay equal, so the unit alone is what keeps the two apart.
    otherUnit.UnitID = "D1BIG";
    EXPECT_EQ(m.FindMergeLine(otherUnit, true, 0, false), -1);
    // The very dish that merged above is refused once components are to be chosen, since two such
    // meals may end up with different side dishes.
    EXPECT_EQ(m.FindMergeLine(dish("D1", 1, 10, "少辣"), true, 0, true), -1)
        << "a set meal with components to choose";
}

// "-": a line never goes below what the kitchen has; a new line goes to 0,
// and the next "-" deletes it.
TEST(DiningBillLineModelTest, MinusStopsAtTheSentQuantity)
{
    struct Case {
        const char* name;
        double quantity;
        double sent;
        QList<TBillLineDecrease> results;
        double left; // quantity afterwards; -1 when the line is gone
    };
    using D = TBillLineDecrease;
    // A step is refused when the result would fall below what was sent. In the last case 2 goes to
    // 1, but 1 to 0 would pass below the half portion sent, so 1 stays.
    const QList<Case> cases = {
        {"all sent", 3, 3, {D::Refused}, 3},
        {"one portion not sent", 3, 2, {D::Decreased, D::Refused}, 2},
        {"new line", 1, 0, {D::Decreased, D::Deleted}, -1},
        {"half a portion sent", 2, 0.5, {D::Decreased, D::Refused}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDiningBillLineModel m;
        m.AppendLine(c.sent > 0 ? saved(dish("D1", c.quantity), "L1", c.sent) : dish("D1", 1));
        for (D expected : c.results) {
            QString message;
            EXPECT_EQ(m.DecreaseLine(0, &message), expected);
            // A refused step leaves the line in place, so its message can be rebuilt from it;
            // after a deletion there is no line to read.
            if (expected == D::Refused) {
                EXPECT_EQ(message, TDiningBillLineModel::BelowSentMessage(m.Line(0)));
            }
        }
        if (c.left < 0) {
            EXPECT_EQ(m.LineCount(), 0);
        } else {
            EXPECT_EQ(m.Line(0).Quantity, c.left);
        }
    }
    TBillLine sent = saved(dish("D1", 3), "L1", 3);
    EXPECT_EQ(TDiningBillLineModel::BelowSentMessage(sent),
              QString("菜品数量不能小于已下到后厨的数量(已下:3份)！ \r如有退菜，请作退菜处理！"));
}

TEST(DiningBillLineModelTest, SentOrReturnedLinesAreNotDeleted)
{
    TDiningBillLineModel m;
    // Three saved lines: one with a portion sent, one with a portion returned but nothing sent,
    // and one with neither.
    m.AppendLine(saved(dish("D1", 2), "L1", 1));
    TBillLine returned = saved(dish("D2", 2), "L2");
    returned.ReturnQty = 1;
    m.AppendLine(returned);
    m.AppendLine(saved(dish("D1", 2), "L3"));
    QString message;
    // One portion sent out of two is enough to block the deletion, and the reason comes back in
    // the message.
    EXPECT_FALSE(m.DeleteLine(0, &message));
    EXPECT_EQ(message, QString("不能删除，消费菜品已下单到后厨！ \r如有退菜，请作退菜处理！"));
    EXPECT_FALSE(m.DeleteLine(1, &message));
    EXPECT_EQ(message, QString("不能删除，有消费菜品项中有退菜信息！ "));
    // Being saved does not itself prevent deletion; this line has nothing sent and nothing
    // returned.
    EXPECT_TRUE(m.DeleteLine(2, &message));
    EXPECT_EQ(m.LineCount(), 2);
    // Quantity is what remains after the return, so the caption says 1 returned and 2 left, not 1
    // left.
    EXPECT_EQ(m.Line(1).Caption, QString("鱼香肉丝(退1,剩2)"));
}

TEST(DiningBillLineModelTest, MergingNewLinesAddsEverything)
{
    TDiningBillLineModel m;
    TBillLine a = dish("D1", 1);
    a.OrderedAt = QDateTime(QDate(2026, 12, 13), QTime(12, 0));
    TBillLine b = dish("D1", 2);
    // The milliseconds are there to show that the time text below drops them.
    b.OrderedAt = QDateTime(QDate(2026, 12, 13), QTime(12, 5, 0, 370));
    b.GiveQty = 1;
    b.BackPrintQty = 0.5;
    // The two equal new lines are separated by another dish, and the saved line is the same dish
    // again.
    m.SetLines({a, dish("D2"), b, saved(dish("D1", 4), "L9")});
    m.MergeSameLines(true);
    ASSERT_EQ(m.LineCount(), 3);
    // The first of the equal lines keeps its place and takes the sum, 1 + 2. Gifts and sent
    // portions are added up as well, and the later order time wins.
    EXPECT_EQ(m.Line(0).Quantity, 3);
    EXPECT_EQ(m.Line(0).GiveQty, 1);
    EXPECT_EQ(m.Line(0).BackPrintQty, 0.5);
    EXPECT_EQ(m.Line(0).OrderedAt, b.OrderedAt);
    EXPECT_EQ(m.Line(0).TimeText(), QString("12:05:00 2026-12-13"));
    EXPECT_EQ(m.Line(0).Amount, TqmCurrency::FromDouble(30));
    EXPECT_EQ(m.Line(2).BillLineID, QString("L9")) << "the saved line stays apart";
    // 30 for the merged line, 10 for D2 and 40 for the saved line.
    EXPECT_EQ(m.Amount(), TqmCurrency::FromDouble(80));
}

// A set meal ordered by a unit of two portions: each side dish is its
// component quantity x line quantity x 2, and priced from that quantity.
TEST(DiningBillLineModelTest, SideDishesFollowTheUnitFactor)
{
    TDiningBillLineModel m;
    const QHash<QString, double> perMeal = {{"RICE", 1}, {"SOUP", 0.5}};
    // Stands in for the lookup of how much of a side dish belongs to one meal: 1 of rice, half of
    // soup.
    m.SetComponentQtySource([&](const QString& package, const QString& side) {
        EXPECT_EQ(package, QString("SET"));
        return perMeal.value(side);
    });
    TBillLine meal = dish("SET", 3, 50);
    meal.IsPackage = true;
    meal.UnitFactor = 2;
    // The line's rate also applies to its side dishes, which is where the factor 0.8 below comes
    // from.
    meal.Discount = 8;
    const int row = m.AppendLine(meal);
    TAssemble rice;
    rice.ProductName = "米饭";
    rice.AssembleProductID = "RICE";
    rice.Quantity = 1;
    rice.Price = 2;
    rice.IsNeeded = true;
    TAssemble soup = rice;
    soup.ProductName = "例汤";
    soup.AssembleProductID = "SOUP";
    soup.Quantity = 0.5;
    soup.Price = 6;
    soup.IsNeeded = false;
    m.FillAssembleLines(row, {rice, soup});
    // Side dishes are child rows under the index of their set meal.
    ASSERT_EQ(m.rowCount(m.index(row, 0)), 2);
    // 1 a meal x 3 ordered x 2 portions a unit = 6, and at 2.00 and rate 8 that is 9.60. The soup
    // makes 0.5 x 3 x 2 = 3, or 14.40.
    EXPECT_EQ(m.Line(row).Assembles[0].Quantity, 6);
    EXPECT_EQ(m.Line(row).Assembles[0].Amount, TqmCurrency::FromDouble(6 * 2 * 0.8));
    EXPECT_EQ(m.Line(row).Assembles[1].Quantity, 3);
    EXPECT_EQ(m.Line(row).Assembles[1].Amount, TqmCurrency::FromDouble(3 * 6 * 0.8));
    // The side dish with IsNeeded set is the one that can be changed; the soup, without it,
    // cannot.
    EXPECT_TRUE(m.IsAssembleChangeable(row, 0));
    EXPECT_FALSE(m.IsAssembleChangeable(row, 1));

    // Changing the line's quantity recalculates the side dishes: 1 x 1 x 2 = 2 of rice and 0.5 x 1
    // x 2 = 1 of soup.
    m.SetLineQty(row, 1);
    EXPECT_EQ(m.Line(row).Assembles[0].Quantity, 2);
    EXPECT_EQ(m.Line(row).Assembles[1].Quantity, 1);
    EXPECT_EQ(m.Line(row).Assembles[1].Amount, TqmCurrency::FromDouble(6 * 0.8));
    // 1 x 50 x 0.8. The unit factor does not multiply the price, and the side dishes' amounts are
    // not added to the line's.
    EXPECT_EQ(m.Line(row).Amount, TqmCurrency::FromDouble(40));
}

// Two lines of one limited dish: the second is over the limit only once the
// sum of what both add passes what is left; loaded quantities do not count.
TEST(DiningBillLineModelTest, OverSoldFromTheLineWhereTheSumPasses)
{
    TDiningBillLineModel m;
    m.SetLines({saved(dish("D1", 5), "L1"), dish("D1", 2), dish("D2", 9), dish("D1", 1)});
    TOutDiningItems limits;
    limits.insert("D1", TOutDiningItem{"D1", 10, 2, 1});
    // With 2 left, the first new line adds 2 and still fits; the last brings the sum to 3 and is
    // over. The 5 of the saved line are not counted, and D2 has no limit.
    EXPECT_EQ(m.OverSoldRows(limits), (QList<int>{3}));
    limits["D1"].RestQtyMin = 1;
    // With 1 left, the first new line's 2 is already too much, so it is reported along with the
    // one after it.
    EXPECT_EQ(m.OverSoldRows(limits), (QList<int>{1, 3}));
    EXPECT_TRUE(m.OverSoldRows({}).isEmpty());
}

// Returns and gifts change the quantity, the caption and the status; undoing
// them leaves "JI_QI" or the other of the two, never a kitchen mark.
TEST(DiningBillLineModelTest, ReturnsAndGiftsAndTheirUndo)
{
    struct Step {
        const char* name;
        std::function<void(TDiningBillLineModel&)> act;
        double quantity;
        QString status;
        QString caption;
    };
    TDiningBillLineModel m;
    m.AppendLine(saved(dish("D1", 3), "L1", 3));
    // The steps run on one line, each starting where the last one ended. Quantity, returned and
    // given portions together stay at 3 throughout: 2 + 1, then 1 + 1 + 1, then 2 + 1 again. A
    // return outranks a gift in the status, and a held line does not get its hold back when the
    // return is undone.
    const QList<Step> steps = {
        {"returning 1 of 3", [](auto& x) { x.ReturnLine(0, 1, "太咸"); }, 2, "RETURN",
         "宫保鸡丁(退1,剩2)"},
        {"a gift on a returned line keeps RETURN", [](auto& x) { x.GiftLine(0, 1); }, 1, "RETURN",
         "宫保鸡丁(退1,赠1,剩1)"},
        {"undoing the return of a line with gifts", [](auto& x) { x.CancelReturn(0); }, 2, "GIVE",
         "宫保鸡丁(赠1,剩2)"},
        {"undoing the gift", [](auto& x) { x.CancelGift(0); }, 3, "JI_QI", "宫保鸡丁"},
        {"a held line", [](auto& x) { x.SetLineStatus(0, "JIAO_QI"); }, 3, "JIAO_QI", "宫保鸡丁"},
        {"returned", [](auto& x) { x.ReturnLine(0, 0.5, "客人不要"); }, 2.5, "RETURN",
         "宫保鸡丁(退0.5,剩2.5)"},
        {"and the return undone comes back to be served at once",
         [](auto& x) { x.CancelReturn(0); }, 3, "JI_QI", "宫保鸡丁"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(m);
        const TBillLine& l = m.Line(0);
        EXPECT_EQ(l.Quantity, step.quantity);
        EXPECT_EQ(l.StatusID, step.status);
        EXPECT_EQ(l.Caption, step.caption);
        EXPECT_EQ(m.data(m.index(0, TDiningBillLineModel::ColProduct)).toString(), step.caption);
        // The amount follows the quantity left, so returned and free portions are not charged.
        EXPECT_EQ(l.Amount, TqmCurrency::FromDouble(10 * step.quantity));
    }
    EXPECT_EQ(m.Line(0).ReturnQty, 0);
    EXPECT_EQ(m.Line(0).GiveQty, 0);
}

TEST(DiningBillLineModelTest, HoldingTheWholeBillSparesWhatTheKitchenHasReturnsAndGifts)
{
    TDiningBillLineModel m;
    // Each line is paired with the status expected after holding, not the one it starts with.
    const QList<std::pair<TBillLine, QString>> lines = {
        {dish("D1"), "JIAO_QI"},                      // new, JI_QI
        {saved(dish("D1", 2), "L2", 0.5), "JIAO_QI"}, // half a portion is no portion
        {saved(dish("D1", 2), "L3", 1), "JI_QI"},     // the kitchen has it
        {dish("D2"), "JIAO_QI"},                      // rush
        {dish("D2"), "JIAO_QI"},                      // called up
        {dish("D2"), "RETURN"},                       // returned
        {dish("D2"), "GIVE"},                         // free
    };
    for (const auto& [line, _] : lines)
        m.AppendLine(line);
    // The statuses are set by row, so these numbers have to match the order of the list above.
    m.SetLineStatus(3, "JIJI_QI");
    m.SetLineStatus(4, "QI_CAI");
    m.SetLineStatus(5, "RETURN");
    m.SetLineStatus(6, "GIVE");
    // The count covers the lines that were put on hold: the two at the top, the rush one and the
    // one called up.
    EXPECT_EQ(m.HoldWholeBill(), 4);
    for (int row = 0; row < lines.size(); ++row)
        EXPECT_EQ(m.Line(row).StatusID, lines.at(row).second) << row;
}

TEST(DiningBillLineModelTest, TheLineTipAndItsCut)
{
    TBillLine l = saved(dish("D1", 2), "L1", 3);
    // Quantity is already net of the return, so 2 are left of the 3 that were printed.
    l.ReturnQty = 1;
    l.ReturnMemo = "太咸";
    l.Notes = "少辣";
    EXPECT_EQ(TDiningBillLineModel::LineTip(l),
              QString("宫保鸡丁[2份] <退:1,打印:3,退因:太咸,做法:少辣>"));
    // With nothing returned, printed or noted, the angle brackets are left out.
    EXPECT_EQ(TDiningBillLineModel::LineTip(dish("D2")), QString("鱼香肉丝[1份]"));
    // 60 characters: 4 of the name, "[1份]", " <做法:" and 46 of the notes, ">".
    TBillLine longNotes = dish("D1");
    longNotes.Notes = QString("辣").repeated(46);
    // Guards the arithmetic of this case: should the name or the wording change, this fails first
    // and shows that the notes need another length.
    ASSERT_EQ(QString("宫保鸡丁[1份] <做法:").size() + 46 + 1, 60);
    const QString tip = TDiningBillLineModel::LineTip(longNotes);
    // A tip of 60 characters is already cut. Its first 58, the 13 before the notes and 45 of the
    // notes, are kept, and three dots bring it to 61.
    EXPECT_EQ(tip.size(), 61);
    EXPECT_EQ(tip, (QString("宫保鸡丁[1份] <做法:") + QString("辣").repeated(46)).left(58) + "...");
}

TEST(DiningBillLineModelTest, LineColours)
{
    TDiningBillLineModel m;
    m.AppendLine(dish("D1"));
    m.AppendLine(saved(dish("D1"), "L2"));
    // An invalid colour means the model names none for the cell.
    const auto colour = [&](int row, int column) {
        return m.data(m.index(row, column), Qt::ForegroundRole).value<QColor>();
    };
    using M = TDiningBillLineModel;
    EXPECT_EQ(colour(0, M::ColProduct), QColor(255, 128, 0)) << "a new line's caption";
    EXPECT_FALSE(colour(1, M::ColProduct).isValid());
    m.SetLineStatus(1, "RETURN");
    // A returned line is red in the caption and in the quantity alike, whereas the rush status
    // further down colours its status cell and leaves the quantity alone.
    EXPECT_EQ(colour(1, M::ColProduct), QColor(Qt::red));
    EXPECT_EQ(colour(1, M::ColQty), QColor(Qt::red));
    m.SetLineStatus(1, "GIVE");
    EXPECT_EQ(colour(1, M::ColAmount), QColor(Qt::darkGreen));
    m.SetLineStatus(1, "JIJI_QI");
    EXPECT_EQ(colour(1, M::ColStatus), QColor(Qt::red));
    EXPECT_FALSE(colour(1, M::ColQty).isValid());
    m.SetLineStatus(0, "JIAO_QI");
    EXPECT_EQ(colour(0, M::ColStatus), QColor(Qt::darkGreen));
    // The colour of the status cell does not displace the one that marks a new line's caption.
    EXPECT_EQ(colour(0, M::ColProduct), QColor(255, 128, 0));
}
