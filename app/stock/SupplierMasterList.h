#pragma once
// The master-detail window of the suppliers, with the supplier types as
// masters.
#include "MasterList.h"

class TfmSupplierMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmSupplierMasterList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    void GetDetailFilter(const QString& command, const QString& masterID, QString& filter,
                         TqmParameters& params) override;
};
