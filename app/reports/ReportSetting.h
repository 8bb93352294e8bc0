#pragma once
// The report view designer "报表设置": which fields of a report a view shows
// and in which order, how its rows are grouped and summed, what filters them
// and how they are sorted. It edits a working copy; the caller's view takes
// the edits only on OK, and a user's view (edited, or saved as new) is
// written to the book before the dialog closes: a save that fails keeps the
// dialog open with the message.
#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TqmFilterControl;
class TqmReportInfo;
class TqmReportViewInfo;
class TqmValidateHint;

enum class TqmSettingEditStyle { hssTemp, hssEdit, hssSavaAs };

class TfmReportSetting : public QDialog {
    Q_OBJECT
public:
    explicit TfmReportSetting(QWidget* parent = nullptr);
    ~TfmReportSetting() override;

    // Fills the dialog with a view of a report; setType ("FILTER", "SORT",
    // "FIELD", "SUM", or empty) chooses the first page.
    void LoadSetting(TqmReportInfo* reportInfo, TqmReportViewInfo* viewInfo,
                     TqmSettingEditStyle editStyle, const QString& setType = {});

    static QString NameMissingText() { return QStringLiteral("请录入报表名称!"); }
    static QString FieldsMissingText() { return QStringLiteral("请录入选择报表项目!"); }

    // The controls, for tests and reviews.
    QTabWidget* Pages() const { return m_pages; }
    QLineEdit* NameEdit() const { return m_name; }
    QCheckBox* AggregateBox() const { return m_aggregate; }
    QListWidget* SelectedFields() const { return m_selected; }
    QListWidget* UnselectedFields() const { return m_unselected; }
    QPushButton* AddFieldButton() const { return m_addField; }
    QPushButton* RemoveFieldButton() const { return m_removeField; }
    QListWidget* GroupList() const { return m_groups; }
    QListWidget* SummaryList() const { return m_summaries; }
    QComboBox* SummaryTypeCombo() const { return m_summaryType; }
    QListWidget* SortList() const { return m_sorts; }
    QComboBox* GroupCombo() const { return m_groupCombo; }
    QPushButton* AddGroupButton() const { return m_addGroup; }
    QPushButton* GroupUpButton() const { return m_groupUp; }
    QPushButton* GroupDownButton() const { return m_groupDown; }
    QPushButton* SortUpButton() const { return m_sortUp; }
    QPushButton* SortDownButton() const { return m_sortDown; }
    TqmFilterControl* FilterControl() const { return m_filter; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    TqmValidateHint* Validate() const { return m_validate; }
    const TqmReportViewInfo* WorkingView() const { return m_view.get(); }

private:
    void fillFields();
    void fillGroups();
    void fillSummaries();
    void fillSorts();
    void fillConditions();
    void addField();
    void removeField();
    // Moves the current row of a list one place (delta -1 or 1) in the view,
    // refills the list and keeps the moved row current.
    static void moveRow(QListWidget* list, int delta,
                        const std::function<void(int from, int to)>& move,
                        const std::function<void()>& refill);
    void moveField(int delta);
    void addGroup();
    void removeGroup();
    void moveGroup(int delta);
    void addSummary();
    void removeSummary();
    // The chosen total's aggregate shown, or changed to the one chosen.
    void showSummaryType();
    void summaryTypeChosen(int index);
    void addSort();
    void removeSort();
    void moveSort(int delta);
    void setSortDirection(int index);
    // Validates, applies and saves; closes with OK only when all went well.
    void confirm();
    bool validate();
    void apply();
    void save();

    TqmReportInfo* FReportInfo = nullptr;
    TqmReportViewInfo* FSourceViewInfo = nullptr;
    std::unique_ptr<TqmReportViewInfo> m_view;
    TqmSettingEditStyle FEditStyle = TqmSettingEditStyle::hssTemp;
    TqmValidateHint* m_validate;

    QTabWidget* m_pages;
    QLineEdit* m_name;
    QCheckBox* m_aggregate;
    QListWidget* m_selected;
    QListWidget* m_unselected;
    QPushButton* m_addField;
    QPushButton* m_removeField;
    QComboBox* m_groupCombo;
    QListWidget* m_groups;
    QPushButton* m_addGroup;
    QPushButton* m_groupUp;
    QPushButton* m_groupDown;
    QComboBox* m_summaryCombo;
    QComboBox* m_summaryType;
    QListWidget* m_summaries;
    TqmFilterControl* m_filter;
    QListWidget* m_sorts;
    QListWidget* m_unsorted;
    QPushButton* m_sortUp;
    QPushButton* m_sortDown;
    QComboBox* m_sortDirection;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
