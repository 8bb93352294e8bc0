#pragma once
// TfmListForm: the base of the back office's list windows (bills, logs, memo
// texts, cost adjustments): one list definition shown inside the main window
// with the quick filter bar, "查询", "高级查询...", "新增", "编辑", "删除",
// "导出" and "关闭", kept up to date by the data-change bus. Rows open in the
// entity window the descendant names; entity windows step through the list.
//
// Descendants set the definition and the names in InitListConfig and name
// their entity window; the list is built when the window is first shown (or
// by CreateList), after the descendant is whole.
#include "qmChildForm.h"
#include "qmListNavigator.h"

#include <QStringList>

class TqmListPage;
class TqmList;
class TqmListInfo;
class TqmQuickFilterContainer;

class TfmListForm : public TqmChildForm, public TqmListNavigator {
    Q_OBJECT
public:
    explicit TfmListForm(QWidget* parent = nullptr);
    ~TfmListForm() override;

    // Builds the window once: InitListConfig, the list, the subscriptions,
    // the quick filter bar. Errors reach the caller.
    void CreateList();

    TqmListPage* ListPage() const { return m_page; }
    TqmList* qmList() const;
    TqmListInfo* FqmListInfo() const;
    TqmQuickFilterContainer* QuickFilterContainer() const;

    const QString& MasterNotityDataType() const { return FMasterNotityDataType; }
    const QStringList& SubscriptNotityDataTypes() const { return FSubscriptNotityDataTypes; }
    const QString& ListXmlConfigFile() const { return FListXmlConfigFile; }

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;

protected:
    // Sets FListXmlConfigFile, FMasterNotityDataType, FEntityName,
    // FEntityDescription and FSubscriptNotityDataTypes.
    virtual void InitListConfig();
    // The class of the entity window that new, edit and double click open;
    // empty for none.
    virtual QString GetEntityFormClass() const;
    // Asked after the user confirmed a delete; false stops it (the window
    // tells the user why).
    virtual bool CanDeleteEntity(const QString& id);
    // After every change of the focused row, with its key.
    virtual void FocusedRecordChanged(const QString& id);
    // How a row opens: by default the entity window's modal class
    // operations; a list of documents opens them in their document window.
    virtual void OpenNewEntity();
    virtual void OpenEntity(const QString& id);

    void showEvent(QShowEvent* event) override;

    QString FMasterNotityDataType;
    QStringList FSubscriptNotityDataTypes;
    QString FListXmlConfigFile;
    QString FEntityDescription;
    QString FEntityName;

private:
    void deleteClicked();

    TqmListPage* m_page;
    bool m_created = false;
};
