#pragma once
// TqmCodeNameTypeForm: the editor of a kind of master data that is only a
// code and a name (cook note types, supplier types): a new one is offered
// the code after the last, the code must be given and free among the kind's
// codes (the edited row's own excepted), the name must be given; the row is
// written through its service in one transaction.
#include "SaveButtonsForm.h"
#include "qmDataSet.h"

#include <functional>

class QLabel;
class QLineEdit;

struct TqmCodeNameKind {
    QString Entity;   // the table, for codes: "SupplierType"
    QString KeyField; // its key: "SupplierTypeID"
    QString Caption;  // the window's: "供应商类别"
    QString NewTitle; // "新增供应商类别"
    QString EditTitle;
    QString CodeHint; // "请录入供应商类别编号!"
    QString NameHint;
    QString DataMessage; // "wmSupplierType"
    std::function<TqmDataSetPtr(const QString& id)> Read;
    std::function<bool(TqmDataSet* rows)> Save;
};

class TqmCodeNameTypeForm : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;

protected:
    TqmCodeNameTypeForm(QWidget* parent, TqmCodeNameKind kind);

    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    TqmCodeNameKind m_kind;
    QString FCode;
};
