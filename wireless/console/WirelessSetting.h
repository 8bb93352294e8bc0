#pragma once
// The server's settings: the address it listens on ("自动获取": every local
// address), its port and its book.
#include "qmDatabaseInfo.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TqmAppEnv;
class TqmValidateHint;

class TfmWirelessSetting : public QDialog {
    Q_OBJECT
public:
    explicit TfmWirelessSetting(TqmAppEnv& env, QWidget* parent = nullptr);
    ~TfmWirelessSetting() override;

    // Fills the controls from the environment; false (the user was told)
    // when that failed and the dialog must not open.
    bool LoadSettings();
    // The hints of the input that cannot be saved; true when there is none.
    bool ValidateInput();
    // Writes [Wireless] and [WirelessDb] and closes with "yes"; the dialog
    // stays open when the input is refused or App.ini cannot be written.
    void SaveSettings();

    const TqmDatabaseInfo& SelectDatabaseInfo() const { return m_selectDatabaseInfo; }

    // Read by tests.
    QComboBox* AddressBox() const { return m_address; }
    QCheckBox* AutoBox() const { return m_auto; }
    QSpinBox* PortBox() const { return m_port; }
    QLineEdit* BookEdit() const { return m_bookEdit; }
    QLabel* BookStatus() const { return m_bookStatus; }
    QLineEdit* DeviceIDEdit() const { return m_deviceID; }
    QPushButton* BookButton() const { return m_bookButton; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    TqmValidateHint* Validate() const { return m_validate; }

private:
    void chooseBook();
    void showBook();
    void autoChanged(bool on);

    TqmAppEnv& m_env;
    TqmDatabaseInfo m_selectDatabaseInfo;
    TqmValidateHint* m_validate = nullptr;
    QComboBox* m_address = nullptr;
    QCheckBox* m_auto = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_bookEdit = nullptr;
    QLabel* m_bookStatus = nullptr;
    QPushButton* m_bookButton = nullptr;
    QLineEdit* m_deviceID = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
