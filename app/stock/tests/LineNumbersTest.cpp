// The lines of every stock document window are numbered in the grid's
// indicator column, on a book of each engine: "行" in its corner, each
// line's number beside it (1 for the first), the focused line's in bold.
#include "CommonFunc.h"
#include "CostAdjust.h"
#include "DrawnTexts.h"
#include "EntryListForm.h"
#include "Payment.h"
#include "Receive.h"
#include "StockBook.h"
#include "StockCheck.h"
#include "StockTake.h"
#include "StockTransfer.h"
#include "qmDataChangeMonitor.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class LineNumbersTest : public StockBookFixture {};

// The documents of the stock desk: receipt and its return, payment, issue
// and its return, transfer, count and cost adjustment.
TEST_P(LineNumbersTest, EveryStockDocumentNumbersItsLinesUnderTheRowCorner)
{
    const QStringList documents{TfmEntryListForm::registeredClass<TfmReceive>(),
                                TfmEntryListForm::registeredClass<TfmReceiveReturn>(),
                                TfmEntryListForm::registeredClass<TfmPayment>(),
                                TfmEntryListForm::registeredClass<TfmStockTake>(),
                                TfmEntryListForm::registeredClass<TfmStockTakeReturn>(),
                                TfmEntryListForm::registeredClass<TfmStockTransfer>(),
                                TfmEntryListForm::registeredClass<TfmStockCheck>(),
                                TfmEntryListForm::registeredClass<TfmCostAdjust>()};
    for (const QString& cls : documents) {
        SCOPED_TRACE(cls.toStdString());
        // The cost adjustment has no list page: it opens as an entry window.
        if (cls == QStringLiteral("TfmCostAdjust"))
            TqmEntryForm::NewEntity(cls);
        else
            TfmEntryListForm::NewEntity(cls);
        TqmEntityForm* form = nullptr;
        for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
            if (QString::fromLatin1(w->metaObject()->className()) == cls)
                form = qobject_cast<TqmEntityForm*>(w);
        ASSERT_NE(form, nullptr);
        auto* grid = form->findChild<QTableWidget*>(QStringLiteral("cxGrid"));
        ASSERT_NE(grid, nullptr);
        // Three lines, the second tapped.
        grid->setRowCount(3);
        form->show();
        const int column = grid->columnAt(grid->viewport()->width() / 2);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(1, column)).center());
        ASSERT_EQ(grid->currentRow(), 1);
        auto* indicator = qobject_cast<TGridIndicator*>(grid->verticalHeader());
        ASSERT_NE(indicator, nullptr);
        QAbstractButton* corner =
            grid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(corner, nullptr);
        QStringList cornerTexts;
        for (const TDrawnText& t : DrawnTexts(corner))
            cornerTexts << t.Text;
        EXPECT_EQ(cornerTexts, QStringList{QStringLiteral("行")});
        QStringList numbers;
        for (const TDrawnText& t : DrawnTexts(indicator->viewport()))
            numbers << t.Text + (t.Bold ? QStringLiteral("*") : QString());
        EXPECT_EQ(numbers.mid(0, 3), (QStringList{"1", "2*", "3"}));
        form->DataChangeMonitor()->SetChanged(false);
        form->close();
        delete form;
    }
}

QM_INSTANTIATE_BOOK_TESTS(LineNumbersTest);

} // namespace
