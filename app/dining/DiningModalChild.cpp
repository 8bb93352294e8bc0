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
    const Qt::WindowFlags hints = windowFlags() & ~Qt::WindowType_Mask;
    QWidget* owner = TqmWindows::GetWindows().MainWindow();
    if (owner && owner != this && parentWidget() != owner)
        setParent(owner, hints | Qt::Dialog);
    else
        setWindowFlags(hints | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_loop = &loop;
    show();
    raise();
    activateWindow();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    return m_accepted;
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
