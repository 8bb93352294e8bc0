#pragma once
// TqmListPage: the body every definition-driven list window shares: the
// search bar (the quick filter bar, "查询", "高级查询..."), the command bar
// ("新增", "编辑", "删除", "导出", "关闭") and the list. It searches,
// searches with the condition dialog, exports and locates rows itself; the
// window it sits in answers the commands that open, delete and close.
//
// Every handler runs guarded: an error of the book is shown in a message box
// titled "提示" and the page stays as it was.
#include <QWidget>

class QPushButton;
class TqmList;
class TqmListInfo;
class TqmListView;
class TqmQuickFilterContainer;

class TqmListPage : public QWidget {
    Q_OBJECT
public:
    // withSearchBar false: the simple lists, commands only.
    explicit TqmListPage(QWidget* parent = nullptr, bool withSearchBar = true);
    ~TqmListPage() override;

    TqmList* List() const { return qmList; }
    TqmListView* ListView() const;
    TqmListInfo* ListInfo() const;
    TqmQuickFilterContainer* QuickFilter() const { return FQuickFilterContainer; }
    QWidget* SearchBar() const { return m_searchBar; }
    QWidget* CommandBar() const { return m_commandBar; }

    // Reads the definition (named relative to the program folder), shows its
    // rows and builds the quick filter bar from it. Errors reach the caller.
    void LoadList(const QString& xmlConfigFile);
    // The focused row's key (its primary-key column) as text; empty when none.
    QString FocusedKey() const;
    // Focuses the row of that key; false when it is not listed.
    bool Locate(const QString& key);

    // "查询": the bar's items as the conditions, its full text as keyword.
    void Search();
    // "高级查询...": the condition dialog, then a search on its conditions.
    void AdvancedSearch();
    // "导出"; openFolder shows the file's folder afterwards.
    void Export(bool openFolder);

    QPushButton* btnSearch = nullptr;
    QPushButton* btnAdvancedSearch = nullptr;
    QPushButton* btnNew;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
    QPushButton* btnExport;
    QPushButton* btnClose;

signals:
    void NewClicked();
    void EditClicked();
    void DeleteClicked();
    void ExportClicked();
    void CloseClicked();
    // A double click on a row (the key may be empty).
    void RowDoubleClicked(const QString& key);
    void FocusedRowChanged(const QString& key);

private:
    TqmList* qmList;
    TqmQuickFilterContainer* FQuickFilterContainer = nullptr;
    QWidget* m_searchBar = nullptr;
    QWidget* m_commandBar;
};
