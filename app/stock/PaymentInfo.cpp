/*
 * Shows the payments of one receipt or return in a modal dialog and hands back what the user
 * picked. LoadPayment is the way in: it fills the tree from the payment service, adapts the
 * buttons to its caller, runs the dialog and returns Result. The button handlers set Result before
 * they accept, so it has to be read after exec.
 */
#include "PaymentInfo.h"

#include "qmException.h"
#include "qmPaymentService.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfmPaymentInfo::TfmPaymentInfo(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPaymentInfo"));
    setWindowTitle(QStringLiteral("付款信息"));
    resize(520, 360);
    auto* box = new QVBoxLayout(this);
    lvPayments = new QTreeWidget(this);
    lvPayments->setObjectName(QStringLiteral("lvPayments"));
    lvPayments->setRootIsDecorated(false);
    lvPayments->setHeaderLabels(
        {QStringLiteral("付款单号"), QStringLiteral("付款日期"), QStringLiteral("付款金额")});
    box->addWidget(lvPayments, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnNewPayment = new QPushButton(QStringLiteral("新增付款单"), this);
    btnNewPayment->setObjectName(QStringLiteral("btnNewPayment"));
    // Hidden by default; LoadPayment shows it when the caller may still pay, so a view-only dialog
    // cannot give "_NEW".
    btnNewPayment->setVisible(false);
    btnView = new QPushButton(QStringLiteral("查看"), this);
    btnView->setObjectName(QStringLiteral("btnView"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnNewPayment, btnView, btnCancel}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    box->addLayout(row);
    connect(btnView, &QPushButton::clicked, this, [this] { viewClicked(); });
    connect(lvPayments, &QTreeWidget::itemDoubleClicked, this, [this] { viewClicked(); });
    connect(btnNewPayment, &QPushButton::clicked, this, [this] {
        Result = QStringLiteral("_NEW");
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Serves both the button and a double click. With no current row it shows a message and leaves the
// dialog open, so accepting from here means that a row was chosen.
void TfmPaymentInfo::viewClicked()
{
    QTreeWidgetItem* item = lvPayments->currentItem();
    if (!item) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一张付款单查看付款详情！"),
                                             this);
        return;
    }
    Result = item->data(0, Qt::UserRole).toString();
    accept();
}

QString TfmPaymentInfo::LoadPayment(const QString& receiveID, bool isView, QWidget* parent)
{
    TfmPaymentInfo dialog(TqmWindows::GetWindows().DialogOwner(parent));
    try {
        TqmDataSetPtr info = TPaymentService::GetPaymentInfo(receiveID);
        for (info->First(); !info->Eof(); info->Next()) {
            auto* item = new QTreeWidgetItem(dialog.lvPayments);
            item->setText(0, info->AsString(QStringLiteral("DocNo")));
            item->setText(
                1,
                info->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")));
            item->setText(2, info->AsCurrency(QStringLiteral("PayAmount")).Format());
            // The payment's key travels hidden on column 0, where viewClicked reads it back; the
            // visible number is only for the user.
            item->setData(0, Qt::UserRole, info->AsString(QStringLiteral("PaymentID")));
        }
    } catch (const TqmException& e) {
        // A failed read is reported, then the dialog still opens with the rows added so far.
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
    }
    if (!isView) {
        dialog.setWindowTitle(QStringLiteral("可选择已有的“付款单”继续付款"));
        dialog.btnView->setText(QStringLiteral("选择付款单付款"));
        dialog.btnView->setFixedWidth(300);
        dialog.btnNewPayment->setVisible(true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.Result;
}
