#pragma once
// The supplier window with its contacts; the contact editor edits the
// window's contact rows only, and the supplier is written with its contacts
// in one transaction, at most one of them its usual contact.
#include "CommonList.h"
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;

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
