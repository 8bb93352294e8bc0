/*
 * Edits one employee's record, from an empty form or a stored row, and saves it through
 * TEmployeeService. DoNewEntity and DoLoadEntity fill the form and both go through loadLists for
 * the departments and ranks; ValidateEntity puts hints on the boxes, and WriteEntity copies the
 * boxes into a freshly read row. FCode holds the stored code for the code check and is empty for a
 * new employee. The department window can be opened from here, and its change message brings the
 * new or renamed department back into the tree.
 */
#include "Employee.h"

#include "Department.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmEmployeeService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One name for the column limits, the numbering of new codes and the code check, which all have to
// mean the same entity.
const QString kEntity = QStringLiteral("Employee");
// Dates shown in this format are parsed again by ValidateEntity and WriteEntity, so it must stay
// one that TqmParseTypedDate reads.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// "" for the zero date; else the date as the boxes show it.
QString dateText(const QDateTime& value)
{
    return value.isNull() || IsZeroDateTime(value) ? QString() : value.date().toString(kDateFormat);
}

// The check and the save both parse through here, so a date that passes the one is read the same
// way by the other.
QDate dateOf(const QString& text)
{
    return TqmParseTypedDate(text);
}

// An empty box stores no date; the check refuses any other text that is no
// date before a save gets here.
QVariant dateValue(const QString& text)
{
    // A date is stored with the time at midnight: "2020-05-01" becomes 2020-05-01 00:00.
    const QDate date = dateOf(text);
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
}

} // namespace

QString TfmEmployee::DateHint()
{
    return TqmTypedDateHint();
}

TfmEmployee::TfmEmployee(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmEmployee"));
    setWindowTitle(QStringLiteral("员工"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(640, 560);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    cxTextCode = edit("cxTextCode");
    cxTextName = edit("cxTextName");
    cxTextShortCode = edit("cxTextShortCode");
    cxComboSex = new QComboBox(this);
    cxComboSex->setObjectName(QStringLiteral("cxComboSex"));
    cxTextIdentityNo = edit("cxTextIdentityNo");
    cxDateBirthday = edit("cxDateBirthday");
    cxTextMobilePhone = edit("cxTextMobilePhone");
    cxTextTelePhone = edit("cxTextTelePhone");
    cxTextAddress = edit("cxTextAddress");
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(60);
    cxDateEmploy = edit("cxDateEmploy");
    // The dates are plain text boxes that take any text, which is why ValidateEntity has to check
    // them.
    for (QLineEdit* d : {cxDateBirthday, cxDateEmploy})
        d->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    cxCheckIsWaiter = new QCheckBox(QStringLiteral("服务人员"), this);
    cxCheckIsWaiter->setObjectName(QStringLiteral("cxCheckIsWaiter"));
    qmLookupRank = new TqmLookupComboBox(this);
    qmLookupRank->setObjectName(QStringLiteral("qmLookupRank"));
    qmLookupRank->Properties().AssignReferList(QStringLiteral("RankID"),
                                               QStringLiteral("{等级,CodeName,200}"));
    cxCheckIsVoid = new QCheckBox(QStringLiteral("离职"), this);
    cxCheckIsVoid->setObjectName(QStringLiteral("cxCheckIsVoid"));
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    // The tree links rows by ParentID to DepartmentID, shows CodeName, and its key value is what
    // gets saved as the employee's DepartmentID.
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    btnNewDept = new QPushButton(QStringLiteral("+"), this);
    btnNewDept->setObjectName(QStringLiteral("btnNewDept"));
    btnNewDept->setToolTip(QStringLiteral("新增部门"));
    btnEditDept = new QPushButton(QStringLiteral("…"), this);
    btnEditDept->setObjectName(QStringLiteral("btnEditDept"));
    btnEditDept->setToolTip(QStringLiteral("编辑部门"));
    for (QPushButton* b : {btnNewDept, btnEditDept})
        b->setFixedSize(44, 44);

    auto* grid = new QGridLayout;
    // Each field takes two grid columns, caption then control: col 0 uses columns 0 and 1, col 1
    // uses 2 and 3.
    auto add = [&](int row, int col, const char* caption, QWidget* w) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
    };
    add(0, 0, "员工编号:", cxTextCode);
    add(0, 1, "员工名称：", cxTextName);
    add(1, 0, "简拼:", cxTextShortCode);
    add(1, 1, "性别:", cxComboSex);
    add(2, 0, "身份证号:", cxTextIdentityNo);
    add(2, 1, "出生日期:", cxDateBirthday);
    add(3, 0, "手机:", cxTextMobilePhone);
    add(3, 1, "座机:", cxTextTelePhone);
    add(4, 0, "入职日期:", cxDateEmploy);
    auto* dept = new QHBoxLayout;
    dept->addWidget(qmTreeDept, 1);
    dept->addWidget(btnNewDept);
    dept->addWidget(btnEditDept);
    // The department has two buttons beside it and is a layout, which add does not take, so it is
    // placed directly in the columns of col 1.
    grid->addWidget(new QLabel(QStringLiteral("部门:"), this), 4, 2);
    grid->addLayout(dept, 4, 3);
    add(5, 0, "住址:", cxTextAddress);
    grid->addWidget(cxTextAddress, 5, 1, 1, 3);
    column->addLayout(grid);
    auto* waiter = new QHBoxLayout;
    waiter->addWidget(new QLabel(QStringLiteral("该人员是"), this));
    waiter->addWidget(cxCheckIsWaiter);
    waiter->addWidget(new QLabel(QStringLiteral("，等级为"), this));
    waiter->addWidget(qmLookupRank, 1);
    waiter->addWidget(cxCheckIsVoid);
    column->addLayout(waiter);
    column->addWidget(new QLabel(QStringLiteral("备注："), this));
    column->addWidget(cxMemoNotes);
    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnPrev = new QPushButton(QStringLiteral("上一张"), this);
    btnPrev->setObjectName(QStringLiteral("btnPrev"));
    btnNext = new QPushButton(QStringLiteral("下一张"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // Each button is inserted at the front, so the later one ends up first: "上一张", then "下一张",
    // then the save buttons.
    for (QPushButton* b : {btnNext, btnPrev}) {
        b->setMinimumHeight(44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);
    // Pairs each text box with the column that WriteEntity stores it in; a new text box needs an
    // entry in both places.
    TqmLimitTextsToColumns(kEntity, {{cxTextCode, QStringLiteral("Code")},
                                     {cxTextName, QStringLiteral("Name")},
                                     {cxTextShortCode, QStringLiteral("ShortCode")},
                                     {cxTextIdentityNo, QStringLiteral("IdentityNo")},
                                     {cxTextMobilePhone, QStringLiteral("MobilePhone")},
                                     {cxTextTelePhone, QStringLiteral("TelePhone")},
                                     {cxTextAddress, QStringLiteral("Address")},
                                     {cxMemoNotes, QStringLiteral("Notes")}});

    // Only the name box is watched, because leaving it may refill the short code.
    cxTextName->installEventFilter(this);
    // toggled fires only on a change, and the box starts unticked, so the rank has to be disabled
    // once by hand.
    connect(cxCheckIsWaiter, &QCheckBox::toggled, qmLookupRank, &QWidget::setEnabled);
    qmLookupRank->setEnabled(false);
    // Nothing is taken from the new window here; its result arrives later in NotityDataUpdate.
    connect(btnNewDept, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [] { TqmEntityForm::NewEntity<TfmDepartment>(); }); });
    connect(btnEditDept, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            const QString chosen = chosenDepartment();
            // With no department chosen the button does nothing.
            if (!chosen.isEmpty())
                TqmEntityForm::LoadEntity<TfmDepartment>(chosen);
        });
    });
    ConnectStepButtons(btnPrev, btnNext);
}

void TfmEmployee::InitForm()
{
    TqmEntityForm::InitForm();
    // The controls differ in type, so the list has to name QWidget* itself. A control missing here
    // would not have its edits noticed as changes; the two lookups are registered through
    // MonitorLookup.
    for (QWidget* control : std::initializer_list<QWidget*>{
             cxTextCode, cxTextName, cxTextShortCode, cxComboSex, cxTextIdentityNo, cxDateBirthday,
             cxTextMobilePhone, cxTextTelePhone, cxTextAddress, cxMemoNotes, cxDateEmploy,
             cxCheckIsWaiter, cxCheckIsVoid})
        FDataChangeMonitor->AddMonitorItem(control);
    MonitorLookup(qmLookupRank);
    MonitorLookup(qmTreeDept);
    // Emptied first, so that running this again would not list the entries twice.
    cxComboSex->clear();
    // A local source is enough because the entries are copied into the combo box, while the
    // department and rank lists are handed over by pointer and live in members. If the list cannot
    // be read, the box stays empty.
    TqmDataSource sex;
    if (TqmCommonList::LoadDataEnumList(QStringLiteral("SEX"), sex) && sex.DataSet)
        for (sex.DataSet->First(); !sex.DataSet->Eof(); sex.DataSet->Next())
            cxComboSex->addItem(sex.DataSet->AsString(QStringLiteral("EnumValue")),
                                sex.DataSet->AsString(QStringLiteral("EnumKey")));
}

void TfmEmployee::AfterFormCreate()
{
    TqmEntityForm::AfterFormCreate();
    // Without this subscription NotityDataUpdate would not hear of departments changed in their
    // own window.
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmDepartment"), this);
}

void TfmEmployee::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TqmEntityForm::NotityDataUpdate(senderForm, dataMessage);
    if (dataMessage.DataType != u"wmDepartment")
        return;
    // A department just made or renamed is listed, and chosen.
    TqmGuarded(this, [&] {
        // The message carries the department's ID; one without an ID only refreshes the list and
        // keeps the present choice.
        const QString dept = dataMessage.Data.isEmpty() ? chosenDepartment() : dataMessage.Data;
        loadDepartments(dept);
        // Choosing the department for the user counts as an edit, so the form is marked changed,
        // but not while monitoring is switched off.
        if (FDataChangeMonitor->EnableMonitor())
            FDataChangeMonitor->SetChanged(true);
    });
}

bool TfmEmployee::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextName) {
        if (event->type() == QEvent::FocusIn) {
            const QString shortCode = cxTextShortCode->text();
            // Decided on entering the name, while name and short code still belong together. The
            // code follows the name if it is empty or equals the one derived from the name; a code
            // typed by hand differs and is left alone.
            FIsAutoSpell =
                shortCode.isEmpty() || shortCode == TCommonService::GetPinYin(cxTextName->text());
        } else if (event->type() == QEvent::FocusOut && FIsAutoSpell) {
            cxTextShortCode->setText(TCommonService::GetPinYin(cxTextName->text()));
        }
    }
    // The event is passed on in every case, so the name box still handles its own focus.
    return TqmSaveButtonsForm::eventFilter(watched, event);
}

void TfmEmployee::loadDepartments(const QString& departmentID)
{
    // The employee's own department is named as one to include in the list, so that it can be
    // selected below.
    const QStringList include = departmentID.isEmpty() ? QStringList() : QStringList{departmentID};
    if (TqmCommonList::LoadDataDepartmentList(m_dept, QString(), include))
        qmTreeDept->SetListSource(m_dept.DataSet.get());
    // "NIL" is the tree's key for no department; chosenDepartment turns it back into an empty
    // string. The list is set first, then the selection.
    qmTreeDept->SetKeyFieldValue(departmentID.isEmpty() ? QStringLiteral("NIL") : departmentID);
}

void TfmEmployee::loadLists(const QString& departmentID, const QString& rankID)
{
    loadDepartments(departmentID);
    // If the ranks cannot be loaded, the lookup keeps the list it had; the value is set either
    // way.
    if (TqmCommonList::LoadDataEmployeeRankList(m_rank, rankID.isEmpty() ? QStringList()
                                                                         : QStringList{rankID}))
        qmLookupRank->SetListSource(m_rank.DataSet.get());
    qmLookupRank->SetEditValue(rankID.isEmpty() ? QVariant() : QVariant(rankID));
}

// Gives an empty string when nothing is chosen, so callers need not know of "NIL".
QString TfmEmployee::chosenDepartment() const
{
    const QString dept = qmTreeDept->KeyFieldValue();
    return dept == u"NIL" ? QString() : dept;
}

bool TfmEmployee::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增员工"));
    // A department named in the parameters wins over the one still chosen in the tree.
    const QString dept = DataParamValue(params, QStringLiteral("DepartmentID"));
    // The department and the waiter box keep their values for the next one.
    loadLists(dept.isEmpty() ? chosenDepartment() : dept, QString());
    return TqmEntityForm::DoNewEntity(params);
}

bool TfmEmployee::ClearEntity()
{
    // A new employee has no stored code for ValidateEntity to compare with.
    FCode.clear();
    // The code still in the box is handed to NewEntityCode, so the box must not be cleared before
    // this.
    cxTextCode->setText(TCommonService::NewEntityCode(kEntity, cxTextCode->text()));
    const int male = cxComboSex->findData(QStringLiteral("M"));
    // If the list has no "M", the first entry is taken.
    cxComboSex->setCurrentIndex(male >= 0 ? male : 0);
    // A real value, not a placeholder: it is saved unless changed, while an emptied box stores no
    // date.
    cxDateBirthday->setText(QStringLiteral("1990-01-01"));
    cxDateEmploy->setText(TqmClock::Today().toString(kDateFormat));
    for (QLineEdit* e : {cxTextName, cxTextShortCode, cxTextIdentityNo, cxTextMobilePhone,
                         cxTextTelePhone, cxTextAddress})
        e->clear();
    cxMemoNotes->clear();
    // The rank is emptied though the waiter box keeps its tick, so ValidateEntity asks for a rank
    // again for the next waiter.
    qmLookupRank->SetEditValue(QVariant());
    cxCheckIsVoid->setChecked(false);
    return true;
}

bool TfmEmployee::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr ds = TEmployeeService::GetEmployeeByID(entityID);
    // An unknown ID returns before any box or FEntityID is touched.
    if (!ds || ds->IsEmpty())
        return false;
    FEntityID = entityID;
    lblTitle->setText(QStringLiteral("编辑员工资料"));
    // Filling the boxes below must not count as edits by the user.
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = ds->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(ds->AsString(QStringLiteral("Name")));
    cxTextShortCode->setText(ds->AsString(QStringLiteral("ShortCode")));
    const int sex = cxComboSex->findData(ds->AsString(QStringLiteral("Sex")));
    // A stored value that is not in the list gives -1 and shows no choice; unlike ClearEntity,
    // nothing is put in its place.
    cxComboSex->setCurrentIndex(sex);
    cxTextIdentityNo->setText(ds->AsString(QStringLiteral("IdentityNo")));
    cxDateBirthday->setText(dateText(ds->AsDateTime(QStringLiteral("Birthday"))));
    cxTextMobilePhone->setText(ds->AsString(QStringLiteral("MobilePhone")));
    cxTextTelePhone->setText(ds->AsString(QStringLiteral("TelePhone")));
    cxTextAddress->setText(ds->AsString(QStringLiteral("Address")));
    cxMemoNotes->setPlainText(ds->AsString(QStringLiteral("Notes")));
    cxDateEmploy->setText(dateText(ds->AsDateTime(QStringLiteral("EmployDate"))));
    // Ticking the box also enables the rank lookup through the toggled signal.
    cxCheckIsWaiter->setChecked(ds->AsBoolean(QStringLiteral("IsWaiter")));
    cxCheckIsVoid->setChecked(ds->AsBoolean(QStringLiteral("IsVoid")));
    // The lists are loaded for this row's own department and rank, which also selects them.
    loadLists(ds->AsString(QStringLiteral("DepartmentID")), ds->AsString(QStringLiteral("RankID")));
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmEmployee::ValidateEntity()
{
    // Every check runs even after one has failed, so all the hints appear in one go.
    bool ok = true;
    if (!ValidateCode(cxTextCode, kEntity, FCode, QStringLiteral("请录入员工编号!")))
        ok = false;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入员工名称!"));
        ok = false;
    }
    // A rank is required of waiters only, in line with the lookup being disabled for others.
    if (cxCheckIsWaiter->isChecked() && VarToString(qmLookupRank->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupRank, QStringLiteral("请录入服务人员等级!"));
        ok = false;
    }
    if (chosenDepartment().isEmpty()) {
        qmValidate->AddHint(qmTreeDept, QStringLiteral("请指定员工的部门!"));
        ok = false;
    }
    for (QLineEdit* box : {cxDateBirthday, cxDateEmploy}) {
        // An empty date is allowed; text such as "abc" gets the hint and stops the save, so
        // dateValue never turns a typing error into no date.
        if (!box->text().trimmed().isEmpty() && !dateOf(box->text()).isValid()) {
            qmValidate->AddHint(box, DateHint());
            ok = false;
        }
    }
    return ok;
}

bool TfmEmployee::WriteEntity()
{
    // The row is read again and only the columns below are set, so columns this form does not show
    // keep the values just read.
    TqmDataSetPtr ds = TEmployeeService::GetEmployeeByID(FEntityID);
    EditCodeNameRow(*ds, cxTextCode, cxTextName);
    ds->SetValue(QStringLiteral("ShortCode"), cxTextShortCode->text().trimmed());
    ds->SetValue(QStringLiteral("Sex"), cxComboSex->currentData().toString());
    ds->SetValue(QStringLiteral("IdentityNo"), cxTextIdentityNo->text().trimmed());
    ds->SetValue(QStringLiteral("Birthday"), dateValue(cxDateBirthday->text()));
    ds->SetValue(QStringLiteral("MobilePhone"), cxTextMobilePhone->text().trimmed());
    ds->SetValue(QStringLiteral("TelePhone"), cxTextTelePhone->text().trimmed());
    ds->SetValue(QStringLiteral("Address"), cxTextAddress->text().trimmed());
    ds->SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    ds->SetValue(QStringLiteral("EmployDate"), dateValue(cxDateEmploy->text()));
    ds->SetValue(QStringLiteral("IsWaiter"), cxCheckIsWaiter->isChecked());
    // For someone who is no waiter the rank is saved empty, even if the disabled lookup still
    // shows one from before the tick was removed.
    ds->SetValue(QStringLiteral("RankID"),
                 cxCheckIsWaiter->isChecked() ? VarToString(qmLookupRank->EditValue()) : QString());
    ds->SetValue(QStringLiteral("IsVoid"), cxCheckIsVoid->isChecked());
    ds->SetValue(QStringLiteral("DepartmentID"), chosenDepartment());
    // The edits have to be posted to the row before SaveEmployee is given it.
    ds->Post();
    const bool saved = TEmployeeService::SaveEmployee(ds.get());
    TakeSavedRow(*ds, QStringLiteral("EmployeeID"), FCode);
    return saved;
}

void TfmEmployee::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The name a form has to pass to SubscriptDataNotify to hear of employee changes, as this one
    // does with "wmDepartment".
    dataMsg.DataType = QStringLiteral("wmEmployee");
}
