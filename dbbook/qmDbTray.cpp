#include "qmDbTray.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDbBookAutoBackup.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

namespace {

QString AppCaption()
{
    return QStringLiteral("Velmaro帐套管理");
}

// A database drum, blue with light bands, drawn at size pixels square.
QPixmap drumPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = size * 0.12, w = size - 2 * m, lid = size * 0.22;
    const QColor body(32, 96, 176), band(200, 222, 248), edge(16, 56, 110);
    p.setPen(QPen(edge, qMax(1.0, size / 24.0)));
    p.setBrush(body);
    QPainterPath drum;
    drum.moveTo(m, m + lid / 2);
    drum.lineTo(m, size - m - lid / 2);
    drum.arcTo(QRectF(m, size - m - lid, w, lid), 180, 180);
    drum.lineTo(m + w, m + lid / 2);
    drum.arcTo(QRectF(m, m, w, lid), 0, -180);
    p.drawPath(drum);
    // The bands between the drum's layers, and its lid.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(band, qMax(1.0, size / 16.0)));
    const qreal step = (size - 2 * m - lid) / 3;
    for (int k = 1; k < 3; ++k)
        p.drawArc(QRectF(m, m + k * step, w, lid), 180 * 16, 180 * 16);
    p.setPen(QPen(edge, qMax(1.0, size / 24.0)));
    p.setBrush(band);
    p.drawEllipse(QRectF(m, m, w, lid));
    return picture;
}

} // namespace

QIcon TfrmDbTray::ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drumPicture(size));
    return icon;
}

TfrmDbTray::TfrmDbTray(TqmAppEnv& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("TfrmDbTray"));
    setWindowTitle(AppCaption());

    PopupMenu = new QMenu(this);
    actHead = PopupMenu->addSection(AppCaption());
    actManage = PopupMenu->addAction(QStringLiteral("帐套管理"));
    actAutoBackup = PopupMenu->addAction(QStringLiteral("自动备份设置(关闭)"));
    PopupMenu->addSeparator();
    actQuit = PopupMenu->addAction(QStringLiteral("退出"));
    connect(actManage, &QAction::triggered, this, &TfrmDbTray::showManageForm);
    connect(actAutoBackup, &QAction::triggered, this, &TfrmDbTray::openSettings);
    connect(actQuit, &QAction::triggered, this, &TfrmDbTray::quit);

    // The hidden manager is found by this icon in the notification area:
    // the program's own, else the drum.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = ProgramIcon();
    setWindowIcon(icon);
    TrayIcon = new QSystemTrayIcon(icon, this);
    TrayIcon->setToolTip(QStringLiteral("数据库帐套管理"));
    TrayIcon->setContextMenu(PopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    showManageForm();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();

    BackupTimer = new QTimer(this);
    BackupTimer->setInterval(BackupInterval);
    connect(BackupTimer, &QTimer::timeout, this, &TfrmDbTray::CheckAutoBackup);

    RefreshStatus();
    FLastBackupTime = TqmClock::Moment();
    FBackupLock = false;
}

TfrmDbTray::~TfrmDbTray()
{
    BackupTimer->stop();
    WaitForBackup();
    delete m_backup;
    TrayIcon->hide();
}

void TfrmDbTray::WaitForBackup()
{
    if (m_backup)
        m_backup->wait();
}

void TfrmDbTray::RefreshStatus()
{
    const bool on = m_env.AutoBackupInfo.IsAuto;
    actAutoBackup->setText(on ? QStringLiteral("自动备份设置(开启)")
                              : QStringLiteral("自动备份设置(关闭)"));
    if (on && !BackupTimer->isActive())
        BackupTimer->start();
    else if (!on)
        BackupTimer->stop();
}

void TfrmDbTray::CheckAutoBackup()
{
    if (!FTempSession || FBackupLock)
        return;
    const TqmAutoBackupInfo plan = m_env.AutoBackupInfo;
    if (!TDataBaseService::IsAutoBackupDue(plan, FLastBackupTime, TqmClock::Moment()))
        return;
    // The plan's own book, wherever the manager is connected now: with the
    // login of the manager's server or of the station's book when either
    // reaches the plan's place.
    const std::optional<TqmDatabaseInfo> book = TDataBaseService::AutoBackupBook(
        plan, m_env.DefaultDatabaseInfo, {FTempSession->DatabaseInfo()});
    FBackupLock = true;
    m_backupRan = false;
    m_serverDownNow = false;
    m_backup = QThread::create([this, plan, book] {
        try {
            const auto log = TqmLog::CreateDbBackupLog();
            if (!book) {
                // Said at the plan's times, as a failed backup is.
                log->Write(QStringLiteral("自动备份帐套错误,没有%1的登录：请在帐套管理器中用"
                                          "\"连接其他服务器...\"连接这个服务器，"
                                          "或在自动备份设置中另选帐套")
                               .arg(TDataBaseService::BookPlaceText(plan.DbName, plan.Place)));
                m_backupRan = true;
                return;
            }
            // The backup works on a session of its own: a session belongs to
            // the thread that opened it.
            TqmSession session(*book, TqmConnectionKind::Server);
            // Its outcome is in the log; a failed one is tried again at the
            // plan's next time, not at every tick.
            TDataBaseService::AutoBackupDatabase(plan, session, *log);
            m_backupRan = true;
        } catch (const std::exception& e) {
            // The server is not there this time; the next tick asks again.
            // The log says so once, not at every tick while it stays away.
            m_serverDownNow = true;
            if (!m_serverDown)
                TqmLog::CreateDbBackupLog()->Write(QStringLiteral("自动备份帐套错误,") +
                                                   QString::fromUtf8(e.what()));
        }
    });
    connect(m_backup, &QThread::finished, this, [this] {
        m_backup->deleteLater();
        m_backup = nullptr;
        // Set when the backup ends: a backup longer than a minute past a
        // daily time is not made again in the next minute.
        if (m_backupRan)
            FLastBackupTime = TqmClock::Moment();
        m_serverDown = m_serverDownNow;
        FBackupLock = false;
        emit BackupFinished(m_backupRan);
    });
    m_backup->start();
}

void TfrmDbTray::showManageForm()
{
    if (!FManageForm)
        return;
    FManageForm->showNormal();
    FManageForm->raise();
    FManageForm->activateWindow();
}

void TfrmDbTray::openSettings()
{
    if (!FTempSession)
        return;
    TfmDbBookAutoBackup::LoadBackup(m_env, *FTempSession, FManageForm);
    RefreshStatus();
}

void TfrmDbTray::quit()
{
    const QString question =
        m_env.AutoBackupInfo.IsAuto
            ? QStringLiteral("帐套自动备份已经运行，如果退出将停止自动备份，你确认要退出吗？")
            : QStringLiteral("你真的要退出帐套管理吗？");
    if (TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                              FManageForm) == QMessageBox::Ok)
        emit QuitRequested();
}
