#pragma once
// The master-detail window of the dining tables, with the table types as
// masters; it needs "_SETTING_TABLE".
//
// A table that holds an open bill is not deleted, and a type that still has
// tables is not deleted; each check runs again inside the delete's
// transaction, so another station's bill opened meanwhile is never lost.
#include "MasterList.h"

class TfmDiningTableMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmDiningTableMasterList(QWidget* parent = nullptr);

    static QString TypeHasTablesMessage(const QString& typeName);
    static QString TableInUseMessage() { return QStringLiteral("餐台正在使用中，不能删除!"); }

protected:
    void InitListConfig() override;
    bool PrepareDelete(bool master, TqmListDeleteParam& param) override;
};
