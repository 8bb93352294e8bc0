// Reservations through their windows on both engines: the editor opened
// from a cell of the month sheet, its checks and its save, two stations
// saving at once, the arrival opening the bills, the cancel dialog, the
// conversion to members, and the month sheet's rows, columns and buttons.
#include "DiningReserve.h"
#include "DiningReserveArrive.h"
#include "DiningReserveSheet.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "ListPage.h"
#include "RaceRounds.h"
#include "TapKeyboard.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "WindowTestSupport.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDateTimeTyping.h"
#include "qmDiningService.h"
#include "qmHintBalloon.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

namespace {

// An upper limit, not a delay: a wait ends as soon as its condition holds, so the long limit costs
// time only in a test that is about to fail.
constexpr int kPatienceMs = 30000;
// The fixed moment for these tests. It falls in December and inside the dinner period T2, which
// begins at 17:00, and the defaults expected from the editor and the sheet are derived from it.
const QDateTime kNow(QDate(2026, 12, 13), QTime(18, 30));

template <class Condition>
bool waitFor(Condition condition)
{
    // qWaitFor keeps handling events while it waits. The sheet's refresh and the posted keys need
    // that, and a plain sleep would hold them back.
    return QTest::qWaitFor(condition, kPatienceMs);
}

// Asked for at each call instead of being kept, since the tests run one after another on different
// books.
TqmSession& s()
{
    return *TqmSession::GetSession();
}

void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}

QVariant scalar(const QString& sql, const TqmParameters& p = {})
{
    return s().ExecQueryScale(sql, p);
}

TqmParameters idParam(const QString& id)
{
    return TqmParameters().Add("ID", id);
}

// The defaults describe a plain dinner booking for today with no table. Designated initialisers
// must follow the order of the fields, so adding or moving a field here affects the calls below.
struct Booking {
    QString name = "李先生";
    QStringList tables = {};
    QDate day = kNow.date();
    QString timeID = "T2";
    int persons = 2;
    QTime at = QTime(17, 0);
    QString mobile = "";
    QList<std::pair<QString, double>> dishes = {};
};

// Builds the draft directly, without the editor window, so a test can set up its bookings quickly
// and keep the window for what it checks.
TReserveDraft draftOf(const Booking& b)
{
    TReserveDraft d;
    d.DocDate = kNow;
    d.CustomerName = b.name;
    d.MobilePhone = b.mobile;
    d.TimeID = b.timeID;
    d.ReserveTime = QDateTime(b.day, b.at);
    // One hour after the arrival time, the same gap the editor proposes: 17:00 gives 18:00.
    d.CancelTime = d.ReserveTime.addSecs(3600);
    d.Persons = b.persons;
    // Taken from the list, so the stored count and the table rows cannot disagree.
    d.Tables = static_cast<int>(b.tables.size());
    for (const QString& t : b.tables)
        d.TableRows.append({QString(), t});
    // The price is 30 for any dish, and the amount is price times quantity: two of D1 give 60.
    for (const auto& [product, qty] : b.dishes)
        d.DishRows.append({QString(), product, TqmCurrency::FromDouble(30), qty,
                           TqmCurrency::FromDouble(30 * qty)});
    return d;
}

// A reservation saved the way the editor saves it.
QString reserve(const Booking& b)
{
    // Returns the new reservation's ID. The race tests ignore it and look for a refusal in the
    // errors that RunRaceRounds passes on.
    return TfmDiningReserve::SaveDraft(draftOf(b));
}

QString docNo(const QString& id)
{
    return scalar("SELECT DocNo FROM Reserve WHERE ReserveID = :ID", idParam(id)).toString();
}

QString status(const QString& id)
{
    return scalar("SELECT ReserveStatus FROM Reserve WHERE ReserveID = :ID", idParam(id))
        .toString();
}

// Clicks a cell as a user would, so the view's own selection handling decides which buttons become
// available.
void clickCell(QTableView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    // Scrolling comes first: a late day of the month lies outside the visible columns, and
    // visualRect must describe a place in the viewport that can be clicked.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

} // namespace

// The editors block the call that opens them, so a test passes its steps to whenShown first and
// then presses the button or loads the entity. What was written is checked in the book afterwards.
// The clock, the POS site and the login are process-wide, so SetUp fixes them and TearDown puts
// them back.
class DiningReserveWindowTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // Set before any window is built, because the editor's proposed day and period, its
        // document number and the sheet's open month all follow the current time.
        TqmClock::SetFixedNow(kNow);
        // The environment object outlives the test, so the old site is kept for TearDown to
        // restore.
        m_posSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS1";
        // A fatal failure inside a helper ends just the helper. The macro ends SetUp too, so no
        // login is tried on a half-loaded book.
        ASSERT_NO_FATAL_FAILURE(loadFixture(QStringLiteral("DiningReserve.sql")));
        login("U1");
        // The tests open windows by class name, such as "TfmDiningReserve", which needs them
        // registered beforehand.
        RegisterDiningWindows();
        // Collects message texts so that no box waits for a click. It captures this fixture, so
        // TearDown removes it before the fixture goes.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            login(QString());
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // The order matters: the cache has to hold the book's users before one becomes current, and
    // the rights are read again last, for the user just set. Without the last step a switch to U2
    // would keep the rights of the user before.
    static void login(const QString& user)
    {
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(user);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    // The size is fixed so that layout and clicks do not depend on the screen's defaults. The
    // exposure check uses EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<TfmDiningReserveSheet> showSheet()
    {
        auto sheet = std::make_unique<TfmDiningReserveSheet>();
        sheet->resize(1200, 800);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // Grows through the whole test. A test that goes on to a second step clears it first, so that
    // each comparison sees only the new messages.
    QStringList messages;
    QString m_posSite;
};

// A booking made on an empty cell of the sheet reads back booked, with the
// cell's table, day and period and the dish added by hand; the sheet shows
// it with the letter "订".
TEST_P(DiningReserveWindowTest, BookingFromASheetCellReadsBack)
{
    auto sheet = showSheet();
    // The tabs count from 0, so 11 is December, the month of the fixed clock.
    ASSERT_EQ(sheet->MonthTabs()->currentIndex(), 11);
    // Rows and columns are asked for by table, day and period, so the test does not depend on how
    // many leading columns the sheet has.
    const int row = sheet->RowOfTable("A01");
    const int column = sheet->ColumnOf(QDate(2026, 12, 20), "T2");
    ASSERT_GE(row, 0);
    ASSERT_GE(column, 0);
    clickCell(sheet->Grid(), row, column);
    // An empty cell allows a new booking and nothing to edit.
    ASSERT_TRUE(sheet->btnNew->isEnabled());
    EXPECT_FALSE(sheet->btnEdit->isEnabled());

    // Proves that the handler ran. If the editor did not open, the expectations inside the handler
    // would be passed over silently and the test would look successful.
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        EXPECT_EQ(f->ReserveDateEdit()->date(), QDate(2026, 12, 20));
        EXPECT_EQ(f->CancelDateEdit()->date(), QDate(2026, 12, 20));
        // The period comes from the tapped column. Its start, 17:00, becomes the arrival time, and
        // the cancel time follows one hour later.
        EXPECT_EQ(f->PeriodEdit()->EditValue().toString(), "T2");
        EXPECT_EQ(f->ReserveTimeEdit()->time(), QTime(17, 0));
        EXPECT_EQ(f->CancelTimeEdit()->time(), QTime(18, 0));
        EXPECT_EQ(f->StatusText()->text(), "(预订)");
        // The number is built from today's date, 13 December, and not from the booked day, the
        // 20th. The stored record below has the same number.
        EXPECT_EQ(f->DocNoEdit()->text(), "YD202612130001");
        // A booking that has not been saved cannot have its guests arrive, so the button is
        // hidden.
        EXPECT_FALSE(f->ArriveButton()->isVisible());
        EXPECT_EQ(f->TableGrid()->rowCount(), 1);
        EXPECT_EQ(f->TableGrid()->item(0, TfmDiningReserve::tcTableID)->text(), "A01");
        // The same table picked again is focused, not added twice.
        QTest::keyClicks(f->TableLookup()->LineEdit(), "A01");
        QTest::keyClick(f->TableLookup()->LineEdit(), Qt::Key_Return);
        EXPECT_EQ(f->TableGrid()->rowCount(), 1);
        typeText(f->CustomerNameEdit(), "张先生");
        f->Pages()->setCurrentIndex(2);
        // The typed code finds dish D1, as the stored line shows. Return adds it with quantity 1,
        // and the price of 30 comes from the dish.
        QTest::keyClicks(f->DishLookup()->LineEdit(), "0001");
        QTest::keyClick(f->DishLookup()->LineEdit(), Qt::Key_Return);
        EXPECT_EQ(f->DishGrid()->rowCount(), 1);
        saveScreenshot(f, "TfmDiningReserve");
        checked = true;
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
    });
    // Returns only after the editor has closed, so checked and the stored rows can be examined
    // right away.
    QTest::mouseClick(sheet->btnNew, Qt::LeftButton);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    const TqmDataSetPtr r = s().ExecQuery("SELECT * FROM Reserve");
    ASSERT_EQ(r->RecordCount(), 1);
    const QString id = r->AsString("ReserveID");
    EXPECT_EQ(r->AsString("ReserveStatus"), "RESERVE_STATUS");
    EXPECT_EQ(r->AsString("CustomerName"), "张先生");
    EXPECT_EQ(r->AsString("DocNo"), "YD202612130001");
    EXPECT_EQ(r->AsString("TimeID"), "T2");
    EXPECT_EQ(r->AsDateTime("ReserveTime"), QDateTime(QDate(2026, 12, 20), QTime(17, 0)));
    // True because the booking has a table; the test that removes the last table sees it fall back
    // to 0.
    EXPECT_TRUE(r->AsBoolean("IsReserveTable"));
    EXPECT_EQ(scalar("SELECT TableID FROM ReserveTable WHERE ReserveID = :ID", idParam(id)), "A01");
    const TqmDataSetPtr dish =
        s().ExecQuery("SELECT * FROM ReserveProduct WHERE ReserveID = :ID", idParam(id));
    ASSERT_EQ(dish->RecordCount(), 1);
    EXPECT_EQ(dish->AsString("ProductID"), "D1");
    EXPECT_DOUBLE_EQ(dish->AsFloat("Quantity"), 1);
    EXPECT_DOUBLE_EQ(dish->AsCurrency("Price").ToDouble(), 30);

    // The sheet refreshes after the editor closes and not necessarily before the click returns, so
    // the cell is waited for.
    EXPECT_TRUE(waitFor([&] { return sheet->Cell(row, column).startsWith("订:张先生"); }))
        << sheet->Cell(row, column).toStdString();
    EXPECT_EQ(sheet->ReserveIDAt(row, column), id);
    saveScreenshot(sheet.get(), "TfmDiningReserveSheet");
}

// "新增预定" with no cell tapped proposes the day the sheet shows: today
// when it opens, the day asked for after "查询", never the first of the
// month out of sight.
TEST_P(DiningReserveWindowTest, ANewBookingFromTheSheetProposesTheDayShown)
{
    // One sheet serves all the cases, so each case also shows that the day asked for replaces the
    // one before it.
    auto sheet = showSheet();
    struct Case {
        QDate asked; // null: as the sheet opened
        QDate proposed;
    };
    // The first case presses no query and so tests the state on opening. The last returns from
    // November to today, which shows that the proposal is not stuck on an earlier query.
    const Case cases[] = {{QDate(), kNow.date()},
                          {QDate(2026, 12, 25), QDate(2026, 12, 25)},
                          {QDate(2026, 11, 3), QDate(2026, 11, 3)},
                          {kNow.date(), kNow.date()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.toString("yyyy-MM-dd").toStdString());
        if (c.asked.isValid()) {
            sheet->DateEdit()->setDate(c.asked);
            QTest::mouseClick(sheet->btnQuery, Qt::LeftButton);
        }
        ASSERT_TRUE(sheet->btnNew->isEnabled());
        QDate proposed;
        // The editor is cancelled once its date is read, so no booking is stored that could change
        // the next case.
        whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
            proposed = f->ReserveDateEdit()->date();
            QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
        });
        QTest::mouseClick(sheet->btnNew, Qt::LeftButton);
        EXPECT_EQ(proposed, c.proposed);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A tap on a box of the reservation brings its touch keyboard: it types the
// customer's name, "下一项" steps through the guest's texts, and it stands
// clear of the box being typed into.
TEST_P(DiningReserveWindowTest, ATapOnABoxBringsTheTouchKeyboardBesideIt)
{
    // The keyboard depends on both steps: the tap handling is installed here, and the setting
    // below allows it to open.
    TqmTapKeyboard::Install();
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // Set ahead of the first ASSERT, since a failed ASSERT leaves the handler early. The check
        // at the end then reports only a window that did not open.
        checked = true;
        // The keyboard types where the keys of the window in front are.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        QTest::mouseClick(f->CustomerNameEdit(), Qt::LeftButton);
        // The keyboard is created by the tap, so the pointer may still be null when the waiting
        // starts.
        ASSERT_TRUE(waitFor([&] { return f->Keyboard() && f->Keyboard()->isVisible(); }));
        TfmKeyboard* keyboard = f->Keyboard();
        const QList<QWidget*> served = keyboard->Keyboard->InputTextEdits();
        for (QWidget* box : std::initializer_list<QWidget*>{
                 f->CustomerNameEdit(), f->MobilePhoneEdit(), f->TelePhoneEdit(),
                 f->GuestUnitEdit(), f->NotesEdit()})
            EXPECT_TRUE(served.contains(box)) << box->metaObject()->className();
        TqmTouchKeyboard2* keys = keyboard->Keyboard;
        // Finds a key by its caption or by its key ID: letters match by caption, while "_NEXT" is
        // an ID. An unknown name is reported as a failure instead of being skipped.
        const auto press = [&](const QString& caption) {
            for (int i = 0; i < keys->ButtonCount(); ++i)
                if (keys->Button(i)->Caption == caption || keys->Button(i)->Key.KeyID == caption) {
                    // The click goes to the keyboard widget at the centre of the key's rectangle,
                    // because the keys are areas inside it and not widgets of their own.
                    QTest::mouseClick(keys, Qt::LeftButton, {},
                                      keys->Button(i)->BoundsRect().center());
                    return;
                }
            ADD_FAILURE() << "no key " << caption.toStdString();
        };
        // Converted to screen coordinates, since the keyboard is a window of its own and its frame
        // is measured on the screen.
        const QRect nameRect(f->CustomerNameEdit()->mapToGlobal(QPoint(0, 0)),
                             f->CustomerNameEdit()->size());
        EXPECT_FALSE(keyboard->frameGeometry().intersects(nameRect));
        for (const char* k : {"w", "a", "n", "g"})
            press(QString::fromLatin1(k));
        // The keys it sends arrive as the window's own.
        EXPECT_TRUE(waitFor([&] { return f->CustomerNameEdit()->text() == "wang"; }))
            << f->CustomerNameEdit()->text().toStdString();
        // "下一项" goes on to the next box the keyboard steps through.
        const qsizetype at = served.indexOf(f->CustomerNameEdit());
        // indexOf gives -1 for a box that is not served, and the step to the next box would then
        // start from the wrong place.
        ASSERT_GE(at, 0);
        press("_NEXT");
        // The modulo makes the last box lead back to the first: with five boxes, position 4 goes
        // to (4 + 1) % 5 = 0.
        QWidget* next = served.at((at + 1) % served.size());
        // The focus may rest in an inner part of a composite box, so a focused child counts as
        // well as the box itself.
        EXPECT_TRUE(waitFor(
            [&] { return f->focusWidget() == next || next->isAncestorOf(f->focusWidget()); }));
        // Nothing of the booking is kept.
        f->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    // Starting values are passed as "name=value" strings. Here only the day is given, with no
    // table and no period.
    const QStringList params{"ReserveTime=2026-12-20 00:00:00"};
    TqmEntityForm::NewEntity("TfmDiningReserve", &params);
    ASSERT_TRUE(checked);
}

// Two stations saving new reservations at the same moment draw two numbers.
TEST_P(DiningReserveWindowTest, TwoNewBookingsAtOnceGetTwoNumbers)
{
    // Four rounds with two stations each save at the same moment. The bookings name no table, so
    // the document number is what they compete for.
    RunRaceRounds(
        4, 2, [](int) {}, [](int station, int) { reserve({.name = QString("站%1").arg(station)}); },
        [](int round, const std::vector<std::string>& errors) {
            // Both error texts are joined, so an empty result means that neither station was
            // refused.
            EXPECT_EQ(errors[0] + errors[1], "") << "round " << round;
        });
    // 4 x 2 = 8 records show that none was lost, and the distinct count below shows that no two
    // share a number.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve").toInt(), 8);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT DocNo) FROM Reserve").toInt(), 8);
}

// Two stations booking one table for one day and period at once: the second
// is refused with the table's code and the first one's number.
TEST_P(DiningReserveWindowTest, TwoStationsBookingOneTableSecondRefused)
{
    // One table per round, so that a booking from an earlier round cannot be the reason for a
    // refusal in a later one.
    const QStringList tables = {"A01", "A02", "A03", "A04"};
    RunRaceRounds(
        4, 2, [](int) {},
        [&](int station, int round) {
            // The period and the time are left at their defaults, so both stations ask for the
            // same table, day and period T2.
            reserve({.name = QString("站%1").arg(station),
                     .tables = {tables[round]},
                     .day = QDate(2026, 12, 20)});
        },
        [&](int round, const std::vector<std::string>& errors) {
            // Which station wins is open. The winner's text is empty, so joining the two gives the
            // refusal in either order, and two refusals would not match the expected text.
            const QString refusal = QString::fromStdString(errors[0] + errors[1]);
            // Read from the book after the round, as the number in the message has to be that of
            // the booking that was stored.
            const QString winner = scalar("SELECT R.DocNo FROM Reserve R JOIN ReserveTable RT"
                                          " ON RT.ReserveID = R.ReserveID WHERE RT.TableID = :T",
                                          TqmParameters().Add("T", tables[round]))
                                       .toString();
            EXPECT_EQ(refusal, "餐台:[" + tables[round] + "]已被预订，其预订单为:[" + winner + "]")
                << "round " << round;
        });
    // One booking per round, which shows that the refused save left no record behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve").toInt(), 4);
}

// The editor's check names the other reservation in a hint on the table's
// row and shows its page; nothing is written. Another period is free.
TEST_P(DiningReserveWindowTest, EditorHintsATableBookedElsewhere)
{
    const QString other = reserve({.name = "甲", .tables = {"A01"}, .day = QDate(2026, 12, 20)});
    // Same day but another table and another period, so this booking must not be mistaken for the
    // conflict on A01.
    reserve({.name = "乙", .tables = {"A02"}, .day = QDate(2026, 12, 20), .timeID = "T1"});
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // OK is pressed with the name still empty. The table conflict and the missing name are
        // both hinted in one go, and the table page comes to the front.
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->Pages()->currentIndex(), 1);
        TqmValidateHintGridItem* grid = f->ValidateHint()->GridItem(f->TableGrid());
        ASSERT_NE(grid, nullptr);
        EXPECT_NE(f->ValidateHint()->ControlItem(f->CustomerNameEdit()), nullptr);
        checked = true;
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    // The period is given by its name here, not by its ID. It leads to T2, the period in which the
    // first booking holds A01.
    const QStringList params{"ReserveTime=2026-12-20 00:00:00", "TimeSpan=晚餐",
                             "ReserveTableID=A01"};
    // An editor that is cancelled returns an empty ID.
    EXPECT_TRUE(TqmEntityForm::NewEntity("TfmDiningReserve", &params).isEmpty());
    ASSERT_TRUE(checked);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve").toInt(), 2);

    QString message;
    // True means that the table is taken, and message then names the booking that holds it. This
    // asks the service directly, without the editor.
    EXPECT_TRUE(TDiningService::CheckTableReserve("", "A01", "T2", QDate(2026, 12, 20), message));
    EXPECT_EQ(message, "餐台:[A01]已被预订，其预订单为:[" + docNo(other) + "]");
    message.clear();
    // The same table and day in period T1 is free, so a conflict needs table, day and period to
    // agree.
    EXPECT_FALSE(TDiningService::CheckTableReserve("", "A01", "T1", QDate(2026, 12, 20), message));
}

// A reservation changed elsewhere since the editor read it is refused with
// the concurrent-change message and keeps what the other station wrote.
TEST_P(DiningReserveWindowTest, EditorRefusesAReservationChangedElsewhere)
{
    const QString id = reserve({.tables = {"A01"}});
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        EXPECT_EQ(f->OkButton()->text(), "确定");
        EXPECT_TRUE(f->ArriveButton()->isVisible());
        // Plays the other station: the row changes after the editor has read it and before OK is
        // pressed, which is the gap the conflict check has to cover.
        exec("UPDATE Reserve SET Persons = 9 WHERE ReserveID = :ID", idParam(id));
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(f->isVisible());
        checked = true;
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    // The refused editor is closed through its cancel button, so loading reports false.
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningReserve", id));
    ASSERT_TRUE(checked);
    EXPECT_EQ(messages, QStringList{TfmDiningReserve::ConflictMessage()});
    // The 9 written by the other station survives; the editor's older value of 2 must not
    // overwrite it.
    EXPECT_EQ(scalar("SELECT Persons FROM Reserve WHERE ReserveID = :ID", idParam(id)).toInt(), 9);
}

// Rows removed from the grids go from the book at the save; the rows kept
// keep their records.
TEST_P(DiningReserveWindowTest, EditorRemovingRowsDeletesTheirRecords)
{
    const QString id = reserve({.tables = {"A01", "A02"}, .dishes = {{"D1", 1}}});
    // The record's ID is noted before editing. Finding the same one afterwards shows that the kept
    // row was not deleted and inserted again.
    const QString keptRecord =
        scalar("SELECT ReserveTableID FROM ReserveTable WHERE TableID = 'A02'").toString();
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        ASSERT_EQ(f->TableGrid()->rowCount(), 2);
        f->Pages()->setCurrentIndex(1);
        // The order of the two table rows is not assumed; the row of A01 is found by its table ID.
        const int a01 =
            f->TableGrid()->item(0, TfmDiningReserve::tcTableID)->text() == "A01" ? 0 : 1;
        QTest::mouseClick(
            f->TableGrid()->viewport(), Qt::LeftButton, {},
            f->TableGrid()
                ->visualRect(f->TableGrid()->model()->index(a01, TfmDiningReserve::tcTableName))
                .center());
        QTest::mouseClick(f->DeleteTableButton(), Qt::LeftButton);
        // Tables are on page 1 and dishes on page 2. Each page is brought to the front before its
        // delete button is clicked.
        f->Pages()->setCurrentIndex(2);
        f->DishGrid()->setCurrentCell(0, TfmDiningReserve::dcCodeName);
        QTest::mouseClick(f->DeleteDishButton(), Qt::LeftButton);
        checked = true;
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningReserve", id));
    ASSERT_TRUE(checked);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveTable").toInt(), 1);
    EXPECT_EQ(scalar("SELECT ReserveTableID FROM ReserveTable WHERE TableID = 'A02'"), keptRecord);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReserveProduct").toInt(), 0);

    // Without tables the reservation books no table.
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // A second editing session on the same reservation removes the table that was left, A02.
        f->TableGrid()->setCurrentCell(0, TfmDiningReserve::tcTableName);
        QTest::mouseClick(f->DeleteTableButton(), Qt::LeftButton);
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningReserve", id));
    EXPECT_EQ(
        scalar("SELECT IsReserveTable FROM Reserve WHERE ReserveID = :ID", idParam(id)).toInt(), 0);
}

// The arrival opens tables: a user without that right is refused, and a
// reservation that is gone opens no window.
TEST_P(DiningReserveWindowTest, ArrivalNeedsTheRightToOpenTablesAndAReservation)
{
    const QString id = reserve({.tables = {"A01"}});
    // Tested under the first user, who may open tables, so the message can only be about the
    // reservation that does not exist.
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningReserveArrive", "NOPE"));
    EXPECT_EQ(messages, QStringList{TqmEntityForm::EntityGoneMessage()});
    messages.clear();
    // The second user lacks the right to open tables. The reservation is valid here, so the
    // refusal comes from the right alone.
    login("U2");
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningReserveArrive", id));
    EXPECT_EQ(messages.size(), 1);
    // A refused arrival leaves the reservation booked, so someone with the right can still receive
    // the guests.
    EXPECT_EQ(status(id), "RESERVE_STATUS");
}

// An arrived reservation only shows; the editor's times follow each other.
TEST_P(DiningReserveWindowTest, EditorReadOnlyWhenArrivedAndCoupledTimes)
{
    const QString id = reserve({.tables = {"A01"}});
    // The status is written straight into the book, which spares the test a real arrival with its
    // bills.
    exec("UPDATE Reserve SET ReserveStatus = 'ARRIVE_STATUS' WHERE ReserveID = :ID", idParam(id));
    bool checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        EXPECT_EQ(f->StatusText()->text(), "(到达)");
        EXPECT_FALSE(f->CustomerNameEdit()->isEnabled());
        EXPECT_TRUE(f->MobilePhoneEdit()->isReadOnly());
        EXPECT_FALSE(f->OkButton()->isVisible());
        EXPECT_FALSE(f->ArriveButton()->isVisible());
        EXPECT_FALSE(f->DeleteTableButton()->isEnabled());
        // With nothing left to save, the button that cancelled before now just leaves, and its
        // caption says so.
        EXPECT_EQ(f->CancelButton()->text(), "退出");
        checked = true;
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity("TfmDiningReserve", id);
    ASSERT_TRUE(checked);

    checked = false;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // Opened at 18:30: the dinner period, from its start for an hour.
        EXPECT_EQ(f->PeriodEdit()->EditValue().toString(), "T2");
        EXPECT_EQ(f->ReserveTimeEdit()->time(), QTime(17, 0));
        EXPECT_EQ(f->CancelTimeEdit()->time(), QTime(18, 0));
        EXPECT_EQ(f->PersonsEdit()->value(), 2);
        // Set first so that the next step brings the two times close together: an arrival at 20:00
        // would leave 15 minutes, and the cancel time moves on to 20:30.
        f->CancelTimeEdit()->setTime(QTime(20, 15));
        f->ReserveTimeEdit()->setTime(QTime(20, 0));
        EXPECT_EQ(f->CancelTimeEdit()->time(), QTime(20, 30));
        // The other direction: a cancel time of 20:10 is only 10 minutes after 20:00, so the
        // arrival moves back to 19:40, again 30 minutes apart.
        f->CancelTimeEdit()->setTime(QTime(20, 10));
        EXPECT_EQ(f->ReserveTimeEdit()->time(), QTime(19, 40));
        // Marks the editor as unchanged, so that cancelling closes it without treating the moved
        // times as unsaved work.
        f->DataChangeMonitor()->SetChanged(false);
        checked = true;
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    TqmEntityForm::NewEntity("TfmDiningReserve");
    ASSERT_TRUE(checked);
}

// A time or day typed over the whole box (Ctrl+A first) is taken as typed.
TEST_P(DiningReserveWindowTest, ATimeTypedOverTheWholeBoxIsTaken)
{
    QStringList shown;
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // Focus, select all, type, then Tab. Leaving the box is what completes the entry, so the
        // text is read only after the Tab.
        const auto typeOver = [&](QDateTimeEdit* box, const char* text) {
            box->activateWindow();
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QString::fromLatin1(text));
            QTest::keyClick(box, Qt::Key_Tab);
            shown << box->text();
        };
        // The arrival is typed before the cancel time. With 18:00 and 19:45 the gap is wide enough
        // that neither box has to move the other.
        typeOver(f->ReserveTimeEdit(), "18:00");
        typeOver(f->CancelTimeEdit(), "19:45");
        // Typed without separators, yet shown as 2026-12-24: the digits are read as year, month
        // and day.
        typeOver(f->ReserveDateEdit(), "20261224");
        f->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    TqmEntityForm::NewEntity("TfmDiningReserve");
    EXPECT_EQ(shown, (QStringList{"18:00", "19:45", "2026-12-24"}));
}

// A day typed over the whole date box in any of the usual forms is the day
// typed, in every date box of the editor; any other text keeps the day the
// box had and says how a date is typed.
TEST_P(DiningReserveWindowTest, ADayTypedOverTheDateBoxIsTheDayTypedOrRefusedWithAHint)
{
    struct Case {
        const char* typed;
        QDate shown;
        bool hinted;
    };
    // The refused texts each fail in their own way: the day comes first, month 13, a 30 February,
    // two different separators, no year. The box then returns to 13 December, the day it opened
    // with.
    const Case cases[] = {
        {"2026-12-16", QDate(2026, 12, 16), false},
        {"2026/12/16", QDate(2026, 12, 16), false},
        {"20261216", QDate(2026, 12, 16), false},
        {"2026-12-1", QDate(2026, 12, 1), false},
        {"16.12.2026", kNow.date(), true},
        {"2026-13-01", kNow.date(), true},
        {"2026-02-30", kNow.date(), true},
        {"2026-12/16", kNow.date(), true},
        {"1216", kNow.date(), true},
    };
    // The balloon is a window of its own and not a child of the date box, so it is looked for
    // among the top-level windows. With none visible the text is empty.
    const auto balloonText = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<TqmHintBalloon*>(w); b && b->isVisible())
                return b->Text();
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QList<QDate> shown;
        QStringList texts;
        QStringList hints;
        whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
            // Both date boxes go through the same steps, which is why each expected list below
            // holds its value twice.
            for (QDateEdit* box : {f->ReserveDateEdit(), f->CancelDateEdit()}) {
                box->activateWindow();
                box->setFocus();
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(box, QString::fromLatin1(c.typed));
                QTest::keyClick(box, Qt::Key_Tab);
                shown << box->date();
                texts << box->text();
                hints << balloonText();
                // Balloons are hidden after each box. Otherwise the first box's hint could still
                // be visible and be counted for the second.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<TqmHintBalloon*>(w))
                        w->hide();
            }
            f->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
        });
        TqmEntityForm::NewEntity("TfmDiningReserve");
        EXPECT_EQ(shown, (QList<QDate>{c.shown, c.shown}));
        const QString text = c.shown.toString("yyyy-MM-dd");
        EXPECT_EQ(texts, (QStringList{text, text}));
        // An accepted day must bring no balloon at all, so the expected text is empty for it.
        const QString hint = c.hinted ? TqmTypedDateHint() : QString();
        EXPECT_EQ(hints, (QStringList{hint, hint}));
    }
}

// A booking for a day already gone is saved only when the user says so; a
// stored one whose day stays is not asked about again.
TEST_P(DiningReserveWindowTest, ABookingForADayGoneIsAskedAbout)
{
    QStringList asked;
    // The hook reads this variable by reference, so changing it later changes the reply without
    // setting a new hook.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    TqmWindows::GetWindows().SetShowQuestionHook(
        [&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return answer;
        });
    // The hook refers to locals of this test, and TearDown removes only the message hook. The
    // guard takes it out even when an ASSERT leaves the test early.
    const auto guard = qScopeGuard([] { TqmWindows::GetWindows().SetShowQuestionHook({}); });
    // Books 1 December, twelve days before the fixed today. The argument says whether the editor
    // should still be open after OK, which depends on the reply set beforehand.
    const auto book = [&](bool expectOpen) {
        whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
            typeText(f->CustomerNameEdit(), "王先生");
            QDateEdit* box = f->ReserveDateEdit();
            box->activateWindow();
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, "2026-12-01");
            QTest::keyClick(box, Qt::Key_Tab);
            QTest::mouseClick(f->OkButton(), Qt::LeftButton);
            EXPECT_EQ(f->isVisible(), expectOpen);
            // Closes an editor that OK left open, so that NewEntity can return whatever the
            // outcome was.
            if (f->isVisible()) {
                f->DataChangeMonitor()->SetChanged(false);
                QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
            }
        });
        TqmEntityForm::NewEntity("TfmDiningReserve");
    };
    // The reply is Cancel: the question appears once, the editor stays and nothing is stored.
    book(true);
    EXPECT_EQ(asked, QStringList{TfmDiningReserve::PastReserveDateQuestion()});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve").toInt(), 0);

    asked.clear();
    answer = QMessageBox::Ok;
    // The reply is OK: the same question, after which the booking is stored with its past day.
    book(false);
    EXPECT_EQ(asked, QStringList{TfmDiningReserve::PastReserveDateQuestion()});
    const TqmDataSetPtr r = s().ExecQuery("SELECT * FROM Reserve");
    ASSERT_EQ(r->RecordCount(), 1);
    EXPECT_EQ(r->AsDateTime("ReserveTime").date(), QDate(2026, 12, 1));

    // Opened again and saved with its day as it was: no question.
    asked.clear();
    whenShown<TfmDiningReserve>([&](TfmDiningReserve* f) {
        // The name has to change, so that the save has something to write and the stored name
        // proves that it went through.
        typeText(f->CustomerNameEdit(), "二");
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        EXPECT_FALSE(f->isVisible());
    });
    TqmEntityForm::LoadEntity("TfmDiningReserve", r->AsString("ReserveID"));
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
    EXPECT_EQ(scalar("SELECT CustomerName FROM Reserve").toString(), "王先生二");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The guests of a reservation with three tables and ten persons arrive from
// the sheet: three bills of 3 persons, the first the master, the dishes
// ordered ahead on each with its totals; the cell turns "到" and offers nothing more.
TEST_P(DiningReserveWindowTest, ArrivalOpensABillPerTable)
{
    // No day or period is given, so the booking lies in today's dinner period, where the sheet is
    // clicked below.
    const QString id =
        reserve({.tables = {"A01", "A02", "A03"}, .persons = 10, .dishes = {{"D1", 2}}});
    auto sheet = showSheet();
    const int row = sheet->RowOfTable("A01");
    const int column = sheet->ColumnOf(kNow.date(), "T2");
    clickCell(sheet->Grid(), row, column);
    ASSERT_TRUE(sheet->btnArrive->isEnabled());
    bool checked = false;
    whenShown<TfmDiningReserveArrive>([&](TfmDiningReserveArrive* f) {
        // One row for each booked table; each of them becomes a bill.
        EXPECT_EQ(f->Grid()->rowCount(), 3);
        EXPECT_EQ(f->DocNoEdit()->text(), docNo(id));
        saveScreenshot(f, "TfmDiningReserveArrive");
        checked = true;
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(sheet->btnArrive, Qt::LeftButton);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    EXPECT_EQ(status(id), "ARRIVE_STATUS");
    // Sorted by table, so row 0 is A01, which is expected to be the master.
    const TqmDataSetPtr bills = s().ExecQuery("SELECT * FROM DiningBill ORDER BY TableID");
    ASSERT_EQ(bills->RecordCount(), 3);
    const QString master = VarToString(bills->ValueAt(0, "BillID"));
    for (int r = 0; r < 3; ++r) {
        // 10 persons over 3 tables is 3 each by whole division; the one left over is not added to
        // any bill.
        EXPECT_EQ(VarToInt(bills->ValueAt(r, "Persons")), 3);
        EXPECT_EQ(VarToString(bills->ValueAt(r, "ReserveID")), id);
        EXPECT_EQ(VarToBoolean(bills->ValueAt(r, "IsMasterBill")), r == 0);
        if (r > 0) {
            // The other bills point to the master, which ties the three tables together as one
            // party.
            EXPECT_EQ(VarToString(bills->ValueAt(r, "MasterBillID")), master);
        }
        const QString bill = VarToString(bills->ValueAt(r, "BillID"));
        // The dishes are repeated on each bill and not shared out: two of D1 on every one of the
        // three.
        EXPECT_EQ(scalar("SELECT SUM(Quantity) FROM DiningBillLine WHERE BillID = :ID AND"
                         " ProductID = 'D1'",
                         idParam(bill))
                      .toDouble(),
                  2);
        // The map and the bill list show the stored totals: two dishes at
        // 30.00.
        EXPECT_EQ(VarToCurrency(bills->ValueAt(r, "ExpendAmount")).ToDouble(), 60);
        EXPECT_EQ(VarToCurrency(bills->ValueAt(r, "DiscountAmount")).ToDouble(), 0);
        EXPECT_EQ(VarToCurrency(bills->ValueAt(r, "PayableAmount")).ToDouble(), 60);
    }

    EXPECT_TRUE(waitFor([&] { return sheet->Cell(row, column).startsWith("到"); }));
    // Clicked again so that the buttons are worked out for the new status and not for the one
    // before the arrival.
    clickCell(sheet->Grid(), row, column);
    for (QPushButton* b :
         {sheet->btnNew, sheet->btnEdit, sheet->btnCancel, sheet->btnArrive, sheet->btnResume})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
}

// A table opened by another station since the arrival window read it
// refuses the arrival: a hint on the table, no bill anywhere.
TEST_P(DiningReserveWindowTest, ArrivalRefusedOnATableOpenedElsewhere)
{
    const QString id = reserve({.tables = {"A01", "A02"}, .persons = 4});
    bool checked = false;
    whenShown<TfmDiningReserveArrive>([&](TfmDiningReserveArrive* f) {
        // Opens A02 in the book while the arrival window still holds its earlier picture of a free
        // table.
        exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'BX'"
             " WHERE TableID = 'A02'");
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(f->isVisible());
        EXPECT_NE(f->ValidateHint()->GridItem(f->Grid()), nullptr);
        checked = true;
        QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningReserveArrive", id));
    ASSERT_TRUE(checked);
    // A01 was free, but no bill is opened for it either: the arrival takes all of its tables or
    // none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill").toInt(), 0);
    EXPECT_EQ(status(id), "RESERVE_STATUS");
    // The free table also keeps its waiting status, so nothing of the refused arrival was left
    // behind.
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A01'"), "WAITING");
}

// December 2026: 31 bands of three periods, weekends marked; reservations
// without tables share "未指定餐台" rows; a cell shared with a later
// cancelled reservation shows the booked one.
TEST_P(DiningReserveWindowTest, SheetMonthRowsAndColumns)
{
    // The first two have no table and lie on different days, so they can share one extra row. The
    // third falls on the same day and period as the first and needs a second row.
    reserve({.name = "甲", .day = QDate(2026, 12, 15), .timeID = "T1", .at = QTime(11, 0)});
    reserve({.name = "乙", .day = QDate(2026, 12, 16), .timeID = "T1", .at = QTime(11, 0)});
    reserve({.name = "丙", .day = QDate(2026, 12, 15), .timeID = "T1", .at = QTime(12, 0)});
    const QString later =
        reserve({.name = "晚", .tables = {"A03"}, .day = QDate(2026, 12, 18), .at = QTime(18, 0)});
    // Cancelled before the next booking is made; while it stood, the same table, day and period
    // would have been refused.
    TDiningService::CancelDiningReserve(later);
    reserve({.name = "早", .tables = {"A03"}, .day = QDate(2026, 12, 18), .at = QTime(17, 0)});

    auto sheet = showSheet();
    // 31 days with 3 periods each make 93 columns, and the day captions span three of them.
    EXPECT_EQ(sheet->PeriodColumnCount(), 93);
    const QStringList bands = sheet->BandCaptions();
    ASSERT_EQ(bands.size(), 31);
    EXPECT_EQ(bands.first(), "2026-12-01 星期二");
    EXPECT_EQ(sheet->MonthTabs()->count(), 12);
    EXPECT_EQ(sheet->MonthTabs()->tabText(11), "2026年12月");
    // 1 December 2026 is a Tuesday, as the first caption says, so the 5th is a Saturday and the
    // 7th a Monday.
    EXPECT_TRUE(sheet->IsWeekendColumn(sheet->ColumnOf(QDate(2026, 12, 5), "T0")));
    EXPECT_FALSE(sheet->IsWeekendColumn(sheet->ColumnOf(QDate(2026, 12, 7), "T0")));

    EXPECT_EQ(sheet->TableRowCount(), 5);
    // Five table rows plus the two extra rows make 7. The extra ones follow the tables, which is
    // why they are read at rows 5 and 6.
    ASSERT_EQ(sheet->Model()->rowCount(), 7);
    const int c15 = sheet->ColumnOf(QDate(2026, 12, 15), "T1");
    const int c16 = sheet->ColumnOf(QDate(2026, 12, 16), "T1");
    EXPECT_EQ(sheet->Cell(5, TfmDiningReserveSheet::fcTypeName), "未指定餐台");
    EXPECT_TRUE(sheet->Cell(5, c15).startsWith("订:甲,11:00 ["))
        << sheet->Cell(5, c15).toStdString();
    EXPECT_TRUE(sheet->Cell(5, c16).startsWith("订:乙"));
    EXPECT_TRUE(sheet->Cell(6, c15).startsWith("订:丙"));
    // Both bookings of A03 belong to this cell. The cancelled one has the later time, 18:00
    // against 17:00, and still must not hide the active one.
    EXPECT_TRUE(sheet->Cell(sheet->RowOfTable("A03"), sheet->ColumnOf(QDate(2026, 12, 18), "T2"))
                    .startsWith("订:早"));

    // Another month through its tab.
    QTest::mouseClick(sheet->MonthTabs(), Qt::LeftButton, {},
                      sheet->MonthTabs()->tabRect(1).center());
    // Tab 1 is February, with 28 days in 2026, so 84 columns.
    EXPECT_EQ(sheet->PeriodColumnCount(), 28 * 3);
    // February has no bookings, so the extra rows disappear and only the five tables remain.
    EXPECT_EQ(sheet->Model()->rowCount(), 5);
}

// Resuming a cancelled reservation from its cell names its number, and the
// cell turns back to "订".
TEST_P(DiningReserveWindowTest, ResumeFromTheSheet)
{
    const QString id = reserve({.name = "赵",
                                .tables = {"A04"},
                                .day = QDate(2026, 12, 14),
                                .timeID = "T1",
                                .at = QTime(11, 30)});
    // Cancelled before the sheet opens, so the sheet reads it as cancelled from the start.
    TDiningService::CancelDiningReserve(id);
    auto sheet = showSheet();
    const int row = sheet->RowOfTable("A04");
    const int column = sheet->ColumnOf(QDate(2026, 12, 14), "T1");
    clickCell(sheet->Grid(), row, column);
    // The letter in front of the name stands for the status: this cancelled booking shows "取" and
    // turns to "订" once it is resumed.
    EXPECT_TRUE(sheet->Cell(row, column).startsWith("取:赵"));
    ASSERT_TRUE(sheet->btnResume->isEnabled());
    // On a cell with a cancelled booking neither a change nor a new booking is offered; resuming
    // is.
    EXPECT_FALSE(sheet->btnEdit->isEnabled());
    EXPECT_FALSE(sheet->btnNew->isEnabled());
    QTest::mouseClick(sheet->btnResume, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"你已成功恢复预订单:" + docNo(id)});
    EXPECT_EQ(status(id), "RESERVE_STATUS");
    EXPECT_TRUE(waitFor([&] { return sheet->Cell(row, column).startsWith("订:赵"); }));
}

// The record list offers what the focused record's status allows; resuming
// a cancelled record names its number. Recycled records are not listed.
TEST_P(DiningReserveWindowTest, RecordListButtonsFollowTheStatus)
{
    const QString booked = reserve({.name = "甲", .tables = {"A01"}});
    const QString cancelled = reserve({.name = "乙", .tables = {"A02"}});
    TDiningService::CancelDiningReserve(cancelled);
    const QString recycled = reserve({.name = "丙"});
    // The recycle flag is set directly, so the record still exists and only the list's filter can
    // keep it out.
    exec("UPDATE Reserve SET IsDelete = 1 WHERE ReserveID = :ID", idParam(recycled));
    auto sheet = showSheet();
    QTest::mouseClick(sheet->Pages()->tabBar(), Qt::LeftButton, {},
                      sheet->Pages()->tabBar()->tabRect(1).center());
    TqmListPage* page = sheet->ListPage();
    // The records are looked for only after the search has been run from the list page.
    QTest::mouseClick(sheet->lbtnFind, Qt::LeftButton);
    // Locate both tells whether a record is listed and moves the focus to it. After these three
    // calls the focus is on the cancelled record, the last one found, and the button checks below
    // describe it.
    EXPECT_TRUE(page->Locate(booked));
    EXPECT_TRUE(page->Locate(cancelled));
    EXPECT_FALSE(page->Locate(recycled));
    EXPECT_TRUE(sheet->lbtnResume->isEnabled());
    EXPECT_FALSE(sheet->lbtnEdit->isEnabled());
    EXPECT_FALSE(sheet->lbtnArrive->isEnabled());
    // Moving to the booked record has to reverse the buttons, which shows that they follow the
    // focus and are not set once at loading.
    ASSERT_TRUE(page->Locate(booked));
    EXPECT_FALSE(sheet->lbtnResume->isEnabled());
    EXPECT_TRUE(sheet->lbtnEdit->isEnabled());
    EXPECT_TRUE(sheet->lbtnCancel->isEnabled());
    EXPECT_TRUE(sheet->lbtnArrive->isEnabled());

    // The focus goes back to the cancelled record, because the resume button acts on the focused
    // one.
    ASSERT_TRUE(page->Locate(cancelled));
    QTest::mouseClick(sheet->lbtnResume, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"你已成功恢复预订单:" + docNo(cancelled)});
    EXPECT_EQ(status(cancelled), "RESERVE_STATUS");
    saveScreenshot(sheet.get(), "TfmDiningReserveSheet_List");
}

// Deleting a reservation a bill refers to moves it to the recycle bin; one
// that nothing refers to is erased with its tables.
TEST_P(DiningReserveWindowTest, CancelWithDeleteRecyclesAReferencedReservation)
{
    const QString used = reserve({.name = "甲", .tables = {"A01"}});
    const QString unused = reserve({.name = "乙", .tables = {"A02"}});
    // This bill is the reference that keeps the first reservation from being erased; the second
    // has none.
    exec("INSERT INTO DiningBill (BillID, DocNo, TableID, StatusID, ReserveID)"
         " VALUES ('B1', 'XS1', 'A01', 'CHECKOUT_STATUS', :ID)",
         idParam(used));
    // The same clicks are made for both reservations, so the different results come from the bill
    // alone.
    for (const QString& id : {used, unused}) {
        bool checked = false;
        whenShown<TfmDiningReserveCancel>([&](TfmDiningReserveCancel* f) {
            EXPECT_EQ(f->TipLabel()->text(), QString("你将要取消顾客\"%1\"的预订，预订单号为:[%2]")
                                                 .arg(id == used ? "甲" : "乙", docNo(id)));
            EXPECT_FALSE(f->DeleteCheck()->isChecked());
            // Clicked near the left edge, where the check mark is. The centre of a wide check box
            // can lie beyond its text, where a click has no effect.
            QTest::mouseClick(f->DeleteCheck(), Qt::LeftButton, {}, QPoint(5, 5));
            checked = true;
            QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        });
        EXPECT_TRUE(
            TfmDiningReserveCancel::OpenCancelReserve(id, docNo(id), id == used ? "甲" : "乙"));
        ASSERT_TRUE(checked);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // The referenced record stays with its recycle flag set and its status cancelled, so the bill
    // still has something to point to.
    EXPECT_EQ(scalar("SELECT IsDelete FROM Reserve WHERE ReserveID = :ID", idParam(used)).toInt(),
              1);
    EXPECT_EQ(status(used), "CANCEL_STATUS");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Reserve WHERE ReserveID = :ID", idParam(unused)).toInt(),
              0);
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM ReserveTable WHERE ReserveID = :ID", idParam(unused)).toInt(),
        0);
    // The recycled one holds its table no more.
    QString message;
    // False means that the table is free again: a recycled booking no longer blocks it.
    EXPECT_FALSE(TDiningService::CheckTableReserve("", "A01", "T2", kNow.date(), message));

    // Without the box it is only cancelled.
    const QString kept = reserve({.name = "丙", .tables = {"A03"}});
    // The box starts unticked, so pressing OK straight away takes the path that keeps the record.
    whenShown<TfmDiningReserveCancel>(
        [](TfmDiningReserveCancel* f) { QTest::mouseClick(f->OkButton(), Qt::LeftButton); });
    EXPECT_TRUE(TfmDiningReserveCancel::OpenCancelReserve(kept, docNo(kept), "丙"));
    EXPECT_EQ(status(kept), "CANCEL_STATUS");
}

// A customer who is a member already is linked, not made again; a user
// without the members' right cannot open the conversion.
TEST_P(DiningReserveWindowTest, ConvertingAnExistingMember)
{
    // This booking belongs to a customer who already exists in the book as member M1.
    const QString id = reserve({.name = "王先生", .mobile = "13800000001"});
    bool checked = false;
    whenShown<TfmReserveToMember>([&](TfmReserveToMember* f) {
        EXPECT_EQ(f->TitleLabel()->text(), "王先生(2026-12-13)");
        // OK without a member rank is refused with a message and the window stays open, so the
        // handler can go on and choose one.
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{"   请选择会员等级！"});
        messages.clear();
        QTest::keyClicks(f->RankLookup()->LineEdit(), "01");
        QTest::keyClick(f->RankLookup()->LineEdit(), Qt::Key_Return);
        checked = true;
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
    });
    // True even though no member was created: linking the reservation to the existing member
    // counts as success, and the message explains it.
    EXPECT_TRUE(TfmReserveToMember::Load("O", id));
    ASSERT_TRUE(checked);
    EXPECT_EQ(messages, QStringList{"  该会员信息已经存在，未转换！"});
    EXPECT_EQ(scalar("SELECT MemberID FROM Reserve WHERE ReserveID = :ID", idParam(id)), "M1");
    // Still one member, so the link to M1 did not add a second record for the same customer.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Member").toInt(), 1);

    messages.clear();
    login("U2");
    // No handler is registered here, as the right is checked before a window opens and the call
    // returns at once.
    EXPECT_FALSE(TfmReserveToMember::Load("A", QString()));
    EXPECT_EQ(messages, QStringList{TfmReserveToMember::NoPermissionMessage()});
}

QM_INSTANTIATE_BOOK_TESTS(DiningReserveWindowTest);
