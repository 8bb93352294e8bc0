// The member-rank discounts of dishes on a book of each engine: the rates
// the grid shows, the rank dialog's checks and the quick setting of a
// category, driven as the back office drives them; and the arithmetic
// beside the windows.
#include "ClassOperations.h"
#include "ClickCheckBox.h"
#include "CommonFunc.h"
#include "DiscountItemEdit.h"
#include "DiscountSetPrompt.h"
#include "ListBook.h"
#include "MasterDataWindows.h"
#include "ProductDiscount.h"
#include "ProductDiscountCalc.h"
#include "ProductTreeView.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmValidateHint.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The grid's row of a rank as "type name|own rate|actual rate|price after".
QString rankRow(TfmProductDiscount* w, int row)
{
    QStringList cells;
    // The texts are those the user sees, rounding and notes included, for instance
    // "未设置|未|9.0|36.00". A cell that was never filled would give a null item here.
    for (int c : {TfmProductDiscount::colTypeName, TfmProductDiscount::colOwnRate,
                  TfmProductDiscount::colActualRate, TfmProductDiscount::colPriceAfter})
        cells << w->RankModel()->item(row, c)->text();
    return cells.join('|');
}

// A finger on a radio button's circle.
void clickRadio(QRadioButton* radio)
{
    QStyleOptionButton option;
    option.initFrom(radio);
    // The circle's place is asked of the style, since it differs between platforms. The middle of
    // a stretched button can lie outside the area that reacts to a click.
    const QRect indicator =
        radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, indicator.center());
}

// The row is selected through its cell in column 1, clicked in viewport coordinates, so that
// column has to be visible.
void clickRow(QTableView* grid, int row)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 1)).center());
}

// One small book serves all the window tests: a store discount, three ranks and one category with
// a priced dish, a dish at market price and a deleted one. Each rank's result can be worked out by
// hand from these figures.
class DiscountTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        if (IsSkipped())
            return;
        LogInAdministrator();
        // Rates are tenths of the price: 9 means 90 percent, and 10 is the full price. Everybody
        // gets this store rate unless something better applies.
        session().Execute("UPDATE BusinessSetting SET IsAllDiscount = 1, AllDiscount = 9");
        // The three ranks lie on either side of the store's 9: 9.5 and 10 are worse for the
        // customer and 8 is better.
        session().Execute("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES"
                          " ('M1', '01', '银卡', 9.5), ('M2', '02', '金卡', 8),"
                          " ('M3', '03', '钻石卡', 10)");
        session().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType)"
                          " VALUES ('C1', '01', '酒水', 'DISH_PRODUCT')");
        // P1 costs 40, P2 has a price of 0, and P3 is deleted but still belongs to the category.
        session().Execute(
            "INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice, IsDelete)"
            " VALUES ('P1', '0001', '红酒', 'C1', 40, 0), ('P2', '0002', '时价海鲜', 'C1', 0, 0),"
            " ('P3', '0003', '旧酒', 'C1', 30, 1)");
        // M3 has a fixed price of 30 on both live dishes: three quarters of P1's price, and on P2
        // a figure with no price to compare it with.
        session().Execute("INSERT INTO Discount (ProductID, RankID, DiscountType, Discount,"
                          " DiscountPrice) VALUES ('P1', 'M3', 'P', 0, 30), ('P2', 'M3', 'P',"
                          " 0, 30)");
    }
    void TearDown() override
    {
        // The registry is reached by a static call and keeps its entries after the fixture is
        // gone, so the operation is replaced by an empty one.
        TqmClassOperations::Register("TfmProductTreeView", "LoadCategory", {});
        ListBookFixture::TearDown();
    }

    // The value comes back as text, which is why counts are compared with strings such as "2".
    QString scale(const QString& sql) { return VarToString(session().ExecQueryScale(sql)); }

    // The dish hub's 快速设置折扣 on its category, the prompt driven by drive.
    void quickCategoryDiscount(const std::function<void(TfmDiscountSetPrompt*)>& drive)
    {
        RegisterMasterDataWindows();
        // The drivers are nested in the order the windows open: the prompt's is set up while the
        // dish window is showing and before the menu entry that calls it is clicked.
        WhenShown<TfmProductTreeView>([&](TfmProductTreeView* w) {
            WhenShown<TfmDiscountSetPrompt>(drive);
            QTest::mouseClick(w->btnDiscount, Qt::LeftButton);
            // The entry is clicked by its geometry, which is settled only when the menu is on
            // screen.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w->mnuDiscount));
            QTest::mouseClick(w->mnuDiscount, Qt::LeftButton, {},
                              w->mnuDiscount->actionGeometry(w->actQuickDiscount).center());
            // LoadCategory below returns once this window is closed.
            QTest::mouseClick(w->btnClose, Qt::LeftButton);
        });
        TfmProductTreeView::LoadCategory("DINING");
    }
};

} // namespace

TEST(ProductDiscountCalc, RatesShowAndReadBackAndAPriceOfNothingDividesNothing)
{
    using namespace ProductDiscountCalc;
    // The store rate counts only while its switch is on; switched off, the rate is 10, the full
    // price.
    EXPECT_EQ(StoreRate(true, 9), 9);
    EXPECT_EQ(StoreRate(false, 9), 10);
    // The lower rate wins: 8.5 beats the store's 9, while 9.5 gives way to it.
    EXPECT_EQ(NonMemberRate(9, true, 8.5), 8.5);
    EXPECT_EQ(NonMemberRate(9, true, 9.5), 9);
    EXPECT_EQ(GridRateText(10), "(无折扣)10.0");
    EXPECT_EQ(GridRateText(7.5), "7.5");
    // The note in front of the number has to be skipped when a grid text is read back. A text
    // without digits, such as 未, reads as 0.
    EXPECT_EQ(ReadGridRate("(无折扣)10.0"), 10);
    EXPECT_EQ(ReadGridRate("未"), 0);
    EXPECT_EQ(LabelRateText(10), "10.0(无折扣)");
    EXPECT_EQ(LabelRateText(9), "9.0折");
    // A rate setting left at 0 gives 10. It does not make the dish free, and it does not fall back
    // to the 9 or 8 passed beside it.
    EXPECT_EQ(RankRate(TypeRate, 9, 8, 0, {}, TqmCurrency::FromDouble(40)), 10);
    // With a dish price of zero there is nothing to divide by, so the answer is fixed at the full
    // rate.
    EXPECT_EQ(RateOfPrice(TqmCurrency::FromDouble(30), TqmCurrency()), 10);
    // The upper bound lies between these two: 10 is refused, and 9.9 returns an empty text, which
    // means no complaint.
    EXPECT_EQ(CheckQuickRate(10), "折扣率必须是0.1~9.9之间的值!");
    EXPECT_EQ(CheckQuickRate(9.9), "");
    EXPECT_EQ(CheckItem(true, TqmCurrency::FromDouble(40), TqmCurrency::FromDouble(40), false, 0),
              "");
}

TEST_P(DiscountTest, TheGridShowsWhatEachRankPaysAndAPriceAboveTheDishIsRefusedByEnterToo)
{
    // The results are gathered outside the drivers because the windows they are read from are gone
    // by the time of the comparison.
    QStringList shown;
    QStringList after;
    QString nonMember;
    WhenShown<TfmProductDiscount>([&](TfmProductDiscount* w) {
        // Key presses and focus reach the boxes reliably only in an active window.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductDiscount.png")));
        for (int r = 0; r < 3; ++r)
            shown << rankRow(w, r);
        nonMember = w->lblActualRate->text();
        // 金卡 gets its own price: 45 is above the dish's 40.
        clickRow(w->gridRank, 1);
        WhenShown<TfmDiscountItemEdit>([&](TfmDiscountItemEdit* d) {
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            d->cxComboType->setFocus();
            // Two steps down lead from no setting, past the rate, to the fixed price, and only
            // that choice opens the price box.
            QTest::keyClick(d->cxComboType, Qt::Key_Down);
            QTest::keyClick(d->cxComboType, Qt::Key_Down);
            EXPECT_TRUE(d->cxTextPrice->isEnabled());
            ReplaceText(d->cxTextPrice, "45");
            // Enter has to run the same check as the button: 45 is refused and the dialog stays
            // open for another figure.
            QTest::keyClick(d->cxTextPrice, Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            ReplaceText(d->cxTextPrice, "32");
            // The rate follows the price as it is typed: 32 / 40 = 0.8, shown as 8.0.
            EXPECT_EQ(d->cxTextDiscount->text(), "8.0");
            QTest::keyClick(d->cxTextPrice, Qt::Key_Return);
        });
        QTest::mouseClick(w->btnSetRank, Qt::LeftButton);
        // 钻石卡 back to no setting of its own.
        clickRow(w->gridRank, 2);
        WhenShown<TfmDiscountItemEdit>([&](TfmDiscountItemEdit* d) {
            d->cxComboType->setCurrentIndex(0);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnSetRank, Qt::LeftButton);
        // The grid is read before the save, so it has to be worked out from the settings still
        // held in the window.
        for (int r = 0; r < 3; ++r)
            after << rankRow(w, r);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmProductDiscount>("P1"));
    // 银卡 has 9.5 but the store's 9 is better: 40 * 0.9 = 36. 金卡 keeps its 8 and pays 32. 钻石卡 pays
    // its fixed 30, and 30 / 40 gives 7.5.
    EXPECT_EQ(shown, (QStringList{"未设置|未|9.0|36.00", "未设置|未|8.0|32.00",
                                  "按折扣价指定|未|7.5|30.00"}));
    EXPECT_EQ(nonMember, "9.0折");
    EXPECT_EQ(messages, QStringList{"        金额需大于 0，小于原价 ¥40.00！    "});
    // 金卡 pays 32 as before, now by a price of its own. 钻石卡 has lost its price and its rank rate is
    // 10, so the store's 9 applies and it pays 36.
    EXPECT_EQ(after, (QStringList{"未设置|未|9.0|36.00", "按折扣价指定|未|8.0|32.00",
                                  "未设置|未|9.0|36.00"}));
    // The query reads a single value, and it has to be the new price setting of M2, not the seeded
    // one of M3.
    EXPECT_EQ(scale("SELECT RankID || '|' || DiscountType FROM Discount WHERE ProductID = 'P1'"),
              "M2|P");
    // Compared as currency, so the number of decimals an engine returns does not matter.
    EXPECT_EQ(VarToCurrency(session().ExecQueryScale(
                                "SELECT DiscountPrice FROM Discount WHERE ProductID = 'P1'"))
                  .ToString(),
              "32");
}

TEST_P(DiscountTest, AFixedPriceOnAMarketPriceDishShowsNoDiscount)
{
    QString row;
    WhenShown<TfmProductDiscount>([&](TfmProductDiscount* w) {
        row = rankRow(w, 2);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmProductDiscount>("P2");
    // The dish price is 0, so the rate shows as no discount while the rank still pays its fixed
    // 30.00.
    EXPECT_EQ(row, "按折扣价指定|未|(无折扣)10.0|30.00");
}

TEST_P(DiscountTest, NoDiscountOnACategoryGivesEveryLiveDishOneFullRatePerRank)
{
    quickCategoryDiscount([&](TfmDiscountSetPrompt* p) {
        EXPECT_TRUE(SaveScreenshot(*p, QStringLiteral("DiscountSetPrompt.png")));
        clickRadio(p->rbDiscount);
        ReplaceText(p->cxTextDiscount, "10");
        // A full rate typed as a discount is refused and the prompt stays; the same effect is
        // reached through the choice below.
        QTest::mouseClick(p->btnOk, Qt::LeftButton);
        EXPECT_TRUE(p->isVisible());
        clickRadio(p->rbNoDiscount);
        QTest::mouseClick(p->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(messages, QStringList{"折扣率必须是0.1~9.9之间的值!"});
    // The two live dishes get a full rate of their own.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Product WHERE IsDiscount = 1 AND Discount = 10"
                    " AND IsDelete = 0"),
              "2");
    // Two live dishes times three ranks make six. The seeded fixed prices are of type P and cannot
    // add to this count.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Discount WHERE DiscountType = 'D' AND Discount = 10"),
              "6");
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Discount WHERE ProductID = 'P3'"), "0");
}

// "8,5" typed key by key into each rate box of the discounts is no rate: it
// stays as typed and is refused in words, where the box used to drop the
// comma and read 85. Nothing is saved.
TEST_P(DiscountTest, ARateTypedWithACommaIsRefusedInWordsInEveryRateBox)
{
    const QString refused = NotAFigureMessage("8,5");
    QStringList typed;
    // The rank's own rate.
    WhenShown<TfmProductDiscount>([&](TfmProductDiscount* w) {
        clickRow(w->gridRank, 1);
        WhenShown<TfmDiscountItemEdit>([&](TfmDiscountItemEdit* d) {
            // Index 1 is the rank's own rate; 0 stands for no setting and 2 for a fixed price.
            d->cxComboType->setCurrentIndex(1);
            ReplaceText(d->cxTextDiscount, "8,5");
            // The text is taken before the button is clicked, so it shows what the box itself did
            // with the comma.
            typed << d->cxTextDiscount->text();
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            // The refused dialog would stay open and hold up the click that opened it, so the
            // driver has to leave it.
            d->reject();
        });
        QTest::mouseClick(w->btnSetRank, Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{refused});
        // The dish's rate for those who are no members.
        if (!w->cxCheckDiscount->isChecked())
            ClickCheckBox(w->cxCheckDiscount);
        ReplaceText(w->cxTextDiscount, "8,5");
        typed << w->cxTextDiscount->text();
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        // With no hint on the box the pointer is null. The comparison then fails on an empty text
        // and the test does not crash.
        const TqmValidateHintControlItem* hint = w->ValidateHint()->ControlItem(w->cxTextDiscount);
        EXPECT_EQ(hint ? hint->HintText : QString(), refused);
        // With the change mark cleared, closing raises no question about unsaved input.
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmProductDiscount>("P1");
    // A category's quick rate.
    messages.clear();
    quickCategoryDiscount([&](TfmDiscountSetPrompt* p) {
        clickRadio(p->rbDiscount);
        ReplaceText(p->cxTextDiscount, "8,5");
        typed << p->cxTextDiscount->text();
        QTest::mouseClick(p->btnOk, Qt::LeftButton);
        EXPECT_TRUE(p->isVisible());
        p->reject();
    });
    EXPECT_EQ(messages, QStringList{refused});
    EXPECT_EQ(typed, (QStringList{"8,5", "8,5", "8,5"}));
    // The seed has only rows of type P, so any other type would come from one of the refused
    // rates.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Discount WHERE DiscountType <> 'P'"), "0");
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Product WHERE IsDiscount = 1"), "0");
}

QM_INSTANTIATE_BOOK_TESTS(DiscountTest);
