#pragma once
// TfmICCardIssue: issues a member card, or edits the expiry, void mark and
// notes of one issued. Issuing is one unit of work: the card row, the voiding
// of the member's other cards and, for a physical card on the station's RF
// reader, the keying and writing of the card (its code and the member's book
// balance) happen inside one transaction; a card that cannot be written
// leaves the book as it was.
#include "qmEntityForm.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmICCardIssue : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmICCardIssue(QWidget* parent = nullptr);

    // A new card for the member; true when one was saved.
    static bool IssueNewICCard(const QString& memberID);
    // The member's card icCardID; true when it was saved.
    static bool LoadICCard(const QString& icCardID, const QString& memberID);

    // Told when a card was written but its row could not be committed.
    static QString IssueAgainText()
    {
        return QStringLiteral("卡片已写入，但发卡没有保存，请重新发卡！");
    }

    QLabel* lblHeader;
    QLabel* lblMember;
    QLabel* lblDeviceStatus;
    // Beside a reader that does not answer: the card without a chip needs
    // none.
    QLabel* lblNoReaderNote;
    static QString NoReaderNote();
    QLabel* lblCodeTip;
    QLabel* lblHardwareHint;
    QLabel* lblIssued;
    QLineEdit* edtCode;
    QComboBox* cbCardType;
    QCheckBox* chkPassword;
    QLineEdit* edtPassword;
    QLineEdit* edtConfirm;
    QCheckBox* chkValidate;
    QDateEdit* dtValidate;
    QCheckBox* chkVoid;
    QLineEdit* edtNotes;
    QPushButton* btnSave;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    QString cardType() const;
    void setCardType(const QString& type);
    void cardTypeChanged();
    void enablePasswordFields();
    void showMember();
    // Keys and writes the physical card; raises the failing step's message.
    void writeCard(const QString& code);

    QString FMemberID;
    QString FICReaderType;
    bool FIsNeedHardware = false;
    bool FIsNeedPassword = false;
    bool FIsDeviceReady = false;
    QString FOldCode;
    QString FEditType;
};
