// The purchase receipt, return and payment windows on a book of each engine,
// driven through their controls: a receipt posts its lines, keeps its number
// its own (also against a second station saving the same number at once),
// turns read-only when audited and prints; payments pay no more than is
// open, and a paid receipt cannot be deleted.
#include "ForPayReceiveList.h"
#include "Payment.h"
#include "PaymentInfo.h"
#include "PrintProgramRun.h"
#include "RaceRounds.h"
#include "Receive.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "qmAppPaths.h"
#include "qmDeletePrompt.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmPaymentService.h"
#include "qmPurchasePrinter.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmTemplatePrinter.h"
#include "qmUserLogin.h"

#include <QTreeWidget>

#include <QDateTimeEdit>
#include <QDir>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PurchaseWindowTest : public StockBookFixture {
protected:
    QString receiptOf(const QString& docNo, const QString& type = "RECEIVE")
    {
        return scalar("SELECT ReceiveID FROM Receive WHERE DocNo = :No AND EntryTypeID = :T",
                      TqmParameters().Add("No", docNo).Add("T", type))
            .toString();
    }

    // An audited receipt of the amount, straight into the book.
    QString auditedReceipt(const QString& id, double amount,
                           const QString& type = QStringLiteral("RECEIVE"),
                           const QString& supplier = QStringLiteral("S1"), bool audited = true)
    {
        TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
        head->Append();
        head->SetValue("ReceiveID", id);
        head->SetValue("DocNo", "RK" + id);
        head->SetValue("DocDate", QDateTime(QDate(2026, 2, 10), QTime(0, 0)));
        head->SetValue("SupplierID", supplier);
        head->SetValue("StockID", "A");
        head->SetValue("IsChecked", audited ? 1 : 0);
        head->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(amount)));
        head->Post();
        TReceiveService::SaveReceive(head.get(), nullptr, type);
        return id;
    }

    // A payment of the receipt through the payment window opened from it,
    // paying the amount typed; true when it saved.
    bool payFromReceipt(const QString& receiveID, const QString& amount)
    {
        const QStringList params{"RECEIVEID=" + receiveID, "SUPPLIERID=S1"};
        TfmEntryListForm::NewEntity<TfmPayment>(&params, "TfmPayment");
        TfmPayment* pay = window<TfmPayment>();
        EXPECT_NE(pay, nullptr);
        if (!pay)
            return false;
        EXPECT_EQ(pay->cxGrid->rowCount(), 1) << messages.join("\n").toStdString();
        pick(pay->qmLookupPayMethod, pay->qmLookupPayMethod->LineEdit(), "01");
        typeIntoCell(pay->cxGrid, 0, TfmPayment::cPayNow, amount);
        const QString before = pay->EntityID();
        QTest::mouseClick(pay->btnSave, Qt::LeftButton);
        return !pay->EntityID().isEmpty() && pay->EntityID() != before;
    }

    QString paid(const QString& id)
    {
        return VarToCurrency(scalar("SELECT PaymentAmount FROM Receive WHERE ReceiveID = :ID",
                                    TqmParameters().Add("ID", id)))
            .ToString();
    }

    // Deletes the focused row of a document window's list page, confirming.
    void deleteListed(TfmEntryListForm* form, const QString& key)
    {
        form->Pages()->setCurrentIndex(1);
        form->ListPage()->Search();
        ASSERT_TRUE(form->ListPage()->Locate(key));
        WhenShown<TfmDeletePrompt>(
            [](TfmDeletePrompt* prompt) { QTest::mouseClick(prompt->btnOk, Qt::LeftButton); },
            form);
        QTest::mouseClick(form->ListPage()->btnDelete, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

// A receipt keyed in as at a spreadsheet, every cell through the keyboard's
// focus: a quantity by a tap and typing, by F2, by a double tap, and by Tab
// from the price; Tab from the last cell keeps the keys in the grid. The
// receipt saves, is audited, and the stock and its ledger hold it.
TEST_P(PurchaseWindowTest, AReceiptIsKeyedInAsASpreadsheetAndReachesTheStock)
{
    TfmEntryListForm::NewEntity<TfmReceive>();
    TfmReceive* form = window<TfmReceive>();
    ASSERT_NE(form, nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    pick(form->qmLookupSupplier, form->qmLookupSupplier->LineEdit(), "S01");
    pick(form->qmLookupStock, form->qmLookupStock->LineEdit(), "01");
    QTableWidget* grid = form->cxGrid;
    auto cell = [grid](int row, int column) { return CellTextOf(grid, row, column); };

    // A tap on the quantity, then the digits.
    typeGoods(grid, 0, TfmReceive::cProduct, "大米");
    EXPECT_EQ(cell(0, TfmReceive::cUnit), "袋");
    EXPECT_EQ(cell(0, TfmReceive::cPrice), "50");
    tapCell(grid, 0, TfmReceive::cQuantity);
    typeKeys("3");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(cell(0, TfmReceive::cQuantity), "3");
    EXPECT_EQ(cell(0, TfmReceive::cAmount), "150");

    // F2 on the quantity.
    QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
    QCoreApplication::processEvents();
    typeGoods(grid, 1, TfmReceive::cProduct, "面粉");
    tapCell(grid, 1, TfmReceive::cQuantity);
    pressKey(Qt::Key_F2);
    typeKeys("4");
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(cell(1, TfmReceive::cQuantity), "4");
    EXPECT_EQ(cell(1, TfmReceive::cAmount), "16");

    // The price typed, Tab, and the quantity; Tab on from the last cell.
    QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
    QCoreApplication::processEvents();
    typeGoods(grid, 2, TfmReceive::cProduct, "大米");
    tapCell(grid, 2, TfmReceive::cPrice);
    typeKeys("45");
    pressKey(Qt::Key_Tab);
    typeKeys("2");
    pressKey(Qt::Key_Tab);
    pressKey(Qt::Key_Tab);
    pressKey(Qt::Key_Tab);
    typeKeys("7");
    EXPECT_EQ(cell(2, TfmReceive::cPrice), "45");
    EXPECT_EQ(cell(2, TfmReceive::cQuantity), "2");
    EXPECT_EQ(cell(2, TfmReceive::cAmount), "90");
    EXPECT_TRUE(form->qmLookupEmployee->LineEdit()->text().isEmpty())
        << form->qmLookupEmployee->LineEdit()->text().toStdString();
    EXPECT_TRUE(keyboardFocus() == grid || grid->isAncestorOf(keyboardFocus()));
    pressKey(Qt::Key_Escape);

    // A double tap on the first quantity, and the goods kept as chosen.
    tapCell(grid, 0, TfmReceive::cQuantity, true);
    typeKeys("6");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(cell(0, TfmReceive::cQuantity), "6");
    EXPECT_EQ(cell(0, TfmReceive::cProduct), cell(2, TfmReceive::cProduct));
    EXPECT_FALSE(cell(0, TfmReceive::cProduct).contains("6"));
    EXPECT_EQ(form->lblTotal->text(), "  合计:406.00");

    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_FALSE(form->EntityID().isEmpty());
    QTest::mouseClick(form->btnCheck, Qt::LeftButton);
    EXPECT_TRUE(form->IsChecked());
    EXPECT_EQ(scalar("SELECT IsChecked FROM Receive WHERE ReceiveID = :ID",
                     TqmParameters().Add("ID", form->EntityID()))
                  .toInt(),
              1);

    // The stock on hand and the ledger, once the cost run has been.
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    auto held = [this](const char* column, const char* product) {
        return VarToDouble(
            scalar(QStringLiteral("SELECT %1 FROM InventoryItem WHERE StockID = 'A' AND"
                                  " ProductID = :P")
                       .arg(QLatin1String(column)),
                   TqmParameters().Add("P", QString::fromLatin1(product))));
    };
    EXPECT_DOUBLE_EQ(held("Quantity", "P1"), 8);
    EXPECT_DOUBLE_EQ(held("Price", "P1"), 48.75);
    EXPECT_DOUBLE_EQ(held("Quantity", "P2"), 4);
    TqmDataSetPtr flow =
        session().ExecQuery("SELECT F.ProductID, F.Qty, F.UnitPrice, " +
                                TStockService::LedgerBalanceSql("F", "BalStockQty") +
                                " AS BalStockQty, F.BalPrice FROM BillLineFlow F"
                                " WHERE F.EntryID = :ID ORDER BY F.ProductID, BalStockQty",
                            TqmParameters().Add("ID", form->EntityID()));
    QStringList rows;
    for (flow->First(); !flow->Eof(); flow->Next())
        rows << QStringLiteral("%1 %2 @%3 -> %4 @%5")
                    .arg(flow->AsString("ProductID"))
                    .arg(flow->AsFloat("Qty"))
                    .arg(flow->AsFloat("UnitPrice"))
                    .arg(flow->AsFloat("BalStockQty"))
                    .arg(flow->AsFloat("BalPrice"));
    EXPECT_EQ(rows, (QStringList{"P1 6 @50 -> 6 @50", "P1 2 @45 -> 8 @48.75", "P2 4 @4 -> 4 @4"}));
}

TEST_P(PurchaseWindowTest, AReceiptPostsItsLinesAndKeepsItsNumberItsOwn)
{
    TfmReceive* form = enterReceipt({{"大米", "3"}, {"面粉", "10"}});
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cxGrid->item(0, TfmReceive::cPrice)->text(), "50");
    EXPECT_EQ(form->cxGrid->item(1, TfmReceive::cAmount)->text(), "40");
    typeIntoCell(form->cxGrid, 0, TfmReceive::cExpiration, "2026-08-01");
    const QString docNo = form->cxTextCode->text();
    EXPECT_TRUE(docNo.endsWith("202602110001")) << docNo.toStdString();
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    // Read back: the expiry given, and none where none was given.
    EXPECT_EQ(form->cxGrid->item(0, TfmReceive::cExpiration)->text(), "2026-08-01");
    EXPECT_EQ(form->cxGrid->item(1, TfmReceive::cExpiration)->text(), "");
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QString id = receiptOf(docNo);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(form->EntityID(), id);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow WHERE EntryID = :ID",
                     TqmParameters().Add("ID", id))
                  .toInt(),
              2);
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM Receive WHERE ReceiveID = :ID",
                                   TqmParameters().Add("ID", id)))
                  .ToString(),
              "190");
    EXPECT_EQ(scalar("SELECT ProductMemo FROM Receive WHERE ReceiveID = :ID",
                     TqmParameters().Add("ID", id))
                  .toString(),
              "大米/3.00袋/¥150.00; 面粉/10.00公斤/¥40.00");
    // The usual contact came with the supplier.
    EXPECT_EQ(scalar("SELECT Contact || '|' || TelePhone FROM Receive WHERE ReceiveID = :ID",
                     TqmParameters().Add("ID", id))
                  .toString(),
              "李四|13800000000");
    SaveScreenshot(*form, "TfmReceive.png");
    form->Pages()->setCurrentIndex(1);
    SaveScreenshot(*form, "TfmReceive_List.png");
    form->Pages()->setCurrentIndex(0);

    // A second receipt of that number is refused on its number box.
    QTest::mouseClick(form->btnNew, Qt::LeftButton);
    form = enterReceipt({{"大米", "1"}});
    form->cxTextCode->setFocus();
    form->cxTextCode->selectAll();
    QTest::keyClicks(form->cxTextCode, docNo);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(controlHint(form->ValidateHint(), form->cxTextCode),
              "单据编号重复，已有 单据编号:" + docNo);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Receive").toInt(), 1);
    // So is a number a document of another table holds: a bill's.
    session().Execute("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID)"
                      " VALUES ('B1', 'XS202602110007', 'DINING_BILL')");
    form->cxTextCode->setFocus();
    form->cxTextCode->selectAll();
    QTest::keyClicks(form->cxTextCode, "xs202602110007");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(controlHint(form->ValidateHint(), form->cxTextCode),
              "单据编号重复，已有 单据编号:XS202602110007");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Receive").toInt(), 1);

    // A return may carry it.
    TfmReceiveReturn* back = enterReceipt<TfmReceiveReturn>({{"大米", "1"}});
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->lblKind->text(), "采购退货单");
    back->cxTextCode->setFocus();
    back->cxTextCode->selectAll();
    QTest::keyClicks(back->cxTextCode, docNo);
    QTest::mouseClick(back->btnSave, Qt::LeftButton);
    EXPECT_FALSE(receiptOf(docNo, "RECEIVE_RETURN").isEmpty());
    // The receipt window does not take a return.
    messages.clear();
    TfmEntryListForm::LoadEntity<TfmReceive>(receiptOf(docNo, "RECEIVE_RETURN"));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(), "单据类型不正确!RECEIVE_RETURN");
    // The return goes out of the room.
    EXPECT_EQ(scalar("SELECT Qty FROM BillLineFlow WHERE EntryID = :ID",
                     TqmParameters().Add("ID", receiptOf(docNo, "RECEIVE_RETURN")))
                  .toDouble(),
              -1);
}

// The room of a new receipt picked from its drop-down of one row with the
// arrow keys and Enter, pressing down past the end as a hurried finger does.
TEST_P(PurchaseWindowTest, TheRoomIsPickedWithTheArrowKeysPastTheLastRow)
{
    TfmEntryListForm::NewEntity<TfmReceive>();
    TfmReceive* form = window<TfmReceive>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    TqmLookupComboBox* room = form->qmLookupStock;
    room->LineEdit()->setFocus();
    QTest::keyClick(room->LineEdit(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(room->IsPopupVisible());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(room->PopupGrid(), Qt::Key_Down);
    EXPECT_TRUE(room->IsPopupVisible());
    QTest::keyClick(room->PopupGrid(), Qt::Key_Return);
    EXPECT_FALSE(room->IsPopupVisible());
    EXPECT_EQ(VarToString(room->EditValue()), "A");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(PurchaseWindowTest, OfTwoStationsSavingOneNewNumberOneIsRefused)
{
    // The window's check passed on both stations before either wrote; the
    // save's own check under the number's lock lets one through.
    RunRaceRounds(
        3, 2, [](int) {},
        [](int station, int round) {
            TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
            head->Append();
            head->SetValue("DocNo", QStringLiteral("RK%1").arg(round));
            head->SetValue("DocDate", QDateTime(QDate(2026, 2, 11), QTime(0, 0)));
            head->SetValue("SupplierID", "S1");
            head->SetValue("StockID", "A");
            head->SetValue("Notes", QString::number(station));
            head->Post();
            const TStockDocKept kept;
            TReceiveService::SaveReceive(head.get(), nullptr, "RECEIVE", &kept);
        },
        [&](int round, const std::vector<std::string>& errors) {
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM Receive WHERE DocNo = :No",
                             TqmParameters().Add("No", QStringLiteral("RK%1").arg(round)))
                          .toInt(),
                      1);
            const int refused = int(std::count_if(errors.begin(), errors.end(), [](auto& e) {
                return QString::fromStdString(e).startsWith("单据编号重复，已有 单据编号:RK");
            }));
            EXPECT_EQ(refused, 1);
        });
}

TEST_P(PurchaseWindowTest, AnAuditedReceiptIsReadOnlyPrintsAndRefusesAStaleSave)
{
    TfmReceive* form = enterReceipt({{"大米", "2"}});
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    const QString id = form->EntityID();
    ASSERT_FALSE(id.isEmpty());

    // Another station audits it: this window's save is refused.
    TReceiveService::Checked(id, true);
    typeIntoCell(form->cxGrid, 0, TfmReceive::cQuantity, "5");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), TqmConcurrentChangeMessage("Receive"));
    EXPECT_EQ(
        scalar("SELECT Qty FROM BillLineFlow WHERE EntryID = :ID", TqmParameters().Add("ID", id))
            .toDouble(),
        2);
    TReceiveService::Checked(id, false);
    messages.clear();

    // Audited here: saved first, then read-only.
    QTest::mouseClick(form->btnCheck, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(form->IsChecked());
    EXPECT_EQ(
        scalar("SELECT IsChecked FROM Receive WHERE ReceiveID = :ID", TqmParameters().Add("ID", id))
            .toInt(),
        1);
    EXPECT_EQ(form->btnCheck->text(), "取消审核");
    EXPECT_FALSE(form->btnSave->isEnabled());
    EXPECT_FALSE(form->btnAddLine->isEnabled());
    EXPECT_TRUE(form->cxTextCode->isReadOnly());
    EXPECT_EQ(form->cxGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(form->btnPay->isEnabled());

    // Printing saves it again (keeping its checker) and previews it.
    int previews = 0;
    QStringList printerMessages;
    TfmTemplatePrinter::SetMessageHook([&](const QString& text) { printerMessages << text; });
    TfmTemplatePrinter::SetPreviewHook([&](QWidget* dialog) {
        ++previews;
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });
    QTest::mouseClick(form->btnPrint, Qt::LeftButton);
    TfmTemplatePrinter::SetPreviewHook({});
    TfmTemplatePrinter::SetMessageHook({});
    EXPECT_EQ(previews + printerMessages.size(), 1) << printerMessages.join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(
        scalar("SELECT CheckerID FROM Receive WHERE ReceiveID = :ID", TqmParameters().Add("ID", id))
            .toString(),
        "U1");
    // What it prints, as a PDF.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("receive.pdf");
    EXPECT_EQ(TfmTemplatePrinter::PrintToPdf(TqmPurchasePrinter::GetPrintData(id),
                                             TtpTemplateType::tplPurchaseReceive, TtpPrinterInfo(),
                                             pdf),
              QString());
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text =
        QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression("\\s"));
    EXPECT_TRUE(text.contains("入库单")) << text.toStdString();
    EXPECT_TRUE(text.contains(form->cxTextCode->text())) << text.toStdString();
}

// The station prints its receipts on the sample's PDF target: "打印" of a
// receipt and of a return writes the document as a PDF into the print
// spool's "Pdf" folder when the machine has no printer of its own (with one
// it is previewed there). A station without any printer is told so.
TEST_P(PurchaseWindowTest, APurchaseDocumentPrintsOnTheStationsPdfPrinter)
{
    // What the program writes (its print spool) goes to a folder of the
    // test's own; it reads its shipped files where they are.
    QTemporaryDir dataDir;
    TqmAppPaths::SetOverride({QString(), dataDir.path(), true});
    int previews = 0;
    QStringList printerMessages;
    TfmTemplatePrinter::SetMessageHook([&](const QString& text) { printerMessages << text; });
    TfmTemplatePrinter::SetPreviewHook([&](QWidget* dialog) {
        ++previews;
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });
    const auto restore = qScopeGuard([] {
        TfmTemplatePrinter::SetPreviewHook({});
        TfmTemplatePrinter::SetMessageHook({});
        TqmAppPaths::ClearOverride();
    });
    session().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                      " VALUES ('POS_PRINT', 'POS_PRINTER', 'PDF:收银', '_NULL')");
    const bool ownPrinter = !QPrinterInfo::defaultPrinter().isNull();
    const QDir pdfDir(QDir(TqmAppPaths::PrintSpoolDir()).filePath("Pdf"));
    const auto pdfs = [&] {
        return pdfDir.entryList({QStringLiteral("*_收银.pdf")}, QDir::Files, QDir::Name);
    };

    const auto printed = [&](TfmReceive* form) {
        const int before = int(pdfs().size());
        QTest::mouseClick(form->btnPrint, Qt::LeftButton);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_TRUE(printerMessages.isEmpty()) << printerMessages.join('\n').toStdString();
        EXPECT_FALSE(form->EntityID().isEmpty());
        if (ownPrinter) {
            EXPECT_EQ(previews, 1);
            previews = 0;
            return;
        }
        EXPECT_EQ(previews, 0);
        const QStringList files = pdfs();
        ASSERT_EQ(files.size(), before + 1) << files.join(' ').toStdString();
        const QString text = PdfText(pdfDir.filePath(files.last()));
        EXPECT_TRUE(text.contains("单号:") && text.contains(form->cxTextCode->text()))
            << text.toStdString();
        EXPECT_TRUE(text.contains("大米")) << text.toStdString();
        EXPECT_TRUE(text.contains("丰收粮行")) << text.toStdString();
    };
    TfmReceive* receipt = enterReceipt({{"大米", "2"}});
    ASSERT_NE(receipt, nullptr);
    printed(receipt);
    TfmReceiveReturn* back = enterReceipt<TfmReceiveReturn>({{"大米", "1"}});
    ASSERT_NE(back, nullptr);
    printed(back);

    // No printer set and none installed: said plainly, nothing written.
    session().Execute("DELETE FROM SysSetting WHERE SysKey = 'POS_PRINTER'");
    const int written = int(pdfs().size());
    QTest::mouseClick(receipt->btnPrint, Qt::LeftButton);
    if (!ownPrinter) {
        EXPECT_EQ(printerMessages,
                  QStringList{"未设置前台收银打印机，请到系统设置->打印设置中设置!"});
    }
    EXPECT_EQ(pdfs().size(), written);
}

TEST_P(PurchaseWindowTest, PaymentsPayNoMoreThanIsOpenAndHoldTheReceipt)
{
    const QString r = auditedReceipt("R1", 100);
    ASSERT_TRUE(payFromReceipt(r, "60"));
    EXPECT_EQ(paid(r), "60");
    TfmPayment* pay = window<TfmPayment>();
    const QString firstPayment = pay->EntityID();
    const QString firstNo = pay->cxTextCode->text();
    SaveScreenshot(*pay, "TfmPayment.png");

    // The partly paid receipt's "付款" offers its payments to go on with.
    TfmEntryListForm::LoadEntity<TfmReceive>(r);
    TfmReceive* receipt = window<TfmReceive>();
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->btnPay->text(), "付款");
    EXPECT_TRUE(receipt->btnPay->isEnabled());
    QTest::mouseClick(pay->btnNew, Qt::LeftButton);
    QString chooserTitle;
    WhenShown<TfmPaymentInfo>(
        [&](TfmPaymentInfo* info) {
            chooserTitle = info->windowTitle();
            EXPECT_TRUE(info->btnNewPayment->isVisible());
            ASSERT_EQ(info->lvPayments->topLevelItemCount(), 1);
            EXPECT_EQ(info->lvPayments->topLevelItem(0)->text(0), firstNo);
            info->lvPayments->setCurrentItem(info->lvPayments->topLevelItem(0));
            QTest::mouseClick(info->btnView, Qt::LeftButton);
        },
        receipt);
    QTest::mouseClick(receipt->btnPay, Qt::LeftButton);
    EXPECT_EQ(chooserTitle, "可选择已有的“付款单”继续付款");
    EXPECT_EQ(pay->EntityID(), firstPayment);
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cPayNow)->text(), "60");
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cLeft)->text(), "40");

    // 40.01 more is refused on the line; 40 pays it in full.
    QTest::mouseClick(pay->btnNew, Qt::LeftButton);
    EXPECT_FALSE(payFromReceipt(r, "40.01"));
    EXPECT_EQ(cellHints(pay->ValidateHint(), pay->cxGrid),
              QStringList{"付款金额大于了待付款金额!"});
    EXPECT_EQ(paid(r), "60");
    // What is no amount never reaches the line.
    const QString typed = pay->cxGrid->item(0, TfmPayment::cPayNow)->text();
    messages.clear();
    typeIntoCell(pay->cxGrid, 0, TfmPayment::cPayNow, "1e300");
    EXPECT_EQ(messages, QStringList{"第1行的本次付款额不是有效的金额，请重新录入!"});
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cPayNow)->text(), typed);
    messages.clear();
    // The refused line takes a corrected amount (the hinted cell still
    // edits).
    typeIntoCell(pay->cxGrid, 0, TfmPayment::cPayNow, "40");
    QTest::mouseClick(pay->btnSave, Qt::LeftButton);
    EXPECT_EQ(paid(r), "100");

    // The service refuses an overpayment the window did not see: another
    // station's payment committed after this window read the receipt.
    TqmDataSetPtr head = TPaymentService::GetPaymentByID(QString());
    head->Append();
    head->SetValue("DocNo", "FK-X");
    head->SetValue("SupplierID", "S1");
    head->Post();
    TqmDataSetPtr lines = TPaymentService::GetPaymentLinesByID(QString());
    lines->Append();
    lines->SetValue("ReceiveID", r);
    lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(0.01)));
    lines->Post();
    try {
        TPaymentService::SavePayment(head.get(), lines.get(), {});
        ADD_FAILURE() << "an overpayment was saved";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), TPaymentService::OverPayMessage());
    }
    EXPECT_EQ(paid(r), "100");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Payment").toInt(), 2);

    // The paid receipt cannot be deleted.
    TfmEntryListForm::LoadEntity<TfmReceive>(r);
    TfmReceive* form = window<TfmReceive>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->btnPay->text(), "查看付款");
    EXPECT_TRUE(form->btnPayAmount->isVisible());
    messages.clear();
    form->Pages()->setCurrentIndex(1);
    form->ListPage()->Search();
    ASSERT_TRUE(form->ListPage()->Locate(r));
    QTest::mouseClick(form->ListPage()->btnDelete, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(),
              "本笔单据已付款，付款单号:" + firstNo + "\r请先删除对应的付款条目后再删除本单据！");
    EXPECT_FALSE(receiptOf("RKR1").isEmpty());

    // Deleting the payment of 60 leaves the 40 of the other.
    messages.clear();
    deleteListed(pay, firstPayment);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Payment WHERE PaymentID = :ID",
                     TqmParameters().Add("ID", firstPayment))
                  .toInt(),
              0);
    EXPECT_EQ(paid(r), "40");
}

// Money is paid to the cent it is shown to: a receipt of 767.6614 is offered
// and paid in full at 767.66, and a payment typed with a third decimal (in
// full-width figures as an input method types them) is kept as the cent the
// window shows.
TEST_P(PurchaseWindowTest, PaymentsGoToTheCent)
{
    const QString whole = auditedReceipt("R1", 767.6614);
    ASSERT_TRUE(payFromReceipt(whole, "767.66"));
    TfmPayment* pay = window<TfmPayment>();
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cAmount)->text(), "767.66");
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cLeft)->text(), "0");
    EXPECT_EQ(paid(whole), "767.66");
    TForPayFilter open;
    open.SupplierID = "S1";
    EXPECT_TRUE(TPaymentService::GetForPayReceiveView(open)->IsEmpty());

    // What the window offers for a new receipt is its amount at the cent.
    const QString part = auditedReceipt("R2", 120.0049);
    QTest::mouseClick(pay->btnNew, Qt::LeftButton);
    const QStringList params{"RECEIVEID=" + part, "SUPPLIERID=S1"};
    TfmEntryListForm::NewEntity<TfmPayment>(&params, "TfmPayment");
    ASSERT_EQ(pay->cxGrid->rowCount(), 1);
    EXPECT_EQ(pay->cxGrid->item(0, TfmPayment::cPayNow)->text(), "120");
    pick(pay->qmLookupPayMethod, pay->qmLookupPayMethod->LineEdit(), "01");
    typeIntoCell(pay->cxGrid, 0, TfmPayment::cPayNow,
                 QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90.005")); // １００.005
    EXPECT_EQ(pay->lblPayable->text(), "100.01");
    QTest::mouseClick(pay->btnSave, Qt::LeftButton);
    ASSERT_FALSE(pay->EntityID().isEmpty());
    EXPECT_EQ(paid(part), "100.01");
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM PaymentLine WHERE ReceiveID = :ID",
                                   TqmParameters().Add("ID", part)))
                  .ToString(),
              "100.01");
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM Payment WHERE PaymentID = :ID",
                                   TqmParameters().Add("ID", pay->EntityID())))
                  .ToString(),
              "100.01");
}

TEST_P(PurchaseWindowTest, AnUnpaidReceiptIsDeletedWithItsPostingsNotRecycled)
{
    TfmReceive* form = enterReceipt({{"大米", "2"}});
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    const QString id = form->EntityID();
    ASSERT_FALSE(id.isEmpty());
    // Not audited: the list page's "付款" refuses it.
    form->Pages()->setCurrentIndex(1);
    form->ListPage()->Search();
    ASSERT_TRUE(form->ListPage()->Locate(id));
    QTest::mouseClick(form->btnListPay, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"本单据不能付款，采购入库单需要审核后才能付款！"});
    messages.clear();
    deleteListed(form, id);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Receive").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReceiveLine").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow").toInt(), 0);
    EXPECT_TRUE(form->EntityID().isEmpty());
}

TEST_P(PurchaseWindowTest, ThePickerOffersTheSuppliersOpenDocumentsAndASupplierChangeAsksFirst)
{
    session().Execute("INSERT INTO Supplier (SupplierID, Code, Name, SupplierTypeID)"
                      " VALUES ('S2', 'S02', '四季蔬菜', 'T1')");
    auditedReceipt("R1", 100);
    auditedReceipt("R2", 30, "RECEIVE_RETURN");
    auditedReceipt("R3", 50, "RECEIVE", "S1", false); // not audited
    auditedReceipt("R4", 80, "RECEIVE", "S2");
    TfmEntryListForm::NewEntity<TfmPayment>();
    TfmPayment* pay = window<TfmPayment>();
    ASSERT_NE(pay, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pay));

    // No supplier yet: the picker cannot know whose documents to offer.
    QTest::mouseClick(pay->btnAddLine, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"请先选择供货商，才能添加付款项!"});
    EXPECT_EQ(controlHint(pay->ValidateHint(), pay->qmLookupSupplier),
              "请先选择供货商，才能添加付款项!");
    messages.clear();

    pick(pay->qmLookupSupplier, pay->qmLookupSupplier->LineEdit(), "S01");
    QStringList listed, found, caption;
    WhenShown<TfmForPayReceiveList>(
        [&](TfmForPayReceiveList* picker) {
            for (int row = 0; row < picker->cxGrid->rowCount(); ++row)
                listed << picker->cxGrid->item(row, 1)->text();
            typeText(picker->cxTextKeyword, "RKR2");
            QTest::mouseClick(picker->btnSearch, Qt::LeftButton);
            for (int row = 0; row < picker->cxGrid->rowCount(); ++row)
                found << picker->cxGrid->item(row, 1)->text();
            picker->cxTextKeyword->clear();
            QTest::mouseClick(picker->btnSearch, Qt::LeftButton);
            QTest::mouseClick(picker->btnAll, Qt::LeftButton);
            caption << picker->windowTitle();
            SaveScreenshot(*picker, "TfmForPayReceiveList.png");
            QTest::mouseClick(picker->btnOK, Qt::LeftButton);
        },
        pay);
    QTest::mouseClick(pay->btnAddLine, Qt::LeftButton);
    EXPECT_EQ(listed, (QStringList{"RKR1", "RKR2"}));
    EXPECT_EQ(found, QStringList{"RKR2"});
    EXPECT_EQ(caption, QStringList{"已选2张采购单，待付款金额¥70.00"});
    ASSERT_EQ(pay->cxGrid->rowCount(), 2);
    EXPECT_EQ(pay->ReceiveIDs(), (QStringList{"R1", "R2"}));
    // The return's whole open refund is proposed, negative.
    EXPECT_EQ(pay->cxGrid->item(1, TfmPayment::cPayNow)->text(), "-30");
    EXPECT_EQ(pay->lblPayable->text(), "70.00");

    // Another supplier, cancelled: the supplier and the lines stay.
    answer = QMessageBox::Cancel;
    pick(pay->qmLookupSupplier, pay->qmLookupSupplier->LineEdit(), "S02");
    EXPECT_EQ(questions.last(), "确认要选择其他供应商吗？更新供应商将清除已有的付款信息！");
    EXPECT_EQ(VarToString(pay->qmLookupSupplier->EditValue()), "S1");
    EXPECT_EQ(pay->cxGrid->rowCount(), 2);
    // Confirmed: the lines go.
    answer = QMessageBox::Ok;
    pick(pay->qmLookupSupplier, pay->qmLookupSupplier->LineEdit(), "S02");
    EXPECT_EQ(VarToString(pay->qmLookupSupplier->EditValue()), "S2");
    EXPECT_EQ(pay->cxGrid->rowCount(), 0);
    EXPECT_TRUE(pay->ReceiveIDs().isEmpty());
}

TEST_P(PurchaseWindowTest, LinesFollowTheirEditsAndANewDateRenumbers)
{
    TfmReceive* form = enterReceipt({{"大米", "0"}});
    ASSERT_NE(form, nullptr);
    QTableWidget* grid = form->cxGrid;
    auto text = [grid](int row, int column) { return grid->item(row, column)->text(); };

    // An amount typed while nothing is counted leaves the price.
    typeIntoCell(grid, 0, TfmReceive::cAmount, "120");
    EXPECT_EQ(text(0, TfmReceive::cPrice), "50");
    // Counted, the amount follows the price, and a typed amount the price.
    typeIntoCell(grid, 0, TfmReceive::cQuantity, "2");
    EXPECT_EQ(text(0, TfmReceive::cAmount), "100");
    typeIntoCell(grid, 0, TfmReceive::cAmount, "120");
    EXPECT_EQ(text(0, TfmReceive::cPrice), "60");
    EXPECT_EQ(form->lblTotal->text(), "  合计:120.00");

    // A line left without a product blocks the save on its product cell.
    QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
    for (auto* product : grid->findChildren<TqmLookupComboBox*>())
        product->CloseUp();
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_TRUE(cellHints(form->ValidateHint(), grid).contains("请选择产品!"));
    EXPECT_TRUE(form->EntityID().isEmpty());

    // Deleting it asks first.
    grid->selectRow(1);
    answer = QMessageBox::Cancel;
    QTest::mouseClick(form->btnDeleteLine, Qt::LeftButton);
    EXPECT_EQ(grid->rowCount(), 2);
    answer = QMessageBox::Ok;
    QTest::mouseClick(form->btnDeleteLine, Qt::LeftButton);
    EXPECT_EQ(questions, (QStringList{"确认要删除这个货品项吗？", "确认要删除这个货品项吗？"}));
    EXPECT_EQ(grid->rowCount(), 1);

    // A new date takes a number of its day, also over a typed one, past a
    // number another table's document holds.
    session().Execute("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID)"
                      " VALUES ('B1', 'CG202602100001', 'DINING_BILL')");
    form->cxTextCode->setFocus();
    form->cxTextCode->selectAll();
    QTest::keyClicks(form->cxTextCode, "MY-1");
    form->cxDate->setFocus();
    form->cxDate->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(form->cxDate, Qt::Key_Down);
    EXPECT_EQ(form->cxDate->date(), QDate(2026, 2, 10));
    EXPECT_EQ(form->cxTextCode->text(), "CG202602100002");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_FALSE(form->EntityID().isEmpty()) << messages.join('\n').toStdString();

    // Saved again after a line went: the other line keeps its key.
    const QString lineID = text(0, TfmReceive::cLineID);
    ASSERT_FALSE(lineID.isEmpty());
    QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
    typeGoods(grid, 1, TfmReceive::cProduct, "面粉");
    typeIntoCell(grid, 1, TfmReceive::cQuantity, "4");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ReceiveLine").toInt(), 2);
    grid->selectRow(1);
    QTest::mouseClick(form->btnDeleteLine, Qt::LeftButton);
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(scalar("SELECT ReceiveLineID FROM ReceiveLine").toString(), lineID);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow").toInt(), 1);
}

TEST_P(PurchaseWindowTest, TheReturnWindowNeedsOnlyItsOwnRight)
{
    session().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                      " VALUES ('U2', 'ls', '李四', 0)");
    session().Execute(
        "INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
        " ReadPermission, EditPermission) VALUES ('U2', '_PURCHASE_RECEIVE_RE', 1, 1)");
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin("U2");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TfmEntryListForm::NewEntity<TfmReceive>();
    EXPECT_EQ(window<TfmReceive>(), nullptr);
    EXPECT_EQ(messages.size(), 1);
    TfmEntryListForm::NewEntity<TfmReceiveReturn>();
    TfmReceiveReturn* back = window<TfmReceiveReturn>();
    ASSERT_NE(back, nullptr);
    // Its own pages.
    EXPECT_EQ(back->Pages()->tabText(0), "采购退货单据");
    EXPECT_EQ(back->Pages()->tabText(1), "   采购退货历史清单   ");
    EXPECT_EQ(back->btnHistory->text(), "退货历史清单");
    // Without the audit and pay rights the two buttons stay shut.
    EXPECT_FALSE(back->btnCheck->isEnabled());
    EXPECT_FALSE(back->btnPay->isEnabled());
}

// A contact kept with a landline only: the receipt takes that number.
TEST_P(PurchaseWindowTest, AContactWithoutAMobileGivesTheReceiptItsTelephone)
{
    session().Execute("UPDATE SupplierContact SET MobilePhone = '', TelePhone = '0571-8888'"
                      " WHERE ContactID = 'C1'");
    TfmReceive* form = enterReceipt({{"大米", "1"}});
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cxTextPhone->text(), "0571-8888");
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(scalar("SELECT TelePhone FROM Receive").toString(), "0571-8888");
}

// The summary of the goods is cut at 190 characters.
TEST(ReceiptSummary, IsCutAt190Characters)
{
    const QString piece(95, QChar(u'米'));
    struct Case {
        QStringList pieces;
        QString stored;
    } cases[] = {
        {{}, ""},
        {{"大米/3.00袋/¥150.00"}, "大米/3.00袋/¥150.00"},
        {{QString(189, QChar(u'a'))}, QString(189, QChar(u'a'))},
        {{QString(190, QChar(u'a'))}, QString(190, QChar(u'a')) + ".."},
        {{piece, piece}, (piece + "; " + piece).left(190) + ".."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfmReceive::ProductMemo(c.pieces), c.stored);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(PurchaseWindowTest);
