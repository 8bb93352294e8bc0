#pragma once
// TfmDepartmentTreeView: the staff window: the department tree on the left,
// the employees of the chosen department (or all, the waiters, the others,
// or those a search finds) on the right, and the commands that add, edit
// and delete both. A department is deleted with its whole subtree.
#include "qmChildForm.h"
#include "qmDataSet.h"
#include "qmListNavigator.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfmDepartmentTreeView : public TqmChildForm, public TqmListNavigator {
    Q_OBJECT
public:
    explicit TfmDepartmentTreeView(QWidget* parent = nullptr);

    // Opens (or brings forward) the window inside the main window; nothing
    // when the operator lacks its permission.
    static TfmDepartmentTreeView* LoadDepartment();
    // Registers LoadDepartment as the class operation the menus call.
    static void RegisterClassOperations();

    // Reads the tree and the first department's employees; errors reach the
    // caller.
    void LoadData();

    QTreeWidget* tvDepartment;
    QTreeWidget* lvEmployee;
    QPushButton* btnNewDept;
    QPushButton* btnEditDept;
    QPushButton* btnDeleteDept;
    QPushButton* btnNewEmployee;
    QPushButton* btnEditEmployee;
    QPushButton* btnDeleteEmployee;
    QPushButton* btnAll;
    QPushButton* btnWaiter;
    QPushButton* btnNormal;
    QLineEdit* edtSearch;
    QPushButton* btnSearch;
    QMenu* popDepartment;

    // The department chosen in the tree; empty when none.
    QString SelectedDepartmentID() const;

    // The employee window steps through the employees listed.
    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;

private:
    void loadTree(const QString& selectID);
    void showEmployees(const QString& kind, const QString& search);
    void showDepartmentEmployees();
    void fillEmployees(TqmDataSet& rows);
    void setEmployeeRow(QTreeWidgetItem* item, TqmDataSet& row);
    QTreeWidgetItem* findDepartment(const QString& id) const;
    QString selectedEmployeeID() const;
    QString stepEmployee(int by, bool& atEnd);

    void newDepartment();
    void editDepartment();
    void deleteDepartment();
    void newEmployee();
    void editEmployee();
    void deleteEmployee();
};
