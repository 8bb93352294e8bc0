// Seeded random days of a restaurant's money on a book of each engine, as a
// cashier works them through the real windows: dishes returned and given
// before checkout in the order window; in the checkout line discounts, a
// whole-bill allowance, a member's stored-value card and vouchers, cash and
// the card given in random order in the split payment or the pay box, the
// receipt printed by the real print program; returns after checkout in the
// bill view from the bill list, and their receipts printed again; at the
// end of the day the home screen's takings and the hand-over with its
// ticket. A small model of the same day, written apart below, says what
// each bill is due, was paid, gave back in change and refunded; the book,
// every ticket and every window must say the same. A failure names the
// seed of its day; QM_MONEY_DAY_SEED replays one.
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
#include "TestBook.h"
#include "WorkShift.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmICCardService.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmPosPrinter.h"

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
const QDateTime kFirstDay(QDate(2026, 12, 14), QTime(11, 0));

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

struct TModelLine {
    int dish = 0;
    int ordered = 1;
    int returned = 0; // before checkout
    int given = 0;
    int rate = 100; // the line discount in hundredths of the full price
    int checkReturned = 0;
    qint64 refund = 0; // cents given back after checkout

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
    bool split = false;     // through the split payment
    QList<TTender> tenders; // in the order the cashier gives them
    qint64 cardBalance = 0; // what the member's card holds before the bill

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
    // face; the card the window proposes takes what is left, up to what it
    // holds.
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
        return std::min(cardBalance,
                        std::max<qint64>(payable() - typed(TTenderKind::Card) - voucher(), 0));
    }
    qint64 cash() const { return typed(TTenderKind::Cash); }
    qint64 change() const { return cash() + voucher() + card() - payable(); }
    qint64 refunds() const
    {
        qint64 sum = 0;
        for (const TModelLine& l : lines)
            sum += l.refund;
        return sum;
    }
    qint64 taken() const { return payable() - refunds(); }
    // What the bill received for the line (its share of what was paid),
    // in cents rounded down, for the quantity given back.
    qint64 shareFor(int line, int quantity) const
    {
        const TModelLine& l = lines[line];
        if (total() == 0 || l.charged() == 0)
            return 0;
        return l.amount() * payable() * quantity / (total() * l.charged());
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
        return QString("%1: %2; allowance %3, payable %4%5%6 [%7]")
            .arg(id, parts.join(", "), yuan(allowance), yuan(payable()), member ? ", member" : "",
                 split ? ", split" : "", given.join(", "));
    }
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
        bill.member = random.bounded(100) < 35;
        for (int i = 0, n = random.bounded(1, 4); i < n; ++i) {
            TModelLine line;
            line.dish = dishes[i];
            line.ordered = random.bounded(1, 4);
            if (line.ordered > 1 && random.bounded(100) < 30)
                line.returned = 1;
            if (line.charged() > 1 && random.bounded(100) < 25)
                line.given = 1;
            // Member prices take the place of line discounts.
            if (!bill.member && random.bounded(100) < 35)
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

// The returns after checkout of the day: some lines of some bills, part or
// all of what was charged, each refunding its part of what was received or
// less.
void randomReturns(QRandomGenerator& random, QList<TModelBill>& bills)
{
    for (TModelBill& bill : bills) {
        if (random.bounded(100) >= 40 || bill.payable() == 0)
            continue;
        for (int i = 0; i < bill.lines.size(); ++i) {
            TModelLine& line = bill.lines[i];
            if (line.charged() == 0 || (i > 0 && random.bounded(2)))
                continue;
            line.checkReturned = random.bounded(1, line.charged() + 1);
            const qint64 share = bill.shareFor(i, line.checkReturned);
            line.refund = random.bounded(3) ? share : share / 2;
        }
    }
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
        const auto steps = [&](TfmDiningBill* w) {
            if (bill.member) {
                auto* member = w->findChild<TqmExtLookupComboBox*>("qmLookupComboBoxMember");
                member->LineEdit()->setFocus();
                member->LineEdit()->selectAll();
                QTest::keyClicks(member->LineEdit(), "M001");
                QTest::keyClick(member->LineEdit(), Qt::Key_Return);
                ASSERT_EQ(w->MemberID(), "M1");
            }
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

    // The returns after checkout of the bill, in the bill view, line by line
    // through the return dialog; first a refund beyond what the line
    // received, which is refused.
    void returnAfterCheckout(const TModelBill& bill, bool tryBeyond)
    {
        TfmDiningBillList* list = openList(bill.id);
        ASSERT_NE(list, nullptr);
        whenUp<TfmDiningBillView>([&](TfmDiningBillView* v) {
            QTreeWidget* grid = v->LineGrid();
            for (int i = 0; i < bill.lines.size(); ++i) {
                const TModelLine& l = bill.lines[i];
                if (l.checkReturned == 0)
                    continue;
                QTreeWidgetItem* item = nullptr;
                for (int r = 0; r < grid->topLevelItemCount() && !item; ++r)
                    if (grid->topLevelItem(r)
                            ->text(TfmDiningBillView::ColItem)
                            .startsWith(kMenu[l.dish].code))
                        item = grid->topLevelItem(r);
                ASSERT_NE(item, nullptr);
                WhenShown<TfmDiningItemCheckReturn>(
                    [&](TfmDiningItemCheckReturn* d) {
                        typeOver(d->QtyEdit(), QString::number(l.checkReturned));
                        TypeText(d->NoteBox()->lineEdit(), "菜品质量问题");
                        if (tryBeyond) {
                            typeOver(d->AmountEdit(),
                                     TModelBill::yuan(bill.shareFor(i, l.charged()) + 2));
                            m_messages.clear();
                            tap(d->OkButton());
                            EXPECT_TRUE(d->isVisible()) << "a refund beyond what was received";
                            EXPECT_EQ(m_messages.size(), 1);
                            m_messages.clear();
                        }
                        typeOver(d->AmountEdit(), TModelBill::yuan(l.refund));
                        tap(d->OkButton());
                        EXPECT_FALSE(d->isVisible()) << m_messages.join('\n').toStdString();
                        if (d->isVisible())
                            d->reject();
                    },
                    m_watches.get());
                grid->scrollToItem(item);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualItemRect(item).center());
                tap(v->ReturnButton());
                tryBeyond = false;
            }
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
            EXPECT_EQ(w->FieldText("实付金额:"),
                      cents(bill.payable() + bill.change() - bill.refunds()).Format(_CRY) + "元");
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
    // the model says.
    static void checkReceipt(const QString& file, const TqmCurrency& paid, const QString& seed)
    {
        ASSERT_FALSE(file.isEmpty()) << seed.toStdString() << ": no receipt";
        const TTicket ticket(file);
        const std::optional<TqmCurrency> stated = ticket.amount("实付金额");
        ASSERT_TRUE(stated.has_value()) << seed.toStdString() << "\n" << ticket.text();
        EXPECT_EQ(*stated, paid) << seed.toStdString() << "\n" << ticket.text();
        if (!ticket.rows.isEmpty()) {
            EXPECT_EQ(ticket.rowSum(), *stated) << seed.toStdString() << "\n" << ticket.text();
        }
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
    QString m_posSite;
    QString m_shift;
};

TEST_P(MoneyDayTest, RandomDaysAddUpOnEveryTicketAndWindowAndInTheBook)
{
    const quint32 firstSeed = qEnvironmentVariableIsSet("QM_MONEY_DAY_SEED")
                                  ? quint32(qEnvironmentVariableIntValue("QM_MONEY_DAY_SEED"))
                                  : QRandomGenerator::global()->generate();
    qint64 cardBalance = kCardTopUp;
    for (int day = 0; day < kDays; ++day) {
        const quint32 seed = firstSeed + quint32(day);
        const QString trace =
            QString("seed %1 (QM_MONEY_DAY_SEED=%1 replays this day first)").arg(seed);
        SCOPED_TRACE(trace.toStdString());
        QRandomGenerator random(seed);
        TqmClock::SetFixedNow(kFirstDay.addDays(day));
        TqmAppEnv::getAppEnv()->WorkShiftID = TDiningService::GetCurrentWorkShiftID("S1");
        QList<TModelBill> bills = randomDay(random, day, cardBalance);

        // Ordered, returns and gifts before checkout, settled, receipts.
        for (int b = 0; b < bills.size(); ++b) {
            const TModelBill& bill = bills[b];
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
            checkReceipt(receipt, cents(bill.payable() + bill.change()), trace);
            TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill.id);
            EXPECT_EQ(row->AsCurrency("PayableAmount"), cents(bill.payable()));
            EXPECT_EQ(row->AsCurrency("PayAmount"), cents(bill.payable()));
            EXPECT_EQ(row->AsCurrency("CoinsAmount"), cents(bill.change()));
            QStringList stored;
            TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill.id);
            for (pays->First(); !pays->Eof(); pays->Next())
                stored << pays->AsString("PayMethodID") + "/" +
                              pays->AsCurrency("Amount").ToString() + "/" +
                              pays->AsCurrency("FaceAmount").ToString();
            stored.sort();
            EXPECT_EQ(stored, bill.payLines());
            cardBalance -= bill.card();
        }
        EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
                  cents(cardBalance));

        // Returns after checkout, each bill's receipt printed again.
        randomReturns(random, bills);
        bool triedBeyond = false;
        for (const TModelBill& bill : bills) {
            if (bill.refunds() == 0 &&
                std::none_of(bill.lines.cbegin(), bill.lines.cend(),
                             [](const TModelLine& l) { return l.checkReturned > 0; }))
                continue;
            SCOPED_TRACE(bill.describe().toStdString());
            m_messages.clear();
            returnAfterCheckout(bill, !triedBeyond);
            triedBeyond = true;
            TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill.id);
            EXPECT_EQ(row->AsCurrency("ReturnAmount"), cents(bill.refunds()));
            EXPECT_EQ(row->AsCurrency("PayAmount"), cents(bill.taken()));
            EXPECT_LE(row->AsCurrency("ReturnAmount"), row->AsCurrency("PayableAmount"));
            for (int i = 0; i < bill.lines.size(); ++i)
                EXPECT_EQ(VarToCurrency(
                              scalar("SELECT CheckReturnAmount FROM DiningBillLine"
                                     " WHERE BillLineID = :L",
                                     TqmParameters().Add("L", bill.id + "L" + QString::number(i)))),
                          cents(bill.lines[i].refund))
                    << i;
            checkReceipt(reprint(bill), cents(bill.payable() + bill.change() - bill.refunds()),
                         trace);
        }
        closeList();

        // The home screen's takings: what was taken today.
        qint64 taken = 0;
        qint64 drawer = 0;
        qint64 refunds = 0;
        for (const TModelBill& bill : bills) {
            taken += bill.taken();
            refunds += bill.refunds();
            drawer +=
                (bill.has(TTenderKind::Cash) ? bill.cash() - bill.change() : 0) - bill.refunds();
        }
        {
            TfmDiningHome home;
            home.resize(1200, 800);
            home.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.isEnabled(); }, kDiningTestPatienceMs));
            EXPECT_EQ(home.TotalAmountLabel()->text(), cents(taken).Format(_CRY));
        }

        // The hand-over: its rows add up to 本班收入, its cash row is what
        // the drawer holds of the day's bills, and so does its ticket.
        QStringList windowRows;
        TqmCurrency windowSum;
        QString income;
        QString returned;
        std::optional<TqmCurrency> windowCash;
        const QStringList before = pdfs();
        whenUp<TfmWorkShift>([&](TfmWorkShift* w) {
            auto* grid = w->findChild<QTableWidget*>("cxGridIncome");
            for (int r = 0; r < grid->rowCount(); ++r) {
                const TqmCurrency amount =
                    *TqmCurrency::Parse(grid->item(r, 1)->text().remove(_CRY).remove(','));
                windowRows << grid->item(r, 0)->text() + "=" + amount.ToString();
                windowSum += amount;
                if (grid->item(r, 0)->text() == "现金")
                    windowCash = amount;
            }
            income = w->findChild<QLineEdit*>("cxTextIncome")->text();
            returned = w->findChild<QLineEdit*>("cxTextCheckReturn")->text();
            tap(w->findChild<QPushButton*>("cxBtnHandOver"));
        });
        const QStringList page{"Page=HANDOVER"};
        TqmEntityForm::NewEntity("TfmWorkShift", &page);
        EXPECT_EQ(income, cents(taken).Format(_CRY));
        EXPECT_EQ(returned, cents(refunds).Format(_CRY));
        EXPECT_EQ(windowSum, cents(taken)) << windowRows.join(' ').toStdString();
        if (drawer != 0 || windowCash) {
            EXPECT_EQ(windowCash.value_or(TqmCurrency()), cents(drawer))
                << windowRows.join(' ').toStdString();
        }
        const QString ticketFile = newPdf(before);
        ASSERT_FALSE(ticketFile.isEmpty());
        const TTicket ticket(ticketFile);
        EXPECT_EQ(ticket.amount("本班收入"), cents(taken)) << ticket.text();
        EXPECT_EQ(ticket.rowSum(), cents(taken)) << ticket.text();
        EXPECT_EQ(TDiningService::GetWorkShiftByID(TqmAppEnv::getAppEnv()->WorkShiftID)
                      ->AsString("Status"),
                  "CLOSED");

        // The tables are free for the next day.
        exec("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''");
    }
}

QM_INSTANTIATE_BOOK_TESTS(MoneyDayTest);
