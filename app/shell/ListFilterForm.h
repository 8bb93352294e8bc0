#pragma once
// TfmListFilterForm: "高级查询..." of the list windows, the conditions of a
// list definition edited as sentences in the condition editor. "筛选" puts
// the rows back into the definition as its conditions and closes with 1;
// "取消" closes with 2, Escape without either.
#include <QDialog>

class QPushButton;
class TqmFilterControl;
class TqmListInfo;

class TfmListFilterForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int mrFilter = 1;
    static constexpr int mrCancel = 2;

    explicit TfmListFilterForm(QWidget* parent = nullptr);

    // Offers every filterable column of the definition (refer check lists as
    // single refer choices) and shows its conditions; the definition is
    // kept, not owned.
    void LoadSetting(TqmListInfo* info);

    TqmFilterControl* qmFilterList;
    QPushButton* btnFilter;
    QPushButton* btnCancel;

private:
    void applyFilter();

    TqmListInfo* FqmListInfo = nullptr;
};
