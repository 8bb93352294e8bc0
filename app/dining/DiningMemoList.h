#pragma once
// TfmDiningMemoList: the list of the front desk's ready-made reasons and
// notes, all types together; rows open in TfmDiningMemo.
#include "ListForm.h"

class TfmDiningMemoList : public TfmListForm {
    Q_OBJECT
public:
    explicit TfmDiningMemoList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
