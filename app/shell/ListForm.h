#pragma once
// TfmListForm: the base of the back office's list windows (bills, logs, memo
// texts, cost adjustments): one list definition shown inside the main window
// with the quick filter bar, "查询", "高级查询...", "新增", "编辑", "删除",
// "导出" and "关闭", kept up to date by the data-change bus. Rows open in the
// entity window the descendant names; entity windows step through the list.
//
// Descendants set the definition and the names in InitListConfig and name
// their entity window; the list is built when the window manager opens the
// window (or at its first show, or by CreateList), after the descendant is
// whole.
#include "ListPage.h"
#include "qmListNavigator.h"

#include <QStringList>

class TqmList;
class TqmListInfo;
class TqmQuickFilterContainer;

class TfmListForm : public TqmListChildForm, public TqmListNavigator {
    Q_OBJECT
public:
    explicit TfmListForm(QWidget* parent = nullptr);
    ~TfmListForm() override;

    TqmListInfo* FqmListInfo() const;
    TqmQuickFilterContainer* QuickFilterContainer() const;

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;

protected:
    // Asked after the user confirmed a delete; false stops it (the window
    // tells the user why).
    virtual bool CanDeleteEntity(const QString& id);
    // After every change of the focused row, with its key.
    virtual void FocusedRecordChanged(const QString& id);
    // How a row opens: by default the entity window's modal class
    // operations; a list of documents opens them in their document window.
    virtual void OpenNewEntity();
    virtual void OpenEntity(const QString& id);

private:
    void deleteClicked();
};
