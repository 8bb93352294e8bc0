// Today's sold-out list on a book, on both engines: the proposal of the
// previous list, a list saved empty, a limit counted in a unit of several
// portions, and a dish sold out that orders can no longer take.
#include "OutDining.h"
#include "../../../components/tests/WhenShown.h"
#include "CommonFunc.h"
#include "DiningWindows.h"
#include "DrawnTexts.h"
#include "OutDiningItemEdit.h"
#include "TestBook.h"
#include "WindowTestSupport.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDishTab.h"
#include "qmOutDiningService.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The tests open the sold-out list window on a prepared book, work it with clicks and keys, and
// check the rows shown, the stored list and the limits the service reports. The clock is fixed at
// this moment, so "today" and the "yesterday" of the prepared limits do not move. Windows are
// handled through callbacks: WhenShown is given the work first, then the call or click that opens
// the window follows. Results are copied into locals of the test from inside the callback, because
// the window is closed by the time inList is done.
const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 0));

// Presses a button that pops its menu up and chooses the entry there.
void chooseFromMenu(QPushButton* button, const QString& entry)
{
    // The click on the button may not return while the menu is open, so the timer is started first
    // and looks for the popup every 10 ms from the event loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the entry is clicked, so that an event loop run by the chosen action
        // cannot enter this handler again. The timer is deleted later because it is still emitting
        // its signal here.
        poll->stop();
        poll->deleteLater();
        for (QAction* action : menu->actions())
            if (action->text() == entry)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    poll->start();
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Every test starts with three dishes, yesterday's limits on them and a signed-in administrator,
// and with no list for today. The helpers below insert rows straight into the book, while inList
// and save go through the window as a user would.
class OutDiningTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here, before any statement needs the book.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
             " VALUES ('U1', 'zs', '张三', 1)");
        // The order matters: the user row must exist before the cache is loaded, and the user must
        // be current before the permissions are read again.
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("U1");
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES ('HOT', '01', '热菜')");
        addDish("D1", "0001", "宫保鸡丁");
        addDish("D2", "0002", "水饺");
        // The three dishes end up with the codes the tests type in the search field, and with
        // units named D1U, D2U and D3U by addDish.
        addDish("D3", "0003", "米饭");
        // A box of six portions of D1.
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES ('D1BOX', 'D1', '箱', 6, 0, 0)");
        // Yesterday: three dishes, one of them sold out.
        const QDateTime yesterday = kNow.addDays(-1);
        // The last two figures are the limit and what is left of it: 4 of 10 for D1, nothing of 5
        // for D2, all 3 for D3. D2 is thus the dish a proposal leaves out.
        limit("Y1", yesterday, "D1", 10, 4);
        limit("Y2", yesterday, "D2", 5, 0);
        limit("Y3", yesterday, "D3", 3, 3);
        // Has to come before the first inList, which asks for the window by its name.
        RegisterDiningWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        // After a skip neither the hook nor the user was set, so there is nothing to take back.
        // The hook captures this fixture and must be gone before the fixture is.
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static void exec(const QString& sql, const TqmParameters& p = {})
    {
        TqmSession::GetSession()->Execute(sql, p);
    }
    static void addDish(const QString& id, const QString& code, const QString& name)
    {
        // The dish uses one unit both as default and as smallest unit, its ID being the dish ID
        // with a U added: D1 gets D1U.
        exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
             " RetailPrice) VALUES (:ID, :Code, :Name, 'HOT', :U, :U, 10)",
             TqmParameters().Add("ID", id).Add("Code", code).Add("Name", name).Add("U", id + "U"));
        // Factor 1 makes this unit the portion in which the smallest-unit quantities count.
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
             " VALUES (:U, :ID, '份', 1, 1, 1, 10)",
             TqmParameters().Add("U", id + "U").Add("ID", id));
    }
    static void limit(const QString& id, const QDateTime& at, const QString& dish, double qty,
                      double rest)
    {
        // The limit is set in the dish's own portion unit of factor 1, so Quantity and RestQtyMin
        // can be given as plain portions.
        exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
             " RestQtyMin, IsVoid) VALUES (:ID, :At, :P, :U, :Q, :R, 0)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("At", at)
                 .Add("P", dish)
                 .Add("U", dish + "U")
                 .Add("Q", qty)
                 .Add("R", rest));
    }

    // Opens the list and runs body in it; the window is closed afterwards
    // unless body closed it.
    void inList(std::function<void(TfmOutDining*)> body)
    {
        // Registered before LoadEntity below, as the body has to run while the window is open.
        WhenShown<TfmOutDining>(
            [body](TfmOutDining* w) {
                // Saving in the body closes the window and may delete it, so it is touched
                // afterwards only if the guarded pointer still holds it.
                QPointer<TfmOutDining> window(w);
                body(w);
                if (window && window->isVisible()) {
                    // Clearing the changed mark first lets a list the body edited be closed as an
                    // unchanged one.
                    window->DataChangeMonitor()->SetChanged(false);
                    window->close();
                }
            },
            &m_watch);
        TqmEntityForm::LoadEntity("TfmOutDining", QString());
    }
    static QStringList shown(TfmOutDining* w)
    {
        // A row becomes name, limit, rest and state, as in "宫保鸡丁|10|4|未启用". Column 0 holds the row
        // number, which has a test of its own.
        QStringList rows;
        for (int r = 0; r < w->Rows().size(); ++r) {
            QTreeWidgetItem* item = w->RowItem(r);
            rows << item->text(1) + "|" + item->text(3) + "|" + item->text(4) + "|" + item->text(5);
        }
        return rows;
    }
    static void save(TfmOutDining* w)
    {
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnSave"), Qt::LeftButton);
    }

    QStringList m_messages;
    QObject m_watch;
};

TEST_P(OutDiningTest, TheFirstOpeningOfADayProposesYesterdaysUnsoldDishesNotInForce)
{
    QStringList rows;
    inList([&](TfmOutDining* w) {
        rows = shown(w);
        saveScreenshot(w, "TfmOutDining");
    });
    // 水饺 is missing because nothing was left of it yesterday. The others keep their rest, and both
    // are marked as not in force.
    EXPECT_EQ(rows, (QStringList{"宫保鸡丁|10|4|未启用", "米饭|3|3|未启用"}));
    EXPECT_TRUE(TOutDiningService::GetProductOutDiningItems(kNow.date()).isEmpty())
        << "nothing limits today's sales before a list is saved";
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

TEST_P(OutDiningTest, AListSavedEmptyReopensEmpty)
{
    inList([&](TfmOutDining* w) {
        chooseFromMenu(w->findChild<QPushButton*>("cxBtnClear"), "全部清除");
        EXPECT_TRUE(w->Rows().isEmpty());
        save(w);
        EXPECT_FALSE(w->isVisible());
    });
    TqmDataSetPtr today = TOutDiningService::GetOutDining(kNow.date());
    // The empty list is stored as a single row with a marker in place of a dish. That row tells a
    // day whose list was saved empty from a day without a list, for which yesterday's dishes would
    // be proposed again.
    ASSERT_EQ(today->RecordCount(), 1);
    EXPECT_EQ(today->AsString("ProductID"), "_NULL");
    // A filler that fails the check below if the window never opens; an empty start value would
    // pass unnoticed.
    QStringList rows{"not opened"};
    inList([&](TfmOutDining* w) { rows = shown(w); });
    EXPECT_TRUE(rows.isEmpty()) << rows.join(',').toStdString();
}

// Yesterday's proposal saved as it stands keeps what was left of each dish;
// put in force on a later opening, the dishes are on sale, not sold out.
TEST_P(OutDiningTest, AProposalSavedBeforeItIsInForceKeepsWhatIsLeft)
{
    inList([&](TfmOutDining* w) {
        EXPECT_EQ(shown(w), (QStringList{"宫保鸡丁|10|4|未启用", "米饭|3|3|未启用"}));
        save(w);
        EXPECT_FALSE(w->isVisible());
    });
    // The list is stored by now, but its rows are not in force, and the service reports only
    // limits that are.
    EXPECT_TRUE(TOutDiningService::GetProductOutDiningItems(kNow.date()).isEmpty())
        << "the proposal is not in force yet";
    QStringList rows;
    // The second opening reads the saved list instead of making a proposal, then puts all its rows
    // in force.
    inList([&](TfmOutDining* w) {
        rows = shown(w);
        chooseFromMenu(w->findChild<QPushButton*>("cxBtnClear"), "全部启用");
        save(w);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_EQ(rows, (QStringList{"宫保鸡丁|10|4|未启用", "米饭|3|3|未启用"}));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const TOutDiningItems items = TOutDiningService::GetProductOutDiningItems(kNow.date());
    ASSERT_EQ(items.size(), 2);
    // The rest of 4 is carried over, neither reset to the limit of 10 nor lost as 0, which would
    // make the dish sold out.
    EXPECT_EQ(items.value("D1").RestQtyMin, 4);
    EXPECT_EQ(items.value("D3").RestQtyMin, 3);
    inList([&](TfmOutDining* w) { rows = shown(w); });
    EXPECT_EQ(rows, (QStringList{"宫保鸡丁|10|4|沽清中", "米饭|3|3|沽清中"}));
}

// A limit of 2 boxes of six is 12 portions; a limit of 0 in force is sold
// out, and an order of the dish is refused.
TEST_P(OutDiningTest, LimitsCountInTheirUnitAndZeroIsSoldOut)
{
    inList([&](TfmOutDining* w) {
        // This entry removes the rows not in force. Both proposed rows are in that state, so the
        // list is empty for the two dishes added next.
        chooseFromMenu(w->findChild<QPushButton*>("cxBtnClear"), "清除未启用的估清项");
        EXPECT_TRUE(w->Rows().isEmpty());
        for (const auto& [code, qty, unit] :
             {std::tuple{"0001", "2", "箱"}, std::tuple{"0002", "0", "份"}}) {
            // The handler is set up before the click on cxBtnSelect further down, which opens the
            // item dialog. It picks the unit, tries a bad figure and then enters the good one.
            WhenShown<TfmOutDiningItemEdit>(
                [qty, unit](TfmOutDiningItemEdit* d) {
                    EXPECT_TRUE(d->TitleLabel()->text().startsWith("新增沽清菜品-"));
                    QTableWidget* units = d->UnitGrid();
                    // The unit is found by its name in the first column. The click goes to the
                    // viewport, which is the widget that receives mouse events in an item view.
                    for (int r = 0; r < units->rowCount(); ++r)
                        if (units->item(r, 0)->text() == unit)
                            QTest::mouseClick(units->viewport(), Qt::LeftButton, {},
                                              units->visualItemRect(units->item(r, 0)).center());
                    // "1,5" is no quantity: refused in words, not taken as 15.
                    d->QtyEdit()->selectAll();
                    QTest::keyClicks(d->QtyEdit(), "1,5");
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                    EXPECT_TRUE(d->isVisible());
                    d->QtyEdit()->selectAll();
                    QTest::keyClicks(d->QtyEdit(), qty);
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                    // If the good figure is refused as well, the dialog is closed here, so the
                    // test goes on to its checks instead of leaving it open.
                    if (d->isVisible())
                        d->reject();
                },
                &m_watch);
            w->SearchEdit()->setFocus();
            // On the second round the field may still hold 0001; with the text selected, 0002
            // replaces it instead of being added to it.
            w->SearchEdit()->selectAll();
            QTest::keyClicks(w->SearchEdit(), code);
            QTest::mouseClick(w->findChild<QPushButton*>("cxBtnSelect"), Qt::LeftButton);
        }
        // The window shows quantities in the unit chosen, so two boxes read 2 and not 12. New rows
        // are in force at once, and a limit of 0 reads as sold out.
        EXPECT_EQ(shown(w), (QStringList{"宫保鸡丁|2|2|沽清中", "水饺|0|0|已沽清"}));
        save(w);
    });
    // The message appears twice, once for the bad figure in each of the two dialogs.
    EXPECT_EQ(m_messages, QStringList(2, NotAFigureMessage("1,5")));
    const TOutDiningItems items = TOutDiningService::GetProductOutDiningItems(kNow.date());
    ASSERT_EQ(items.size(), 2);
    // 2 boxes times the factor 6 of D1BOX gives 12 portions. Nothing has been ordered yet, so the
    // rest is 12 too.
    EXPECT_EQ(items.value("D1").OutQtyMin, 12);
    EXPECT_EQ(items.value("D1").RestQtyMin, 12);
    EXPECT_EQ(items.value("D2").RestQtyMin, 0);

    // An order of the sold-out dish is refused when it is posted.
    exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID) VALUES ('B1', 'B1',"
         " 'DINING_BILL', 'BILL_STATUS')");
    // One portion of D2, dated 10:01, a minute after the fixed time at which the list was saved.
    // With a rest of 0 even this single portion is too much.
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity,"
         " DiningTime) VALUES ('L1', 'B1', 'D2', 'D2U', 1, :At)",
         TqmParameters().Add("At", kNow.addSecs(60)));
    // The exception has to pass out of the transaction helper to reach the check.
    EXPECT_THROW(TqmInTransaction(*TqmSession::GetSession(),
                                  [] { TOutDiningService::PostingOutDining({"D2"}); }),
                 TOutDiningException);

    QStringList rows;
    // Opened once more to see that the refused order left both rows as they were saved.
    inList([&](TfmOutDining* w) { rows = shown(w); });
    EXPECT_EQ(rows, (QStringList{"宫保鸡丁|2|2|沽清中", "水饺|0|0|已沽清"}));
}

// Yesterday's whole list taken again, in force; removing needs a row; the
// search keyboard takes the dish it found, which is on the list already.
TEST_P(OutDiningTest, YesterdaysListIsReloadedInForce)
{
    // Answers OK to any question asked, so that the reload is not held up by a dialog.
    TqmWindows::GetWindows().SetShowQuestionHook(
        [](QWidget*, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    QStringList rows;
    QString added;
    inList([&](TfmOutDining* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnReload"), Qt::LeftButton);
        rows = shown(w);
        // With no current row the delete button must give the message expected below and remove
        // nothing.
        w->Grid()->setCurrentItem(nullptr);
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnDelete"), Qt::LeftButton);
        // Row 1 is 水饺. Deleting it leaves two rows, and that count is appended to rows as "2".
        w->Grid()->setCurrentItem(w->RowItem(1));
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnDelete"), Qt::LeftButton);
        rows << QString::number(w->Rows().size());

        QTest::mouseClick(w->findChild<QPushButton*>("GraphicBtnKeyboard"), Qt::LeftButton);
        TqmTouchKeyboard2* keys = w->SearchKeyboard();
        EXPECT_TRUE(keys->isVisible());
        w->SearchEdit()->setFocus();
        QTest::keyClicks(w->SearchEdit(), "0003");
        // Set up before the Enter key is clicked, since that click opens the item dialog. Only the
        // title is wanted, so the dialog is rejected and the list stays as it is.
        WhenShown<TfmOutDiningItemEdit>(
            [&](TfmOutDiningItemEdit* d) {
                added = d->TitleLabel()->text();
                d->reject();
            },
            &m_watch);
        TCustomKeyboardButton* enter = keys->FindButton("_VKRETURN");
        ASSERT_NE(enter, nullptr);
        // The click goes to the keyboard widget at the centre of the key's rectangle, as
        // FindButton gives a place on the keyboard to aim at.
        QTest::mouseClick(keys, Qt::LeftButton, {}, enter->BoundsRect().center());
    });
    // TearDown resets the message hook but not this one, so it is taken off here.
    TqmWindows::GetWindows().SetShowQuestionHook({});
    // Unlike a proposal, a reload takes the sold-out 水饺 too, and starts each dish with its full
    // limit: 10 of 10 where 4 were left.
    EXPECT_EQ(rows,
              (QStringList{"宫保鸡丁|10|10|沽清中", "水饺|5|5|沽清中", "米饭|3|3|沽清中", "2"}));
    EXPECT_EQ(m_messages, QStringList{"请选择一行需要删除的沽清项！"});
    EXPECT_EQ(added, "编辑沽清菜品-米饭") << "a dish on the list is edited, not added twice";
}

// The dishes are numbered under "行" from 1, the one tapped in bold, as a
// grid's indicator shows its focused row; a tap on another moves the bold.
TEST_P(OutDiningTest, TheRowsAreNumberedTheTappedOneInBold)
{
    QStringList numbers;
    inList([&](TfmOutDining* w) {
        QTreeWidget* grid = w->Grid();
        // Yesterday's unsold dishes are proposed: two rows.
        ASSERT_EQ(w->Rows().size(), 2);
        w->resize(1000, 600);
        w->show();
        EXPECT_EQ(grid->headerItem()->text(0), "行");
        // Reads the numbers from what is painted, since the bold is looked for in the drawing.
        // Only texts of digits that start within the first column count, which keeps out the
        // quantities further right; a bold one gets a star.
        const auto drawn = [grid] {
            QStringList shown;
            for (const TDrawnText& t : DrawnTexts(grid->viewport()))
                if (t.At.x() < grid->columnWidth(0) &&
                    QRegularExpression("^[0-9]+$").match(t.Text).hasMatch())
                    shown << t.Text + (t.Bold ? "*" : "");
            return shown;
        };
        // The second row is tapped first, then the first, so the second result shows that the bold
        // has moved and did not stay on both.
        for (int row : {1, 0}) {
            QTreeWidgetItem* item = w->RowItem(row);
            // Scrolled to first, because visualItemRect gives the place for the current scroll
            // position.
            grid->scrollToItem(item);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualItemRect(item).center());
            numbers << drawn().join(' ');
        }
    });
    EXPECT_EQ(numbers, (QStringList{"1 2*", "1* 2"}));
}

// TEST_P only defines the tests; they run for the parameters they are instantiated with, so
// without this line none of them would.
QM_INSTANTIATE_BOOK_TESTS(OutDiningTest);
