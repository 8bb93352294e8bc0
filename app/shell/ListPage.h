#pragma once
// TqmListPage: the body every definition-driven list window shares: the
// search bar (the quick filter bar, "查询", "高级查询..."), the command bar
// ("新增", "编辑", "删除", "导出", "关闭") and the list. It searches,
// searches with the condition dialog, exports and locates rows itself; the
// window it sits in answers the commands that open, delete and close.
//
// Every handler runs guarded: an error of the book is shown in a message box
// titled "提示" and the page stays as it was.
#include "qmChildForm.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;
class TqmDataMessage;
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

// What every definition-driven list window keeps and does the same way: the
// names its InitListConfig sets, loading its list and following the
// data-change names, and the delete of its focused row with the broadcast.
class TqmListWindowConfig {
public:
    const QString& MasterNotityDataType() const { return FMasterNotityDataType; }
    const QStringList& SubscriptNotityDataTypes() const { return FSubscriptNotityDataTypes; }
    const QString& ListXmlConfigFile() const { return FListXmlConfigFile; }

protected:
    TqmListWindowConfig() = default;
    ~TqmListWindowConfig() = default;

    // Loads FListXmlConfigFile into the page and subscribes the window to the
    // data-change names.
    void LoadListAndSubscribe(TqmListPage* page, TqmChildForm* window) const;
    // Whether a message's name is one the window follows.
    bool FollowsDataType(const TqmDataMessage& message) const;
    // The delete protocol on a row of the entity; when something was deleted,
    // the master name is broadcast (posted) and true returned.
    bool DeleteAndBroadcast(TqmChildForm* window, const QString& key,
                            const std::function<bool(const QString&)>& allowAfterPrompt = {},
                            const std::function<bool(const QString&)>& insideTransaction = {});

    QString FMasterNotityDataType;
    QStringList FSubscriptNotityDataTypes;
    QString FListXmlConfigFile;
    QString FEntityDescription;
    QString FEntityName;
};

// The child window around a list page that the list windows inside the main
// window and the small dialog lists share: the page, and the list built once
// the descendant is whole (when the window manager opens it, else at its
// first show, or by CreateList).
class TqmListChildForm : public TqmChildForm, public TqmListWindowConfig {
    Q_OBJECT
public:
    TqmListChildForm(QWidget* parent, bool withSearchBar);
    ~TqmListChildForm() override;

    // InitListConfig, the list, the subscriptions; once. Errors reach the
    // caller.
    void CreateList();

    TqmListPage* ListPage() const { return m_page; }
    TqmList* qmList() const;

    // Refreshes the list on a name the window follows.
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    // The window manager builds the list before the window opens: a list
    // whose definition or rows could not be read keeps it from opening.
    void LoadBeforeOpen() override;

protected:
    // Sets the definition file and the names.
    virtual void InitListConfig();
    // The class of the entity window rows open in; empty for none.
    virtual QString GetEntityFormClass() const;

    void showEvent(QShowEvent* event) override;

    TqmListPage* m_page;

private:
    bool m_created = false;
};
