/*
 * Sets up the master-detail list of note types and notes, and the two windows that edit one record
 * of each. The list is pure configuration: it names the entities, the key that joins them and the
 * form classes to open. The type window hands its texts and its read and save calls to the base
 * form. The note window does its own work: it reads a note through TDiningService, fills the edits
 * with change monitoring off, checks them, and reads the row again to write it. The surcharge
 * passes through unchanged in m_addPrice.
 */
#include "CookNote.h"

#include "EntryListForm.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kSettingData = QStringLiteral("_SETTING_DATA");

} // namespace

// ---- the master-detail window

TfmCookNoteMasterList::TfmCookNoteMasterList(QWidget* parent)
    : TfmMasterList(parent)
{
    setObjectName(QStringLiteral("fmCookNoteMasterList"));
    FPermissionID = kSettingData;
    SetCaptions({QStringLiteral("做法"), QStringLiteral("做法类别"), QStringLiteral("全部做法"),
                 QStringLiteral("做法"), QStringLiteral("新增做法类别"), QStringLiteral("编辑类别"),
                 QStringLiteral("删除类别"), QStringLiteral("新增做法"), QStringLiteral("编辑做法"),
                 QStringLiteral("删除做法")});
}

void TfmCookNoteMasterList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\CookNoteList.xml");
    FMasterNotityDataType = QStringLiteral("wmCookNoteType");
    // The list also follows the notes' own message type, the one TfmCookNote::SetDataMessage puts
    // into its message, and not only that of the types.
    FSubscriptNotifyDataTypes = {QStringLiteral("wmCookNote")};
    FDetailNotityDataType = QStringLiteral("wmCookNote");
    FMasterEntityName = QStringLiteral("CookNoteType");
    FMasterEntityDescription = QStringLiteral("做法类别");
    FDetailEntityName = QStringLiteral("CookNote");
    FDetailEntityDescription = QStringLiteral("做法");
    // registeredClass registers the form class if that has not happened yet and returns its name,
    // so the window can later be made from the name alone.
    FMasterEntityFormClass = TfmEntryListForm::registeredClass<TfmCookNoteType>();
    // The field that ties a note to its type. TfmCookNote::DoNewEntity looks for a parameter of
    // the same name to choose the type of a new note.
    FDetailMasterKeyField = QStringLiteral("TypeID");
    FDetailEntityFormClass = TfmEntryListForm::registeredClass<TfmCookNote>();
}

// ---- the note type

TfmCookNoteType::TfmCookNoteType(QWidget* parent)
    : TqmCodeNameForm(
          parent,
          {.Entity = QStringLiteral("CookNoteType"),
           .KeyField = QStringLiteral("TypeID"),
           .Caption = QStringLiteral("做法类别"),
           .NewTitle = QStringLiteral("新增做法类别"),
           .EditTitle = QStringLiteral("编辑做法类别"),
           .CodeHint = QStringLiteral("请录入做法类别编号!"),
           .NameHint = QStringLiteral("请录入做法类别名称!"),
           .DataMessage = QStringLiteral("wmCookNoteType"),
           .Read = [](const QString& id) { return TDiningService::getCookNoteTypeByID(id); },
           .Save = [](TqmDataSet* rows) { return TDiningService::SaveCookNoteType(rows); },
           .CodeCaption = QStringLiteral("类别编号:"),
           .NameCaption = QStringLiteral("类别名称:")})
{
    setObjectName(QStringLiteral("fmCookNoteType"));
    FPermissionID = kSettingData;
}

// ---- the note

TfmCookNote::TfmCookNote(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmCookNote"));
    setWindowTitle(QStringLiteral("点菜做法"));
    FPermissionID = kSettingData;
    resize(460, 300);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextName = new QPlainTextEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    qmLookupType = new TqmLookupComboBox(this);
    qmLookupType->setObjectName(QStringLiteral("qmLookupType"));
    TqmLookupComboBoxProperties& types = qmLookupType->Properties();
    types.AssignReferList(QStringLiteral("TypeID"), QStringLiteral("{类型,CodeName,200}"));
    types.SearchFieldIndex = 0;
    // The drop-down is set up with CodeName as its one column, so a header row would only take up
    // space.
    qmLookupType->PopupGrid()->horizontalHeader()->hide();
    qmLookupType->setMinimumHeight(44);
    cxCurrencyAddPrice = new QLineEdit(this);
    cxCurrencyAddPrice->setObjectName(QStringLiteral("cxCurrencyAddPrice"));
    // Hidden and left out of the form layout. It only mirrors the surcharge as text; WriteEntity
    // saves m_addPrice and does not read this edit.
    cxCurrencyAddPrice->setVisible(false);
    form->addRow(QStringLiteral("做法:"), cxTextName);
    form->addRow(QStringLiteral("做法类型:"), qmLookupType);
    column->addLayout(form, 1);
    TqmLimitTextsToColumns(QStringLiteral("CookNote"), {{cxTextName, QStringLiteral("Note")}});
    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnPrev = new QPushButton(QStringLiteral("<"), this);
    btnPrev->setToolTip(QStringLiteral("上一张"));
    btnNext = new QPushButton(QStringLiteral(">"), this);
    btnNext->setToolTip(QStringLiteral("下一张"));
    // Each button goes in at position 0 and pushes the earlier one to the right. Next is therefore
    // inserted first, which gives "<", ">" and then the save buttons.
    for (QPushButton* b : {btnNext, btnPrev}) {
        b->setMinimumSize(44, 44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);
    ConnectStepButtons(btnPrev, btnNext);
}

void TfmCookNote::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextName);
    FDataChangeMonitor->AddMonitorItem(cxCurrencyAddPrice);
    MonitorLookup(qmLookupType);
}

void TfmCookNote::loadTypes(const QString& chosen)
{
    try {
        // With nothing chosen the service gets an empty list, not a list holding one empty key. A
        // chosen key is passed so that its row is among the choices.
        dsType = TDiningService::GetCookNoteTypeView(chosen.isEmpty() ? QStringList()
                                                                      : QStringList{chosen});
        // The combo box is given a plain pointer while dsType owns the rows, so dsType has to live
        // as long as the box shows them. The list is set before the value, so the value can be
        // found in it.
        qmLookupType->SetListSource(dsType.get());
        qmLookupType->SetEditValue(chosen);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

bool TfmCookNote::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增点菜做法"));
    // The surcharge, as the type, stays for the next note of "保存并新增";
    // a window opened for a new note starts without one.
    loadTypes(VarToString(qmLookupType->EditValue()));
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    const QString type = DataParamValue(params, QStringLiteral("TypeID"));
    // A type given by the caller wins over the one carried over from the last note. With type 3
    // still chosen and 5 in the parameters the new note gets 5; without the parameter it keeps 3.
    if (!type.isEmpty()) {
        // Choosing the type here is not an edit by the user, so monitoring is off meanwhile. The
        // earlier state is put back instead of plain true, in case monitoring was already off.
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        FDataChangeMonitor->SetEnableMonitor(false);
        qmLookupType->SetEditValue(type);
        FDataChangeMonitor->SetEnableMonitor(monitor);
    }
    return result;
}

bool TfmCookNote::ClearEntity()
{
    // The type (and the surcharge) stay for the next note.
    cxTextName->clear();
    return true;
}

bool TfmCookNote::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑点菜做法"));
    TqmDataSetPtr note = TDiningService::getCookNoteByID(entityID);
    // A note that no longer exists ends the load before the edits or FEntityID change.
    if (!note || note->IsEmpty())
        return false;
    // Filling the edits would otherwise count as changes by the user and mark a freshly loaded
    // note as modified.
    FDataChangeMonitor->SetEnableMonitor(false);
    cxTextName->setPlainText(note->AsString(QStringLiteral("Note")));
    // The list first: the note's type stays in it even from the recycle bin.
    loadTypes(note->AsString(QStringLiteral("TypeID")));
    // Kept as the stored variant, so saving does not have to turn the text of the hidden edit back
    // into a number.
    m_addPrice = note->Value(QStringLiteral("AddPrice"));
    cxCurrencyAddPrice->setText(VarToString(m_addPrice));
    // WriteEntity finds the row to update by this key, so it must name the note now shown in the
    // edits.
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Both checks run before the result is returned, so a user who left both edits empty sees both
// hints at once. Text of blanks alone counts as empty, which agrees with WriteEntity, where the
// text is trimmed before it is stored.
bool TfmCookNote::ValidateEntity()
{
    bool ok = true;
    if (cxTextName->toPlainText().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入点菜做法!"));
        ok = false;
    }
    if (VarToString(qmLookupType->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupType, QStringLiteral("请选择做法类型!"));
        ok = false;
    }
    return ok;
}

bool TfmCookNote::WriteEntity()
{
    // The row is read again at save time instead of being kept from DoLoadEntity. EditOrAppend
    // lets the same lines below serve a stored note and a new one.
    TqmDataSetPtr note = TDiningService::getCookNoteByID(FEntityID);
    EditOrAppend(*note);
    const QString text = cxTextName->toPlainText().trimmed();
    note->SetValue(QStringLiteral("Note"), text);
    // Worked out from the trimmed text on each save, so the short code cannot lag behind a changed
    // note.
    note->SetValue(QStringLiteral("ShortCode"), TCommonService::GetPinYin(text));
    note->SetValue(QStringLiteral("TypeID"), qmLookupType->EditValue());
    // A note for which no surcharge was ever loaded has an invalid variant here and is stored with
    // 0; otherwise the loaded value is written back as it was.
    note->SetValue(QStringLiteral("AddPrice"), m_addPrice.isValid() ? m_addPrice : QVariant(0));
    // Ends the edit of the row, so the service receives finished values.
    note->Post();
    const bool saved = TDiningService::SaveCookNote(note.get());
    // The key is read back from the first row after the save, so FEntityID names the row just
    // written even when the note was new.
    note->First();
    FEntityID = note->AsString(QStringLiteral("NoteID"));
    return saved;
}

void TfmCookNote::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmCookNote");
}
