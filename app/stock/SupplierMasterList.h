#pragma once
// The master-detail window of the suppliers, with the supplier types as
// masters.
#include "MasterList.h"

class QPushButton;

class TfmSupplierMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmSupplierMasterList(QWidget* parent = nullptr);

    QPushButton* btnClose;

protected:
    void InitListConfig() override;
    void GetDetailFilter(const QString& command, const QString& masterID, QString& filter,
                         TqmParameters& params) override;
};
