#pragma once
// TfmBusinessTimeList: the business periods; rows open in TfmBusinessTime.
#include "BaseListForm.h"

class TfmBusinessTimeList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmBusinessTimeList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
