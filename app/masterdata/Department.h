#pragma once
// TfmDepartment: one department of the staff tree: code, name, the parent
// department and notes. A department never becomes its own parent nor the
// child of a department below it.
#include "CommonList.h"
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TqmLookupTreeView;

class TfmDepartment : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmDepartment(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    TqmLookupTreeView* qmTreeParent;
    QPlainTextEdit* cxMemoNotes;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadParents(const QString& parentID);
    QString chosenParent() const;

    QString FCode;
    TqmDataSource m_parents;
};
