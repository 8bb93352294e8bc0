/*
 * Shows the department tree beside a list of employees and runs the commands to add, edit and
 * delete both. LoadDepartment opens the window and LoadData fills it; loadTree rebuilds the tree,
 * and either showDepartmentEmployees or showEmployees fills the list. Items of both views keep
 * their ID in the user data of column 0, and the commands take it from the current item.
 * Department commands read the whole tree again, while employee commands change only the rows
 * concerned. GotoNextList and GotoPrevList move the current employee row for a caller that steps
 * through the list.
 */
#include "DepartmentTreeView.h"

#include "ClassOperations.h"
#include "Department.h"
#include "Employee.h"
#include "ListDelete.h"
#include "qmDataMessage.h"
#include "qmDeletePrompt.h"
#include "qmDeleteService.h"
#include "qmDepartmentService.h"
#include "qmEmployeeService.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column numbers of lvEmployee, in the order of its header labels; a change to one needs the same
// change to the other.
enum { colCode, colName, colEmployDate, colIsWaiter, colRank, colDepartment };

QPushButton* commandButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    return b;
}

// Drops the result of the check, as only the text is wanted. deleteDepartment hands this function
// to the prompt, which can then ask for the references of a single ID.
QString recycleRefs(const QString& entity, const QString& id)
{
    QString message;
    TDeleteService::CheckEntityRef(entity, id, message, true);
    return message;
}

} // namespace

// The handlers that read or change data run through TqmGuarded; only opening the context menu and
// sorting by a column are connected without it.
TfmDepartmentTreeView::TfmDepartmentTreeView(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("fmDepartmentTreeView"));
    setWindowTitle(QStringLiteral("部门(服务台)"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(960, 600);

    auto* column = new QVBoxLayout(this);
    auto* commands = new QHBoxLayout;
    btnNewDept = commandButton(QStringLiteral("新增部门"), "btnNewDept", this);
    btnEditDept = commandButton(QStringLiteral("编辑部门"), "btnEditDept", this);
    btnDeleteDept = commandButton(QStringLiteral("删除部门"), "btnDeleteDept", this);
    btnNewEmployee = commandButton(QStringLiteral("新增员工"), "btnNewEmployee", this);
    btnEditEmployee = commandButton(QStringLiteral("编辑员工"), "btnEditEmployee", this);
    btnDeleteEmployee = commandButton(QStringLiteral("删除员工"), "btnDeleteEmployee", this);
    for (QPushButton* b : {btnNewDept, btnEditDept, btnDeleteDept})
        commands->addWidget(b);
    commands->addSpacing(16);
    for (QPushButton* b : {btnNewEmployee, btnEditEmployee, btnDeleteEmployee})
        commands->addWidget(b);
    commands->addStretch(1);
    column->addLayout(commands);

    auto* split = new QSplitter(this);
    tvDepartment = new QTreeWidget(split);
    tvDepartment->setObjectName(QStringLiteral("tvDepartment"));
    tvDepartment->setHeaderLabels({QStringLiteral("部门")});
    tvDepartment->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* right = new QWidget(split);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    auto* views = new QHBoxLayout;
    btnAll = commandButton(QStringLiteral("全部员工"), "btnAll", right);
    btnWaiter = commandButton(QStringLiteral("服务人员"), "btnWaiter", right);
    btnNormal = commandButton(QStringLiteral("普通员工"), "btnNormal", right);
    edtSearch = new QLineEdit(right);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setMinimumHeight(44);
    btnSearch = commandButton(QStringLiteral("查找"), "btnSearch", right);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnAll, btnWaiter, btnNormal, edtSearch, btnSearch})
        views->addWidget(w);
    rightBox->addLayout(views);
    lvEmployee = new QTreeWidget(right);
    lvEmployee->setObjectName(QStringLiteral("lvEmployee"));
    lvEmployee->setRootIsDecorated(false);
    lvEmployee->setHeaderLabels({QStringLiteral("编码"), QStringLiteral("名称"),
                                 QStringLiteral("入职时间"), QStringLiteral("是服务员"),
                                 QStringLiteral("服务等级"), QStringLiteral("所属部门")});
    // Only a clickable header emits sectionClicked, on which the sorting connected below depends.
    lvEmployee->header()->setSectionsClickable(true);
    rightBox->addWidget(lvEmployee, 1);
    rightBox->addWidget(new QLabel(QStringLiteral("员工分为普通员工和服务员。"), right));
    split->setStretchFactor(1, 2);
    column->addWidget(split, 1);

    popDepartment = new QMenu(this);
    popDepartment->addAction(QStringLiteral("新增部门"), this,
                             [this] { TqmGuarded(this, [this] { newDepartment(); }); });
    popDepartment->addAction(QStringLiteral("编辑部门"), this,
                             [this] { TqmGuarded(this, [this] { editDepartment(); }); });
    popDepartment->addAction(QStringLiteral("删除部门"), this,
                             [this] { TqmGuarded(this, [this] { deleteDepartment(); }); });
    popDepartment->addAction(QStringLiteral("新增员工"), this,
                             [this] { TqmGuarded(this, [this] { newEmployee(); }); });
    connect(tvDepartment, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popDepartment->popup(tvDepartment->mapToGlobal(at)); });

    // Connects a button to a command method. The handler outlives this helper, so it holds the
    // method pointer as a copy.
    auto guarded = [this](QPushButton* b, void (TfmDepartmentTreeView::*work)()) {
        connect(b, &QPushButton::clicked, this,
                [this, work] { TqmGuarded(this, [this, work] { (this->*work)(); }); });
    };
    guarded(btnNewDept, &TfmDepartmentTreeView::newDepartment);
    guarded(btnEditDept, &TfmDepartmentTreeView::editDepartment);
    guarded(btnDeleteDept, &TfmDepartmentTreeView::deleteDepartment);
    guarded(btnNewEmployee, &TfmDepartmentTreeView::newEmployee);
    guarded(btnEditEmployee, &TfmDepartmentTreeView::editEmployee);
    guarded(btnDeleteEmployee, &TfmDepartmentTreeView::deleteEmployee);
    connect(btnAll, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { showEmployees(QString(), QString()); }); });
    connect(btnWaiter, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { showEmployees(TEmployeeService::WaiterType, QString()); });
    });
    connect(btnNormal, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { showEmployees(TEmployeeService::NormalType, QString()); });
    });
    connect(btnSearch, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { showEmployees(QString(), edtSearch->text().trimmed()); });
    });
    // itemClicked comes from the mouse only, not from setCurrentItem. Code that selects a
    // department itself, such as LoadData, therefore has to call showDepartmentEmployees as well.
    connect(tvDepartment, &QTreeWidget::itemClicked, this,
            [this] { TqmGuarded(this, [this] { showDepartmentEmployees(); }); });
    connect(lvEmployee, &QTreeWidget::itemDoubleClicked, this,
            [this] { TqmGuarded(this, [this] { editEmployee(); }); });
    connect(lvEmployee->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { CustomSortListView(lvEmployee, section); });
}

// Returns null both when no window was made and when its data could not be loaded, so a caller
// must check the result before using it.
TfmDepartmentTreeView* TfmDepartmentTreeView::LoadDepartment()
{
    auto* form = TqmWindows::GetWindows().CreateShowForm<TfmDepartmentTreeView>();
    if (!form)
        return nullptr;
    if (!TqmGuarded(form, [form] { form->LoadData(); })) {
        // A window whose data could not be read does not stay open.
        form->close();
        return nullptr;
    }
    return form;
}

void TfmDepartmentTreeView::RegisterClassOperations()
{
    TqmClassOperations::Register(QStringLiteral("TfmDepartmentTreeView"),
                                 QStringLiteral("LoadDepartment"),
                                 [](const QStringList&) { LoadDepartment(); });
}

// Starts on the first top department. With an empty tree no department is selected, and
// showDepartmentEmployees just clears the list.
void TfmDepartmentTreeView::LoadData()
{
    loadTree(QString());
    if (tvDepartment->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = tvDepartment->topLevelItem(0);
        tvDepartment->setCurrentItem(first);
        first->setExpanded(true);
    }
    showDepartmentEmployees();
}

// Builds the tree anew, which destroys the old items: a pointer to a tree item must not be kept
// across this call. An empty or unknown selectID leaves the selection unset.
void TfmDepartmentTreeView::loadTree(const QString& selectID)
{
    TqmDataSetPtr rows = TDepartmentService::GetDepartmentEditTree();
    tvDepartment->clear();
    // Two passes, because a child may come before its parent in the rows: if B names A as its
    // parent and is read first, A has no item yet. The first pass makes all the items, the second
    // links them.
    QHash<QString, QTreeWidgetItem*> items;
    QList<QPair<QString, QTreeWidgetItem*>> pending;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        auto* item = new QTreeWidgetItem({rows->AsString(QStringLiteral("CodeName"))});
        const QString id = rows->AsString(QStringLiteral("DepartmentID"));
        item->setData(0, Qt::UserRole, id);
        items.insert(id, item);
        pending.append({rows->AsString(QStringLiteral("ParentID")), item});
    }
    for (const auto& [parentID, item] : std::as_const(pending)) {
        // A parent that is gone (or in the recycle bin) leaves its children
        // at the top, so none gets lost.
        QTreeWidgetItem* parent = items.value(parentID);
        // A row that names itself as its parent goes to the top too, since an item cannot be its
        // own child.
        if (parent && parent != item)
            parent->addChild(item);
        else
            tvDepartment->addTopLevelItem(item);
    }
    if (QTreeWidgetItem* selected = findDepartment(selectID)) {
        tvDepartment->setCurrentItem(selected);
        // Opens the ancestors, so that the selected department can be seen; its own children stay
        // folded.
        for (QTreeWidgetItem* p = selected->parent(); p; p = p->parent())
            p->setExpanded(true);
    }
}

// Compares the ID kept in column 0, not the text. The early return lets loadTree be called with an
// empty ID to select nothing.
QTreeWidgetItem* TfmDepartmentTreeView::findDepartment(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(tvDepartment); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == id)
            return *it;
    return nullptr;
}

QString TfmDepartmentTreeView::SelectedDepartmentID() const
{
    const QTreeWidgetItem* item = tvDepartment->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

QString TfmDepartmentTreeView::selectedEmployeeID() const
{
    const QTreeWidgetItem* item = lvEmployee->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Moves the current row by one step, stops at the ends and returns the ID of the row reached. An
// empty list gives an empty ID and leaves atEnd as the caller set it.
QString TfmDepartmentTreeView::stepEmployee(int by, bool& atEnd)
{
    const int count = lvEmployee->topLevelItemCount();
    if (count == 0)
        return QString();
    const int at = lvEmployee->indexOfTopLevelItem(lvEmployee->currentItem());
    // With no current row, at is -1 and the step goes to row 0 in either direction. Otherwise the
    // target is clamped: with three rows, a step forward from row 2 gives 3 and is cut back to 2.
    const int to = qBound(0, at < 0 ? 0 : at + by, count - 1);
    lvEmployee->setCurrentItem(lvEmployee->topLevelItem(to));
    // Tells whether the row reached is the last one in the direction of the step, not whether the
    // step failed: with three rows, going from row 1 to row 2 already sets it.
    atEnd = by > 0 ? to == count - 1 : to == 0;
    return selectedEmployeeID();
}

QString TfmDepartmentTreeView::GotoNextList(bool& isEof)
{
    return stepEmployee(1, isEof);
}

QString TfmDepartmentTreeView::GotoPrevList(bool& isBof)
{
    return stepEmployee(-1, isBof);
}

// Clears the list before it looks at the department, so that without a selection no employees of
// an earlier one stay on view.
void TfmDepartmentTreeView::showDepartmentEmployees()
{
    const QString dept = SelectedDepartmentID();
    lvEmployee->clear();
    if (dept.isEmpty())
        return;
    TqmDataSetPtr rows = TEmployeeService::GetEmployeeByDepartmentID(dept);
    fillEmployees(*rows);
}

// Does not look at the tree selection. The buttons leave empty the filter they do not use: a
// search passes no kind, and the kind buttons pass no search text.
void TfmDepartmentTreeView::showEmployees(const QString& kind, const QString& search)
{
    // Read before the list is cleared, so that the rows on view stay if the read throws.
    TqmDataSetPtr rows = TEmployeeService::GetEmployeeAll(kind, QStringList(), search);
    lvEmployee->clear();
    fillEmployees(*rows);
}

// Only appends, so the callers clear the list first. It starts from the first row wherever the
// cursor stood and leaves it at the end.
void TfmDepartmentTreeView::fillEmployees(TqmDataSet& rows)
{
    for (rows.First(); !rows.Eof(); rows.Next()) {
        auto* item = new QTreeWidgetItem(lvEmployee);
        setEmployeeRow(item, rows);
    }
}

// Fills a row for the whole list as well as after a new or edited employee, so each of those
// service reads has to supply all the fields used here, RankName and DepartmentName included.
void TfmDepartmentTreeView::setEmployeeRow(QTreeWidgetItem* item, TqmDataSet& row)
{
    item->setData(0, Qt::UserRole, row.AsString(QStringLiteral("EmployeeID")));
    item->setText(colCode, row.AsString(QStringLiteral("Code")));
    item->setText(colName, row.AsString(QStringLiteral("Name")));
    const QDateTime employ = row.AsDateTime(QStringLiteral("EmployDate"));
    // A date counts as given only from 1901 on: 1901-01-01 is shown, while 1900-12-31 and an
    // invalid date leave the cell blank.
    item->setText(colEmployDate, employ.isValid() && employ.date().year() > 1900
                                     ? employ.date().toString(QStringLiteral("yyyy-MM-dd"))
                                     : QString());
    item->setText(colIsWaiter, row.AsBoolean(QStringLiteral("IsWaiter")) ? QStringLiteral("是")
                                                                         : QStringLiteral("否"));
    item->setText(colRank, row.AsString(QStringLiteral("RankName")));
    item->setText(colDepartment, row.AsString(QStringLiteral("DepartmentName")));
}

void TfmDepartmentTreeView::newDepartment()
{
    // TfmDepartment::DoNewEntity takes this ID as the parent, so the new department starts out
    // below the selected one. With no selection the value is empty and no parent is preset.
    const QStringList params{QStringLiteral("DepartmentID=") + SelectedDepartmentID()};
    const QString id = TqmEntityForm::NewEntity<TfmDepartment>(&params, IntanceSign());
    // The selection is read while the arguments are made, before loadTree clears the tree, so an
    // empty result of the form brings back the department selected before.
    loadTree(id.isEmpty() ? SelectedDepartmentID() : id);
    if (!id.isEmpty())
        showDepartmentEmployees();
}

void TfmDepartmentTreeView::editDepartment()
{
    const QString id = SelectedDepartmentID();
    if (id.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择记录!"), this);
        return;
    }
    TqmEntityForm::LoadEntity<TfmDepartment>(id);
    // Read again because the name or the parent may have changed, which can move the department to
    // another branch; the same ID is then selected at its new place. The employee list is left
    // alone.
    loadTree(id);
}

void TfmDepartmentTreeView::deleteDepartment()
{
    const QString id = SelectedDepartmentID();
    if (id.isEmpty())
        return;
    // The department itself comes first, followed by those that GetChildDepartment gives for it.
    // The same list drives the reference check and the prompt.
    QStringList ids{id};
    ids += TDepartmentService::GetChildDepartment(id);
    bool referenced = false;
    QString refs;
    // One reference anywhere is enough, so the loop stops at the first. If A has the child B and
    // only B is referenced, the prompt for A still gets the recycle type; the direct type needs
    // every ID to be unreferenced.
    for (const QString& each : std::as_const(ids))
        if ((referenced = TDeleteService::CheckEntityRef(QStringLiteral("Department"), each, refs)))
            break;
    TqmDeletePromptParam prompt;
    prompt.MessagePrefix = QStringLiteral("部门");
    prompt.TipType = referenced ? TqmDeleteTipType::dttRECYCLE : TqmDeleteTipType::dttDIRECT;
    prompt.Entity = QStringLiteral("Department");
    prompt.EntityID = id;
    prompt.IsTree = true;
    prompt.EntityIDs = ids;
    prompt.EntityRefs = recycleRefs;
    if (!TfmDeletePrompt::ShowPrompt(prompt, this))
        return;
    TDepartmentService::DeleteDepartment(id);
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, QStringLiteral("wmDepartment"), id), false);
    // The deleted department was the selected one, so the tree comes back without a selection and
    // the call below empties the employee list.
    loadTree(QString());
    showDepartmentEmployees();
}

void TfmDepartmentTreeView::newEmployee()
{
    const QStringList params{QStringLiteral("DepartmentID=") + SelectedDepartmentID()};
    const QString id = TqmEntityForm::NewEntity<TfmEmployee>(&params, IntanceSign());
    if (id.isEmpty())
        return;
    TqmDataSetPtr row = TEmployeeService::GetEmployeeViewByID(id);
    // The view of the employee is read by its ID, as the form returns nothing else; without a row
    // there is nothing to show, and the list stays as it is.
    if (row->IsEmpty())
        return;
    // The list is not read again: the new employee goes to its end and becomes the current row,
    // whichever department or filter the list shows.
    auto* item = new QTreeWidgetItem(lvEmployee);
    setEmployeeRow(item, *row);
    lvEmployee->setCurrentItem(item);
}

void TfmDepartmentTreeView::editEmployee()
{
    QTreeWidgetItem* item = lvEmployee->currentItem();
    if (!item)
        return;
    // Passing this window lets the form step through the list, which changes the current row; the
    // starting item is therefore held in its own variable.
    TqmEntityForm::LoadEntity<TfmEmployee>(item->data(0, Qt::UserRole).toString(), nullptr, this);
    // The window may have stepped to other rows: the one it started on and
    // the one it ended on show what was saved.
    for (QTreeWidgetItem* shown : {item, lvEmployee->currentItem()}) {
        // The second entry is null when no row is current. If the form did not step, both are the
        // same item, which is just filled twice.
        if (!shown)
            continue;
        TqmDataSetPtr row =
            TEmployeeService::GetEmployeeViewByID(shown->data(0, Qt::UserRole).toString());
        // An employee that can no longer be read leaves its row as it was.
        if (!row->IsEmpty())
            setEmployeeRow(shown, *row);
    }
}

void TfmDepartmentTreeView::deleteEmployee()
{
    QTreeWidgetItem* item = lvEmployee->currentItem();
    if (!item)
        return;
    // Copied now, because the notice needs the ID after the item has been deleted.
    const QString id = item->data(0, Qt::UserRole).toString();
    TqmListDeleteParam param;
    param.EntityName = QStringLiteral("Employee");
    param.EntityDescription = QStringLiteral("员工");
    param.Key = id;
    // On None the row stays and no notice goes out; with any other outcome the employee leaves the
    // list.
    if (TqmListDelete::Run(param, this) == TqmListDeleteOutcome::None)
        return;
    // Deleting the item also takes it out of the tree widget, so no reload is needed, and the
    // pointer must not be used from here on.
    delete item;
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, QStringLiteral("wmEmployee"), id), false);
}
