#pragma once
// TqmCodeNameForm: the editor of a kind of master data that has a code and a
// name (cook note types, supplier types, stock rooms, pay methods, staff
// ranks, departments): a new one is offered the code after the last, the
// code must be given and free among the kind's codes (the edited row's own
// excepted), the name must be given; the row is written through its service
// in one transaction. A window on it says only what is its own: the kind's
// table, texts and service calls, and the fields it adds below the name
// with their reading, checks and writing.
#include "SaveButtonsForm.h"
#include "qmDataSet.h"

#include <functional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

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
    QString CodeCaption = QStringLiteral("编号:");
    QString NameCaption = QStringLiteral("名称:");
    QString CloseCaption = QStringLiteral("取消(&C)");
    // Where the rows of several kinds share a table, a code is free when
    // no row of the same kind (TypeField = TypeID) holds it, and a new row
    // is written with its kind.
    QString TypeField = QString();
    QString TypeID = QString();
};

class TqmCodeNameForm : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    // The notes ("Notes") when the window added them (AddNotes), else null.
    QPlainTextEdit* cxMemoNotes = nullptr;

protected:
    TqmCodeNameForm(QWidget* parent, TqmCodeNameKind kind);

    // The form of the fields, for the window's own rows below the name.
    QFormLayout* FieldsForm() const { return m_fields; }
    // The row of the save buttons.
    QHBoxLayout* ButtonRow() const { return m_buttons; }
    // Adds the box of the row's notes ("Notes") as the form's next row.
    void AddNotes(const QString& caption);
    // The code of the edited row as stored; empty for a new one.
    const QString& StoredCode() const { return FCode; }

    // The window's own fields: emptied for a new row, filled from the row
    // read (the change monitor is off), set on the row before it is posted.
    virtual void ClearFields() {}
    virtual void LoadFields(const TqmDataSet& /*row*/) {}
    virtual void WriteFields(TqmDataSet& /*row*/) {}

    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    TqmCodeNameKind m_kind;
    QFormLayout* m_fields;
    QHBoxLayout* m_buttons;
    QString FCode;
};
