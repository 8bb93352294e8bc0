#include "MainForm.h"

#include "qmAppEnv.h"
#include "qmPrintTaskClient.h"
#include "qmWindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

TfmMain::TfmMain(TqmAppEnv& env, QWidget* parent)
    : QMainWindow(parent)
    , m_window([](quint32, const QByteArray&) { return qint32(0); })
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(
        QStringLiteral("Velmaro餐饮管理专家 - %1 - %2").arg(env.StoreName, env.BookName));
    m_mdiArea = new QMdiArea(this);
    setCentralWidget(m_mdiArea);

    QMenu* system = menuBar()->addMenu(QStringLiteral("系统"));
    actSwitchOperator = system->addAction(QStringLiteral("切换操作员"));
    actExit = system->addAction(QStringLiteral("退出"));
    connect(actSwitchOperator, &QAction::triggered, this, [this] {
        if (SwitchOperator)
            SwitchOperator();
    });
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    lblStatus = new QLabel(QStringLiteral("操作员：%1    收银站点：%2    帐套：%3")
                               .arg(env.UserName, env.LocalPosSiteName, env.BookName),
                           this);
    statusBar()->addWidget(lblStatus);
    TqmWindows::GetWindows().SetMainWindow(this, m_mdiArea);

    // Only the first station program of this user answers for the main
    // window; a second one must not take its socket away.
    m_instanceLock = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("Dorvel.lock")));
    m_instanceLock->setStaleLockTime(0);
    if (m_instanceLock->tryLock(0))
        m_window.Listen(DorvelMainWindowName);
}

TfmMain::~TfmMain()
{
    m_window.Close();
    if (TqmWindows::GetWindows().MainWindow() == this)
        TqmWindows::GetWindows().SetMainWindow(nullptr, nullptr);
}

void TfmMain::CloseWithoutQuery()
{
    m_skipQuery = true;
    close();
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    if (!m_skipQuery && CloseQuery && !CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    m_window.Close();
    if (!m_closed) {
        m_closed = true;
        if (OnClosed)
            OnClosed();
    }
}
