/*
 * Edits one memo row: its text, short code, order and type. DoLoadEntity copies a stored row into
 * the boxes and ClearEntity resets them; ValidateEntity and WriteEntity check them and put them
 * back into the row, all as overrides of the base entity form. The type lives only in the radio
 * buttons, which one shared list of type keys ties to the stored values. Focus events on the text
 * box decide whether the short code is derived from the text again.
 */
#include "DiningMemo.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmGuarded.h"
#include "qmValidateHint.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The types in the order the save reads the radio buttons.
const QStringList& memoTypesInSaveOrder()
{
    // RadioOf pairs this list with its own list of buttons by position, so both must keep the same
    // order and length. The keys are written to the MemoType field as they stand; changing the
    // spelling of one would leave rows stored under it without a button.
    static const QStringList types{
        TDiningService::AllDiscountMemo,     TDiningService::RefundDishMemo,
        TDiningService::CheckReturnMemo,     TDiningService::ReprintDishMemo,
        QStringLiteral("TEMP_HANGGUP_NOTE"), QStringLiteral("SIGN_HANGGUP_NOTE"),
        TDiningService::MenuTasteMemo,
    };
    return types;
}

} // namespace

TfmDiningMemo::TfmDiningMemo(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningMemo"));
    setWindowTitle(QStringLiteral("备注说明"));
    FPermissionID = QStringLiteral("_SETTING_DATA");

    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    cxTextName = new QLineEdit(this);
    cxTextName->installEventFilter(this);
    cxTextShortCode = new QLineEdit(this);
    cxMaskOrder = new QLineEdit(this);
    // Nine digits at most keep the figure within an int: 999999999 still converts in WriteEntity,
    // while ten digits could overflow.
    cxMaskOrder->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), this));

    // All seven buttons have the form as parent, and Qt treats sibling radio buttons as one
    // exclusive group. A container around some of them would split that group and allow two types
    // at once.
    cxRadioReturn = new QRadioButton(QStringLiteral("退菜备注(结账前)"), this);
    cxRadioBtnRePrint = new QRadioButton(QStringLiteral("补打备注"), this);
    cxRadioSignHangup = new QRadioButton(QStringLiteral("外送挂账备注"), this);
    cxRadioTaste = new QRadioButton(QStringLiteral("菜谱口味备注"), this);
    cxRadioAllDiscount = new QRadioButton(QStringLiteral("整单折扣备注"), this);
    cxRadioCheckReturn = new QRadioButton(QStringLiteral("退单备注(结账后)"), this);
    cxRadioTempHangup = new QRadioButton(QStringLiteral("临时挂单备注"), this);
    auto* types = new QGridLayout;
    types->addWidget(cxRadioReturn, 0, 0);
    types->addWidget(cxRadioBtnRePrint, 1, 0);
    types->addWidget(cxRadioSignHangup, 2, 0);
    types->addWidget(cxRadioTaste, 3, 0);
    types->addWidget(cxRadioAllDiscount, 0, 1);
    types->addWidget(cxRadioCheckReturn, 1, 1);
    types->addWidget(cxRadioTempHangup, 2, 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("点菜备注:"), cxTextName);
    form->addRow(QStringLiteral("简拼:"), cxTextShortCode);
    form->addRow(QStringLiteral("顺序:"), cxMaskOrder);
    form->addRow(QStringLiteral("备注类型: "), types);

    cxBtnPrev = new QPushButton(QStringLiteral("<"), this);
    cxBtnPrev->setToolTip(QStringLiteral("上一张"));
    cxBtnNext = new QPushButton(QStringLiteral(">"), this);
    cxBtnNext->setToolTip(QStringLiteral("下一张"));
    cxBtnSaveNew = new QPushButton(QStringLiteral("保存并新增(&N)"), this);
    cxBtnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton* b : {cxBtnPrev, cxBtnNext, cxBtnSaveNew, cxBtnSave, cxBtnCancel})
        b->setMinimumHeight(44);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxBtnPrev);
    buttons->addWidget(cxBtnNext);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnSaveNew);
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnCancel);

    auto* root = new QVBoxLayout(this);
    root->addWidget(m_title);
    root->addLayout(form);
    root->addStretch(1);
    root->addLayout(buttons);

    // Only a successful save moves on to a blank memo; otherwise the boxes keep what was typed.
    connect(cxBtnSaveNew, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity()) {
                ReleaseEntityData();
                DoNewEntity(nullptr);
            }
        });
    });
    connect(cxBtnSave, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity())
                close();
        });
    });
    connect(cxBtnCancel, &QPushButton::clicked, this, [this] { close(); });
    ConnectStepButtons(cxBtnPrev, cxBtnNext);
    resize(460, 340);
}

QString TfmDiningMemo::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningMemo");
}

// An unknown or empty type has position -1 and gives null, so callers must expect that unless the
// type comes from the list itself, as in CheckedMemoType.
QRadioButton* TfmDiningMemo::RadioOf(const QString& memoType) const
{
    const QList<QRadioButton*> radios{cxRadioAllDiscount, cxRadioReturn,     cxRadioCheckReturn,
                                      cxRadioBtnRePrint,  cxRadioTempHangup, cxRadioSignHangup,
                                      cxRadioTaste};
    const qsizetype at = memoTypesInSaveOrder().indexOf(memoType);
    return at < 0 ? nullptr : radios.at(at);
}

QString TfmDiningMemo::CheckedMemoType() const
{
    for (const QString& type : memoTypesInSaveOrder())
        if (RadioOf(type)->isChecked())
            return type;
    return QString();
}

void TfmDiningMemo::InitForm()
{
    TqmEntityForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextName);
    FDataChangeMonitor->AddMonitorItem(cxTextShortCode);
    FDataChangeMonitor->AddMonitorItem(cxMaskOrder);
    FDataChangeMonitor->AddMonitorItem(cxRadioReturn);
}

bool TfmDiningMemo::DoNewEntity(const QStringList* params)
{
    m_title->setText(QStringLiteral("新增点菜备注"));
    return TqmEntityForm::DoNewEntity(params);
}

bool TfmDiningMemo::ClearEntity()
{
    cxTextName->clear();
    cxTextShortCode->clear();
    cxMaskOrder->setText(QStringLiteral("1"));
    // The other types stay chosen, so a run of memos of one step is typed
    // without choosing it again. Radio buttons of one group uncheck only
    // with the group's exclusivity lifted for a moment.
    cxRadioReturn->setAutoExclusive(false);
    cxRadioReturn->setChecked(false);
    cxRadioReturn->setAutoExclusive(true);
    // The code box was just emptied, so the code follows the text again for the next memo.
    FIsAutoSpell = true;
    return true;
}

bool TfmDiningMemo::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    m_title->setText(QStringLiteral("编辑点菜备注"));
    const TqmDataSetPtr memo = TDiningService::getDiningMemoByID(entityID);
    if (memo->IsEmpty())
        return false;
    // The monitor is off while the boxes are filled, so loading does not count as the user's
    // edits. A memo that is not found returns before this and leaves the monitor as it was.
    FDataChangeMonitor->SetEnableMonitor(false);
    cxTextName->setText(memo->AsString(QStringLiteral("Memo")));
    cxTextShortCode->setText(memo->AsString(QStringLiteral("ShortCode")));
    cxMaskOrder->setText(memo->AsString(QStringLiteral("DisplayOrder")));
    QRadioButton* radio = RadioOf(memo->AsString(QStringLiteral("MemoType")));
    // Each button leaves the exclusive group while it is set, since Qt does not let the checked
    // button of such a group be unchecked. For a type without a button, radio is null and all of
    // them end up unchecked.
    for (const QString& type : memoTypesInSaveOrder()) {
        QRadioButton* each = RadioOf(type);
        each->setAutoExclusive(false);
        each->setChecked(each == radio);
        each->setAutoExclusive(true);
    }
    FEntityID = entityID;
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmDiningMemo::ValidateEntity()
{
    // The text is the one required field; an empty short code or order passes.
    if (cxTextName->text().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入点菜备注!"));
        return false;
    }
    return true;
}

bool TfmDiningMemo::WriteEntity()
{
    // A new memo has no key yet, so the look-up comes back empty and a row is appended; a key that
    // is found has its row edited.
    const TqmDataSetPtr memo = TDiningService::getDiningMemoByID(FEntityID);
    if (memo->IsEmpty())
        memo->Append();
    else
        memo->Edit();
    memo->SetValue(QStringLiteral("Memo"), cxTextName->text());
    memo->SetValue(QStringLiteral("ShortCode"), cxTextShortCode->text());
    const QString order = cxMaskOrder->text();
    // An empty box is stored as no value, because toInt would turn it into an order of 0.
    memo->SetValue(QStringLiteral("DisplayOrder"),
                   order.isEmpty() ? QVariant() : QVariant(order.toInt()));
    const QString type = CheckedMemoType();
    // With no button checked the field is left alone, so a loaded row whose type has no button
    // keeps that type.
    if (!type.isEmpty())
        memo->SetValue(QStringLiteral("MemoType"), type);
    memo->Post();
    if (!TDiningService::SaveDiningMemo(memo.get()))
        return false;
    // Taking the key from the saved row makes a further save edit this row instead of appending
    // another.
    FEntityID = memo->AsString(QStringLiteral("MemoID"));
    return true;
}

void TfmDiningMemo::SetDataMessage(TqmDataMessage& dataMsg)
{
    // TfmDiningMemoList sets the same text as its notify type, so the two must be changed
    // together.
    dataMsg.DataType = QStringLiteral("wmDiningMemo");
}

void TfmDiningMemo::textEntered()
{
    // A short code of the user's own is kept; one that still reads as the
    // text's pinyin follows the text.
    TqmGuarded(this, [this] {
        // Decided on entering the text box, while code and text can still be compared as a pair. A
        // code that differs from the pinyin turns following off; clearing the code turns it on
        // again.
        const QString code = cxTextShortCode->text();
        FIsAutoSpell = code.isEmpty() || code == TCommonService::GetPinYin(cxTextName->text());
    });
}

void TfmDiningMemo::textLeft()
{
    if (FIsAutoSpell)
        TqmGuarded(this, [this] {
            cxTextShortCode->setText(TCommonService::GetPinYin(cxTextName->text()));
        });
}

// Both focus events are passed on, since the line edit needs them for its own cursor and
// selection.
bool TfmDiningMemo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextName && event->type() == QEvent::FocusIn)
        textEntered();
    if (watched == cxTextName && event->type() == QEvent::FocusOut)
        textLeft();
    return TqmEntityForm::eventFilter(watched, event);
}
