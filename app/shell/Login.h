#pragma once
// TfmLogin: the full-screen window in which an operator of the open book
// picks his name and types his password before the main window exists; it can
// also switch to another book. OK only after a successful login, which binds
// the user to the window thread; anything else means cancelled.
#include "qmDataSet.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TCustomKeyboardButton;
class TGraphicButton;
class TqmAppEnv;
class TqmExtLookupComboBox;
class TqmTouchKeyboard2;

class TfmLogin : public QDialog {
    Q_OBJECT
public:
    // env: whose App.ini keeps LastLoginID and IsOpenTouchKeyboard.
    explicit TfmLogin(TqmAppEnv& env, QWidget* parent = nullptr);
    explicit TfmLogin(QWidget* parent = nullptr);
    ~TfmLogin() override;

    // Shows the open book's name and fills the user list.
    void LoadUsers();
    // Logs the chosen user in with the typed password: OK and LastLoginID on
    // success, else the refusal and the password selected for another try.
    // A typed name that names no user is refused before any password check.
    void Login();

    // Lets the user choose and open another book; true when one was opened
    // (its user cache reloaded). The program sets it; without it the book
    // labels do nothing.
    std::function<bool()> SelectAndOpenDbBook;

    // The login name of the chosen user, empty when none is chosen.
    QString SelectedLoginName() const;
    // The refusal of a typed login name that is no operator's.
    static QString UnknownLoginNameMessage(const QString& typed);

    TqmExtLookupComboBox* cxLookupUser = nullptr;
    QLineEdit* cxTextPwd = nullptr;
    QPushButton* tranBtnOk = nullptr;
    QPushButton* tranBtnClose = nullptr;
    QLabel* cxBookName = nullptr;
    QLabel* cxLabel1 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* cxLabelPwdTip = nullptr;
    QLabel* cxLabelVersion = nullptr;
    QWidget* PanelLogin = nullptr;
    QWidget* PanelKeyboard = nullptr;
    TqmTouchKeyboard2* Keyboard = nullptr;
    QWidget* PanelKeyButton = nullptr;
    TGraphicButton* GraphicBtnKeyboard = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void userChanged();
    void focusChanged(QWidget* now);
    void keyboardCustomKey(TCustomKeyboardButton* button);
    void setKeyboardOpen(bool open);
    void chooseBook();
    void layoutPanels();

    TqmAppEnv& m_env;
    TqmDataSetPtr m_users;
    // The application's focus changes; let go before the boxes are freed.
    QMetaObject::Connection m_focusWatch;
};
