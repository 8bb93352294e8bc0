/*
 * Edits one POS site together with the table types it serves, and lists the sites with this
 * station's own site above them. Opening a site fills the controls through DoNewEntity or
 * DoLoadEntity; on saving, ValidateEntity gathers hints and WriteEntity turns the controls back
 * into a site row and its table type rows, which go to TPosSiteService in one call. The check list
 * is rebuilt from FPosSiteSelectedTableTypes, so that list has to be set before loadTableTypes
 * runs. Its items refer to FTableTypeIDs by index, and m_tableTypesLoaded blocks a save after an
 * incomplete read. FCode holds the stored code that the uniqueness check must leave out.
 */
#include "PosSite.h"

#include "EntryListForm.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningTableService.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmPosSiteService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The entity name for the column limits, the proposal of a new code and the uniqueness check;
// TfmPosSiteList sets the same text as a literal of its own.
const QString kEntity = QStringLiteral("PosSite");

} // namespace

TfmPosSite::TfmPosSite(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmPosSite"));
    setWindowTitle(QStringLiteral("收银站点"));
    resize(560, 620);
    // Each entry is the stored key, '=' and the caption. The combo box is filled in this order, so
    // its index is also the index into this list: row 0 shows "电脑收银机(PC)" and is saved as POS_PC.
    // Both parts are cut at '=', so a key must not contain one.
    FDeviceTypeKeyValue = {QStringLiteral("POS_PC=电脑收银机(PC)"),
                           QStringLiteral("POS_ANDROID=无线手机点菜(Android)"),
                           QStringLiteral("POS_PAD=无线平板点菜(Android)")};

    auto* column = new QVBoxLayout(this);
    dxLayoutLabeledItemTitle = CreateTitleLabel();
    column->addWidget(dxLayoutLabeledItemTitle);
    column->addWidget(
        new QLabel(QStringLiteral("请设置本收银站点可操作的\"餐台\"和\"仓库\""), this));

    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    qmTreeDept->setToolTip(QStringLiteral("Alt +↓ 可以弹出下拉框选择"));
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    qmLookupStock = new TqmLookupComboBox(this);
    qmLookupStock->setObjectName(QStringLiteral("qmLookupStock"));
    qmLookupStock->Properties().AssignReferList(QStringLiteral("StockID"),
                                                QStringLiteral("{仓库,CodeName,200}"));
    // Typing finds a room by its code or name.
    qmLookupStock->Properties().SearchFieldIndex = 0;
    cxCheckAll = new QCheckBox(QStringLiteral("可操作全部餐台"), this);
    cxCheckAll->setObjectName(QStringLiteral("cxCheckAll"));
    cxCheckListTableType = new QListWidget(this);
    cxCheckListTableType->setObjectName(QStringLiteral("cxCheckListTableType"));
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(60);
    cxTexTDeviceID = new QLineEdit(this);
    cxTexTDeviceID->setObjectName(QStringLiteral("cxTexTDeviceID"));
    cxTexTDeviceName = new QLineEdit(this);
    cxTexTDeviceName->setObjectName(QStringLiteral("cxTexTDeviceName"));
    cxComboDeviceType = new QComboBox(this);
    cxComboDeviceType->setObjectName(QStringLiteral("cxComboDeviceType"));
    for (const QString& line : std::as_const(FDeviceTypeKeyValue))
        cxComboDeviceType->addItem(line.section(QLatin1Char('='), 1));
    cxComboDeviceType->setCurrentIndex(0);
    form->addRow(QStringLiteral("站点编号:"), cxTextCode);
    form->addRow(QStringLiteral("站点名称:"), cxTextName);
    form->addRow(QStringLiteral("所属部门:"), qmTreeDept);
    form->addRow(QStringLiteral("出货仓库:"), qmLookupStock);
    form->addRow(QStringLiteral("餐台类型:"), cxCheckAll);
    form->addRow(QString(), cxCheckListTableType);
    form->addRow(QStringLiteral("备注:"), cxMemoNotes);
    form->addRow(QStringLiteral("设备ID:"), cxTexTDeviceID);
    form->addRow(QStringLiteral("设备名称:"), cxTexTDeviceName);
    form->addRow(QStringLiteral("设备类型:"), cxComboDeviceType);
    column->addLayout(form, 1);

    column->addLayout(CreateSaveButtons(QStringLiteral("关闭(&C)")));
    // Pairs each text box with the column that WriteEntity stores it in; a new text box bound to a
    // column belongs here too.
    TqmLimitTextsToColumns(kEntity, {{cxTextCode, QStringLiteral("Code")},
                                     {cxTextName, QStringLiteral("Name")},
                                     {cxMemoNotes, QStringLiteral("Notes")},
                                     {cxTexTDeviceID, QStringLiteral("DeviceID")},
                                     {cxTexTDeviceName, QStringLiteral("DeviceName")}});

    // toggled fires for setChecked in code as well as for a click, but only when the state really
    // changes. The places that set the box in code therefore can't rely on it alone to bring the
    // list into line.
    connect(cxCheckAll, &QCheckBox::toggled, this, [this] { applyCheckAll(); });
}

TfmPosSite::~TfmPosSite() = default;

void TfmPosSite::InitForm()
{
    TqmEntityForm::InitForm();
    // The list type is spelled out because the controls are of different classes, and a bare
    // braced list of them would give the loop no common type.
    for (QWidget* control :
         std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxCheckListTableType, cxCheckAll,
                                         cxTexTDeviceID, cxTexTDeviceName, cxComboDeviceType})
        FDataChangeMonitor->AddMonitorItem(control);
    // The two lookups report a choice through their own signal, so they are hooked up by
    // MonitorLookup instead of AddMonitorItem.
    MonitorLookup(qmTreeDept);
    MonitorLookup(qmLookupStock);
}

// Fills the department drop-down and selects departmentID, which may be empty for no choice. The
// ID is also passed as a row to include, so that a site's current department can be shown even if
// the plain list would leave it out.
void TfmPosSite::loadDepartments(const QString& departmentID)
{
    // No department gives an empty list, not a list holding one empty ID.
    const QStringList include = departmentID.isEmpty() ? QStringList() : QStringList{departmentID};
    if (TqmCommonList::LoadDataDepartmentList(m_dept, QString(), include))
        qmTreeDept->SetListSource(m_dept.DataSet.get());
    // The key is set after the list is in place, and also when the load returned false.
    qmTreeDept->SetKeyFieldValue(departmentID);
}

// Rebuilds the check list and ticks the types named in FPosSiteSelectedTableTypes. A TqmException
// is shown to the user and goes no further, so callers learn of a failed read only through
// m_tableTypesLoaded.
void TfmPosSite::loadTableTypes()
{
    // Items and IDs are emptied together, because each item holds an index into FTableTypeIDs. The
    // flag drops first and rises only after the last row, so a read that breaks off halfway still
    // counts as not loaded.
    cxCheckListTableType->clear();
    FTableTypeIDs.clear();
    m_tableTypesLoaded = false;
    try {
        TqmDataSetPtr types =
            TDiningTableService::GetDiningTableTypeAll(FPosSiteSelectedTableTypes);
        for (types->First(); !types->Eof(); types->Next()) {
            const QString id = types->AsString(QStringLiteral("TableTypeID"));
            auto* item = new QListWidgetItem(types->AsString(QStringLiteral("TableTypeName")),
                                             cxCheckListTableType);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The size before the ID is appended is the index the ID is about to get: the first
            // item stores 0, the second 1. WriteEntity finds the ID again through this number.
            item->setData(Qt::UserRole, static_cast<int>(FTableTypeIDs.size()));
            FTableTypeIDs << id;
            item->setCheckState(FPosSiteSelectedTableTypes.contains(id) ? Qt::Checked
                                                                        : Qt::Unchecked);
        }
        m_tableTypesLoaded = true;
    } catch (const TqmException& e) {
        // The list stays as far as it was built; the save refuses it.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Makes the list follow the "all" box: ticked, it ticks every item and locks the list; unticked,
// it clears every item and unlocks it. Ticks made one by one earlier are not brought back.
void TfmPosSite::applyCheckAll()
{
    const bool all = cxCheckAll->isChecked();
    for (int i = 0; i < cxCheckListTableType->count(); ++i)
        cxCheckListTableType->item(i)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    cxCheckListTableType->setEnabled(!all);
}

bool TfmPosSite::DoNewEntity(const QStringList* params)
{
    dxLayoutLabeledItemTitle->setText(QStringLiteral("新增收银站点"));
    // Must come before loadTableTypes, which would otherwise tick the types of the site shown
    // before, as when "save and new" reuses this window.
    FPosSiteSelectedTableTypes.clear();
    loadDepartments(QString());
    if (TqmCommonList::LoadDataStockList(m_stock))
        qmLookupStock->SetListSource(m_stock.DataSet.get());
    loadTableTypes();
    const bool result = TqmEntityForm::DoNewEntity(params);
    // A new site starts with all table types, and this default must not count as the user's edit.
    // applyCheckAll is called outright because setChecked emits nothing when the box was already
    // ticked, while the freshly built list still has no ticks.
    Unmonitored([this] {
        cxCheckAll->setChecked(true);
        applyCheckAll();
    });
    return result;
}

bool TfmPosSite::ClearEntity()
{
    // Without this the code of the site edited before would still be exempt from the uniqueness
    // check of the new one.
    FCode.clear();
    cxTextCode->setText(TCommonService::NewEntityCode(kEntity, cxTextCode->text()));
    cxTextName->clear();
    qmTreeDept->SetKeyFieldValue(QString());
    cxMemoNotes->clear();
    return true;
}

// Shows a stored site. Returns false when no row has this ID, before any box is filled or the
// change monitor is switched off.
bool TfmPosSite::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FEntityID = entityID;
    dxLayoutLabeledItemTitle->setText(QStringLiteral("编辑"));
    TqmDataSetPtr site = TPosSiteService::GetPosSiteByID(entityID);
    if (!site || site->IsEmpty())
        return false;
    // Filling the controls raises the same signals as typing, so the monitor is off from here on.
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = site->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(site->AsString(QStringLiteral("Name")));
    const QString dept = site->AsString(QStringLiteral("DepartmentID"));
    const QString stock = site->AsString(QStringLiteral("StockID"));
    cxMemoNotes->setPlainText(site->AsString(QStringLiteral("Notes")));
    // A change of state runs applyCheckAll on the old list items; loadTableTypes below replaces
    // them with ticks taken from the stored rows.
    cxCheckAll->setChecked(site->AsBoolean(QStringLiteral("IsAllTableType")));
    FPosSiteSelectedTableTypes.clear();
    TqmDataSetPtr types = TDiningTableService::GetDiningPosSiteTableTypeByPosSiteID(entityID);
    for (types->First(); !types->Eof(); types->Next())
        FPosSiteSelectedTableTypes << types->AsString(QStringLiteral("TableTypeID"));
    cxTexTDeviceID->setText(site->AsString(QStringLiteral("DeviceID")));
    cxTexTDeviceName->setText(site->AsString(QStringLiteral("DeviceName")));
    const QString deviceType = site->AsString(QStringLiteral("DeviceType"));
    // Looks for the stored key in the part before '=': POS_PAD matches the third entry and selects
    // index 2.
    for (int i = 0; i < FDeviceTypeKeyValue.size(); ++i)
        if (FDeviceTypeKeyValue[i].section(QLatin1Char('='), 0, 0) == deviceType)
            cxComboDeviceType->setCurrentIndex(i);
    // The site's stock room and department stay listed even from the
    // recycle bin.
    if (TqmCommonList::LoadDataStockList(m_stock,
                                         stock.isEmpty() ? QStringList() : QStringList{stock}))
        qmLookupStock->SetListSource(m_stock.DataSet.get());
    qmLookupStock->SetEditValue(stock);
    loadDepartments(dept);
    loadTableTypes();
    // Set here as well, since toggled stays silent when the box already had the loaded state.
    cxCheckListTableType->setEnabled(!cxCheckAll->isChecked());
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Runs each check without stopping at the first failure, so the user sees the hints for all the
// failed ones at once.
bool TfmPosSite::ValidateEntity()
{
    bool ok = true;
    if (!ValidateCode(cxTextCode, kEntity, FCode, QStringLiteral("请录入收银站点编号!")))
        ok = false;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入收银站点名称!"));
        ok = false;
    }
    const QString dept = qmTreeDept->KeyFieldValue();
    // "NIL" counts as no department, just like an empty key.
    if (dept.isEmpty() || dept == u"NIL") {
        qmValidate->AddHint(qmTreeDept, QStringLiteral("请选择所属部门!"));
        ok = false;
    }
    if (VarToString(qmLookupStock->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupStock, QStringLiteral("请选择本收银站点出货仓库!"));
        ok = false;
    }
    // A list that was not read would save as "no types" and drop the rows.
    if (!m_tableTypesLoaded) {
        qmValidate->AddHint(cxCheckListTableType, TableTypesUnreadHint());
        ok = false;
    }
    return ok;
}

// Writes the controls to the site row, matches the type rows to the ticks, saves both together and
// then takes over the key and code as saved. An ID that finds no row means a new site.
bool TfmPosSite::WriteEntity()
{
    TqmDataSetPtr site = TPosSiteService::GetPosSiteByID(FEntityID);
    const bool isNew = site->IsEmpty();
    if (isNew)
        site->Append();
    else
        site->Edit();
    site->SetValue(QStringLiteral("Code"), cxTextCode->text().trimmed());
    site->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    const QString dept = qmTreeDept->KeyFieldValue();
    // The placeholder keys for "no department" are stored as null, never as text.
    site->SetValue(QStringLiteral("DepartmentID"),
                   dept.isEmpty() || dept == u"NULL" || dept == u"NIL" ? QVariant() : dept);
    site->SetValue(QStringLiteral("StockID"), qmLookupStock->EditValue());
    site->SetValue(QStringLiteral("IsAllTableType"), cxCheckAll->isChecked());
    site->SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    site->SetValue(QStringLiteral("DeviceID"), cxTexTDeviceID->text());
    site->SetValue(QStringLiteral("DeviceName"), cxTexTDeviceName->text());
    // A combo box without a selection has index -1; qMax turns that into 0, so POS_PC is stored.
    const int type = qMax(0, cxComboDeviceType->currentIndex());
    site->SetValue(QStringLiteral("DeviceType"),
                   FDeviceTypeKeyValue.value(type).section(QLatin1Char('='), 0, 0));
    // Set for a new row only, so later edits keep the first time.
    if (isNew)
        site->SetValue(QStringLiteral("CreateTime"), QDateTime::currentDateTime());
    site->Post();

    // The served types end up exactly the ticked ones.
    TqmDataSetPtr types = TDiningTableService::GetDiningPosSiteTableTypeByPosSiteID(FEntityID);
    QStringList ticked;
    for (int i = 0; i < cxCheckListTableType->count(); ++i) {
        const QListWidgetItem* item = cxCheckListTableType->item(i);
        // Ticks are read even while the list is locked, so types ticked by the "all" box are
        // written as rows too.
        if (item->checkState() == Qt::Checked)
            ticked << FTableTypeIDs.value(item->data(Qt::UserRole).toInt());
    }
    QStringList kept;
    // Goes from the last row to the first, so a deletion doesn't shift the rows still to be
    // visited. With rows A, B, A and ticks A, C: row 3 is kept, row 2 goes as unticked, row 1 goes
    // as a duplicate, and the loop below appends C.
    for (int r = types->RecordCount(); r >= 1; --r) {
        types->SetRecNo(r);
        const QString id = types->AsString(QStringLiteral("TableTypeID"));
        if (ticked.contains(id) && !kept.contains(id))
            kept << id;
        else
            types->Delete();
    }
    for (const QString& id : std::as_const(ticked)) {
        if (kept.contains(id))
            continue;
        types->Append();
        // A new site has no ID at this point, so its type rows carry null there.
        types->SetValue(QStringLiteral("PosSiteID"),
                        FEntityID.isEmpty() ? QVariant() : QVariant(FEntityID));
        types->SetValue(QStringLiteral("TableTypeID"), id);
        types->Post();
    }
    const bool saved = TPosSiteService::SavePosSite(site.get(), types.get());
    // Read back from the row so that a second save in this window edits the same site, and the
    // code check exempts the code just stored.
    site->First();
    FEntityID = site->AsString(QStringLiteral("PosSiteID"));
    FCode = site->AsString(QStringLiteral("Code"));
    // The department list as on load, with the saved department.
    FDataChangeMonitor->SetEnableMonitor(false);
    loadDepartments(dept == u"NIL" ? QString() : dept);
    FDataChangeMonitor->SetEnableMonitor(true);
    return saved;
}

void TfmPosSite::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The same text that TfmPosSiteList sets as FMasterNotityDataType; the two are separate
    // literals and need to be changed together.
    dataMsg.DataType = QStringLiteral("wmPosSite");
}

// ---- the list

TfmPosSiteList::TfmPosSiteList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmPosSiteList"));
    setWindowTitle(QStringLiteral("收银站点"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    auto* head = new QWidget(this);
    auto* box = new QVBoxLayout(head);
    lblLocalSite = new QLabel(QStringLiteral("本机收银站点:"), head);
    lblLocalDevice = new QLabel(QStringLiteral("本机设备ID:"), head);
    box->addWidget(lblLocalSite);
    box->addWidget(lblLocalDevice);
    auto* note =
        new QLabel(QStringLiteral("客户端在第一次登陆时会用自己的硬件ID生成对应的收银站点，"
                                  "你可以在这里管理和维护这些站点"),
                   head);
    note->setWordWrap(true);
    box->addWidget(note);
    // Index 0 puts the head above whatever the base class has laid out. The cast gives null for
    // any other kind of layout, and the head is then not inserted.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
        column->insertWidget(0, head);
    // Adds this station's data to the bare captions set above: code 01 and name 前台 give
    // "本机收银站点:01-前台". With no row or a TqmException the captions stay bare and the list still
    // opens.
    try {
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        TqmDataSetPtr site = TPosSiteService::GetPosSiteByID(env->LocalPosSiteID);
        if (site && !site->IsEmpty()) {
            lblLocalSite->setText(QStringLiteral("本机收银站点:") + site->AsString("Code") +
                                  QLatin1Char('-') + site->AsString("Name"));
            lblLocalDevice->setText(QStringLiteral("本机设备ID:") + site->AsString("DeviceID"));
        }
    } catch (const TqmException&) {
        // Without this station's site the head names none.
    }
}

void TfmPosSiteList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PosSiteList.xml");
    FMasterNotityDataType = QStringLiteral("wmPosSite");
    FEntityName = QStringLiteral("PosSite");
    FEntityDescription = QStringLiteral("收银站点");
}

QString TfmPosSiteList::GetEntityFormClass() const
{
    // Takes the editor from the type TfmPosSite, so renaming the class can't leave an outdated
    // name here.
    return TfmEntryListForm::registeredClass<TfmPosSite>();
}
