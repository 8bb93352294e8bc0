#pragma once
// TfmDiningOpen: opening a table ("顾客开台"), and changing the opening record
// of a table already dining ("变更开台登记信息"). Opened as new with the table
// ID as its first parameter line, or loaded with the open bill's ID.
//
// The save writes the table and its bill in one transaction after reading
// both row versions again under their write locks, so of two stations that
// filled the window for the same table only the first one saves; then every
// other station hears of it and the opening is logged.
#include "qmEntityForm.h"
#include "qmSettingService.h"

#include <QByteArray>

class QLabel;
class TqmDataSet;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TqmExtLookupComboBox;

class TfmDiningOpen : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningOpen(QWidget* parent = nullptr);
    ~TfmDiningOpen() override;

    static QString TableConflictMessage();
    static QString BillConflictMessage();
    // The four save tips, one chosen at random for each window.
    static const QStringList& SaveTips();

    // The guests field, for the on-screen keys and the tests.
    QSpinBox* GuestsEdit() const { return cxSpinCustomerNum; }
    TqmExtLookupComboBox* WaiterEdit() const { return qmLookupWaiter; }
    QPlainTextEdit* NotesEdit() const { return cxMemoNotes; }
    QPushButton* OpenButton() const { return cxBtnOpen; }
    QPushButton* OpenBillButton() const { return cxBtnOpenBill; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    const QString& TableID() const { return FTableID; }
    const TqmBizTimeInfo& TimeInfo() const { return FTimeInfo; }
    // The texts of the read-only fields: code, name, period, minimum charge,
    // room charge, fee method.
    QStringList InfoTexts() const;

    void cxBtnOpenClick();
    void cxBtnOpenBillClick();
    void cxBtnCancelClick();

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool WriteEntity() override;
    bool ValidateEntity() override;
    void ReleaseEntityData() override;
    TqmMsgPromptParam GetClosePromptParam() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadWaiters();
    // The fields both fillings share, from a row that carries the table's
    // Code, TableName, TTableTypeID, MinFee, IsFixFee and FixFee.
    void fillTableFields(const TqmDataSet& row);
    void sendOpenNotify(const QString& tableName);

    QString FTableID;
    TqmBizTimeInfo FTimeInfo;
    QByteArray FTimeStamp;
    QByteArray FBillTimeStamp;
    QString m_tableName;

    QLabel* m_title;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QLineEdit* cxTextTime;
    QLineEdit* cxTextMinFee;
    QLineEdit* cxTextFixFee;
    QLineEdit* cxTextFeeType;
    QSpinBox* cxSpinCustomerNum;
    TqmExtLookupComboBox* qmLookupWaiter;
    QPlainTextEdit* cxMemoNotes;
    QPushButton* cxBtnOpen;
    QPushButton* cxBtnOpenBill;
    QPushButton* cxBtnCancel;
    // Keeps a touch that opened the window from pressing one of its buttons.
    QTimer* TimerLockForm;
};
