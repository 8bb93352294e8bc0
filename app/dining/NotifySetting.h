#pragma once
// Where this station's notification client connects: the server's address
// (or that the server runs on this computer), its port, and whether the
// station connects at all. Reads the settings when it opens and writes them
// to App.ini's [ClientWireless] only on OK; the caller restarts the client.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TqmAppEnv;

class TfmNotifySetting : public QDialog {
    Q_OBJECT
public:
    // Edits env's ClientWirelessInfo (and its App.ini).
    explicit TfmNotifySetting(TqmAppEnv& env, QWidget* parent = nullptr);

    // Shows the dialog on this program's settings; true when it was closed
    // with OK (the settings were stored).
    static bool LoadSetting(QWidget* parent = nullptr);
    // What the cashier is told of an address that is not four numbers.
    static QString NotIPv4Message();
    // "a.b.c.d", each 0 to 255.
    static bool IsFullIPv4(const QString& text);

    void FillSetting();

    QLineEdit* cxMaskIP = nullptr;
    QCheckBox* cxCheckAuto = nullptr;
    QSpinBox* cxSpinPort = nullptr;
    QCheckBox* cxCheckDisable = nullptr;
    QPushButton* cxBtnSave = nullptr;
    QPushButton* cxBtnCancel = nullptr;

private:
    void cxCheckAutoClick();
    void cxCheckDisableClick();
    void cxBtnSaveClick();
    void showLocalIp();

    TqmAppEnv& m_env;
};
