#pragma once
// TfmEmployee: one employee: code, name and its pinyin short form, personal
// data, the department, and whether the employee serves tables (a waiter
// needs a rank). The short form follows the name while it is the name's
// pinyin or empty; a short form typed by hand stays. A date box is empty
// (no date) or holds a date; any other text is refused with a hint.
#include "CommonList.h"
#include "SaveButtonsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TqmLookupComboBox;
class TqmLookupTreeView;

class TfmEmployee : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmEmployee(QWidget* parent = nullptr);

    // The hint on a date box whose text is no date: such a save is refused
    // rather than storing no date.
    static QString DateHint();

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QLineEdit* cxTextShortCode;
    QComboBox* cxComboSex;
    QLineEdit* cxTextIdentityNo;
    QLineEdit* cxDateBirthday;
    QLineEdit* cxTextMobilePhone;
    QLineEdit* cxTextTelePhone;
    QLineEdit* cxTextAddress;
    QPlainTextEdit* cxMemoNotes;
    QLineEdit* cxDateEmploy;
    QCheckBox* cxCheckIsWaiter;
    TqmLookupComboBox* qmLookupRank;
    QCheckBox* cxCheckIsVoid;
    TqmLookupTreeView* qmTreeDept;
    QPushButton* btnNewDept;
    QPushButton* btnEditDept;
    QPushButton* btnPrev;
    QPushButton* btnNext;

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

protected:
    void InitForm() override;
    void AfterFormCreate() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadLists(const QString& departmentID, const QString& rankID);
    void loadDepartments(const QString& departmentID);
    QString chosenDepartment() const;

    QString FCode;
    bool FIsAutoSpell = false;
    TqmDataSource m_dept;
    TqmDataSource m_rank;
};
