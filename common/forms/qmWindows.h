#pragma once
// TqmWindows: the child-window manager and data-change bus of the main
// program. It opens one window per class and instance type, refuses those
// whose permission the current user lacks, tells the main window about every
// show, activation and close (its tab strip follows them), and carries
// messages between windows: broadcasts by data-change name to every
// subscription, and commands to one window found by its instance sign.
//
// Windows are made by class name from a registry of factories. Everything
// here runs on the window thread.
#include "qmChildForm.h"
#include "qmDataMessage.h"
#include "qmHash.h"

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QMdiArea;

enum class TqmWMCode { wmShow, wmClose, wmActive };

struct TqmWindowMessage {
    TqmWMCode MessageCode = TqmWMCode::wmShow;
    TqmChildForm* Form = nullptr;
    bool IsNew = false;
    bool IsMdi = false;
};
Q_DECLARE_METATYPE(TqmWindowMessage)

struct TqmWindowSubscripDataItem {
    TqmChildForm* Window = nullptr;
    QString SubscripData; // a data-change name
};

class TqmWindows : public QObject {
    Q_OBJECT
public:
    // The process-wide manager, made on first use and kept until the end.
    static TqmWindows& GetWindows();

    // ---- making windows by class name

    using TqmFormFactory = std::function<TqmChildForm*()>;
    // Registers how to make windows of a class; a later registration of the
    // same name replaces the earlier one.
    static void RegisterFormClass(const QString& className, TqmFormFactory factory);
    template <class T>
    static void RegisterFormClass()
    {
        RegisterFormClass(QString::fromLatin1(T::staticMetaObject.className()),
                          [] { return new T(); });
    }
    static bool IsFormClassRegistered(const QString& className);
    // Every class registered now, in name order (what a sweep of the
    // program's windows must reach).
    static QStringList RegisteredFormClasses();
    // A window of the class as its factory makes it, registered nowhere,
    // neither loaded nor shown (a look at its controls); the caller owns it.
    // Nothing for a class not registered.
    static TqmChildForm* MakeFormOfClass(const QString& className);
    // A station without that window (tests of the "not available" path).
    static void UnregisterFormClass(const QString& className);

    // ---- the main window

    // The main window whose drawing is held while windows open, and the MDI
    // area child windows go into. Without them windows open as top-level
    // windows.
    void SetMainWindow(QWidget* mainWindow, QMdiArea* mdiArea);
    QWidget* MainWindow() const { return m_mainWindow; }
    QMdiArea* MdiArea() const { return m_mdiArea; }
    // The window a dialog opened now belongs to: from when given, else the
    // visible modal window in front, else the active window, else the main
    // window. A dialog owned by the window it was opened from stays
    // above it, and closing the dialog brings that window back, not the main
    // window over it. Never window itself or a window inside it.
    QWidget* DialogOwner(QWidget* from = nullptr, const QWidget* window = nullptr) const;

    // Shows the refusal to the user: by default a message box titled "提示".
    using TqmShowMessageHook = std::function<void(QWidget* parent, const QString& text)>;
    void SetShowMessageHook(TqmShowMessageHook hook);
    const TqmShowMessageHook& ShowMessageHook() const { return m_showMessage; }
    // Shows a message of the system through that hook, over parent (the
    // DialogOwner when none is given). A failed statement's text (a database
    // error passed on as it came) never reaches the user: it goes to the
    // error log, and the user reads DatabaseFailureText in its place.
    void ShowMessage(const QString& text, QWidget* parent = nullptr);
    // The same once the event being handled is done (a message box then
    // would take the keyboard from a cell's editor while its edit is still
    // ending); nothing when parent went meanwhile.
    void ShowMessageLater(const QString& text, QWidget* parent);
    // What the user reads in place of a failed statement's text.
    static QString DatabaseFailureText();
    // The message as the user may read it; the whole text goes to the error
    // log when something had to be left out.
    static QString UserMessage(const QString& text);

    // Asks a question in a message box titled "提示" with the given buttons
    // and returns the one the user chose (closing the box gives the escape
    // button, Cancel or No). Tests replace it to answer.
    using TqmShowQuestionHook = std::function<QMessageBox::StandardButton(
        QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons)>;
    void SetShowQuestionHook(TqmShowQuestionHook hook);
    const TqmShowQuestionHook& ShowQuestionHook() const { return m_showQuestion; }
    // A warning is titled "警告" instead.
    QMessageBox::StandardButton
    ShowQuestion(const QString& text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Cancel,
                 QWidget* parent = nullptr, const QString& title = QStringLiteral("提示"));

    // The refusal of a window whose permission the user lacks.
    static QString NoPermissionText();

    // ---- opening and closing

    // Opens the window of a class and instance type, or brings the open one
    // to the front; nullptr when the user lacks its permission or the window
    // could not read its data (LoadBeforeOpen; the user is told). Fires
    // OnFormShow (wmShow for a new window, wmActive for an open one). An
    // unregistered class name raises TqmException.
    TqmChildForm* CreateShowForm(const QString& instanceClass, const QString& intanceType = {});
    template <class T>
    T* CreateShowForm(const QString& intanceType = {})
    {
        registerIfMissing<T>();
        return static_cast<T*>(
            CreateShowForm(QString::fromLatin1(T::staticMetaObject.className()), intanceType));
    }

    // Like CreateShowForm, without showing it and without event. An open
    // window is handed back in childForm with false; a refused one, or one
    // that could not read its data, gives nullptr and false (the user is
    // told); a new one is registered, has read its data and is handed back
    // with true.
    bool CreateForm(const QString& instanceClass, TqmChildForm*& childForm,
                    const QString& intanceType = {});
    template <class T>
    bool CreateForm(T*& childForm, const QString& intanceType = {})
    {
        registerIfMissing<T>();
        TqmChildForm* form = nullptr;
        const bool created =
            CreateForm(QString::fromLatin1(T::staticMetaObject.className()), form, intanceType);
        childForm = static_cast<T*>(form);
        return created;
    }

    // Shows a registered window maximised and fires OnFormShow with wmShow;
    // nullptr for a window that is not registered.
    TqmChildForm* ShowForm(TqmChildForm* childForm, bool isNew);
    // Lets a registered window go with its subscriptions and fires
    // OnFormClose; false (and no event) for one that is not registered.
    bool RemoveForm(TqmChildForm* childForm);
    // Fires OnFormActivate for the window.
    void ActivateForm(TqmChildForm* childForm);

    TqmChildForm* GetWindowByIntanceSign(const QString& intanceSign) const;
    // Gives the keys to a window brought forward, unless a control of it
    // held them last: its first field (a control that takes typing, in its
    // tab order), else its first control that takes the focus. A window
    // shown for the first time always starts in its first field.
    static void FocusWindowContent(QWidget* form);
    // The registered windows in the order they opened.
    const QList<TqmChildForm*>& Windows() const { return m_windows; }

    // ---- messages

    // Subscribes the window to a data-change name; subscribing twice gives two
    // deliveries of each broadcast.
    void SubscriptDataNotify(const QString& dataType, TqmChildForm* selfChildForm);
    // Hands a copy of the message to every subscription whose name equals
    // its DataType exactly (letter case counts), the sender's own included:
    // at once with isDirect, else posted to the window's event queue. The
    // caller keeps dataMsg.
    void NotifyDataUpdateOfSubscriptWindows(TqmChildForm* childForm, const TqmDataMessage& dataMsg,
                                            bool isDirect);
    // Posts a copy of the command to the window registered under the sign;
    // false when no window has it (the command is dropped).
    bool SendCommandMessage(const QString& targetWindowName, const TqmDataMessage& cmdMsg,
                            TqmChildForm* sourceWindow);

signals:
    void OnFormShow(const TqmWindowMessage& windowMessage);
    void OnFormClose(const TqmWindowMessage& windowMessage);
    void OnFormActivate(const TqmWindowMessage& windowMessage);

private:
    friend class TqmChildForm;
    TqmWindows();

    template <class T>
    static void registerIfMissing()
    {
        if (!IsFormClassRegistered(QString::fromLatin1(T::staticMetaObject.className())))
            RegisterFormClass<T>();
    }

    // Makes a window and checks its permission; nullptr when refused.
    TqmChildForm* newForm(const QString& instanceClass);
    void registerForm(TqmChildForm* form, const QString& key);
    // Has a registered window read its data; when that fails the window is
    // freed and failure holds what the user reads.
    bool loadBeforeOpen(TqmChildForm* form, QString& failure);
    void placeAndShow(TqmChildForm* form);
    void bringToFront(TqmChildForm* form);
    // A window that is being destroyed: gone from the registry and from
    // every subscription.
    void forgetForm(TqmChildForm* form);
    void removeSubscriptions(TqmChildForm* form);

    QPointer<QWidget> m_mainWindow;
    QPointer<QMdiArea> m_mdiArea;
    QMetaObject::Connection m_activation;
    TqmShowMessageHook m_showMessage;
    TqmShowQuestionHook m_showQuestion;
    TqmHash<TqmChildForm> m_windowKeys; // not owning: instance sign to window
    QList<TqmChildForm*> m_windows;
    std::vector<std::unique_ptr<TqmWindowSubscripDataItem>> m_subscriptions;
};
