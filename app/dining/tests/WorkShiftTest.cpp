// The shift hand-over on a book, on both engines: the figures of the
// station's shift, closing it with the money handed in and down, the ticket
// through the print program, the restart, a bill paid while the window was
// open, and refunds.
#include "WorkShift.h"

#include "../../../components/tests/WhenShown.h"
#include "ClassOperations.h"
#include "CommonFunc.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "ListPage.h"
#include "LocalPrograms.h"
#include "PrivateCupsServer.h"
#include "TapKeyboard.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmList.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTemplatePrinter.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(22, 0));

TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

} // namespace

class WorkShiftTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_posSite = env->LocalPosSiteID;
        m_shift = env->WorkShiftID;
        env->LocalPosSiteID = "PS1";
        exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('PS1', '01', '前台')");
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
             " VALUES ('U1', 'zs', '张三', 1)");
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("U1");
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        // The shift before left 100.00 in the till.
        exec("INSERT INTO WorkShift (ShiftID, DocNo, DocDate, PosSiteID, Status, BalanceAmount)"
             " VALUES ('1', 'JB1', :At, 'PS1', 'CLOSED', 100)",
             TqmParameters().Add("At", kNow.addDays(-1)));
        exec("INSERT INTO WorkShift (ShiftID, DocNo, DocDate, PosSiteID, Status)"
             " VALUES ('2', 'JB2', :At, 'PS1', 'OPEN')",
             TqmParameters().Add("At", kNow.addSecs(-8 * 3600)));
        env->WorkShiftID = "2";
        paidBill("B1", 500);
        receiptsToPdf("PS1", "交班");
        SetPrintProgram(QDir(m_nowhere.path()).filePath("NoPrintProgram"));
        RegisterDiningWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
        TqmClassOperations::Register(TfmWorkShift::RestartClass(), TfmWorkShift::RestartOperation(),
                                     [this](const QStringList&) { ++m_restarts; });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            endPrintProgram(m_program.get());
            SetPrintProgram(QString());
            TqmClassOperations::Register(TfmWorkShift::RestartClass(),
                                         TfmWorkShift::RestartOperation(), {});
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TqmAppEnv::getAppEnv()->WorkShiftID = m_shift;
            TSettingService::ClearBackPrinterCache();
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static void exec(const QString& sql, const TqmParameters& p = {})
    {
        TqmSession::GetSession()->Execute(sql, p);
    }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return TqmSession::GetSession()->ExecQueryScale(sql, p);
    }

    // A bill of a shift (the open one by default) paid in cash (or by the
    // method), with one line, of which refund went back after checkout in
    // refundShift (the bill's own by default).
    static void paidBill(const QString& billID, double amount, double refund = 0,
                         const QString& method = "_CASE", const QString& shift = "2",
                         const QString& refundShift = QString())
    {
        const TqmParameters p = TqmParameters()
                                    .Add("ID", billID)
                                    .Add("A", amount)
                                    .Add("R", refund)
                                    .Add("P", amount - refund)
                                    .Add("M", method)
                                    .Add("S", shift)
                                    .Add("RS", refundShift.isEmpty() ? shift : refundShift)
                                    .Add("At", kNow.addSecs(-3600));
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID, StatusID, ShiftID,"
             " PosSiteID, PayableAmount, PayAmount, ReturnAmount) VALUES (:ID, :ID, :At,"
             " 'DINING_BILL', 'CHECKOUT_STATUS', :S, 'PS1', :A, :P, :R)",
             p);
        exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
             " VALUES (:ID, :ID, :M, :A)",
             p);
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, Quantity, Price,"
             " DiscountPrice, Amount, CheckReturnAmount, DiningTime)"
             " VALUES (:ID, :ID, 'D1', 1, :A, :A, :A, :R, :At)",
             p);
        if (refund > 0)
            exec("INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate, ShiftID,"
                 " PosSiteID, PayMethodID, Amount) VALUES (:ID, :ID, :ID, :At, :RS, 'PS1',"
                 " :M, :R)",
                 p);
    }

    // Opens the hand-over window and runs body in it; the window is closed
    // afterwards unless body closed it.
    void inHandOver(std::function<void(TfmWorkShift*)> body)
    {
        WhenShown<TfmWorkShift>(
            [body](TfmWorkShift* w) {
                QPointer<TfmWorkShift> window(w);
                body(w);
                if (window && window->isVisible())
                    window->close();
            },
            &m_watch);
        const QStringList page{"Page=HANDOVER"};
        TqmEntityForm::NewEntity("TfmWorkShift", &page);
    }
    static QString text(TfmWorkShift* w, const char* name)
    {
        return w->findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    static void type(TfmWorkShift* w, const char* name, const QString& value)
    {
        auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(name));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, value);
    }
    static void handOver(TfmWorkShift* w)
    {
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnHandOver"), Qt::LeftButton);
    }

    QStringList m_messages;
    int m_restarts = 0;
    QObject m_watch;
    QTemporaryDir m_nowhere;
    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_spool;
    std::unique_ptr<QProcess> m_program;

private:
    QString m_posSite;
    QString m_shift;
};

TEST_P(WorkShiftTest, TheHandOverClosesTheShiftWithWhatItTookAndPrintsItsTicket)
{
    // The receipts print the restaurant's own name, not the book's.
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('POS_PRINT', 'POS_PRINT_TITLE', '老王饭店', '_NULL')");
    TSettingService::ClearBackPrinterCache();
    const QString storeName = TqmAppEnv::getAppEnv()->StoreName;
    TqmAppEnv::getAppEnv()->StoreName = "示例餐厅";
    m_program = runPrintProgram(m_spool.path());
    ASSERT_TRUE(m_program);
    QStringList shown;
    inHandOver([&](TfmWorkShift* w) {
        shown << text(w, "cxTextBalance") << text(w, "cxTextIncome") << text(w, "cxTextTotal");
        type(w, "cxCurrencyHandIn", "550");
        type(w, "cxCurrencyDown", "50");
        shown << text(w, "cxTextToHandOver");
        saveScreenshot(w, "TfmWorkShift");
        handOver(w);
    });
    EXPECT_EQ(shown,
              (QStringList{_CRY + "100.00", _CRY + "500.00", _CRY + "600.00", _CRY + "100.00"}));
    EXPECT_EQ(m_messages, QStringList{TfmWorkShift::DoneMessage()});
    EXPECT_EQ(m_restarts, 1);
    TqmDataSetPtr shift = TDiningService::GetWorkShiftByID("2");
    EXPECT_EQ(shift->AsString("Status"), "CLOSED");
    EXPECT_EQ(shift->AsCurrency("BalanceAmount"), money("100"));
    EXPECT_EQ(shift->AsCurrency("DiningAmount"), money("600"));
    EXPECT_EQ(shift->AsCurrency("HandInAmount"), money("550"));
    EXPECT_EQ(shift->AsCurrency("DownAmount"), money("50"));
    EXPECT_EQ(shift->AsCurrency("IncomeAmount"), money("500"));
    EXPECT_EQ(shift->AsString("OperatorID"), TqmAppEnv::getAppEnv()->UserLoginID);

    const QDir pdf(m_spool.filePath("Pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
    const QString ticket = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    EXPECT_TRUE(ticket.contains("营业款总额")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("[现金]")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("500.00")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("交班表老王饭店交班日期:")) << ticket.toStdString();
    EXPECT_FALSE(ticket.contains("示例餐厅")) << ticket.toStdString();
    TqmAppEnv::getAppEnv()->StoreName = storeName;

    // The next shift of the station starts with what was left.
    TqmAppEnv::getAppEnv()->WorkShiftID = TDiningService::GetCurrentWorkShiftID("PS1");
    EXPECT_NE(TqmAppEnv::getAppEnv()->WorkShiftID, "2");
    shown.clear();
    inHandOver(
        [&](TfmWorkShift* w) { shown << text(w, "cxTextBalance") << text(w, "cxTextIncome"); });
    EXPECT_EQ(shown, (QStringList{_CRY + "100.00", _CRY + "0.00"}));
}

// The money handed in and down is read as every typed figure is, and no
// more is handed in than is in hand: each refusal is said in words and the
// shift stays open until the figures are right.
TEST_P(WorkShiftTest, TypedHandInsAreReadAsFiguresAndNeverPassTheMoneyInHand)
{
    paidBill("B2", 100);
    QStringList shown;
    inHandOver([&](TfmWorkShift* w) {
        // 600 brought forward and 100 taken: 700 in hand.
        type(w, "cxCurrencyHandIn", "1e3");
        shown << w->findChild<QLineEdit*>("cxCurrencyHandIn")->text()
              << text(w, "cxTextToHandOver");
        type(w, "cxCurrencyHandIn", "12,5");
        shown << w->findChild<QLineEdit*>("cxCurrencyHandIn")->text()
              << text(w, "cxTextToHandOver");
        handOver(w);
        type(w, "cxCurrencyHandIn", "800");
        handOver(w);
        EXPECT_EQ(TDiningService::GetWorkShiftByID("2")->AsString("Status"), "OPEN");
        type(w, "cxCurrencyDown", "100");
        handOver(w);
    });
    EXPECT_EQ(shown, (QStringList{"13", _CRY + "687.00", "12,5", _CRY + "700.00"}));
    EXPECT_EQ(m_messages.mid(0, 2),
              (QStringList{NotAFigureMessage("12,5"),
                           TfmWorkShift::HandInBeyondMessage(money("800"), money("700"))}));
    TqmDataSetPtr shift = TDiningService::GetWorkShiftByID("2");
    EXPECT_EQ(shift->AsString("Status"), "CLOSED");
    EXPECT_EQ(shift->AsCurrency("HandInAmount"), money("800"));
    EXPECT_EQ(shift->AsCurrency("BalanceAmount"), money("0"));
}

// A bill paid while the window is open belongs to the shift handed over:
// the first 交班 stores nothing and shows it, the second hands it over. The
// print program stopped, the shift is closed and the program restarts all
// the same.
TEST_P(WorkShiftTest, ABillPaidWhileTheWindowIsOpenIsHandedOverToo)
{
    QStringList shown;
    inHandOver([&](TfmWorkShift* w) {
        type(w, "cxCurrencyHandIn", "600");
        paidBill("B2", 30);
        handOver(w);
        shown << text(w, "cxTextIncome") << text(w, "cxTextTotal") << text(w, "cxTextToHandOver");
        EXPECT_EQ(TDiningService::GetWorkShiftByID("2")->AsString("Status"), "OPEN");
        EXPECT_EQ(m_restarts, 0);
        handOver(w);
    });
    EXPECT_EQ(shown, (QStringList{_CRY + "530.00", _CRY + "630.00", _CRY + "30.00"}));
    EXPECT_EQ(m_messages, (QStringList{TfmWorkShift::ChangedMessage(), NoPrintProgramMessage(),
                                       TfmWorkShift::DoneMessage()}));
    TqmDataSetPtr shift = TDiningService::GetWorkShiftByID("2");
    EXPECT_EQ(shift->AsString("Status"), "CLOSED");
    EXPECT_EQ(shift->AsCurrency("IncomeAmount"), money("530"));
    EXPECT_EQ(shift->AsCurrency("BalanceAmount"), money("30"));
    EXPECT_EQ(m_restarts, 1);
}

// Refunds after checkout count in the shift that gave them, whichever
// shift's bill they were: the window and the ticket show the pay lines as
// paid and the refunds as rows of their own per tender, so the rows add up
// to 本班收入, and both state the drawer's cash (cash taken less the cash
// given back; a bank card's refund leaves it alone) as 钱箱现金.
TEST_P(WorkShiftTest, RefundsAreARowOfTheirOwnAndTheDrawerIsStatedOnWindowAndTicket)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('BANK', '05', '银行卡')");
    struct Case {
        const char* name;
        const char* method;
        const char* billShift;
        const char* refundShift;
        QStringList rows;
        const char* income;
        const char* drawer;
        const char* refunds;
    };
    const QString refund = TfmWorkShift::RefundRowName("现金");
    const QList<Case> cases = {
        {"a cash bill refunded",
         "_CASE",
         "2",
         "2",
         {"现金=600.00", refund + "=-20.00"},
         "580.00",
         "580.00",
         "20.00"},
        {"a bank card's bill refunded",
         "BANK",
         "2",
         "2",
         {"现金=500.00", "银行卡=100.00", TfmWorkShift::RefundRowName("银行卡") + "=-20.00"},
         "580.00",
         "500.00",
         "20.00"},
        {"the shift before's bill refunded now",
         "_CASE",
         "1",
         "2",
         {"现金=500.00", refund + "=-20.00"},
         "480.00",
         "480.00",
         "20.00"},
        {"this shift's bill refunded later",
         "_CASE",
         "2",
         "3",
         {"现金=600.00"},
         "600.00",
         "600.00",
         "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"DiningBillPayLine", "DiningBillLine", "DiningBillRefund"})
            exec(QString("DELETE FROM %1 WHERE BillID = 'B2'").arg(table));
        exec("DELETE FROM DiningBill WHERE BillID = 'B2'");
        paidBill("B2", 100, 20, c.method, c.billShift, c.refundShift);
        QStringList window;
        QStringList ticket;
        QStringList figures;
        inHandOver([&](TfmWorkShift* w) {
            auto* grid = w->findChild<QTableWidget*>("cxGridIncome");
            for (int r = 0; r < grid->rowCount(); ++r)
                window << grid->item(r, 0)->text() + "=" +
                              grid->item(r, 1)->text().remove(_CRY).remove(',');
            figures << text(w, "cxTextIncome") << text(w, "cxTextCash")
                    << text(w, "cxTextCheckReturn");
            const TtpReportData data = w->TicketData();
            const TtpRowSetData* rows = data.GetRowSetData("收入行");
            ASSERT_NE(rows, nullptr);
            for (const TtpRowData& row : rows->Rows)
                ticket << QString(row.GetCell(0).Value).remove('[').remove(']') + "=" +
                              QString(row.GetCell(1).Value).remove(',');
            EXPECT_EQ(data.GetStaticCellByName("本班收入")->Value, text(w, "cxTextIncome"));
            EXPECT_EQ(data.GetStaticCellByName("钱箱现金")->Value, text(w, "cxTextCash"));
        });
        EXPECT_EQ(figures, (QStringList{_CRY + c.income, _CRY + c.drawer, _CRY + c.refunds}));
        // The pay methods in the book's order, which the engines sort apart.
        QStringList expected = c.rows;
        for (QStringList* list : {&window, &ticket, &expected})
            list->sort();
        EXPECT_EQ(window, expected);
        EXPECT_EQ(ticket, expected);
    }
}

// What is in hand: the balance brought forward, what the shift took and the
// top-ups' money; what the members' cards paid came in when they were
// topped up, so it is no money of this shift. The drawer holds the cash of
// the bills and of the top-ups. The hand-over stores what it showed.
TEST_P(WorkShiftTest, TheMoneyInHandLeavesOutWhatTheStoredValueCardsPaid)
{
    paidBill("B2", 80, 0, "_SAVE_CARD");
    exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ShiftID, Amount,"
         " IncomeAmount, IncomePayMethodID) VALUES ('T1', 'CZ1', :At, 'ICCARD_SAVE', '2', 250,"
         " 200, '_CASE')",
         TqmParameters().Add("At", kNow.addSecs(-600)));
    QStringList shown;
    inHandOver([&](TfmWorkShift* w) {
        shown << text(w, "cxTextIncome") << text(w, "cxTextICSave") << text(w, "cxTextCash")
              << text(w, "cxTextTotal") << text(w, "cxTextToHandOver");
        const TtpReportData data = w->TicketData();
        EXPECT_EQ(data.GetStaticCellByName("营业款总额")->Value, text(w, "cxTextTotal"));
        type(w, "cxCurrencyHandIn", "700");
        handOver(w);
    });
    EXPECT_EQ(shown, (QStringList{_CRY + "580.00", _CRY + "200.00", _CRY + "700.00",
                                  _CRY + "800.00", _CRY + "800.00"}));
    TqmDataSetPtr shift = TDiningService::GetWorkShiftByID("2");
    EXPECT_EQ(shift->AsString("Status"), "CLOSED");
    EXPECT_EQ(shift->AsCurrency("DiningAmount"), money("800"));
    EXPECT_EQ(shift->AsCurrency("CashAmount"), money("700"));
    EXPECT_EQ(shift->AsCurrency("BalanceAmount"), money("100"));
    EXPECT_EQ(shift->AsCurrency("IncomeAmount"), money("580"));
}

// A shift paid in cash, by voucher and by bank card: the window lists every
// pay method without a scroll, and the printed ticket names the voucher's
// face value whole.
TEST_P(WorkShiftTest, EveryPayMethodIsShownAndTheVouchersFaceValuePrintsWhole)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout) VALUES"
         " ('V20', '03', '代金券', 1), ('BANK', '04', '银行卡', 0)");
    paidBill("B2", 30);
    paidBill("B3", 40);
    exec("UPDATE DiningBillPayLine SET PayMethodID = 'V20', FaceAmount = 20 WHERE BillID = 'B2'");
    exec("UPDATE DiningBillPayLine SET PayMethodID = 'BANK' WHERE BillID = 'B3'");
    m_program = runPrintProgram(m_spool.path());
    ASSERT_TRUE(m_program);
    QStringList rows;
    bool scrolls = true;
    inHandOver([&](TfmWorkShift* w) {
        auto* grid = w->findChild<QTableWidget*>("cxGridIncome");
        for (int r = 0; r < grid->rowCount(); ++r) {
            rows << grid->item(r, 0)->text();
            EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualItemRect(grid->item(r, 2))))
                << r;
        }
        scrolls = grid->verticalScrollBar()->maximum() > 0;
        EXPECT_LE(w->window()->frameGeometry().height(), 768);
        type(w, "cxCurrencyHandIn", "670");
        handOver(w);
    });
    EXPECT_EQ(m_messages, QStringList{TfmWorkShift::DoneMessage()});
    rows.sort();
    QStringList methods{"现金", "代金券", "银行卡"};
    methods.sort();
    EXPECT_EQ(rows, methods);
    EXPECT_FALSE(scrolls);
    const QDir pdf(m_spool.filePath("Pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
    const QString ticket = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    EXPECT_TRUE(ticket.contains("[代金券]")) << ticket.toStdString();
    // The face value on a row of its own under the voucher's, whole (the
    // text of the ticket reads a column at a time).
    const QString read = QString(ticket).remove(QRegularExpression("\\s"));
    EXPECT_TRUE(read.contains("[代金券]面额")) << ticket.toStdString();
    EXPECT_TRUE(read.contains("30.0020.00")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("[银行卡]")) << ticket.toStdString();
}

// However many tenders the shift took and gave back, and however long their
// names (as long as a name may be), every row of the income names its
// tender whole ("结账后退款（…）" included) and the window keeps its height:
// the rows beyond it scroll, never the window's buttons.
TEST_P(WorkShiftTest, EveryRefundRowReadsWholeAndTheWindowKeepsItsHeightHoweverManyTheRows)
{
    int heightWithFew = 0;
    int made = 0;
    for (const int tenders : {1, 4, 12}) {
        SCOPED_TRACE(tenders);
        for (; made < tenders; ++made) {
            const QString id = QString("M%1").arg(made);
            // Names as long as the pay method's name is let be, each its own.
            const QString name = QString::number(made) + QString("长").repeated(49);
            exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES (:ID, :ID, :N)",
                 TqmParameters().Add("ID", id).Add("N", name));
            paidBill(QString("R%1").arg(made), 100, 10, id);
        }
        inHandOver([&](TfmWorkShift* w) {
            QTableWidget* grid = w->IncomeGrid();
            // The cash of B1, and each tender's payment and refund.
            ASSERT_EQ(grid->rowCount(), 1 + 2 * tenders);
            const int margin =
                2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
            int refunds = 0;
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->columnCount(); ++c) {
                    const QString cell = grid->item(r, c)->text();
                    refunds += c == 0 && cell.startsWith("结账后退款（") ? 1 : 0;
                    EXPECT_LE(grid->fontMetrics().horizontalAdvance(cell) + margin,
                              grid->columnWidth(c))
                        << "row " << r << " column " << c << ": " << cell.toStdString();
                }
            EXPECT_EQ(refunds, tenders);
            // Beyond the rows always in sight the window asks for no more
            // height, and stands on a 768-pixel screen with its frame.
            const int height = w->minimumSizeHint().height();
            if (tenders == 4)
                heightWithFew = height;
            if (tenders > 4) {
                EXPECT_EQ(height, heightWithFew);
            }
            EXPECT_LE(height, 768 - 60);
            // The last row is scrolled to, inside the grid.
            grid->scrollToItem(grid->item(grid->rowCount() - 1, 0));
            EXPECT_TRUE(grid->viewport()->rect().intersects(
                grid->visualItemRect(grid->item(grid->rowCount() - 1, 0))));
            if (tenders == 12) {
                EXPECT_GT(grid->verticalScrollBar()->maximum(), 0);
            }
            saveScreenshot(w, QString("TfmWorkShift_Refunds%1").arg(tenders));
        });
    }
}

// A tap on 上交营业款 or 下放营业款 brings the window's touch keyboard, which
// types the amount, steps to the other box by "下一项" and keeps the one
// keyboard however often a box is tapped; "键盘" puts it away again.
TEST_P(WorkShiftTest, ATapOnAMoneyBoxBringsTheTouchKeyboardThatTypesTheAmount)
{
    TqmTapKeyboard::Install();
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(true);
    const auto key = [](TfmKeyboard* k, const QString& caption) {
        TqmTouchKeyboard2* keys = k->Keyboard;
        for (int i = 0; i < keys->ButtonCount(); ++i)
            if (keys->Button(i)->Caption == caption || keys->Button(i)->Key.KeyID == caption) {
                QTest::mouseClick(keys, Qt::LeftButton, {}, keys->Button(i)->BoundsRect().center());
                return;
            }
        ADD_FAILURE() << "no key " << caption.toStdString();
    };
    QStringList typed;
    inHandOver([&](TfmWorkShift* w) {
        // The keyboard types where the keys of the window in front are.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        for (QLineEdit* box : {w->HandInEdit(), w->HandDownEdit()}) {
            SCOPED_TRACE(box->objectName().toStdString());
            QTest::mouseClick(box, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->Keyboard() && w->Keyboard()->isVisible(); },
                                        60000));
            EXPECT_EQ(w->focusWidget(), box);
            box->selectAll();
            for (const char* k : {"2", "0"})
                key(w->Keyboard(), QString::fromLatin1(k));
            // The keys it sends arrive as the window's own.
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == "20"; }, 60000));
            typed << box->text();
            // Tapped again: still the one keyboard.
            QTest::mouseClick(box, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->findChildren<TfmKeyboard*>().size(), 1);
            key(w->Keyboard(), "_NEXT");
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->focusWidget() != box; }, 60000));
            QPointer<TfmKeyboard> open(w->Keyboard());
            QTest::mouseClick(w->KeyboardButton(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }, 60000));
        }
        // 600.00 in hand, 20.00 handed in and 20.00 down.
        EXPECT_EQ(w->findChild<QLineEdit*>("cxTextToHandOver")->text(), _CRY + "600.00");
    });
    EXPECT_EQ(typed, (QStringList{"20", "20"}));
}

// "打印交班记录" on the station's PDF printer shows the ticket's preview; no
// installed printer is asked for.
TEST_P(WorkShiftTest, ThePrintOfTheRecordOnAPdfPrinterShowsItsPreview)
{
    QStringList titles;
    QStringList printerMessages;
    TfmTemplatePrinter::SetMessageHook([&](const QString& text) { printerMessages << text; });
    TfmTemplatePrinter::SetPreviewHook([&](QWidget* dialog) {
        titles << dialog->windowTitle();
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });
    const auto unhook = qScopeGuard([] {
        TfmTemplatePrinter::SetPreviewHook({});
        TfmTemplatePrinter::SetMessageHook({});
    });
    inHandOver([&](TfmWorkShift* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnPrint"), Qt::LeftButton);
    });
    EXPECT_TRUE(printerMessages.isEmpty()) << printerMessages.join('\n').toStdString();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(titles, QStringList{"交班表"});
}

// The preview of "打印交班记录" stands over the hand-over it was asked from,
// as wide as the whole of its toolbar: the print button at the toolbar's end
// stands in sight, not behind its extension arrow, and the preview on the
// screen.
TEST_P(WorkShiftTest, TheRecordsPreviewStandsOverTheHandOverWithItsPrintButtonInSight)
{
    QStringList seen;
    QPointer<QWidget> handOver;
    TfmTemplatePrinter::SetPreviewHook([&](QWidget* dialog) {
        QTimer::singleShot(0, dialog, [&seen, &handOver, dialog] {
            if (QTest::qWaitFor([&] { return dialog->isVisible(); }, 60000)) {
                QCoreApplication::sendPostedEvents();
                QWidget* owner = dialog->parentWidget();
                seen << (owner && owner->window() == handOver ? "over the hand-over"
                                                              : "over another window");
                auto* arrow = dialog->findChild<QToolButton*>("qt_toolbar_ext_button");
                seen << (arrow && arrow->isVisible() ? "buttons behind the arrow"
                                                     : "the whole toolbar");
                const QRect room = dialog->screen()->availableGeometry();
                seen << (room.contains(dialog->frameGeometry()) ? "on the screen"
                                                                : "off the screen");
                // The page shows in a preview of its own, not in a strip.
                const auto* page = dialog->findChild<QPrintPreviewWidget*>();
                seen << (page && page->height() >= room.height() / 2 ? "the page in sight"
                                                                     : "a strip of the page");
            }
            dialog->close();
        });
    });
    const auto unhook = qScopeGuard([] { TfmTemplatePrinter::SetPreviewHook({}); });
    inHandOver([&](TfmWorkShift* w) {
        handOver = w->window();
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnPrint"), Qt::LeftButton);
    });
    EXPECT_EQ(seen, (QStringList{"over the hand-over", "the whole toolbar", "on the screen",
                                 "the page in sight"}));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// A record the printer cannot print is said in the program's message box
// over the hand-over, like every message: here the station's receipt printer
// is a CUPS queue that its print server does not have.
TEST_P(WorkShiftTest, ARecordThePrinterCannotPrintIsSaidOverTheHandOver)
{
    TPrivateCupsServer cups;
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    exec("UPDATE SysSetting SET SysValue = '收银台' WHERE SysType = 'POS_PRINT'"
         " AND SysKey = 'POS_PRINTER'");
    TSettingService::ClearBackPrinterCache();
    QStringList said;
    QPointer<QWidget> handOver;
    TqmWindows::GetWindows().SetShowMessageHook([&](QWidget* owner, const QString& text) {
        said << text
             << (owner && owner->window() == handOver ? "over the hand-over"
                                                      : "over another window");
    });
    // A box of the printer's own would wait for a finger: it is answered and
    // told.
    QStringList boxesOfItsOwn;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                boxesOfItsOwn << box->text();
                box->done(QMessageBox::Ok);
            }
    });
    answer.start(50);
    inHandOver([&](TfmWorkShift* w) {
        handOver = w->window();
        QTest::mouseClick(w->findChild<QPushButton*>("cxBtnPrint"), Qt::LeftButton);
    });
    EXPECT_TRUE(boxesOfItsOwn.isEmpty()) << boxesOfItsOwn.join('\n').toStdString();
    EXPECT_EQ(said,
              (QStringList{TfmTemplatePrinter::NoPrinterText("收银台"), "over the hand-over"}));
}

// The list of past hand-overs, searched by the time they were made.
TEST_P(WorkShiftTest, TheHistoryListsTheClosedShifts)
{
    exec("UPDATE WorkShift SET HandTime = :At, DiningAmount = 700 WHERE ShiftID = '1'",
         TqmParameters().Add("At", kNow.addDays(-1)));
    QStringList seen;
    WhenShown<TfmWorkShift>(
        [&](TfmWorkShift* w) {
            seen << w->windowTitle();
            QAbstractItemModel* rows = w->History()->ListView()->GridView()->model();
            seen << QString::number(rows->rowCount());
            for (int c = 0; c < rows->columnCount(); ++c)
                if (rows->headerData(c, Qt::Horizontal).toString() == "交班单号")
                    seen << rows->index(0, c).data().toString();
            saveScreenshot(w, "TfmWorkShift_List");
            w->close();
        },
        &m_watch);
    const QStringList page{"Page=HANDOVER_LIST"};
    TqmEntityForm::NewEntity("TfmWorkShift", &page);
    EXPECT_EQ(seen, (QStringList{"交班清单", "1", "JB1"}));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(WorkShiftTest);
