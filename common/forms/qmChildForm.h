#pragma once
// TqmChildForm: the base of every working window of the main program. The
// window manager (TqmWindows) creates it, checks the permission code it
// carries, keeps it under its instance sign and delivers data-change messages
// and commands to it.
//
// A child window lives in the main window's MDI area, always maximised (the
// main window's tab strip switches between them); a window that is shown as
// a dialog says so with SetMdiChild(false) in its constructor.
#include <QPointer>
#include <QString>
#include <QWidget>

class QMdiSubWindow;
class TqmDataMessage;

// What closing a window does after its own close handler ran.
enum class TqmCloseAction {
    caNone, // the window stays open and registered
    caHide, // hidden, no longer registered; its owner frees it
    caFree  // freed at the next turn of the event loop
};

class TqmChildForm : public QWidget {
    Q_OBJECT
public:
    explicit TqmChildForm(QWidget* parent = nullptr);
    ~TqmChildForm() override;

    // The window's key in the manager: class name followed by instance type.
    const QString& IntanceSign() const { return m_intanceSign; }
    // The permission code needed to open the window; empty for none.
    const QString& PermissionID() const { return FPermissionID; }
    bool IsMdiChild() const { return m_mdiChild; }
    // The MDI frame around the window, when it is placed in one.
    QMdiSubWindow* MdiSubWindow() const;

    // Asks the window whether it may close, as closing it would, without
    // closing it (a window with unsaved edits puts its question now), so a
    // caller closing several windows can ask them all before closing any. A
    // window that agreed closes later without asking again, until
    // ForgetCloseQuery.
    virtual bool QueryClose();
    void ForgetCloseQuery() { m_closeAgreed = false; }

    // A data-change message of a name the window subscribed to. The message
    // belongs to the caller.
    virtual void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage);
    // A command another window sent to this one.
    virtual void NotityCommand(TqmChildForm* senderForm, const TqmDataMessage& dataMessage);

    // Reads what the window shows, once, after the manager made and
    // registered it and before anything of it is seen. What it raises stops
    // the opening: the manager frees the window and shows the error, so a
    // window whose data could not be read never opens (not even as an empty
    // tab).
    virtual void LoadBeforeOpen();

protected:
    // The window's own close handler, run after the manager let the window
    // go; it may change the action.
    virtual void FormClose(TqmCloseAction& action);
    // The window's own activation handler, run after the manager heard of it.
    virtual void FormActivate();
    void SetMdiChild(bool value) { m_mdiChild = value; }
    // Whether QueryClose agreed and the close it announced has not come yet.
    bool CloseAgreed() const { return m_closeAgreed; }

    bool event(QEvent* event) override;
    // A window shown on its own (a modal window) while the program's main
    // window is there belongs to the window it was opened from, or to the
    // main window: the window manager keeps it above its owner, which it
    // blocks, instead of letting the owner come on top looking frozen.
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString FPermissionID;

private:
    friend class TqmWindows;
    // Called by the manager when the window became the active one.
    void formActivated();
    // Called by the manager when it placed the window in an MDI frame.
    void watchMdiFrame(QMdiSubWindow* frame);

    QString m_intanceSign;
    bool m_mdiChild = true;
    // Set once the window closed: messages still on their way are dropped.
    bool m_closed = false;
    // What QueryClose heard from FormClose, for the close that follows.
    bool m_closeAgreed = false;
    TqmCloseAction m_agreedAction = TqmCloseAction::caFree;
    QPointer<QMdiSubWindow> m_frame;
};
