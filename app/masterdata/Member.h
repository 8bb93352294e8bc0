#pragma once
// TfmMember: a member: number (fixed once saved), name, rank, personal data,
// the membership card it was given, its points (changed only through the
// points adjustment) and the way to its stored-value cards.
#include "SaveButtonsForm.h"
#include "qmDataSet.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfmMember : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmMember(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* edtCode;
    QLineEdit* edtName;
    QComboBox* cbRank;
    QComboBox* cbSex;
    QDateEdit* dtBirthday;
    QLineEdit* edtTelePhone;
    QLineEdit* edtMobilePhone;
    QComboBox* cbCardType;
    QCheckBox* chkCardValidate;
    QDateEdit* dtCardValidate;
    QLineEdit* edtCardPassword;
    QLineEdit* edtCardPassword2;
    QSpinBox* edtConsumeCount;
    QCheckBox* chkAutoCount;
    QCheckBox* chkTakeDiscount;
    QLineEdit* edtAddress;
    QPlainTextEdit* edtNotes;
    QPushButton* btnIssueCard;
    QPushButton* btnAdjustCount;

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

private:
    // The live ranks plus chosen (even from the recycle bin); chosen is
    // chosen.
    void loadRanks(const QString& chosen);
    void fillEnums();
    void selectRank(const QString& rankID);
    void rankChanged();
    void issueCard();
    void adjustCount();
    void enableSavedOnly();

    QString FCode;
    TqmDataSetPtr dsRank;
};
