/*
 * Edits one contact inside the data set of an open supplier window and stores nothing in the
 * database itself. The supplier window's address arrives in the parameters and is turned back into
 * a pointer after it is found among the open windows. The entity key is the contact's row number
 * in that data set. Saving posts the boxes into the record, then has the supplier window redraw
 * its grid and count as changed.
 */
#include "SupplierContact.h"

#include "StockWindowParts.h"
#include "Supplier.h"
#include "qmDataChangeMonitor.h"
#include "qmDataSet.h"
#include "qmGuarded.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmSupplierContact::TfmSupplierContact(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmSupplierContact"));
    setWindowTitle(QStringLiteral("联系人"));
    resize(460, 420);
    auto* column = new QVBoxLayout(this);
    lblTitle = new QLabel(this);
    QFont font = lblTitle->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 3);
    lblTitle->setFont(font);
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextContact = StockParts::LineEdit(this, "cxTextContact");
    cxTextEmail = StockParts::LineEdit(this, "cxTextEmail");
    cxTextPhone = StockParts::LineEdit(this, "cxTextPhone");
    cxTextMobile = StockParts::LineEdit(this, "cxTextMobile");
    cxTextFax = StockParts::LineEdit(this, "cxTextFax");
    cxTextZip = StockParts::LineEdit(this, "cxTextZip");
    cxTextAddress = StockParts::LineEdit(this, "cxTextAddress");
    cxCheckNormal = new QCheckBox(QStringLiteral("默认联系人"), this);
    cxCheckNormal->setObjectName(QStringLiteral("cxCheckNormal"));
    form->addRow(QStringLiteral("联系人: "), cxTextContact);
    form->addRow(QStringLiteral("电子邮件:"), cxTextEmail);
    form->addRow(QStringLiteral("电话号码:"), cxTextPhone);
    form->addRow(QStringLiteral(" 手机:"), cxTextMobile);
    form->addRow(QStringLiteral("传真:"), cxTextFax);
    form->addRow(QStringLiteral(" 邮编:"), cxTextZip);
    form->addRow(QStringLiteral("地址:"), cxTextAddress);
    // The pairing of boxes and columns is repeated in DoLoadEntity and WriteEntity; a new field
    // also belongs in InitForm and ClearEntity.
    TqmLimitTextsToColumns(QStringLiteral("SupplierContact"),
                           {{cxTextContact, QStringLiteral("Contact")},
                            {cxTextEmail, QStringLiteral("Email")},
                            {cxTextPhone, QStringLiteral("TelePhone")},
                            {cxTextMobile, QStringLiteral("MobilePhone")},
                            {cxTextFax, QStringLiteral("Fax")},
                            {cxTextZip, QStringLiteral("ZipCode")},
                            {cxTextAddress, QStringLiteral("Address")}});
    form->addRow(QString(), cxCheckNormal);
    column->addLayout(form, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("确定(&S)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    column->addLayout(row);
    // The window closes after a successful save; otherwise it stays open with what was typed.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity())
                close();
        });
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

// The address is written in base 16, so 8000 becomes SupplierForm=1f40. supplierFormOf reads it
// with the same base, and the two have to change together.
QString TfmSupplierContact::SupplierFormParam(TfmSupplier* form)
{
    return QStringLiteral("SupplierForm=") + QString::number(reinterpret_cast<quintptr>(form), 16);
}

namespace {

// The supplier window a parameter names, only while it is a window of the
// window manager: a stale or made-up value names nothing.
TfmSupplier* supplierFormOf(const QStringList* params)
{
    bool ok = false;
    const quintptr address =
        TqmEntityForm::DataParamValue(params, QStringLiteral("SupplierForm")).toULongLong(&ok, 16);
    // Empty text or text that is not a hexadecimal number ends here.
    if (!ok)
        return nullptr;
    // The number is compared with the address of each open window and is not itself used as a
    // pointer. The result comes from the window list, and qobject_cast gives null when the window
    // there is of another type.
    for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
        if (reinterpret_cast<quintptr>(w) == address)
            return qobject_cast<TfmSupplier*>(w);
    return nullptr;
}

} // namespace

void TfmSupplierContact::InitForm()
{
    TqmEntityForm::InitForm();
    // The check box is watched as well, so ticking it alone counts as an edit.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextContact, cxTextEmail, cxTextPhone, cxTextMobile,
                                         cxTextFax, cxTextZip, cxTextAddress, cxCheckNormal})
        FDataChangeMonitor->AddMonitorItem(w);
}

bool TfmSupplierContact::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增联系人"));
    // May be null, in which case WriteEntity refuses to save.
    FSupplierForm = supplierFormOf(params);
    m_isNew = true;
    // Ticked with the emptied boxes, before the window watches for edits: a
    // new contact closed untouched asks nothing.
    m_normalWhenNew = DataParamValue(params, QStringLiteral("IsNormal")) == u"T";
    const bool result = TqmEntityForm::DoNewEntity(params);
    // ClearEntity reads the flag during the base call; reset here, it cannot tick the box at a
    // later clearing.
    m_normalWhenNew = false;
    return result;
}

bool TfmSupplierContact::ClearEntity()
{
    for (QLineEdit* e : {cxTextContact, cxTextEmail, cxTextPhone, cxTextMobile, cxTextFax,
                         cxTextZip, cxTextAddress})
        e->clear();
    cxCheckNormal->setChecked(m_normalWhenNew);
    return true;
}

// Reads the contact from the supplier window's memory, so rows not yet saved to the database can
// be edited too. With three records the keys 0 to 2 are accepted; other numbers, a missing window
// or an empty data set return false.
bool TfmSupplierContact::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑联系人"));
    FSupplierForm = supplierFormOf(params);
    m_isNew = false;
    if (!FSupplierForm || !FSupplierForm->Contacts() || FSupplierForm->Contacts()->IsEmpty())
        return false;
    TqmDataSet* rows = FSupplierForm->Contacts();
    const int row = entityID.toInt();
    if (row < 0 || row >= rows->RecordCount())
        return false;
    // The cursor is shared with the supplier window, whose ShowContacts leaves it at the end, so
    // the row is counted from the first record.
    rows->First();
    for (int i = 0; i < row; ++i)
        rows->Next();
    // Filling the watched boxes must not count as an edit, so monitoring pauses until they are
    // set.
    FDataChangeMonitor->SetEnableMonitor(false);
    cxTextContact->setText(rows->AsString(QStringLiteral("Contact")));
    cxTextEmail->setText(rows->AsString(QStringLiteral("Email")));
    cxTextPhone->setText(rows->AsString(QStringLiteral("TelePhone")));
    cxTextMobile->setText(rows->AsString(QStringLiteral("MobilePhone")));
    cxTextFax->setText(rows->AsString(QStringLiteral("Fax")));
    cxTextZip->setText(rows->AsString(QStringLiteral("ZipCode")));
    cxTextAddress->setText(rows->AsString(QStringLiteral("Address")));
    cxCheckNormal->setChecked(rows->AsBoolean(QStringLiteral("IsNormal")));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// The contact's name is the one required field, and blanks alone do not satisfy it.
bool TfmSupplierContact::ValidateEntity()
{
    if (!cxTextContact->text().trimmed().isEmpty())
        return true;
    qmValidate->AddHint(cxTextContact, QStringLiteral("请录入联系人名称!"));
    return false;
}

// Posts the boxes to a new record or to the one loaded; the change lasts only in memory until the
// supplier window is saved.
bool TfmSupplierContact::WriteEntity()
{
    if (!FSupplierForm || !FSupplierForm->Contacts())
        return false;
    TqmDataSet* rows = FSupplierForm->Contacts();
    int row = 0;
    if (m_isNew) {
        rows->Append();
        // RecNo counts from 1 and grid rows from 0: a contact appended after two others has RecNo
        // 3 and becomes row 2.
        row = rows->RecNo() - 1;
    } else {
        row = FEntityID.toInt();
        // The cursor may have moved since the contact was loaded, so the row is sought again
        // before Edit.
        rows->First();
        for (int i = 0; i < row; ++i)
            rows->Next();
        rows->Edit();
    }
    rows->SetValue(QStringLiteral("SupplierID"), FSupplierForm->EntityID());
    rows->SetValue(QStringLiteral("Contact"), cxTextContact->text().trimmed());
    rows->SetValue(QStringLiteral("Email"), cxTextEmail->text().trimmed());
    rows->SetValue(QStringLiteral("TelePhone"), cxTextPhone->text().trimmed());
    rows->SetValue(QStringLiteral("MobilePhone"), cxTextMobile->text().trimmed());
    rows->SetValue(QStringLiteral("Fax"), cxTextFax->text().trimmed());
    rows->SetValue(QStringLiteral("ZipCode"), cxTextZip->text().trimmed());
    rows->SetValue(QStringLiteral("Address"), cxTextAddress->text().trimmed());
    // Written as 0 even when the box is ticked. SetNormalContact below then finds a mark that
    // differs from the wanted one, sets it and clears the others, which keeps a single usual
    // contact.
    rows->SetValue(QStringLiteral("IsNormal"), 0);
    rows->SetValue(QStringLiteral("IsDelete"), 0);
    rows->Post();
    FEntityID = QString::number(row);
    // Either way the grid is redrawn with this row selected, since SetNormalContact ends in
    // ShowContacts.
    if (cxCheckNormal->isChecked())
        FSupplierForm->SetNormalContact(row);
    else
        FSupplierForm->ShowContacts(row);
    // Written with the supplier: the supplier window counts as changed.
    FSupplierForm->DataChangeMonitor()->SetChanged(true);
    return true;
}
