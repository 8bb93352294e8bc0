/*
 * Takes a reprint from loading the bill to logging it, and leaves the ticket itself to a subclass.
 * DoLoadEntity fills the reason list and the header and keeps the bill number and amount text for
 * the logs. The button and F5 both go through print(), which saves through the base form and
 * closes on success. The order in WriteEntity is what matters: ConfirmPrint may stop it,
 * PrintTickets raises when nothing went out, and only after that are the logs written and the
 * reason remembered.
 */
#include "DiningRePrint.h"

#include "DiningBillCalc.h"
#include "DiningMemoPicker.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmLongText.h"
#include "qmPrintTaskClient.h"
#include "qmValidateHint.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiningRePrint::TfmDiningRePrint(const QString& caption, const QString& permissionID,
                                   const QString& amountCaption, TAmountOf amountOf,
                                   const QString& printType, const QString& action, QWidget* parent)
    : TqmEntityForm(parent)
    , m_amountCaption(amountCaption)
    , m_amountOf(std::move(amountOf))
    , m_printType(printType)
    , m_action(action)
{
    setWindowTitle(caption);
    FPermissionID = permissionID;
    FSaveTipMessage = SaveTip();

    m_header = new QGridLayout;
    for (const QString& field : {QStringLiteral("单号:"), QStringLiteral("消费日期:"),
                                 amountCaption, QStringLiteral("餐台名:")})
        addField(field);
    cxComboReason = new QComboBox(this);
    cxComboReason->setObjectName(QStringLiteral("cxComboReason"));
    cxComboReason->setEditable(true);
    // Without this, pressing Enter on a typed reason would add it to the list, which is meant to
    // hold the stored reasons only.
    cxComboReason->setInsertPolicy(QComboBox::NoInsert);
    cxComboReason->setMinimumHeight(44);
    cxBtnPrint = new QPushButton(QStringLiteral("补打"), this);
    cxBtnPrint->setObjectName(QStringLiteral("cxBtnPrint"));
    cxBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    for (QPushButton* b : {cxBtnPrint, cxBtnCancel}) {
        b->setMinimumSize(100, 44);
        // Keeps Enter in the reason box from pressing a button, which in a dialog could start a
        // print.
        b->setAutoDefault(false);
    }
    auto* reason = new QHBoxLayout;
    reason->addWidget(new QLabel(QStringLiteral("补打说明:"), this));
    reason->addWidget(cxComboReason, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnPrint);
    buttons->addWidget(cxBtnCancel);
    // Stays empty here. A subclass puts its own widgets into it, and they get the stretch between
    // the header and the reason.
    m_body = new QVBoxLayout;
    auto* root = new QVBoxLayout(this);
    root->addLayout(m_header);
    root->addLayout(m_body, 1);
    root->addLayout(reason);
    root->addLayout(buttons);

    connect(cxBtnPrint, &QPushButton::clicked, this, [this] { print(); });
    connect(cxBtnCancel, &QPushButton::clicked, this, [this] { close(); });
}

QLabel* TfmDiningRePrint::addField(const QString& caption)
{
    // The count so far gives the place, two fields to a row, each a caption and a value: the
    // fourth field (index 3) goes to row 1, columns 2 and 3, the fifth (index 4) to row 2, columns
    // 0 and 1. Captions must differ, as a repeated one leaves the count unchanged and the next
    // field would land on the same cells.
    const int index = static_cast<int>(m_fields.size());
    // A table's or an operator's name is cut to the field's width.
    auto* value = new TqmElidedLabel(this);
    value->setMinimumHeight(28);
    m_header->addWidget(new QLabel(caption, this), index / 2, (index % 2) * 2);
    m_header->addWidget(value, index / 2, (index % 2) * 2 + 1);
    m_header->setColumnStretch((index % 2) * 2 + 1, 1);
    m_fields.insert(caption, value);
    return value;
}

QString TfmDiningRePrint::FieldText(const QString& caption) const
{
    // An unknown caption yields a null label and so an empty text.
    const QLabel* label = m_fields.value(caption);
    return label ? label->text() : QString();
}

QString TfmDiningRePrint::AmountText(const TqmCurrency& value)
{
    return DiningBillCalc::MoneyText(value) + QStringLiteral("元");
}

bool TfmDiningRePrint::ClearEntity()
{
    return true;
}

bool TfmDiningRePrint::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    cxComboReason->clear();
    // A list of reasons that cannot be read is told; a reason can still be
    // typed.
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos = TDiningMemoPicker::Memos(TDiningService::ReprintDishMemo);
        for (memos->First(); !memos->Eof(); memos->Next())
            cxComboReason->addItem(memos->AsString(QStringLiteral("Memo")));
    });
    // Adding items to an empty combo box makes the first one current. Blanked again, so that
    // ValidateEntity cannot pass on a reason the cashier never chose.
    cxComboReason->setCurrentText(QString());
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(entityID);
    if (bill->IsEmpty())
        return false;
    bill->First();
    FDocNo = bill->AsString(QStringLiteral("DocNo"));
    // The constructor's function picks the figure, so each kind of reprint shows its own amount.
    FAmountText = AmountText(m_amountOf(*bill));
    const QDateTime date = bill->AsDateTime(QStringLiteral("DocDate"));
    m_fields.value(QStringLiteral("单号:"))->setText(FDocNo);
    m_fields.value(QStringLiteral("消费日期:"))
        ->setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QString());
    m_fields.value(m_amountCaption)->setText(FAmountText);
    m_fields.value(QStringLiteral("餐台名:"))->setText(bill->AsString(QStringLiteral("TableName")));
    // This field and the refund below exist only if the subclass added them with addField;
    // otherwise the lookup gives null and they are skipped.
    if (QLabel* cashier = m_fields.value(QStringLiteral("收银人:")))
        cashier->setText(bill->AsString(QStringLiteral("OperatorName")));
    // What was given back after checkout, which the receipt lists per
    // tender under the pay lines.
    if (QLabel* refunded = m_fields.value(RefundCaption())) {
        const TqmCurrency returned = bill->AsCurrency(QStringLiteral("ReturnAmount"));
        refunded->setText(returned > TqmCurrency() ? AmountText(returned) : QStringLiteral("无"));
    }
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmDiningRePrint::ValidateEntity()
{
    // A reason made of spaces only counts as none.
    if (!cxComboReason->currentText().trimmed().isEmpty())
        return true;
    qmValidate->AddHint(cxComboReason, ReasonHint());
    return false;
}

void TfmDiningRePrint::needPrintProgram() const
{
    if (!NeedPrintProcess())
        throw EServiceException(NoPrintProgramMessage());
}

bool TfmDiningRePrint::WriteEntity()
{
    if (!ConfirmPrint())
        return false;
    // When this raises, the lines below are skipped, so a ticket that did not go out leaves no log
    // row.
    const QString notes = PrintTickets();
    // The ticket went out: from here on nothing undoes it, and the logs
    // never raise.
    const QString reason = cxComboReason->currentText();
    TLogService::PrintLog(FEntityID, FDocNo, m_printType, reason, notes);
    TLogService::Log(windowTitle(), m_action, QStringLiteral("单号:") + FDocNo, 1);
    // Guarded because the ticket is already out: an error passed on from here would make the
    // reprint look failed, keep the window open and invite a second print.
    TqmGuarded(this, [&] { TDiningMemoPicker::Remember(reason, TDiningService::ReprintDishMemo); });
    return true;
}

void TfmDiningRePrint::print()
{
    // After a refusal or a failure the window stays open with what was entered.
    if (SaveEntity())
        close();
}

void TfmDiningRePrint::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F5:
        print();
        return;
    case Qt::Key_Escape:
    case Qt::Key_F12:
        close();
        return;
    default:
        TqmEntityForm::keyPressEvent(event);
    }
}
