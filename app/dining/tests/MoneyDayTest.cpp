// Seeded random days of a restaurant's money on a book of each engine, as a
// cashier works them through the real windows: dishes returned and given
// before checkout in the order window; in the checkout line discounts (given
// before or after a member is chosen), a whole-bill allowance, a member's
// stored-value card and vouchers, cash and the card given in random order in
// the split payment or the pay box, the receipt printed by the real print
// program; returns after checkout in the bill view from the bill list, a bill
// returned again in a later shift or on a later day, and its receipt printed
// again; two shifts a day, each handed over with its ticket; at the end of
// each day the home screen's takings and the takings reports. A small model
// of the same days, written apart below, says what each bill is due, was
// paid, gave back in change and refunded, and what each shift took, holds
// in its drawer and hands over; the book, every ticket, window and report
// must say the same, and a shift handed over never changes afterwards. A
// failure names the seed of its day; QM_MONEY_DAY_SEED replays one.
#include "../../../components/tests/TypeText.h"
#include "../../../components/tests/WhenShown.h"
#include "ClassOperations.h"
#include "DiningBill.h"
#include "DiningBillDiscount.h"
#include "DiningBillList.h"
#include "DiningBillView.h"
#include "DiningHome.h"
#include "DiningItemCheckReturn.h"
#include "DiningItemGive.h"
#include "DiningItemReturn.h"
#include "DiningLineDiscount.h"
#include "DiningPay.h"
#include "DiningRePrintPos.h"
#include "DiningSpend.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "LocalPrograms.h"
#include "ShippedReport.h"
#include "TestBook.h"
#include "TestSeed.h"
#include "WorkShift.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmICCardService.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmPosPrinter.h"
#include "qmTemplateReportDataSource.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QRandomGenerator>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

namespace {

constexpr int kDays = 2;
constexpr int kBillsPerDay = 6;
// The bills settled in the day's first shift; the rest in its second.
constexpr int kFirstShiftBills = 3;
const QDateTime kFirstDay(QDate(2026, 12, 14), QTime(11, 0));
const QTime kSecondShift(18, 0);

// ---------------------------------------------------------------------------
// The model of a day: money in whole cents, written apart from the program.

struct TMenuDish {
    const char* id;
    const char* code;
    const char* name;
    qint64 price; // cents
};
const TMenuDish kMenu[] = {
    {"D1", "0001", "宫保鸡丁", 2800}, {"D2", "0002", "水饺", 1200},
    {"D3", "0003", "酸菜鱼", 4600},   {"D4", "0004", "米饭", 300},
    {"D5", "0005", "菊花茶", 1800},   {"D6", "0006", "红烧肉", 3800},
    {"D7", "0007", "凉拌黄瓜", 900},  {"D8", "0008", "啤酒", 1000},
};

// The pay methods' names the windows and tickets show.
const QMap<QString, QString> kPayNames{
    {"_CASE", "现金"}, {"VOU", "代金券"}, {"_SAVE_CARD", "充值卡"}};

struct TModelLine {
    int dish = 0;
    int ordered = 1;
    int returned = 0; // before checkout
    int given = 0;
    int rate = 100; // the line discount in hundredths of the full price
    int checkReturned = 0;
    qint64 refund = 0; // cents given back after checkout, all returns

    int charged() const { return ordered - returned - given; }
    qint64 amount() const { return kMenu[dish].price * charged() * rate / 100; }
};

enum class TTenderKind { Cash, Voucher, Card };

struct TTender {
    TTenderKind Kind;
    qint64 Typed; // cash or card typed, a voucher's face
};

struct TModelBill {
    QString id;
    QList<TModelLine> lines;
    qint64 allowance = 0;
    bool member = false;
    // The member chosen before the line discounts are given (else after).
    bool memberFirst = true;
    bool split = false;               // through the split payment
    QList<TTender> tenders;           // in the order the cashier gives them
    qint64 cardBalance = 0;           // what the member's card holds before the bill
    QMap<QString, qint64> refundedBy; // given back after checkout, by tender
    int shift = 0;                    // the model's shift it is settled in

    qint64 total() const
    {
        qint64 sum = 0;
        for (const TModelLine& l : lines)
            sum += l.amount();
        return sum;
    }
    qint64 payable() const { return total() - allowance; }
    qint64 typed(TTenderKind kind) const
    {
        qint64 sum = 0;
        for (const TTender& t : tenders)
            if (t.Kind == kind)
                sum += t.Typed;
        return sum;
    }
    bool has(TTenderKind kind) const
    {
        return std::any_of(tenders.cbegin(), tenders.cend(),
                           [kind](const TTender& t) { return t.Kind == kind; });
    }
    // A voucher counts for what the typed card leaves due, no more than its
    // face; the card the window proposes takes what is left after the cash
    // too, up to what it holds.
    qint64 voucher() const
    {
        return has(TTenderKind::Voucher)
                   ? std::min(typed(TTenderKind::Voucher),
                              std::max<qint64>(payable() - typed(TTenderKind::Card), 0))
                   : 0;
    }
    qint64 card() const
    {
        if (has(TTenderKind::Card))
            return typed(TTenderKind::Card);
        if (!member)
            return 0;
        return std::min(
            cardBalance,
            std::max<qint64>(payable() - typed(TTenderKind::Card) - voucher() - cash(), 0));
    }
    qint64 cash() const { return typed(TTenderKind::Cash); }
    qint64 change() const { return cash() + voucher() + card() - payable(); }
    // What the drawer took for the bill: the cash less the change.
    qint64 drawer() const { return has(TTenderKind::Cash) ? cash() - change() : 0; }
    qint64 refunds() const
    {
        qint64 sum = 0;
        for (const TModelLine& l : lines)
            sum += l.refund;
        return sum;
    }
    qint64 taken() const { return payable() - refunds(); }
    // What a receipt says was paid: what was handed over (the amount due
    // and the change), and of a bill given back after checkout what the
    // guest paid in the end.
    qint64 paidInTheEnd() const { return refunds() > 0 ? taken() : payable() + change(); }
    // What the bill received for each line, in cents: what was paid shared
    // out over the lines' amounts, each its part rounded down, the cents
    // left going one by one to the largest parts left over (the earlier
    // line first).
    QList<qint64> shares() const
    {
        QList<qint64> out(lines.size(), 0);
        const qint64 whole = total();
        if (whole == 0)
            return out;
        QList<std::pair<qint64, int>> rests;
        qint64 given = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const qint64 exact = payable() * lines[i].amount();
            out[i] = exact / whole;
            given += out[i];
            if (lines[i].amount() > 0)
                rests.append({exact % whole, i});
        }
        std::stable_sort(rests.begin(), rests.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        for (qint64 left = payable() - given, n = 0; left > 0 && !rests.isEmpty(); --left, ++n)
            out[rests[int(n % rests.size())].second] += 1;
        return out;
    }
    // The book's pay lines: the change comes off the cash, a voucher stays
    // beside its face whatever it counted for, nothing else of nothing.
    QStringList payLines() const
    {
        QStringList out;
        if (has(TTenderKind::Cash) && (cash() - change() != 0 || voucher() + card() == 0))
            out << "_CASE/" + yuan(cash() - change()) + "/0";
        if (has(TTenderKind::Voucher))
            out << "VOU/" + yuan(voucher()) + "/" + yuan(typed(TTenderKind::Voucher));
        if (card() != 0)
            out << "_SAVE_CARD/" + yuan(card()) + "/0";
        if (out.isEmpty())
            out << "_CASE/" + yuan(payable()) + "/0";
        out.sort();
        return out;
    }
    static QString yuan(qint64 cents) { return TqmCurrency::FromRaw(cents * 100).ToString(); }
    // What each tender paid, in cents, by pay method, from the pay lines.
    QMap<QString, qint64> paidBy() const
    {
        QMap<QString, qint64> out;
        for (const QString& line : payLines()) {
            const QStringList parts = line.split('/');
            out[parts[0]] += TqmCurrency::Parse(parts[1])->Raw() / 100;
        }
        return out;
    }
    // Refunds go back the way the bill was paid: what a return hands back
    // is shared over what each tender has not given back yet, in
    // proportion, each part rounded down and the cents left going one by
    // one to the largest parts left over (the earlier pay method first).
    QMap<QString, qint64> shareBack(qint64 amount) const
    {
        QMap<QString, qint64> left = paidBy();
        qint64 whole = 0;
        for (auto it = left.begin(); it != left.end(); ++it) {
            it.value() = std::max<qint64>(it.value() - refundedBy.value(it.key()), 0);
            whole += it.value();
        }
        QMap<QString, qint64> out;
        if (whole == 0)
            return out;
        QList<std::pair<qint64, QString>> rests;
        qint64 given = 0;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            out[it.key()] = amount * it.value() / whole;
            given += out[it.key()];
            if (it.value() > 0)
                rests.append({amount * it.value() % whole, it.key()});
        }
        std::stable_sort(rests.begin(), rests.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        for (qint64 rest = amount - given, n = 0; rest > 0; --rest, ++n)
            out[rests[int(n % rests.size())].second] += 1;
        return out;
    }
    // The bill as the model has it, for a failure.
    QString describe() const
    {
        QStringList parts;
        for (const TModelLine& l : lines)
            parts << QString("%1 x%2 -%3 +%4 @%5%% back %6 for %7")
                         .arg(kMenu[l.dish].name)
                         .arg(l.ordered)
                         .arg(l.returned)
                         .arg(l.given)
                         .arg(l.rate)
                         .arg(l.checkReturned)
                         .arg(yuan(l.refund));
        QStringList given;
        for (const TTender& t : tenders)
            given << QString(t.Kind == TTenderKind::Cash      ? "cash "
                             : t.Kind == TTenderKind::Voucher ? "voucher "
                                                              : "card ") +
                         yuan(t.Typed);
        return QString("%1: %2; allowance %3, payable %4%5%6%7 [%8]")
            .arg(id, parts.join(", "), yuan(allowance), yuan(payable()),
                 member ? (memberFirst ? ", member first" : ", member after the discounts") : "",
                 split ? ", split" : "", QString(", shift %1").arg(shift), given.join(", "));
    }
};

// A return after checkout of one line: the quantity more and the cents
// handed back for it.
struct TModelReturn {
    int line = 0;
    int qty = 0;
    qint64 refund = 0;
    qint64 left = 0; // what the line had left to give back before
};

// What a shift took and gave back, as its hand-over must say it.
struct TModelShift {
    QString id;
    qint64 balance = 0;              // brought forward from the shift before
    qint64 paid = 0;                 // the amounts due of the bills settled in it
    qint64 drawer = 0;               // their cash less the change
    qint64 card = 0;                 // paid from the member's card
    qint64 refunds = 0;              // given back in it, whichever tender
    QMap<QString, qint64> byMethod;  // the pay lines as paid, by method
    QMap<QString, qint64> refundsBy; // the refunds by the tender they went back in

    qint64 income() const { return paid - refunds; }
    // Only the cash given back leaves the drawer.
    qint64 cash() const { return drawer - refundsBy.value("_CASE"); }
    // The cards' credit back: no money left the till.
    qint64 cardNet() const { return card - refundsBy.value("_SAVE_CARD"); }
    // What is in hand: the cards' payments came in when they were topped up.
    qint64 total() const { return balance + income() - cardNet(); }
};

// A random day's bills, as the model has them before anyone pays.
QList<TModelBill> randomDay(QRandomGenerator& random, int day, qint64 cardBalance)
{
    QList<TModelBill> bills;
    for (int b = 0; b < kBillsPerDay; ++b) {
        TModelBill bill;
        bill.id = QString("B%1%2").arg(day).arg(b);
        QList<int> dishes{0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(dishes.begin(), dishes.end(), random);
        bill.member = random.bounded(100) < 40;
        bill.memberFirst = random.bounded(2) == 0;
        for (int i = 0, n = random.bounded(1, 4); i < n; ++i) {
            TModelLine line;
            line.dish = dishes[i];
            line.ordered = random.bounded(1, 4);
            if (line.ordered > 1 && random.bounded(100) < 30)
                line.returned = 1;
            if (line.charged() > 1 && random.bounded(100) < 25)
                line.given = 1;
            // The cashier's discount, beside a member's card as well: the
            // member's prices leave it as it was given.
            if (random.bounded(100) < 35)
                line.rate = QList<int>{90, 85, 80}[random.bounded(3)];
            bill.lines << line;
        }
        if (random.bounded(100) < 35)
            bill.allowance = std::min<qint64>(bill.total(), 100 * random.bounded(1, 11));
        bill.cardBalance = cardBalance;
        if (random.bounded(100) < 40)
            bill.tenders << TTender{TTenderKind::Voucher,
                                    100 * QList<int>{10, 20, 50}[random.bounded(3)]};
        if (bill.member && random.bounded(100) < 30 && bill.payable() >= 100)
            bill.tenders << TTender{TTenderKind::Card,
                                    100 * random.bounded(1, int(bill.payable() / 100) + 1)};
        bill.split = !bill.tenders.isEmpty() || bill.member;
        const qint64 due = bill.payable() - bill.voucher() - bill.card();
        if (due > 0 || !bill.split) {
            // Whole notes: the due, or up to the next ten yuan.
            const qint64 note = (due + 999) / 1000 * 1000;
            bill.tenders << TTender{TTenderKind::Cash,
                                    random.bounded(2) ? note : (due + 99) / 100 * 100};
        }
        std::shuffle(bill.tenders.begin(), bill.tenders.end(), random);
        cardBalance -= bill.card();
        bills << bill;
    }
    return bills;
}

// A random return after checkout of the bill, on top of those before it:
// some of its lines, part or all of what is left of them, each handing back
// its part of what is left of what was received, or less; all that is left
// of a line's money once its last dish goes back (or, with no dish left, the
// money left alone). Empty when nothing is left to give back.
QList<TModelReturn> randomReturn(QRandomGenerator& random, const TModelBill& bill)
{
    QList<TModelReturn> out;
    const QList<qint64> shares = bill.shares();
    for (int i = 0; i < bill.lines.size(); ++i) {
        const TModelLine& line = bill.lines[i];
        const int qtyLeft = line.charged() - line.checkReturned;
        const qint64 moneyLeft = shares[i] - line.refund;
        if ((qtyLeft == 0 && moneyLeft == 0) || (!out.isEmpty() && random.bounded(2)))
            continue;
        TModelReturn r;
        r.line = i;
        r.left = moneyLeft;
        r.qty = qtyLeft > 0 ? random.bounded(1, qtyLeft + 1) : 0;
        const qint64 part =
            r.qty < qtyLeft ? std::min(moneyLeft, shares[i] * r.qty / line.charged()) : moneyLeft;
        r.refund = random.bounded(3) ? part : part / 2;
        if (r.qty > 0 || r.refund > 0)
            out << r;
    }
    return out;
}

// ---------------------------------------------------------------------------
// What the tickets say.

// The pay rows of a ticket's lines ("[现金支付] 50.00", "[代金券支付]
// 20.00/面额20.00") and the amount after its caption ("实付金额: ¥70.00").
struct TTicket {
    QStringList lines;
    QList<std::pair<QString, TqmCurrency>> rows;

    explicit TTicket(const QString& file)
        : lines(pdfLines(file))
    {
        static const QRegularExpression row(
            "^(\\[[^\\]]+\\]) (-?[0-9,]+\\.[0-9]{2})(/面额-?[0-9,]+\\.[0-9]{2})?$");
        for (const QString& line : lines)
            if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
                rows.append({m.captured(1), *TqmCurrency::Parse(m.captured(2).remove(','))});
    }
    TqmCurrency rowSum() const
    {
        TqmCurrency sum;
        for (const auto& r : rows)
            sum += r.second;
        return sum;
    }
    std::optional<TqmCurrency> amount(const QString& caption) const
    {
        const QRegularExpression at("^" + QRegularExpression::escape(caption + ": " + _CRY) +
                                    "(-?[0-9,]+\\.[0-9]{2})$");
        for (const QString& line : lines)
            if (const QRegularExpressionMatch m = at.match(line); m.hasMatch())
                return TqmCurrency::Parse(m.captured(1).remove(','));
        return std::nullopt;
    }
    std::string text() const { return lines.join('\n').toStdString(); }
};

TqmCurrency cents(qint64 value)
{
    return TqmCurrency::FromRaw(value * 100);
}

void tap(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void typeOver(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class MoneyDayTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // A program folder with the shipped lists beside it, as installed.
        const QDir root(m_programDir.path());
        root.mkdir("bin");
        QFile::link(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Setting"),
                    root.filePath("Setting"));
        m_ini = std::make_unique<TStationIni>(root.filePath("bin"));
        TqmClock::SetFixedNow(kFirstDay);
        TSettingService::ClearBackPrinterCache();
        m_posSite = OpenFrontDesk(root.filePath("bin"));
        m_shift = TqmAppEnv::getAppEnv()->WorkShiftID;
        exec("UPDATE UserLogin SET MinDiscount = 1, SignAmount = 100000 WHERE UserLoginID = 'U1'");
        TUserLoginService::LoadUserLoginsCache();
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        for (const TMenuDish& d : kMenu) {
            exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
                 " RetailPrice) VALUES (:ID, :Code, :Name, 'HOT', :U, :U, :Price)",
                 TqmParameters()
                     .Add("ID", d.id)
                     .Add("Code", d.code)
                     .Add("Name", d.name)
                     .Add("U", QString(d.id) + "U")
                     .Add("Price", QVariant::fromValue(cents(d.price))));
            exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                 " VALUES (:U, :ID, '份', 1, 1, 1)",
                 TqmParameters().Add("U", QString(d.id) + "U").Add("ID", d.id));
        }
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        for (int t = 0; t < kBillsPerDay; ++t)
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                 " VALUES (:ID, :ID, :Name, 'TT1')",
                 TqmParameters().Add("ID", table(t)).Add("Name", "桌" + table(t)));
        exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
             " VALUES ('VOU', '03', '代金券', 1)");
        // The member 王五 with a stored-value card topped up before the days.
        exec("INSERT INTO Member (MemberID, Code, Name, BalanceAmount)"
             " VALUES ('M1', 'M001', '王五', :B)",
             TqmParameters().Add("B", QVariant::fromValue(cents(kCardTopUp))));
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
             " VALUES ('C1', 'M001.01', 'M1', 'V')");
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
             " Amount, IncomeAmount, IncomePayMethodID) VALUES ('TOPUP', 'CZ0001', :At,"
             " 'ICCARD_SAVE', 'C1', 'M1', :B, :B, '_CASE')",
             TqmParameters()
                 .Add("At", kFirstDay.addDays(-1))
                 .Add("B", QVariant::fromValue(cents(kCardTopUp))));
        receiptsToPdf("S1", "收银");
        m_program = runPrintProgram(m_spool.path());
        ASSERT_TRUE(m_program);
        RegisterDiningWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages << text; });
        TqmWindows::GetWindows().SetShowQuestionHook(
            [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                m_questions << text;
                return QMessageBox::Ok;
            });
        TqmClassOperations::Register(TfmWorkShift::RestartClass(), TfmWorkShift::RestartOperation(),
                                     [](const QStringList&) {});
        m_watches = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            closeList();
            m_watches.reset();
            qmClient::SetNofityListen(nullptr);
            endPrintProgram(m_program.get());
            SetPrintProgram(QString());
            TqmClassOperations::Register(TfmWorkShift::RestartClass(),
                                         TfmWorkShift::RestartOperation(), {});
            TqmWindows::GetWindows().SetShowMessageHook({});
            TqmWindows::GetWindows().SetShowQuestionHook({});
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TqmAppEnv::getAppEnv()->WorkShiftID = m_shift;
            TUserLoginService::SetCurrentUserLogin(QString());
            TSettingService::ClearBackPrinterCache();
            m_ini.reset();
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static constexpr qint64 kCardTopUp = 200000;
    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    static QString table(int t) { return QString("A%1").arg(t + 1, 2, 10, QLatin1Char('0')); }

    // The bill as ordered and sent to the kitchen, on its table.
    void order(const TModelBill& bill, int tableIndex)
    {
        const QDateTime at = TqmClock::Now().addSecs(-1800);
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
             " TableID, Persons, PosSiteID, ShiftID) VALUES (:ID, :DocNo, :At, :At,"
             " 'DINING_BILL', 'BILL_STATUS', :T, 2, 'S1', :Shift)",
             TqmParameters()
                 .Add("ID", bill.id)
                 .Add("DocNo", "XS" + bill.id)
                 .Add("At", at)
                 .Add("T", table(tableIndex))
                 .Add("Shift", TqmAppEnv::getAppEnv()->WorkShiftID));
        exec(
            "UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :ID WHERE TableID = :T",
            TqmParameters().Add("ID", bill.id).Add("T", table(tableIndex)));
        for (int i = 0; i < bill.lines.size(); ++i) {
            const TModelLine& l = bill.lines[i];
            const TMenuDish& d = kMenu[l.dish];
            exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                 " DiningTime, Price, Discount, DiscountPrice, Quantity, Amount, BackPrintQty,"
                 " OperatorID, DiningTableID) VALUES (:L, :ID, :P, :U, 'JI_QI', :At, :Price, 10,"
                 " :Price, :Q, :Amount, :Q, 'U1', :T)",
                 TqmParameters()
                     .Add("L", bill.id + "L" + QString::number(i))
                     .Add("ID", bill.id)
                     .Add("P", d.id)
                     .Add("U", QString(d.id) + "U")
                     .Add("At", at.addSecs(i))
                     .Add("Price", QVariant::fromValue(cents(d.price)))
                     .Add("Q", l.ordered)
                     .Add("Amount", QVariant::fromValue(cents(d.price * l.ordered)))
                     .Add("T", table(tableIndex)));
        }
    }

    template <class W>
    void whenUp(std::function<void(W*)> body)
    {
        WhenUp<W>(std::move(body), m_watches.get());
    }

    // The returns and gifts before checkout, in the order window.
    void returnAndGive(const TModelBill& bill)
    {
        whenUp<TfmDiningSpend>([&](TfmDiningSpend* w) {
            TDiningBillLineModel* m = w->LineModel();
            for (const TModelLine& l : bill.lines) {
                if (l.returned == 0 && l.given == 0)
                    continue;
                int row = 0;
                while (row < m->LineCount() && m->Line(row).ProductID != kMenu[l.dish].id)
                    ++row;
                ASSERT_LT(row, m->LineCount());
                const QModelIndex cell = m->index(row, TDiningBillLineModel::ColProduct);
                w->LineGrid()->scrollTo(cell);
                QTest::mouseClick(w->LineGrid()->viewport(), Qt::LeftButton, {},
                                  w->LineGrid()->visualRect(cell).center());
                if (l.returned > 0) {
                    WhenShown<TfmDiningItemReturn>(
                        [&](TfmDiningItemReturn* d) {
                            typeOver(d->QtyEdit(), QString::number(l.returned));
                            TypeText(d->ReasonEdit(), "客人不要了");
                            tap(d->OkButton());
                        },
                        m_watches.get());
                    tap(w->ReturnButton());
                }
                if (l.given > 0) {
                    WhenShown<TfmDiningItemGive>(
                        [&](TfmDiningItemGive* d) {
                            typeOver(d->QtyEdit(), QString::number(l.given));
                            tap(d->OkButton());
                        },
                        m_watches.get());
                    tap(w->GiveButton());
                }
            }
            tap(w->SaveButton());
            EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
        });
        EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningSpend", bill.id));
    }

    // The checkout: the member, line discounts, the allowance, the tenders
    // and "结帐"; the receipt the print program wrote.
    QString settle(const TModelBill& bill)
    {
        const auto chooseMember = [&](TfmDiningBill* w) {
            auto* member = w->findChild<TqmExtLookupComboBox*>("qmLookupComboBoxMember");
            member->LineEdit()->setFocus();
            member->LineEdit()->selectAll();
            QTest::keyClicks(member->LineEdit(), "M001");
            QTest::keyClick(member->LineEdit(), Qt::Key_Return);
            ASSERT_EQ(w->MemberID(), "M1");
        };
        const auto steps = [&](TfmDiningBill* w) {
            if (bill.member && bill.memberFirst)
                chooseMember(w);
            if (::testing::Test::HasFatalFailure())
                return;
            auto* grid = w->findChild<QTreeWidget*>("cxTableViewDiningBill");
            for (const TModelLine& l : bill.lines) {
                if (l.rate == 100)
                    continue;
                int row = 0;
                while (row < w->Lines().size() && w->Lines()[row].ProductID != kMenu[l.dish].id)
                    ++row;
                ASSERT_LT(row, w->Lines().size());
                WhenShown<TfmDiningLineDiscount>(
                    [&](TfmDiningLineDiscount* d) {
                        typeOver(d->RateEdit(), QString::number(l.rate / 10.0));
                        tap(d->OkButton());
                    },
                    m_watches.get());
                const QRect at = grid->visualItemRect(grid->topLevelItem(row));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at.center());
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at.center());
            }
            // The cashier's discounts stay whatever comes after them.
            if (bill.member && !bill.memberFirst)
                chooseMember(w);
            if (::testing::Test::HasFatalFailure())
                return;
            for (int i = 0; i < bill.lines.size(); ++i) {
                const TModelLine& l = bill.lines[i];
                EXPECT_EQ(w->Lines()[i].Amount, cents(l.amount())) << kMenu[l.dish].name;
            }
            if (bill.allowance > 0) {
                WhenShown<TfmDiningBillDiscount>(
                    [&](TfmDiningBillDiscount* d) {
                        tap(d->MethodButton("AMOUNT"));
                        typeOver(d->ValueEdit(), TModelBill::yuan(bill.allowance));
                        TypeText(d->MemoBox()->lineEdit(), "老客");
                        tap(d->OkButton());
                    },
                    m_watches.get());
                tap(w->findChild<QPushButton*>("cxBtnDiscount"));
            }
            ASSERT_EQ(w->findChild<QLineEdit*>("cxTextPayableAmount")->text(),
                      cents(bill.payable()).Format(_CRY));
            if (bill.split) {
                if (bill.tenders.isEmpty())
                    return; // the card alone, as the window proposed it
                bool paid = false;
                WhenShown<TfmDiningPay>(
                    [&](TfmDiningPay* d) {
                        for (const TTender& t : bill.tenders) {
                            const QString method = t.Kind == TTenderKind::Cash      ? "_CASE"
                                                   : t.Kind == TTenderKind::Voucher ? "VOU"
                                                                                    : "_SAVE_CARD";
                            tap(d->PayButton(method));
                            typeOver(d->InputEdit(), TModelBill::yuan(t.Typed));
                            QTest::keyClick(d->InputEdit(), Qt::Key_Return);
                        }
                        tap(d->OkButton());
                        paid = !d->isVisible();
                        if (d->isVisible()) {
                            ADD_FAILURE() << "the split payment refused: payable "
                                          << d->PayableBox()->text().toStdString() << ", paid "
                                          << d->PayAmountBox()->text().toStdString() << ", change "
                                          << d->CoinsBox()->text().toStdString();
                            d->reject();
                        }
                    },
                    m_watches.get());
                tap(w->findChild<QPushButton*>("cxBtnPayMethod"));
                ASSERT_TRUE(paid) << m_messages.join('\n').toStdString();
            } else {
                typeOver(w->findChild<QLineEdit*>("cxCurrencyAcutalPay"),
                         TModelBill::yuan(bill.cash()));
            }
        };
        whenUp<TfmDiningBill>([&](TfmDiningBill* w) {
            steps(w);
            if (!::testing::Test::HasFatalFailure())
                tap(w->findChild<QPushButton*>("cxBtnBill"));
        });
        const QStringList before = pdfs();
        EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningBill", bill.id));
        if (TDiningService::GetDiningBillStatusByID(bill.id) != TDiningService::CheckoutStatus)
            return {};
        return newPdf(before);
    }

    QStringList pdfs() const { return QDir(m_spool.filePath("Pdf")).entryList({"*.pdf"}); }
    // The first PDF the print program wrote that was not there before.
    QString newPdf(const QStringList& before) const
    {
        const QDir pdf(m_spool.filePath("Pdf"));
        if (!QTest::qWaitFor([&] { return pdfs().size() > before.size(); }, 120000) ||
            !QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000))
            return {};
        QStringList files = pdfs();
        for (const QString& old : before)
            files.removeOne(old);
        return files.isEmpty() ? QString() : pdf.filePath(files.first());
    }

    void closeList()
    {
        if (m_list)
            m_list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_list;
    }

    // The list of bills, the bill's row tapped.
    TfmDiningBillList* openList(const QString& billID)
    {
        if (!m_list) {
            m_list = TqmWindows::GetWindows().CreateShowForm<TfmDiningBillList>();
            if (!m_list)
                return nullptr;
            m_list->resize(1200, 600);
        }
        m_list->ListPage()->Search();
        QTableView* grid = m_list->ListPage()->ListView()->GridView();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QModelIndex cell = grid->model()->index(row, 1);
            if (cell.data().toString() == "XS" + billID) {
                grid->scrollTo(cell);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(cell).center());
                break;
            }
        }
        EXPECT_EQ(m_list->ListPage()->FocusedKey(), billID);
        return m_list;
    }

    // A return after checkout of the bill, in the bill view, line by line
    // through the return dialog; first (tryBeyond) a refund a cent beyond
    // what the line has left, which is refused.
    void returnAfterCheckout(const TModelBill& bill, const QList<TModelReturn>& steps,
                             bool tryBeyond, const QStringList& tenders)
    {
        TfmDiningBillList* list = openList(bill.id);
        ASSERT_NE(list, nullptr);
        whenUp<TfmDiningBillView>([&](TfmDiningBillView* v) {
            QTreeWidget* grid = v->LineGrid();
            for (const TModelReturn& r : steps) {
                const TModelLine& l = bill.lines[r.line];
                QTreeWidgetItem* item = nullptr;
                for (int row = 0; row < grid->topLevelItemCount() && !item; ++row)
                    if (grid->topLevelItem(row)
                            ->text(TfmDiningBillView::ColItem)
                            .startsWith(kMenu[l.dish].code))
                        item = grid->topLevelItem(row);
                ASSERT_NE(item, nullptr);
                WhenShown<TfmDiningItemCheckReturn>(
                    [&](TfmDiningItemCheckReturn* d) {
                        EXPECT_EQ(d->ReturnedQtyLabel()->text(), QString::number(l.checkReturned));
                        EXPECT_EQ(d->ReturnedAmountLabel()->text(), cents(l.refund).Format(_CRY));
                        typeOver(d->QtyEdit(), QString::number(r.qty));
                        TypeText(d->NoteBox()->lineEdit(), "菜品质量问题");
                        if (tryBeyond) {
                            typeOver(d->AmountEdit(), TModelBill::yuan(r.left + 1));
                            m_messages.clear();
                            tap(d->OkButton());
                            EXPECT_TRUE(d->isVisible()) << "a refund beyond what was received";
                            EXPECT_EQ(m_messages.size(), 1);
                            m_messages.clear();
                        }
                        typeOver(d->AmountEdit(), TModelBill::yuan(r.refund));
                        tap(d->OkButton());
                        EXPECT_FALSE(d->isVisible()) << m_messages.join('\n').toStdString();
                        if (d->isVisible())
                            d->reject();
                    },
                    m_watches.get());
                grid->scrollToItem(item);
                // Where the finger sees it: the row reaches past the view's
                // width, its middle out of sight.
                QTest::mouseClick(
                    grid->viewport(), Qt::LeftButton, {},
                    grid->visualItemRect(item).intersected(grid->viewport()->rect()).center());
                tap(v->ReturnButton());
                tryBeyond = false;
            }
            for (const QString& tender : tenders)
                EXPECT_TRUE(v->RefundTendersLabel()->text().contains(tender))
                    << v->RefundTendersLabel()->text().toStdString() << " lacks "
                    << tender.toStdString();
            tap(v->SaveButton());
            EXPECT_FALSE(v->isVisible()) << m_messages.join('\n').toStdString();
        });
        tap(list->CheckReturnButton());
    }

    // The bill's receipt printed again from the list's "补打".
    QString reprint(const TModelBill& bill)
    {
        TfmDiningBillList* list = openList(bill.id);
        if (!list)
            return {};
        whenUp<TfmDiningRePrintPos>([&](TfmDiningRePrintPos* w) {
            EXPECT_EQ(w->FieldText("实付金额:"), cents(bill.paidInTheEnd()).Format(_CRY) + "元");
            // The window lists the rows the receipt prints.
            QStringList listed;
            for (int r = 0; r < w->PayRowsGrid()->topLevelItemCount(); ++r)
                listed << w->PayRowsGrid()->topLevelItem(r)->text(0) + " " +
                              w->PayRowsGrid()->topLevelItem(r)->text(1).remove(_CRY);
            m_reprintListed = listed;
            TypeText(w->ReasonBox()->lineEdit(), "客人要求");
            QTest::keyClick(w, Qt::Key_F5);
        });
        const QStringList before = pdfs();
        QMenu* menu = list->RePrintMenuButton()->menu();
        auto* poll = new QTimer(m_watches.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, menu, list] {
            if (QApplication::activePopupWidget() != menu || !menu->isVisible())
                return;
            poll->stop();
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(list->RePrintPosAction()).center());
        });
        poll->start();
        QToolButton* button = list->RePrintMenuButton();
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(button->width() - 4, button->height() / 2));
        return newPdf(before);
    }

    // A receipt's pay rows add up to what it says was paid, which is what
    // the model says; the rows, where given, are those.
    static void checkReceipt(const QString& file, const TqmCurrency& paid, const QString& seed,
                             const std::optional<QMap<QString, TqmCurrency>>& rows = {})
    {
        ASSERT_FALSE(file.isEmpty()) << seed.toStdString() << ": no receipt";
        const TTicket ticket(file);
        const std::optional<TqmCurrency> stated = ticket.amount("实付金额");
        ASSERT_TRUE(stated.has_value()) << seed.toStdString() << "\n" << ticket.text();
        EXPECT_EQ(*stated, paid) << seed.toStdString() << "\n" << ticket.text();
        if (!ticket.rows.isEmpty()) {
            EXPECT_EQ(ticket.rowSum(), *stated) << seed.toStdString() << "\n" << ticket.text();
        }
        if (rows) {
            QMap<QString, TqmCurrency> printed;
            for (const auto& [name, amount] : ticket.rows)
                printed[name] += amount;
            EXPECT_EQ(printed, *rows) << seed.toStdString() << "\n" << ticket.text();
        }
    }

    // The rows a receipt of the bill prints: the tenders as handed over,
    // the change in the cash (cash alone prints none); of a bill given back
    // after checkout, the tenders as the bill's pay lines keep them (the
    // cash net of the change) and what went back in each tender under its
    // own name, as the hand-over lists a shift's.
    static QMap<QString, TqmCurrency> receiptRows(const TModelBill& bill)
    {
        QMap<QString, TqmCurrency> rows;
        const QMap<QString, qint64> paid = bill.paidBy();
        if (bill.refunds() == 0 && paid.size() == 1 && paid.contains("_CASE"))
            return rows;
        for (auto it = paid.cbegin(); it != paid.cend(); ++it)
            rows["[" + kPayNames.value(it.key()) + "支付]"] += cents(
                it.value() + (it.key() == "_CASE" && bill.refunds() == 0 ? bill.change() : 0));
        for (auto it = bill.refundedBy.cbegin(); it != bill.refundedBy.cend(); ++it)
            if (it.value() != 0)
                rows["[" + TfmWorkShift::RefundRowName(kPayNames.value(it.key())) + "]"] +=
                    cents(-it.value());
        return rows;
    }

    // The figures of a shift handed over, as stored then and as the book
    // works them out.
    struct TShiftSnapshot {
        QString id;
        QStringList stored;
        QStringList figures;
    };
    static TShiftSnapshot snapshot(const QString& shiftID)
    {
        TShiftSnapshot s{shiftID, {}, {}};
        const TqmDataSetPtr row = TDiningService::GetWorkShiftByID(shiftID);
        for (const char* column : {"Status", "IncomeAmount", "DiningAmount", "BalanceAmount",
                                   "CashAmount", "CheckReturnAmount", "HangUpAmount"})
            s.stored << row->AsString(column);
        const TWorkShiftFigures f = TWorkShiftFigures::Read(shiftID, "S1");
        for (const TqmCurrency& figure : {f.Income, f.CheckReturn, f.Cash, f.CardPay, f.Discount,
                                          f.AllDiscount, f.HangUp, f.ICSaveIncome})
            s.figures << figure.ToString();
        return s;
    }

    // The bills settled in the shift: ordered, returned and given before
    // checkout, settled, their receipts and what the book holds of them.
    void settleShift(QList<TModelBill>& bills, int from, int to, TModelShift& shift,
                     qint64& cardBalance, const QString& trace)
    {
        for (int b = from; b < to; ++b) {
            TModelBill& bill = bills[b];
            SCOPED_TRACE(bill.describe().toStdString());
            order(bill, b);
            if (std::any_of(bill.lines.cbegin(), bill.lines.cend(),
                            [](const TModelLine& l) { return l.returned + l.given > 0; }))
                returnAndGive(bill);
            m_questions.clear();
            m_messages.clear();
            const QString receipt = settle(bill);
            ASSERT_EQ(TDiningService::GetDiningBillStatusByID(bill.id), "CHECKOUT_STATUS")
                << m_messages.join('\n').toStdString();
            EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
            // Asked only when a voucher counted for less than its face.
            EXPECT_EQ(m_questions.size(), bill.has(TTenderKind::Voucher) &&
                                                  bill.voucher() < bill.typed(TTenderKind::Voucher)
                                              ? 1
                                              : 0)
                << m_questions.join('\n').toStdString();
            checkReceipt(receipt, cents(bill.paidInTheEnd()), trace, receiptRows(bill));
            TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill.id);
            EXPECT_EQ(row->AsCurrency("PayableAmount"), cents(bill.payable()));
            EXPECT_EQ(row->AsCurrency("PayAmount"), cents(bill.payable()));
            EXPECT_EQ(row->AsCurrency("CoinsAmount"), cents(bill.change()));
            EXPECT_EQ(row->AsString("ShiftID"), shift.id);
            QStringList stored;
            TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill.id);
            for (pays->First(); !pays->Eof(); pays->Next())
                stored << pays->AsString("PayMethodID") + "/" +
                              pays->AsCurrency("Amount").ToString() + "/" +
                              pays->AsCurrency("FaceAmount").ToString();
            stored.sort();
            EXPECT_EQ(stored, bill.payLines());
            // The shift's income as the pay lines were paid.
            bill.shift = int(m_shifts.size()) - 1;
            shift.paid += bill.payable();
            shift.drawer += bill.drawer();
            shift.card += bill.card();
            for (const QString& line : bill.payLines()) {
                const QStringList parts = line.split('/');
                shift.byMethod[parts[0]] += TqmCurrency::Parse(parts[1])->Raw() / 100;
            }
            cardBalance -= bill.card();
        }
        EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
                  cents(cardBalance));
    }

    // A round of returns after checkout in the shift, over the bills given,
    // each saved in the bill view and its receipt printed again.
    void returns(QRandomGenerator& random, QList<TModelBill*> bills, TModelShift& shift,
                 qint64& cardBalance, bool& triedBeyond, const QString& trace)
    {
        for (TModelBill* bill : bills) {
            if (random.bounded(100) >= 50)
                continue;
            const QList<TModelReturn> steps = randomReturn(random, *bill);
            if (steps.isEmpty())
                continue;
            SCOPED_TRACE(bill->describe().toStdString());
            const int refundRows = TDiningService::GetDiningBillRefundByID(bill->id)->RecordCount();
            qint64 handing = 0;
            for (const TModelReturn& r : steps)
                handing += r.refund;
            const QMap<QString, qint64> back = bill->shareBack(handing);
            // The return window says what goes back by which tender.
            QStringList told;
            for (auto it = back.cbegin(); it != back.cend(); ++it)
                if (it.value() != 0)
                    told << kPayNames.value(it.key()) + cents(it.value()).Format(_CRY);
            m_messages.clear();
            returnAfterCheckout(*bill, steps, !triedBeyond, told);
            triedBeyond = true;
            for (const TModelReturn& r : steps) {
                bill->lines[r.line].checkReturned += r.qty;
                bill->lines[r.line].refund += r.refund;
                shift.refunds += r.refund;
            }
            for (auto it = back.cbegin(); it != back.cend(); ++it) {
                bill->refundedBy[it.key()] += it.value();
                shift.refundsBy[it.key()] += it.value();
            }
            cardBalance += back.value("_SAVE_CARD");
            // A bill returned whole gives back exactly what each tender paid.
            if (bill->refunds() == bill->payable()) {
                QMap<QString, qint64> refunded;
                for (auto it = bill->refundedBy.cbegin(); it != bill->refundedBy.cend(); ++it)
                    if (it.value() != 0)
                        refunded[it.key()] = it.value();
                QMap<QString, qint64> paid;
                const QMap<QString, qint64> paidBy = bill->paidBy();
                for (auto it = paidBy.cbegin(); it != paidBy.cend(); ++it)
                    if (it.value() != 0)
                        paid[it.key()] = it.value();
                EXPECT_EQ(refunded, paid);
            }
            TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill->id);
            EXPECT_EQ(row->AsCurrency("ReturnAmount"), cents(bill->refunds()));
            EXPECT_EQ(row->AsCurrency("PayAmount"), cents(bill->taken()));
            EXPECT_LE(row->AsCurrency("ReturnAmount"), row->AsCurrency("PayableAmount"));
            for (int i = 0; i < bill->lines.size(); ++i) {
                const TqmDataSetPtr line =
                    s().ExecQuery("SELECT CheckReturnQty, CheckReturnAmount FROM DiningBillLine"
                                  " WHERE BillLineID = :L",
                                  TqmParameters().Add("L", bill->id + "L" + QString::number(i)));
                EXPECT_EQ(line->AsFloat("CheckReturnQty"), bill->lines[i].checkReturned) << i;
                EXPECT_EQ(line->AsCurrency("CheckReturnAmount"), cents(bill->lines[i].refund)) << i;
            }
            // Each line's return refunds of its own, given in this shift, in
            // the tenders the bill was paid with: the new rows of a line add
            // up to what it handed back, those of a tender to its share.
            TqmDataSetPtr rows = TDiningService::GetDiningBillRefundByID(bill->id);
            TqmCurrency refunded;
            QMap<QString, TqmCurrency> byLine;
            QMap<QString, TqmCurrency> byTender;
            QMap<QString, TqmCurrency> allByTender;
            for (rows->First(); !rows->Eof(); rows->Next()) {
                refunded += rows->AsCurrency("Amount");
                allByTender[rows->AsString("PayMethodID")] += rows->AsCurrency("Amount");
                if (rows->RecNo() > refundRows) {
                    EXPECT_EQ(rows->AsString("ShiftID"), shift.id);
                    EXPECT_EQ(rows->AsDateTime("DocDate"), TqmClock::Now());
                    byLine[rows->AsString("BillLineID")] += rows->AsCurrency("Amount");
                    byTender[rows->AsString("PayMethodID")] += rows->AsCurrency("Amount");
                }
            }
            EXPECT_EQ(refunded, cents(bill->refunds()));
            QMap<QString, TqmCurrency> expectedByLine;
            for (const TModelReturn& r : steps)
                expectedByLine[bill->id + "L" + QString::number(r.line)] += cents(r.refund);
            for (auto it = byLine.cbegin(); it != byLine.cend(); ++it)
                EXPECT_EQ(it.value(), expectedByLine.value(it.key())) << it.key().toStdString();
            QMap<QString, TqmCurrency> expectedByTender;
            for (auto it = back.cbegin(); it != back.cend(); ++it)
                if (it.value() != 0)
                    expectedByTender[it.key()] = cents(it.value());
            for (auto it = byTender.begin(); it != byTender.end();)
                it = it.value().IsZero() ? byTender.erase(it) : std::next(it);
            EXPECT_EQ(byTender, expectedByTender);
            // No tender gave back more than it paid: cash no more than the
            // drawer took, the card no more than it paid.
            for (auto it = allByTender.cbegin(); it != allByTender.cend(); ++it) {
                EXPECT_LE(it.value(), cents(bill->paidBy().value(it.key())))
                    << it.key().toStdString();
                EXPECT_EQ(it.value(), cents(bill->refundedBy.value(it.key())))
                    << it.key().toStdString();
            }
            EXPECT_EQ(
                VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
                cents(cardBalance));
            // The reprint says what the guest paid in the end, and what
            // went back by which tender.
            const QString reprinted = reprint(*bill);
            const QMap<QString, TqmCurrency> printedRows = receiptRows(*bill);
            checkReceipt(reprinted, cents(bill->paidInTheEnd()), trace, printedRows);
            QStringList expectedListed;
            for (auto it = printedRows.cbegin(); it != printedRows.cend(); ++it)
                expectedListed << it.key() + " " + it.value().Format(QString());
            expectedListed.sort();
            m_reprintListed.sort();
            // A voucher's face stands on a row of its own under it.
            m_reprintListed.removeIf([](const QString& listed) {
                return listed.startsWith(TqmPosPrinter::FaceRowName());
            });
            EXPECT_EQ(m_reprintListed, expectedListed);
        }
        closeList();
    }

    // The hand-over of the shift: its rows add up to 本班收入, its drawer is
    // the cash taken less the cash given back, the money in hand leaves out
    // what the cards paid; the ticket says the same; the shift is closed
    // with those figures. The next shift opens.
    void handOver(TModelShift& shift)
    {
        QMap<QString, qint64> rows;
        qint64 rowSum = 0;
        QStringList shown;
        const QStringList before = pdfs();
        whenUp<TfmWorkShift>([&](TfmWorkShift* w) {
            auto* grid = w->findChild<QTableWidget*>("cxGridIncome");
            for (int r = 0; r < grid->rowCount(); ++r) {
                const qint64 amount =
                    TqmCurrency::Parse(grid->item(r, 1)->text().remove(_CRY).remove(','))->Raw() /
                    100;
                rows[grid->item(r, 0)->text()] += amount;
                rowSum += amount;
            }
            for (const char* box : {"cxTextBalance", "cxTextIncome", "cxTextCheckReturn",
                                    "cxTextCash", "cxTextTotal"})
                shown << w->findChild<QLineEdit*>(box)->text();
            tap(w->findChild<QPushButton*>("cxBtnHandOver"));
        });
        const QStringList page{"Page=HANDOVER"};
        TqmEntityForm::NewEntity("TfmWorkShift", &page);
        QMap<QString, qint64> expected;
        for (auto it = shift.byMethod.cbegin(); it != shift.byMethod.cend(); ++it)
            expected[kPayNames.value(it.key())] += it.value();
        for (auto it = shift.refundsBy.cbegin(); it != shift.refundsBy.cend(); ++it)
            if (it.value() != 0)
                expected[TfmWorkShift::RefundRowName(kPayNames.value(it.key()))] = -it.value();
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(rowSum, shift.income());
        EXPECT_EQ(shown, (QStringList{
                             cents(shift.balance).Format(_CRY), cents(shift.income()).Format(_CRY),
                             cents(shift.refunds).Format(_CRY), cents(shift.cash()).Format(_CRY),
                             cents(shift.total()).Format(_CRY)}));
        const QString ticketFile = newPdf(before);
        ASSERT_FALSE(ticketFile.isEmpty());
        const TTicket ticket(ticketFile);
        EXPECT_EQ(ticket.amount("本班收入"), cents(shift.income())) << ticket.text();
        EXPECT_EQ(ticket.rowSum(), cents(shift.income())) << ticket.text();
        EXPECT_EQ(ticket.amount("钱箱现金"), cents(shift.cash())) << ticket.text();
        EXPECT_EQ(ticket.amount("营业款总额"), cents(shift.total())) << ticket.text();
        const TqmDataSetPtr row = TDiningService::GetWorkShiftByID(shift.id);
        EXPECT_EQ(row->AsString("Status"), "CLOSED");
        EXPECT_EQ(row->AsCurrency("IncomeAmount"), cents(shift.income()));
        EXPECT_EQ(row->AsCurrency("CashAmount"), cents(shift.cash()));
        EXPECT_EQ(row->AsCurrency("CheckReturnAmount"), cents(shift.refunds));
        // Nothing handed in: all stays for the next shift.
        EXPECT_EQ(row->AsCurrency("BalanceAmount"), cents(shift.total()));
        m_closed << snapshot(shift.id);
        openShift(shift.total());
    }

    // The station's next shift, bringing forward the balance.
    void openShift(qint64 balance)
    {
        TqmAppEnv::getAppEnv()->WorkShiftID = TDiningService::GetCurrentWorkShiftID("S1");
        TModelShift next;
        next.id = TqmAppEnv::getAppEnv()->WorkShiftID;
        next.balance = balance;
        m_shifts << next;
    }

    // The grand total of a shipped report's view over today.
    static std::optional<TqmCurrency> reportTotal(const char* file, const char* viewID,
                                                  const char* amountID)
    {
        const auto processor = RunShippedReportView(
            QLatin1String(file), QString::fromLatin1(viewID), TqmFilterOperatorKind::Today);
        if (!processor)
            return std::nullopt;
        for (const auto& row : processor->ReportData()->Rows)
            if (row->RowType == TqmRptDataRowType::rptrtSumary && row->SummaryGroupIndex == -1)
                return row->GetValueByID(QString::fromLatin1(amountID)).value<TqmCurrency>();
        return TqmCurrency();
    }

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
    QTemporaryDir m_spool;
    std::unique_ptr<TStationIni> m_ini;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QObject> m_watches;
    QPointer<TfmDiningBillList> m_list;
    QStringList m_messages;
    QStringList m_questions;
    // The rows the last reprint window listed.
    QStringList m_reprintListed;
    QString m_posSite;
    QString m_shift;
    // The model's shifts, the station's open one last, and the snapshots of
    // those handed over.
    QList<TModelShift> m_shifts;
    QList<TShiftSnapshot> m_closed;
};

TEST_P(MoneyDayTest, RandomDaysAddUpOnEveryTicketAndWindowAndInTheBook)
{
    const quint64 firstSeed = TestSeed("QM_MONEY_DAY_SEED");
    qint64 cardBalance = kCardTopUp;
    QList<TModelBill> yesterday;
    bool triedBeyond = false;
    for (int day = 0; day < kDays; ++day) {
        const quint64 seed = firstSeed + quint64(day);
        const QString trace =
            QString("seed %1 (QM_MONEY_DAY_SEED=%1 replays this day first)").arg(seed);
        SCOPED_TRACE(trace.toStdString());
        QRandomGenerator random = SeededQtGenerator(seed);
        const QDateTime morning = kFirstDay.addDays(day);
        TqmClock::SetFixedNow(morning);
        if (m_shifts.isEmpty())
            openShift(0);
        QList<TModelBill> bills = randomDay(random, day, cardBalance);

        // The first shift: its bills settled, returns of some of them and of
        // yesterday's, handed over.
        settleShift(bills, 0, kFirstShiftBills, m_shifts.last(), cardBalance, trace);
        QList<TModelBill*> returned;
        for (TModelBill& bill : yesterday)
            returned << &bill;
        for (int b = 0; b < kFirstShiftBills; ++b)
            returned << &bills[b];
        returns(random, returned, m_shifts.last(), cardBalance, triedBeyond, trace);
        handOver(m_shifts.last());

        // The second shift: the rest of the day's bills, and returns of any
        // of the day's, again of those returned before.
        TqmClock::SetFixedNow(QDateTime(morning.date(), kSecondShift));
        settleShift(bills, kFirstShiftBills, kBillsPerDay, m_shifts.last(), cardBalance, trace);
        returned.clear();
        for (TModelBill& bill : bills)
            returned << &bill;
        returns(random, returned, m_shifts.last(), cardBalance, triedBeyond, trace);
        const TModelShift first = m_shifts.at(m_shifts.size() - 2);
        const TModelShift second = m_shifts.last();
        handOver(m_shifts.last());

        // What the day took: the day's bills as paid, less the refunds given
        // today, whichever day their bill was paid; the hand-overs say the
        // same, and so do the home screen and the takings reports.
        const qint64 taken = first.income() + second.income();
        const qint64 inHand = taken - first.cardNet() - second.cardNet();
        qint64 paid = 0;
        for (const TModelBill& bill : bills)
            paid += bill.payable();
        EXPECT_EQ(taken, paid - first.refunds - second.refunds);
        {
            TfmDiningHome home;
            home.resize(1200, 800);
            home.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.isEnabled(); }, kDiningTestPatienceMs));
            EXPECT_EQ(home.TotalAmountLabel()->text(), cents(taken).Format(_CRY));
        }
        EXPECT_EQ(reportTotal("DiningBillPayRpt.xml", "DiningBillPay80", "Amount"), cents(taken));
        EXPECT_EQ(reportTotal("DiningBillIncomeRpt.xml", "DiningBillIncome", "Amount"),
                  cents(inHand));
        {
            TtpTemplateReportInfo info;
            ASSERT_TRUE(
                info.LoadFromXML(QDir(TqmAppPaths::SettingDir())
                                     .filePath("Report/TemplateReport/ZhongHeTongjiRpt.xml")));
            TtpConditionFieldInfo* date = info.GetConditionFieldByID("DocDate");
            ASSERT_NE(date, nullptr);
            date->Operator = TqmFilterOperatorKind::Between;
            date->Values = {QDateTime(morning.date(), QTime(0, 0)),
                            QDateTime(morning.date(), QTime(0, 0))};
            TZhongHeTongjiDatasource source;
            const auto data = source.GetReportData(&info);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->GetStaticCellByName("实收金额")->Value, cents(taken).Format(_CRY));
            EXPECT_EQ(data->GetStaticCellByName("退单金额")->Value,
                      cents(first.refunds + second.refunds).Format(_CRY));
            qint64 rowSum = 0;
            for (const TtpRowData& row : data->GetRowSetData("收款行")->Rows)
                rowSum +=
                    TqmCurrency::Parse(row.GetCell(2).Value.section('/', 0, 0).remove(','))->Raw() /
                    100;
            EXPECT_EQ(rowSum, taken);
        }

        // The shifts handed over keep their figures, whatever came after.
        for (const TShiftSnapshot& closed : m_closed) {
            const TShiftSnapshot now = snapshot(closed.id);
            EXPECT_EQ(now.stored, closed.stored) << closed.id.toStdString();
            EXPECT_EQ(now.figures, closed.figures) << closed.id.toStdString();
        }

        // The tables are free for the next day.
        exec("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''");
        yesterday = bills;
    }
}

QM_INSTANTIATE_BOOK_TESTS(MoneyDayTest);
