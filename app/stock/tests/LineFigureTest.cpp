// Figures typed into the lines of every stock document window, on a book of
// each engine: what is no figure, or passes the largest quantity or amount,
// is refused where it is typed in words naming the line and the column; the
// cell keeps what it held, the cursor stays on it, and the amount still
// agrees with the quantity and the price shown. What is taken is read alike
// by the check and by the save.
#include "CostAdjust.h"
#include "Receive.h"
#include "StockBook.h"
#include "StockCheck.h"
#include "StockGoodsDocForm.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "qmLookupComboBox.h"
#include "qmStockService.h"

#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

// A document window with one line of rice: the grid, the column typed into,
// and the amount column that follows it.
struct TypedLine {
    QTableWidget* Grid = nullptr;
    int Column = 0;
    int Amount = 0;
};

// A bad figure and how its refusal goes on after "第1行的<column>".
struct BadFigure {
    const char* Typed;
    const char* Refusal;
};

const char* const kNoNumber = "不是有效的数字，请重新录入!";
const char* const kNoMoney = "不是有效的金额，请重新录入!";
const char* const kQuantityTooLarge = "超出范围，数量最大为999,999,999!";
const char* const kMoneyTooLarge = "超出范围，金额最大为9,999,999,999.99!";
const char* const kAmountTooLarge = "使金额超出范围，金额最大为9,999,999,999.99!";
// A document's kind says which way its goods move: no figure is below 0.
const char* const kMinus = "不能小于0!";

// Quantities, at a price of 50 a bag. A typed figure is read as money is:
// no exponent, and a "," or blank only where it groups thousands.
const BadFigure kBadQuantities[] = {{"1e300", kNoNumber},
                                    {"-1e15", kNoNumber},
                                    {"inf", kNoNumber},
                                    {"nan", kNoNumber},
                                    {"12,5", kNoNumber},
                                    {"1 00", kNoNumber},
                                    {"1000000000", kQuantityTooLarge},
                                    {"-1000000000", kQuantityTooLarge},
                                    {"-3", kMinus},
                                    {"abc", kNoNumber},
                                    {"999999999", kAmountTooLarge}};

// Prices and amounts, for a line of 2 (10 in the adjustment).
const BadFigure kBadMoney[] = {{"1e300", kNoMoney},
                               {"inf", kNoMoney},
                               {"nan", kNoMoney},
                               {"12,5", kNoMoney},
                               {"1 00", kNoMoney},
                               {"10000000000", kMoneyTooLarge},
                               {"-10000000000", kMoneyTooLarge},
                               {"-3", kMinus},
                               {"1000000000000000000000", kMoneyTooLarge},
                               {"9999999999", kAmountTooLarge}};

class LineFigureTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房')");
        // Ten bags at 50 in room A: the issue, transfer and count lines are
        // priced at 50 from the ledger.
        ReceiveTenBags();
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }

    // Types every bad figure into the line's cell and checks each refusal;
    // then a good figure is taken and the amount follows it.
    void refuseAll(const TypedLine& line, const QList<BadFigure>& figures, const QString& good,
                   const QString& goodAmount)
    {
        QTableWidget* grid = line.Grid;
        const QString caption = grid->horizontalHeaderItem(line.Column)->text();
        const QString held = CellTextOf(grid, 0, line.Column);
        const QString amount = CellTextOf(grid, 0, line.Amount);
        ASSERT_FALSE(held.isEmpty());
        for (const BadFigure& bad : figures) {
            messages.clear();
            typeIntoCell(grid, 0, line.Column, QString::fromLatin1(bad.Typed));
            EXPECT_EQ(messages, QStringList{QStringLiteral("第1行的") + caption +
                                            QString::fromUtf8(bad.Refusal)})
                << caption.toStdString() << " " << bad.Typed;
            EXPECT_EQ(CellTextOf(grid, 0, line.Column), held) << bad.Typed;
            EXPECT_EQ(CellTextOf(grid, 0, line.Amount), amount) << bad.Typed;
            EXPECT_EQ(grid->currentRow(), 0) << bad.Typed;
            EXPECT_EQ(grid->currentColumn(), line.Column) << bad.Typed;
        }
        messages.clear();
        typeIntoCell(grid, 0, line.Column, good);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(CellTextOf(grid, 0, line.Column), good);
        EXPECT_EQ(CellTextOf(grid, 0, line.Amount), goodAmount) << caption.toStdString();
    }

    // A new goods document (issue, issue return, transfer, count) with two
    // bags of rice on its first line.
    template <class Form>
    Form* goodsDocument(const std::function<void(Form*)>& rooms)
    {
        Form* form = newDocument<Form>();
        if (!form)
            return nullptr;
        rooms(form);
        typeGoods(form->cxGrid, 0, TfmStockGoodsDocForm::cProduct, "大米");
        typeIntoCell(form->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, "2");
        return form;
    }

    template <class Form>
    void checkGoodsDocument(const std::function<void(Form*)>& rooms)
    {
        Form* form = goodsDocument<Form>(rooms);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_EQ(CellTextOf(form->cxGrid, 0, TfmStockGoodsDocForm::cAmount), "100.00");
        refuseAll({form->cxGrid, TfmStockGoodsDocForm::cQuantity, TfmStockGoodsDocForm::cAmount},
                  QList<BadFigure>(std::begin(kBadQuantities), std::end(kBadQuantities)), "3",
                  "150.00");
        EXPECT_TRUE(form->lblTotal->text().endsWith("￥150.00"))
            << form->lblTotal->text().toStdString();
        delete form;
    }

    // What the saved document's line holds as its quantity.
    double savedQuantity(const QString& lineTable, const QString& key, const QString& id)
    {
        return scalar(QStringLiteral("SELECT Quantity FROM %1 WHERE %2 = :ID").arg(lineTable, key),
                      TqmParameters().Add("ID", id))
            .toDouble();
    }

    // The figure typed as the quantity of a new goods document's line: the
    // cell takes it, the amount follows it at 50 a bag, and the save keeps
    // it; a nothing is refused by the save of a movement and kept by a count
    // (whose amount is what was counted).
    template <class Form>
    void checkTyped(const std::function<void(Form*)>& rooms, const QString& typed, double quantity,
                    const QString& lineTable, const QString& key, bool zeroSaves)
    {
        Form* form = goodsDocument<Form>(rooms);
        ASSERT_NE(form, nullptr);
        messages.clear();
        typeIntoCell(form->cxGrid, 0, TfmStockGoodsDocForm::cQuantity, typed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmStockGoodsDocForm::cAmount),
                  TqmCurrency::FromDouble(quantity * 50).Format(QString()));
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        if (quantity == 0 && !zeroSaves) {
            EXPECT_TRUE(form->EntityID().isEmpty());
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
            ASSERT_FALSE(form->EntityID().isEmpty());
            EXPECT_DOUBLE_EQ(savedQuantity(lineTable, key, form->EntityID()), quantity);
        }
        messages.clear();
        delete form;
        // The next document is priced at 50 a bag again.
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }

    void checkTypedReceipt(const QString& typed, double quantity)
    {
        TfmReceive* form = enterReceipt<TfmReceive>({{"大米", "2"}});
        ASSERT_NE(form, nullptr);
        typeIntoCell(form->cxGrid, 0, TfmReceive::cPrice, "50");
        messages.clear();
        typeIntoCell(form->cxGrid, 0, TfmReceive::cQuantity, typed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmReceive::cAmount),
                  TqmCurrency::FromDouble(quantity * 50).ToString());
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        if (quantity == 0) {
            EXPECT_TRUE(form->EntityID().isEmpty());
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
            ASSERT_FALSE(form->EntityID().isEmpty());
            EXPECT_DOUBLE_EQ(savedQuantity("ReceiveLine", "ReceiveID", form->EntityID()), quantity);
        }
        messages.clear();
        delete form;
        ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    }

    template <class Form>
    void checkReceipt()
    {
        Form* form = enterReceipt<Form>({{"大米", "2"}});
        ASSERT_NE(form, nullptr);
        typeIntoCell(form->cxGrid, 0, TfmReceive::cPrice, "50");
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_EQ(CellTextOf(form->cxGrid, 0, TfmReceive::cAmount), "100");
        refuseAll({form->cxGrid, TfmReceive::cQuantity, TfmReceive::cAmount},
                  QList<BadFigure>(std::begin(kBadQuantities), std::end(kBadQuantities)), "3",
                  "150");
        refuseAll({form->cxGrid, TfmReceive::cPrice, TfmReceive::cAmount},
                  QList<BadFigure>(std::begin(kBadMoney), std::end(kBadMoney)), "40", "120");
        // A typed amount sets the price; one that gives a price beyond the
        // largest is refused as well (three bags).
        QList<BadFigure> amounts(std::begin(kBadMoney), std::end(kBadMoney));
        amounts.removeLast();
        refuseAll({form->cxGrid, TfmReceive::cAmount, TfmReceive::cPrice}, amounts, "90", "30");
        // Of a ten-thousandth of a bag, an amount within the largest would
        // give a price beyond it.
        typeIntoCell(form->cxGrid, 0, TfmReceive::cQuantity, "0.0001");
        messages.clear();
        typeIntoCell(form->cxGrid, 0, TfmReceive::cAmount, "9999999999");
        EXPECT_EQ(messages, QStringList{"第1行的金额使单价超出范围，单价最大为9,999,999,999.99!"});
        EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmReceive::cPrice), "30");
        messages.clear();
        delete form;
    }
};

TEST_P(LineFigureTest, TheGoodsDocumentsRefuseBadQuantitiesWhereTheyAreTyped)
{
    checkGoodsDocument<TfmStockTake>([this](TfmStockTake* take) {
        pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
    });
    checkGoodsDocument<TfmStockTakeReturn>([this](TfmStockTakeReturn* back) {
        pick(back->qmLookupStock, back->qmLookupStock->LineEdit(), "01");
    });
    checkGoodsDocument<TfmStockTransfer>([this](TfmStockTransfer* move) {
        pick(move->qmLookupStockFrom, move->qmLookupStockFrom->LineEdit(), "01");
        pick(move->qmLookupStockTo, move->qmLookupStockTo->LineEdit(), "02");
    });
    checkGoodsDocument<TfmStockCheck>([this](TfmStockCheck* count) {
        pick(count->qmLookupStock, count->qmLookupStock->LineEdit(), "01");
    });
}

TEST_P(LineFigureTest, TheReceiptAndTheReturnRefuseBadFiguresWhereTheyAreTyped)
{
    checkReceipt<TfmReceive>();
    checkReceipt<TfmReceiveReturn>();
}

TEST_P(LineFigureTest, TheCostAdjustmentRefusesABadPriceWhereItIsTyped)
{
    TqmEntryForm::NewEntity(TfmEntryListForm::registeredClass<TfmCostAdjust>());
    TfmCostAdjust* form = window<TfmCostAdjust>();
    ASSERT_NE(form, nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    typeGoods(form->cxGrid, 0, TfmCostAdjust::cProduct, "大米");
    typeIntoCell(form->cxGrid, 0, TfmCostAdjust::cPriceAfter, "55");
    ASSERT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cQuantity), "10");
    ASSERT_EQ(CellTextOf(form->cxGrid, 0, TfmCostAdjust::cAmountAfter), "550");
    refuseAll({form->cxGrid, TfmCostAdjust::cPriceAfter, TfmCostAdjust::cAmountAfter},
              QList<BadFigure>(std::begin(kBadMoney), std::end(kBadMoney)), "60", "600");
}

// A figure as typed and the one quantity it stands for, in the check of the
// cell and in what is saved alike.
struct TypedFigure {
    const char* Typed;
    double Quantity;
};

// The nothing comes first: the count of it then differs from the ten bags
// on the books, and is saved.
const TypedFigure kTypedFigures[] = {{"-0", 0},
                                     {"1,000", 1000},
                                     {"1 000", 1000},
                                     {"1.5", 1.5},
                                     {"\xEF\xBC\x91\xEF\xBC\x92", 12}}; // full-width 12

TEST_P(LineFigureTest, ATypedFigureIsTheSameToTheCheckAndToTheSave)
{
    for (const TypedFigure& figure : kTypedFigures) {
        const QString typed = QString::fromUtf8(figure.Typed);
        SCOPED_TRACE(typed.toStdString());
        checkTyped<TfmStockCheck>(
            [this](TfmStockCheck* count) {
                pick(count->qmLookupStock, count->qmLookupStock->LineEdit(), "01");
            },
            typed, figure.Quantity, "StockCheckLine", "CheckID", true);
        checkTyped<TfmStockTake>(
            [this](TfmStockTake* take) {
                pick(take->qmLookupStock, take->qmLookupStock->LineEdit(), "01");
            },
            typed, figure.Quantity, "StockTakeLine", "TakeID", false);
        checkTyped<TfmStockTransfer>(
            [this](TfmStockTransfer* move) {
                pick(move->qmLookupStockFrom, move->qmLookupStockFrom->LineEdit(), "01");
                pick(move->qmLookupStockTo, move->qmLookupStockTo->LineEdit(), "02");
            },
            typed, figure.Quantity, "StockTransferLine", "TransferID", false);
        checkTypedReceipt(typed, figure.Quantity);
    }
}

// A price is read as a quantity is: the receipt takes each of these as the
// price of its two bags and keeps it.
TEST_P(LineFigureTest, APriceIsReadAsAQuantityIs)
{
    for (const TypedFigure& figure : kTypedFigures) {
        if (figure.Quantity == 0)
            continue;
        const QString typed = QString::fromUtf8(figure.Typed);
        SCOPED_TRACE(typed.toStdString());
        TfmReceive* form = enterReceipt<TfmReceive>({{"大米", "2"}});
        ASSERT_NE(form, nullptr);
        messages.clear();
        typeIntoCell(form->cxGrid, 0, TfmReceive::cPrice, typed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(CellTextOf(form->cxGrid, 0, TfmReceive::cAmount),
                  TqmCurrency::FromDouble(figure.Quantity * 2).ToString());
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_FALSE(form->EntityID().isEmpty());
        EXPECT_DOUBLE_EQ(VarToDouble(scalar("SELECT Price FROM ReceiveLine WHERE ReceiveID = :ID",
                                            TqmParameters().Add("ID", form->EntityID()))),
                         figure.Quantity);
        messages.clear();
        delete form;
    }
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(LineFigureTest);
