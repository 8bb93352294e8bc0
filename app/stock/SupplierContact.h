#pragma once
// The contact editor of the supplier window, which edits that window's
// contact rows only; the supplier window writes them with the supplier.
#include "qmEntityForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TfmSupplier;

class TfmSupplierContact : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmSupplierContact(QWidget* parent = nullptr);

    // The supplier window whose contact rows the editor works on travels in
    // the parameters as its address; the editor is modal over that window.
    static QString SupplierFormParam(TfmSupplier* form);

    QLabel* lblTitle;
    QLineEdit* cxTextContact;
    QLineEdit* cxTextEmail;
    QLineEdit* cxTextPhone;
    QLineEdit* cxTextMobile;
    QLineEdit* cxTextFax;
    QLineEdit* cxTextZip;
    QLineEdit* cxTextAddress;
    QCheckBox* cxCheckNormal;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;

private:
    TfmSupplier* FSupplierForm = nullptr;
    bool m_isNew = true;
    // A new contact starts as the default one when the supplier has none.
    bool m_normalWhenNew = false;
};
