/*
 * Lets one supplier be entered or edited together with its contacts. The boxes and the type lookup
 * hold the supplier's own fields, while the contacts live in m_contacts and the grid is a redrawn
 * copy, so a grid row number is also a position in that data set. Contact changes stay in memory
 * until WriteEntity hands them to the service with the supplier row. m_filling tells the signal
 * handlers that a value comes from code, and the change monitor records edits by the user.
 */
#include "Supplier.h"

#include "EntryListForm.h"
#include "StockWindowParts.h"
#include "SupplierContact.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmSupplierService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The contact columns the supplier window shows, and the check column.
const QStringList kContactFields = {QStringLiteral("Contact"), QStringLiteral("MobilePhone"),
                                    QStringLiteral("TelePhone"), QStringLiteral("Address")};
// Follows the text columns 0 to 3 of kContactFields, so it has to move when a field is added
// there, along with the grid's column count and header labels.
constexpr int kNormalColumn = 4;

} // namespace

TfmSupplier::TfmSupplier(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmSupplier"));
    setWindowTitle(QStringLiteral("供应商"));
    FPermissionID = QStringLiteral("_SETTING_SUPPLIER");
    resize(640, 520);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = StockParts::LineEdit(this, "cxTextCode");
    cxTextName = StockParts::LineEdit(this, "cxTextName");
    cxTextShortCode = StockParts::LineEdit(this, "cxTextShortCode");
    qmLookupType = new TqmLookupComboBox(this);
    qmLookupType->setObjectName(QStringLiteral("qmLookupType"));
    qmLookupType->Properties().AssignReferList(QStringLiteral("SupplierTypeID"),
                                               QStringLiteral("{类别,CodeName,200}"));
    qmLookupType->Properties().SearchFieldIndex = 0;
    qmLookupType->PopupGrid()->horizontalHeader()->hide();
    qmLookupType->setMinimumHeight(44);
    cxTextNotes = StockParts::LineEdit(this, "cxTextNotes");
    form->addRow(QStringLiteral("编号:"), cxTextCode);
    form->addRow(QStringLiteral("名称:"), cxTextName);
    form->addRow(QStringLiteral("简码:"), cxTextShortCode);
    form->addRow(QStringLiteral("类别:"), qmLookupType);
    form->addRow(QStringLiteral("备注:"), cxTextNotes);
    TqmLimitTextsToColumns(QStringLiteral("Supplier"),
                           {{cxTextCode, QStringLiteral("Code")},
                            {cxTextName, QStringLiteral("Name")},
                            {cxTextShortCode, QStringLiteral("ShortCode")},
                            {cxTextNotes, QStringLiteral("Notes")}});
    column->addLayout(form);

    auto* contactBar = new QHBoxLayout;
    contactBar->addWidget(new QLabel(QStringLiteral("联系人"), this));
    contactBar->addStretch(1);
    btnNewContact = new QPushButton(QStringLiteral("新增"), this);
    btnNewContact->setObjectName(QStringLiteral("btnNewContact"));
    btnEditContact = new QPushButton(QStringLiteral("编辑"), this);
    btnEditContact->setObjectName(QStringLiteral("btnEditContact"));
    btnDeleteContact = new QPushButton(QStringLiteral("删除"), this);
    btnDeleteContact->setObjectName(QStringLiteral("btnDeleteContact"));
    for (QPushButton* b : {btnNewContact, btnEditContact, btnDeleteContact}) {
        b->setMinimumHeight(44);
        contactBar->addWidget(b);
    }
    column->addLayout(contactBar);
    cxGridContacts = new QTableWidget(0, 5, this);
    cxGridContacts->setObjectName(QStringLiteral("cxGridContacts"));
    cxGridContacts->setHorizontalHeaderLabels({QStringLiteral("联系人"), QStringLiteral("手机"),
                                               QStringLiteral("电话"), QStringLiteral("地址"),
                                               QStringLiteral("默认")});
    // Cells cannot be typed into, yet the check box in the last column still answers a click
    // because its item is user-checkable.
    cxGridContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridContacts->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGridContacts->verticalHeader()->setDefaultSectionSize(40);
    column->addWidget(cxGridContacts, 1);

    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnPrev = new QPushButton(QStringLiteral("<"), this);
    btnNext = new QPushButton(QStringLiteral(">"), this);
    // Each button goes in at index 0, so the one handled last ends up leftmost: btnNext first,
    // then btnPrev pushes it to the right.
    for (QPushButton* b : {btnNext, btnPrev}) {
        b->setMinimumSize(44, 44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);
    // "保存并新增(&N)" keeps the type for the next supplier.
    disconnect(btnSaveNew, nullptr, this, nullptr);
    // The disconnect above drops earlier connections from this button to the window, so one click
    // does not run a second save handler beside saveAndNew.
    connect(btnSaveNew, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { saveAndNew(); }); });
    ConnectStepButtons(btnPrev, btnNext);
    connect(btnNewContact, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { editContact(true); }); });
    connect(btnEditContact, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { editContact(false); }); });
    connect(cxGridContacts, &QTableWidget::cellDoubleClicked, this,
            [this] { TqmGuarded(this, [this] { editContact(false); }); });
    connect(btnDeleteContact, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { deleteContact(); }); });
    // Reacts to a tick in the last column. ShowContacts raises the same signal while it builds
    // rows; without the m_filling test it would call SetNormalContact, which redraws the grid in
    // the middle of being drawn.
    connect(cxGridContacts, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_filling || item->column() != kNormalColumn || item->checkState() != Qt::Checked)
            return;
        SetNormalContact(item->row());
    });
    connect(cxGridContacts, &QTableWidget::currentCellChanged, this, [this] {
        const bool focused = FocusedContact() >= 0;
        btnEditContact->setEnabled(focused);
        btnDeleteContact->setEnabled(focused);
    });
    // The lookup is not among the widgets InitForm hands to the monitor, so its edits are reported
    // here by hand.
    connect(qmLookupType, &TqmLookupEdit::EditValueChanged, this, [this] {
        if (FDataChangeMonitor->EnableMonitor() && !m_filling)
            FDataChangeMonitor->SetChanged(true);
    });
    cxTextName->installEventFilter(this);
}

// The decision is taken on entering the name box, against the name as it was, and used on leaving
// it. Taken on leaving, it would compare the old short code with the new name, and a code that had
// followed the name would look typed by hand.
bool TfmSupplier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextName) {
        // The short code follows the name while it is empty or still the
        // name's pinyin; one typed by hand stays.
        if (event->type() == QEvent::FocusIn) {
            const QString shortCode = cxTextShortCode->text();
            FIsAutoSpell =
                shortCode.isEmpty() || shortCode == TCommonService::GetPinYin(cxTextName->text());
        } else if (event->type() == QEvent::FocusOut && FIsAutoSpell) {
            TqmGuarded(this, [this] {
                cxTextShortCode->setText(TCommonService::GetPinYin(cxTextName->text()));
            });
        }
    }
    return TqmSaveButtonsForm::eventFilter(watched, event);
}

void TfmSupplier::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxTextShortCode, cxTextNotes})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmSupplier::AfterFormCreate()
{
    TqmSaveButtonsForm::AfterFormCreate();
    // The same tag SupplierType.cpp gives as its DataMessage; NotityDataUpdate compares with it,
    // so the texts have to agree.
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmSupplierType"), this);
}

void TfmSupplier::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType == u"wmSupplierType")
        TqmGuarded(this, [this] { loadTypes(VarToString(qmLookupType->EditValue())); });
}

// Reloads the type list without the refresh counting as an edit. The earlier m_filling is put back
// rather than cleared, so a caller that is already filling keeps its state. The lookup's value is
// read before the new list goes in and set again after it. A blank include becomes an empty list
// for the service, otherwise a list of that one key.
void TfmSupplier::loadTypes(const QString& include)
{
    const bool filling = m_filling;
    m_filling = true;
    const QString current = VarToString(qmLookupType->EditValue());
    try {
        m_types.DataSet = TSupplierService::GetSupplierTypeViewAll(
            include.isEmpty() ? QStringList() : QStringList{include});
        // The lookup gets a bare pointer, so m_types has to own the rows as long as the lookup
        // shows them.
        qmLookupType->SetListSource(m_types.DataSet.get());
        qmLookupType->SetEditValue(current.isEmpty() ? QVariant() : QVariant(current));
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    m_filling = filling;
}

// DoNewEntity calls this with an empty key, to have a data set for contacts before the supplier
// itself has been saved.
void TfmSupplier::loadContacts(const QString& supplierID)
{
    try {
        m_contacts = TSupplierService::GetContactBySupplierID(supplierID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    ShowContacts(0);
}

// Rebuilds the grid so that row n shows record n, which FocusedContact, SetNormalContact and the
// contact editor rely on. It leaves the data set's cursor at the end, so code that needs a certain
// record afterwards has to seek it again.
void TfmSupplier::ShowContacts(int focusRow)
{
    m_filling = true;
    cxGridContacts->setRowCount(0);
    if (m_contacts) {
        int row = 0;
        for (m_contacts->First(); !m_contacts->Eof(); m_contacts->Next(), ++row) {
            cxGridContacts->insertRow(row);
            for (int c = 0; c < kContactFields.size(); ++c)
                cxGridContacts->setItem(
                    row, c, new QTableWidgetItem(m_contacts->AsString(kContactFields[c])));
            auto* normal = new QTableWidgetItem;
            normal->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            normal->setCheckState(
                m_contacts->AsBoolean(QStringLiteral("IsNormal")) ? Qt::Checked : Qt::Unchecked);
            cxGridContacts->setItem(row, kNormalColumn, normal);
        }
    }
    m_filling = false;
    // Keeps the selection near its old place: after row 2 of three is deleted, focusRow 2 is
    // clamped to 1, the new last row. The count is tested first because std::clamp needs a low
    // bound not above the high one, and an empty grid would give 0 and -1.
    if (cxGridContacts->rowCount() > 0)
        cxGridContacts->setCurrentCell(std::clamp(focusRow, 0, cxGridContacts->rowCount() - 1), 0);
    // Repeated from the currentCellChanged handler, since that signal does not come when the
    // current cell stays the same, as in a grid that was empty and still is.
    const bool focused = FocusedContact() >= 0;
    btnEditContact->setEnabled(focused);
    btnDeleteContact->setEnabled(focused);
}

// Gives -1 when no row is current, which callers test as below zero.
int TfmSupplier::FocusedContact() const
{
    const int row = cxGridContacts->currentRow();
    return row >= 0 && row < cxGridContacts->rowCount() ? row : -1;
}

// Walks the records with a running index and posts those whose mark differs from the wanted one.
// With marks 1, 0, 0 and row 2, record 0 is cleared, record 1 is skipped and record 2 is set. A
// row that matches no record clears every mark.
void TfmSupplier::SetNormalContact(int row)
{
    if (!m_contacts)
        return;
    int i = 0;
    for (m_contacts->First(); !m_contacts->Eof(); m_contacts->Next(), ++i) {
        const bool normal = i == row;
        if (m_contacts->AsBoolean(QStringLiteral("IsNormal")) == normal)
            continue;
        m_contacts->Edit();
        m_contacts->SetValue(QStringLiteral("IsNormal"), normal ? 1 : 0);
        m_contacts->Post();
    }
    // The contact rows have no monitored widget, so the change is reported by hand, and not while
    // monitoring is off.
    if (FDataChangeMonitor->EnableMonitor())
        FDataChangeMonitor->SetChanged(true);
    ShowContacts(row);
}

// The TypeID parameter is applied after the base call, because ClearEntity empties the lookup and
// would wipe it.
bool TfmSupplier::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增供应商"));
    loadTypes(VarToString(qmLookupType->EditValue()));
    loadContacts(QString());
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    const QString type = DataParamValue(params, QStringLiteral("TypeID"));
    if (!type.isEmpty()) {
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        // A preset type is not an edit by the user, so both the monitor and the lookup's handler
        // are held off. The monitor then returns to its earlier state instead of being forced on.
        FDataChangeMonitor->SetEnableMonitor(false);
        m_filling = true;
        qmLookupType->SetEditValue(type);
        m_filling = false;
        FDataChangeMonitor->SetEnableMonitor(monitor);
    }
    return result;
}

bool TfmSupplier::ClearEntity()
{
    m_filling = true;
    FCode.clear();
    FName.clear();
    // The code box is not emptied like the others: it gets a new code from the service, which is
    // passed the text still in the box.
    cxTextCode->setText(
        TCommonService::NewEntityCode(QStringLiteral("Supplier"), cxTextCode->text()));
    for (QLineEdit* e : {cxTextName, cxTextShortCode, cxTextNotes})
        e->clear();
    qmLookupType->SetEditValue(QVariant());
    m_filling = false;
    // Rows are deleted one by one so that the same data set stays in use for the next supplier's
    // contacts. Delete acts on the current record, hence First in each round.
    if (m_contacts)
        while (!m_contacts->IsEmpty()) {
            m_contacts->First();
            m_contacts->Delete();
        }
    ShowContacts(0);
    return true;
}

// Fills the boxes with the monitor off, so loading is not taken for editing. A supplier that is
// not found returns false before any box is changed.
bool TfmSupplier::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑供应商"));
    TqmDataSetPtr supplier = TSupplierService::GetSupplierByID(entityID);
    if (!supplier || supplier->IsEmpty())
        return false;
    supplier->First();
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    // ValidateEntity passes these stored values to the uniqueness checks as the code and name this
    // supplier already has.
    FCode = supplier->AsString(QStringLiteral("Code"));
    FName = supplier->AsString(QStringLiteral("Name"));
    cxTextCode->setText(FCode);
    cxTextName->setText(FName);
    cxTextShortCode->setText(supplier->AsString(QStringLiteral("ShortCode")));
    cxTextNotes->setText(supplier->AsString(QStringLiteral("Notes")));
    const QString type = supplier->AsString(QStringLiteral("SupplierTypeID"));
    m_filling = false;
    // The list is loaded first, with this supplier's type asked for, so that the lookup can show
    // it. loadTypes puts back the value it found on entry, which may belong to the supplier shown
    // before, so the right type is set after it.
    loadTypes(type);
    m_filling = true;
    qmLookupType->SetEditValue(type);
    m_filling = false;
    loadContacts(entityID);
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Goes through every check instead of stopping at the first failure, so one attempt marks all the
// fields that need attention. Texts are trimmed first, so a box holding just blanks counts as
// empty and skips the uniqueness check.
bool TfmSupplier::ValidateEntity()
{
    bool ok = true;
    const QString code = cxTextCode->text().trimmed();
    if (code.isEmpty()) {
        qmValidate->AddHint(cxTextCode, QStringLiteral("请录入供应商编号!"));
        ok = false;
    } else {
        const QString clash =
            TCommonService::CheckCodeUnique(QStringLiteral("Supplier"), code, FCode);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(cxTextCode, QStringLiteral("编号重复，已有 ") + clash);
            ok = false;
        }
    }
    const QString name = cxTextName->text().trimmed();
    if (name.isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入供应商名称!"));
        ok = false;
    } else {
        const QString clash =
            TCommonService::CheckNameUnique(QStringLiteral("Supplier"), name, FName);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(cxTextName, QStringLiteral("供应商名称重复，已有 ") + clash);
            ok = false;
        }
    }
    if (VarToString(qmLookupType->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupType, QStringLiteral("请选择供应商类别!"));
        ok = false;
    }
    return ok;
}

// Reads the row again by key, puts the boxes into it and posts it in memory before the service
// gets it together with the contacts.
bool TfmSupplier::WriteEntity()
{
    TqmDataSetPtr supplier = TSupplierService::GetSupplierByID(FEntityID);
    EditCodeNameRow(*supplier, cxTextCode, cxTextName);
    supplier->SetValue(QStringLiteral("ShortCode"), cxTextShortCode->text().trimmed());
    supplier->SetValue(QStringLiteral("SupplierTypeID"), VarToString(qmLookupType->EditValue()));
    supplier->SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    supplier->Post();
    const bool saved = TSupplierService::SaveSupplier(supplier.get(), m_contacts.get());
    TakeSavedRow(*supplier, QStringLiteral("SupplierID"), FCode);
    // A second save in the same window has to compare with the name now in the row, not with the
    // one first loaded.
    FName = supplier->AsString(QStringLiteral("Name"));
    return saved;
}

void TfmSupplier::SetDataMessage(TqmDataMessage& dataMsg)
{
    // TfmSupplierMasterList subscribes to this same tag; change both together.
    dataMsg.DataType = QStringLiteral("wmSupplier");
}

// The type is read first because ClearEntity, run on the way to the new supplier, empties the
// lookup; it travels on as a TypeID parameter. A failed save returns early and keeps the entries.
// FEntityID is cleared so that the next save does not go to the supplier just written.
void TfmSupplier::saveAndNew()
{
    const QString type = VarToString(qmLookupType->EditValue());
    if (!SaveEntity())
        return;
    ReleaseEntityData();
    FEntityID.clear();
    const QStringList params{QStringLiteral("TypeID=") + type};
    DoNewEntity(&params);
}

void TfmSupplier::editContact(bool isNew)
{
    if (!isNew && FocusedContact() < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择联系人!"), this);
        return;
    }
    // The editor finds its way back to this window's rows through this parameter.
    QStringList params{TfmSupplierContact::SupplierFormParam(this)};
    if (isNew) {
        // The first contact of a supplier starts out ticked as the usual one; the editor compares
        // the value with exactly T.
        if (!m_contacts || m_contacts->IsEmpty())
            params.append(QStringLiteral("IsNormal=T"));
        TqmEntityForm::NewEntity<TfmSupplierContact>(&params);
    } else {
        // The row number serves as the entity key: the third contact goes out as "2".
        TqmEntityForm::LoadEntity<TfmSupplierContact>(QString::number(FocusedContact()), &params);
    }
}

void TfmSupplier::deleteContact()
{
    const int row = FocusedContact();
    if (row < 0 || !m_contacts)
        return;
    // Delete works on the current record, so the cursor is first counted forward to the focused
    // row: row 2 takes two steps from the first.
    m_contacts->First();
    for (int i = 0; i < row; ++i)
        m_contacts->Next();
    m_contacts->Delete();
    if (FDataChangeMonitor->EnableMonitor())
        FDataChangeMonitor->SetChanged(true);
    // Passing the deleted row's number selects the contact that moved up into its place, or the
    // new last one.
    ShowContacts(row);
}
