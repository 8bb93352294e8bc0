#pragma once
// TfmDepartment: one department of the staff tree: code, name, the parent
// department and notes. A department never becomes its own parent nor the
// child of a department below it.
#include "CodeNameForm.h"
#include "CommonList.h"

class TqmLookupTreeView;

class TfmDepartment : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmDepartment(QWidget* parent = nullptr);

    TqmLookupTreeView* qmTreeParent;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    void ClearFields() override;
    void LoadFields(const TqmDataSet& department) override;
    bool ValidateEntity() override;
    void WriteFields(TqmDataSet& department) override;
    bool WriteEntity() override;

private:
    void loadParents(const QString& parentID);
    QString chosenParent() const;

    TqmDataSource m_parents;
};
