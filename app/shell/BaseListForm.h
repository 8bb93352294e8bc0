#pragma once
// TfmBaseListForm: the small dialog lists of short master data that need no
// search (POS sites, parked bills, waiter ranks, stock rooms, business
// periods, operators, pay methods): one list definition with "  新增  ",
// "  编辑  ", "  删除  ", "导出" and "关闭(&C)", refreshed by the data-change
// bus. Entity windows opened from it do not step through it.
//
// Its two checks say what they do: true REFUSES the action (the descendant
// tells the user why).
#include "ListPage.h"

class TfmBaseListForm : public TqmListChildForm {
    Q_OBJECT
public:
    explicit TfmBaseListForm(QWidget* parent = nullptr);
    ~TfmBaseListForm() override;

protected:
    // The grid's double click: opens the focused row unless refused.
    virtual void ListDblClick();
    // True refuses opening (deleting) the row.
    virtual bool RefuseEdit(const QString& id);
    virtual bool RefuseDelete(const QString& id);
    // Runs inside the delete's transaction, before the row goes: a check
    // that must hold against what other stations did meanwhile. False, or an
    // error (shown), rolls the delete back.
    virtual bool AllowInsideDelete(const QString& id);

private:
    void editClicked();
    void deleteClicked();
};
