#pragma once
// Suppliers by supplier type: the master-detail window, the type and
// supplier editors, and the contact editor, which edits the supplier
// window's contact rows only; the supplier is written with its contacts in
// one transaction, at most one of them its usual contact.
#include "CodeNameForm.h"
#include "CommonList.h"
#include "MasterList.h"
#include "SaveButtonsForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;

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

class TfmSupplierType : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmSupplierType(QWidget* parent = nullptr);
};

class TfmSupplier : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmSupplier(QWidget* parent = nullptr);

    // The contact rows the contact editor works on, and the focused one.
    TqmDataSet* Contacts() const { return m_contacts.get(); }
    int FocusedContact() const;
    // Marks the row as the usual contact and clears every other row's mark.
    void SetNormalContact(int row);
    void ShowContacts(int focusRow);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QLineEdit* cxTextShortCode;
    TqmLookupComboBox* qmLookupType;
    QLineEdit* cxTextNotes;
    QTableWidget* cxGridContacts;
    QPushButton* btnNewContact;
    QPushButton* btnEditContact;
    QPushButton* btnDeleteContact;
    QPushButton* btnPrev;
    QPushButton* btnNext;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void AfterFormCreate() override;
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadTypes(const QString& include);
    void loadContacts(const QString& supplierID);
    void editContact(bool isNew);
    void deleteContact();
    void saveAndNew();

    QString FCode;
    QString FName;
    bool FIsAutoSpell = false;
    bool m_filling = false;
    TqmDataSource m_types;
    TqmDataSetPtr m_contacts;
};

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
};
