#include "qmChildForm.h"

#include "qmDataMessage.h"
#include "qmException.h"
#include "qmScreenFit.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>

TqmChildForm::TqmChildForm(QWidget* parent)
    : QWidget(parent)
{
}

TqmChildForm::~TqmChildForm()
{
    // A window freed without closing (its owner deleted it, the main window
    // went) must not stay behind in the registry or the subscriptions.
    TqmWindows::GetWindows().forgetForm(this);
}

QMdiSubWindow* TqmChildForm::MdiSubWindow() const
{
    return m_frame.data();
}

void TqmChildForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage&) {}

void TqmChildForm::NotityCommand(TqmChildForm*, const TqmDataMessage&) {}

void TqmChildForm::LoadBeforeOpen() {}

void TqmChildForm::FormClose(TqmCloseAction&) {}

void TqmChildForm::FormActivate() {}

bool TqmChildForm::event(QEvent* event)
{
    if (event->type() == WM_NotityDataUpdate || event->type() == WM_NotityCommand) {
        auto* posted = static_cast<TqmDataMessageEvent*>(event);
        // A window that closed before its turn came gets nothing; the copy
        // goes with the event.
        if (m_closed)
            return true;
        try {
            if (event->type() == WM_NotityDataUpdate)
                NotityDataUpdate(posted->Sender(), posted->Message());
            else
                NotityCommand(posted->Sender(), posted->Message());
        } catch (const TqmException& e) {
            // Nothing above the event loop could catch it.
            TqmWindows::GetWindows().ShowMessage(e.message());
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const bool handled = QWidget::event(event);
        // Esc that nothing inside took (an open editor, a list's popup)
        // closes a window of its own as its close button does, asking about
        // unsaved edits where that asks: on a touch station the frame's
        // close box is small, and may lie where a finger cannot reach. A
        // tab of the main window stays: its strip closes it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAccepted() && key->key() == Qt::Key_Escape &&
            key->modifiers() == Qt::NoModifier && isWindow() && !m_frame && isVisible()) {
            // While a drop-down list is up, Esc is the list's: it closes the
            // list, never the window under it.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                key->accept();
                popup->close();
                return true;
            }
            key->accept();
            close();
            return true;
        }
        return handled;
    }
    return QWidget::event(event);
}

void TqmChildForm::setVisible(bool visible)
{
    QWidget* main = TqmWindows::GetWindows().MainWindow();
    if (visible && main && isWindow() && !parentWidget() && !m_frame && this != main) {
        QWidget* owner = TqmWindows::GetWindows().DialogOwner(nullptr, this);
        Qt::WindowFlags flags = windowFlags() & ~Qt::WindowType_Mask;
        setParent(owner, flags | Qt::Dialog);
    }
    // Fitted to the screen before its layout first sets its controls out
    // (fitted when shown, the window's content would be laid out twice, at
    // the size it asked for and then at the one it got), measured as it
    // will be drawn: polished.
    if (visible && isWindow() && !isVisible()) {
        ensurePolished();
        TqmScreenFit::FitToWorkArea(this);
    }
    QWidget::setVisible(visible);
}

bool TqmChildForm::QueryClose()
{
    TqmCloseAction action = TqmCloseAction::caFree;
    FormClose(action);
    if (action == TqmCloseAction::caNone)
        return false;
    m_agreedAction = action;
    m_closeAgreed = true;
    return true;
}

void TqmChildForm::closeEvent(QCloseEvent* event)
{
    // The window's own handler decides first, so a window that refuses to
    // close stays registered and keeps its subscriptions.
    TqmCloseAction action = TqmCloseAction::caFree;
    if (m_closeAgreed) {
        // The window was asked already and agreed.
        action = m_agreedAction;
        m_closeAgreed = false;
    } else {
        FormClose(action);
    }
    if (action == TqmCloseAction::caNone) {
        event->ignore();
        return;
    }
    TqmWindows::GetWindows().RemoveForm(this);
    m_closed = true;
    event->accept();
    if (action == TqmCloseAction::caFree) {
        if (m_frame)
            m_frame->deleteLater(); // takes the window with it
        else
            deleteLater();
    } else if (m_frame) {
        m_frame->hide();
    }
}

void TqmChildForm::changeEvent(QEvent* event)
{
    // Windows in the MDI area hear of their activation from the area; a
    // top-level window (a dialog) from its own activation.
    if (event->type() == QEvent::ActivationChange && !m_frame && isWindow() && isActiveWindow())
        formActivated();
    QWidget::changeEvent(event);
}

bool TqmChildForm::eventFilter(QObject* watched, QEvent* event)
{
    // The window in front stays maximised: minimising or restoring it would
    // leave the main window's tab strip pointing at a window that cannot be
    // seen. The area itself restores the window that goes behind when
    // another one comes forward maximised; maximising that one again would
    // bring it forward, the area would restore the other, and the two would
    // take turns for ever, repainting the whole window each time.
    // The area restores the window going behind while it is still the active
    // one, so whether it is in front is asked only when the turn comes.
    if (watched == m_frame && event->type() == QEvent::WindowStateChange && m_frame->isVisible() &&
        !m_frame->isMaximized())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_frame && m_frame->isVisible() && !m_frame->isMaximized() &&
                    m_frame->mdiArea() && m_frame->mdiArea()->activeSubWindow() == m_frame)
                    m_frame->showMaximized();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void TqmChildForm::formActivated()
{
    TqmWindows::GetWindows().ActivateForm(this);
    if (m_frame && !m_frame->isMaximized())
        m_frame->showMaximized();
    FormActivate();
}

void TqmChildForm::watchMdiFrame(QMdiSubWindow* frame)
{
    m_frame = frame;
    frame->installEventFilter(this);
}
