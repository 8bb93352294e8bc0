#pragma once
// TfmProductCategory: the editor of one product category. Categories form a
// tree per product kind (dish categories and raw-material categories never
// mix); a category's code is unique within its kind, its name need not be.
// A save drops the printer caches of this station and of the ordering
// server (kitchen tickets are routed by category) and tells the other
// windows "wmProductCategory".
#include "CommonList.h"
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class TqmLookupTreeView;

class TfmProductCategory : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmProductCategory(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    TqmLookupTreeView* qmTreeParent;

    const QString& ProductType() const { return FProductType; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void ReleaseEntityData() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadParents();
    // The chosen parent; empty for none or "【无】".
    QString parentID() const;

    QString FProductType;
    QString FCode;
    TqmDataSource m_parents;
};
