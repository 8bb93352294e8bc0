/*
 * Runs a child form as a modal dialog by spinning a nested event loop until the form closes.
 * ExecModal puts a pointer to its local loop into the window's slot, and Accept or Reject sets the
 * outcome before close() leads to FormClose, which quits that loop and lets Exec return the
 * outcome.
 */
#include "DiningModalChild.h"

#include "qmWindows.h"

#include <QEventLoop>
#include <QKeyEvent>

TfmDiningModalChild::TfmDiningModalChild(QWidget* parent)
    : TqmChildForm(parent)
{
    SetMdiChild(false);
}

TfmDiningModalChild::~TfmDiningModalChild()
{
    if (m_loop)
        m_loop->quit();
}

bool TfmDiningModalChild::Exec()
{
    m_accepted = false;
    ExecModal(this, m_loop);
    return m_accepted;
}

void TfmDiningModalChild::ExecModal(QWidget* window, QEventLoop*& loopSlot)
{
    const Qt::WindowFlags hints = window->windowFlags() & ~Qt::WindowType_Mask;
    QWidget* owner = TqmWindows::GetWindows().DialogOwner(nullptr, window);
    if (owner && window->parentWidget() != owner)
        window->setParent(owner, hints | Qt::Dialog);
    else
        window->setWindowFlags(hints | Qt::Dialog);
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    loopSlot = &loop;
    window->show();
    window->raise();
    window->activateWindow();
    // A window closed again during show() had no running loop to quit, so exec() would then wait
    // with nothing left to end it.
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    loopSlot = nullptr;
}

void TfmDiningModalChild::Accept()
{
    m_accepted = true;
    close();
}

void TfmDiningModalChild::Reject()
{
    m_accepted = false;
    close();
}

void TfmDiningModalChild::FormClose(TqmCloseAction& action)
{
    action = TqmCloseAction::caHide;
    if (m_loop)
        m_loop->quit();
}

void TfmDiningModalChild::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Reject();
        return;
    }
    TqmChildForm::keyPressEvent(event);
}
