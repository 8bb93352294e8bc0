#pragma once
// TfmPosSetting ("收银设置"): the settings of this cashier station and the
// shared front-desk settings, on six pages: the station's POS site and stock
// room, charging rules (with the table-time fee methods), member cards,
// tablet ordering, the second screen, and the pole display, cash drawer and
// feedback sound. Opened as an entity window with an empty key; the first
// parameter line picks the page ("FEE_SETTING" charging, "FEE_CALENDAR" the
// cards, anything else the station page).
//
// One save writes every group in one transaction; the station's environment
// and the card reader's key change only after it committed. The member-card
// key is never shown: it is stored encrypted (qmEncrypt, under the App.ini
// [ICCard] CardKeyPassword) and only replaced through the card-issue
// password dialog; a save writes it only when it was entered anew, so a
// station whose password differs (and cannot read the stored key, which
// the window says) leaves the store's key as it is.
#include "qmDataSet.h"
#include "qmEntityForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TqmLookupComboBox;

class TfmPosSetting : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmPosSetting(QWidget* parent = nullptr);

    // The rounding methods in the chooser's order, with their texts.
    static const QList<std::pair<QString, QString>>& RoundMethods();

    QTabWidget* tabPages;
    // page 0
    QLabel* lblPosSite;
    QLabel* lblDeviceID;
    QLabel* lblDeviceName;
    TqmLookupComboBox* qmLookupStock;
    // page 1
    QCheckBox* chkAllDiscount;
    QDoubleSpinBox* cxAllDiscount;
    QCheckBox* chkBillSerial;
    QSpinBox* cxBillMaxSerial;
    QCheckBox* chkMinFee;
    QComboBox* cbRoundMethod;
    QListWidget* lstFeeMethod;
    QPushButton* btnNewFeeMethod;
    QPushButton* btnEditFeeMethod;
    QPushButton* btnDeleteFeeMethod;
    // page 2
    QComboBox* cbReaderType;
    QCheckBox* chkHardware;
    QCheckBox* chkCardPassword;
    QCheckBox* chkGift;
    QDoubleSpinBox* cxGiftAmount;
    QCheckBox* chkNotDiscount;
    QWidget* grpCardKey;
    QLineEdit* edtCardKey;
    QPushButton* btnSetCardKey;
    // Shown while the stored key cannot be read with this station's password.
    QLabel* lblCardKeyUnreadable;
    // page 3
    QLineEdit* edtDownPassword;
    QPushButton* btnShowPassword;
    QRadioButton* rbDining2D;
    QRadioButton* rbDiningSelect;
    QRadioButton* rbDiningFix;
    QCheckBox* chkWaiterCheck;
    QCheckBox* chkServiceCheck;
    // page 4
    QCheckBox* chkSecondDisplay;
    QPushButton* btnTestSecondDisplay;
    QCheckBox* chkSecondDiningInfo;
    // page 5
    QCheckBox* chkPosDisplay;
    QComboBox* cbPosDisplayPort;
    QCheckBox* chkMoneyBox;
    QComboBox* cbMoneyBoxPort;
    QPushButton* btnTestMoneyBox;
    QCheckBox* chkCheckOpenMoneyBox;
    QCheckBox* chkFeedbackAudio;

    QPushButton* btnOk;
    QPushButton* btnCancel;

    static QString UnreadableCardKeyText()
    {
        return QStringLiteral("本机无法读取已保存的制卡密码(本机 App.ini 中 [ICCard] "
                              "CardKeyPassword 与其他收银站点不同)，保存时保留原制卡密码不变；"
                              "如需更换，请点\"设置\"重新录入。");
    }

    // Whether the settings the tablets download were changed since loading.
    bool TabletSettingsChanged() const;

protected:
    void InitForm() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;

private:
    void applyEnabling();
    void loadFeeMethods();
    QString chosenFeeMethod() const;
    void newFeeMethod();
    void editFeeMethod();
    void deleteFeeMethod();
    void setCardKey();
    void toggleSecondDisplay(bool on);
    void testMoneyBox();
    QString diningType() const;

    TqmDataChangeMonitor* FTabletMonitor;
    TqmDataSetPtr dsStock;
    // The card key as it stands; never put into a control in clear.
    QString m_cardKey;
    // A key is stored that this station's password does not open.
    bool m_cardKeyUnreadable = false;
    // A key was entered through "设置" since loading or the last save.
    bool m_cardKeyEntered = false;
};
