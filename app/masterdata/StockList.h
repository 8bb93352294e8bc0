#pragma once
// TfmStockList: the warehouses; rows open in TfmStock.
#include "BaseListForm.h"

class TfmStockList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmStockList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
