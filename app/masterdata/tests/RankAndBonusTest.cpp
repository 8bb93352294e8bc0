// The employee ranks and the waiter bonuses of a dish on a book of each
// engine, driven as the back office drives them.
#include "ClickCheckBox.h"
#include "EmployeeRank.h"
#include "ListBook.h"
#include "ProductBonus.h"
#include "Screenshots.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmLookupComboBox.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Waits until the window is active, because pressEnter and the amount entry send their keys to the
// window's focus widget, which is dependable once the window is active.
void activate(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Reads the hint from the form's validation item for that control. A control without an item gives
// an empty string, so a missing hint fails the text comparison instead of dereferencing null.
QString hintOf(TqmEntityForm* form, QWidget* control)
{
    const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
    return item ? item->HintText : QString();
}

// Enter on the open editor; the view takes its text once the key is done.
void pressEnter(QWidget* window)
{
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

// The shown column of a grid under that caption; -1 when none.
int shownColumn(QTableView* grid, const QString& caption)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c) && grid->model()->headerData(c, Qt::Horizontal) == caption)
            return c;
    return -1;
}

class RankAndBonusTest : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        // A skip raised in the base SetUp ends just that function, so this one has to stop by
        // itself before it touches the book.
        if (IsSkipped())
            return;
        LogInAdministrator();
        // Codes 01 and 02 are taken here, which is why the first test sees 03 proposed, and K2 is
        // the rank the second test picks by its code.
        session().Execute("INSERT INTO EmployeeRank (RankID, Code, Name) VALUES"
                          " ('K1', '01', '服务员'), ('K2', '02', '领班')");
        session().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice)"
                          " VALUES ('G1', '0001', '宫保鸡丁', 'C1', 28)");
    }

    QString scale(const QString& sql) { return VarToString(session().ExecQueryScale(sql)); }
};

} // namespace

TEST_P(RankAndBonusTest, ANewRankAfterRank03Proposes04)
{
    // Filled inside the callback and compared after NewEntity has returned, when the window is
    // gone.
    QString next;
    WhenShown<TfmEmployeeRank>([&](TfmEmployeeRank* w) {
        activate(w);
        EXPECT_EQ(w->lblTitle->text(), "新增服务人员等级");
        EXPECT_EQ(w->cxTextCode->text(), "03");
        TypeText(w->cxTextName, "经理");
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        // Save-and-new keeps the window open for another rank. With 03 just stored, the code box
        // must now show 04.
        next = w->cxTextCode->text();
        // An empty name is refused.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(hintOf(w, w->cxTextName), "请录入服务人员等级名称!");
        w->close();
    });
    TqmEntityForm::NewEntity<TfmEmployeeRank>();
    EXPECT_EQ(next, "04");
    EXPECT_EQ(scale("SELECT Name FROM EmployeeRank WHERE Code = '03'"), "经理");
}

TEST_P(RankAndBonusTest, ATableWaiterBonusNeedsItsAmountAndRankAmountsAreKept)
{
    QString refused;
    WhenShown<TfmProductBonus>([&](TfmProductBonus* w) {
        activate(w);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ProductBonus.png")));
        EXPECT_FALSE(w->gridRank->isEnabled());
        ClickCheckBox(w->cxCheckWaiterBonus);
        // Ticked with an empty amount, the waiter bonus must be refused at the save. The hint is
        // copied out because the window goes on to a save that succeeds.
        ReplaceText(w->cxCurrencyWaiterBonus, QString());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        refused = hintOf(w, w->cxCurrencyWaiterBonus);
        // The rank bonus alone needs no amount for the table's waiter.
        ClickCheckBox(w->cxCheckWaiterBonus);
        ClickCheckBox(w->cxCheckRankBonus);
        QTest::mouseClick(w->btnAddRank, Qt::LeftButton);
        // Adding a rank puts the focus in the line edit of a lookup box, so the box itself is the
        // parent of the focus widget. The cast gives null if the focus went elsewhere.
        auto* pick = qobject_cast<TqmLookupComboBox*>(w->focusWidget()->parentWidget());
        ASSERT_NE(pick, nullptr);
        // 02 is the code of the rank stored as K2, so the bonus row checked below must name K2.
        QTest::keyClicks(pick->LineEdit(), "02");
        pressEnter(w);
        pressEnter(w);
        QTableView* grid = w->gridRank;
        const int amount = shownColumn(grid, "提成金额");
        ASSERT_GE(amount, 0);
        // F2 opens the editor of the current cell, so the amount cell is made current first. The
        // editor then has the focus and takes the typed 3.5.
        grid->setCurrentIndex(grid->model()->index(0, amount));
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(w->focusWidget(), "3.5");
        pressEnter(w);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmProductBonus>("G1"));
    EXPECT_EQ(refused, "请录入提成金额!");
    // The waiter bonus was unticked again before the save and the rank bonus stayed ticked, hence
    // 0 and 1.
    EXPECT_EQ(scale("SELECT IsWaiterBonus || '|' || IsRankBonus FROM Product"), "0|1");
    EXPECT_EQ(scale("SELECT BonusType || '|' || RankID || '|' || ProductID FROM Bonus"),
              "RANK_BONUS|K2|G1");
    EXPECT_EQ(VarToCurrency(session().ExecQueryScale("SELECT RankBonus FROM Bonus")).ToString(),
              "3.5");

    // Switched off, the rank's amount stays stored.
    WhenShown<TfmProductBonus>([&](TfmProductBonus* w) {
        activate(w);
        EXPECT_EQ(w->gridRank->model()->rowCount(), 1);
        ClickCheckBox(w->cxCheckRankBonus);
        EXPECT_FALSE(w->btnAddRank->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmProductBonus>("G1"));
    EXPECT_EQ(scale("SELECT IsRankBonus FROM Product"), "0");
    // Clearing the flag on the product must not delete the bonus row, so one row is still there.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Bonus"), "1");
}

QM_INSTANTIATE_BOOK_TESTS(RankAndBonusTest);
