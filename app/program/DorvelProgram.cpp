#include "DorvelProgram.h"

#include "CommonFunc.h"

#include "ClassOperations.h"
#include "DiningWindows.h"
#include "Login.h"
#include "MainForm.h"
#include "MasterDataWindows.h"
#include "ReportsWindows.h"
#include "SecondDisplay.h"
#include "SettingHome.h"
#include "StockWindows.h"
#include "TapKeyboard.h"
#include "Welcome.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmChildForm.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBookAutoBackup.h"
#include "qmDbBookFunc.h"
#include "qmDbBookManage.h"
#include "qmDiningService.h"
#include "qmEncrypt.h"
#include "qmException.h"
#include "qmFonts.h"
#include "qmICCard.h"
#include "qmIniFile.h"
#include "qmLocalSite.h"
#include "qmLog.h"
#include "qmLogService.h"
#include "qmPosSiteService.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace {

const QString kNullSite = QStringLiteral("_NULL");

QString settingOf(const QString& type, const QString& key, const QString& site)
{
    return TSettingService::GetSysSettingValue(type, key, site);
}

// The program's sessions open the book its environment names, also after the
// chooser changed it.
TqmAppEnv* g_programEnv = nullptr;
TqmDatabaseInfo programBook()
{
    return g_programEnv->DefaultDatabaseInfo;
}

void writeWarning(const QString& text)
{
    if (auto log = TqmLog::CreateErrorLog())
        log->Write(text);
}

// A station without a usable card key says so in Error.log once for each
// cause, not at every login: App.ini remembers the cause last written, and
// forgets it once the key is usable again, so a later failure is written
// again. A station that cannot write App.ini writes the warning each time.
void warnCardKeyOnce(const QString& iniFile, const QString& cause, const QString& text)
{
    const QString section = QStringLiteral("ICCard");
    const QString key = QStringLiteral("CardKeyWarning");
    try {
        TqmIniFile ini(iniFile);
        if (ini.ReadString(section, key, QString()) == cause)
            return;
        if (cause.isEmpty()) {
            ini.DeleteKey(section, key);
            return;
        }
        writeWarning(text);
        ini.WriteString(section, key, cause);
    } catch (const TqmException&) {
        if (!cause.isEmpty())
            writeWarning(text);
    }
}

} // namespace

TDorvelProgram::TDorvelProgram(TqmAppEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    g_programEnv = &env;
    TqmSession::SetDefaultDatabaseInfoSource(programBook);
    StartNewInstance = [] {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    };
    SelectAndOpenDbBook = [this] {
        return TfmDbBookManage::SelectAndOpenDbBook(m_env, m_welcome.get());
    };
}

TDorvelProgram::~TDorvelProgram()
{
    if (qmClient::NofityListen() && qmClient::NofityListen()->parent() == this)
        qmClient::SetNofityListen(nullptr);
    m_main.reset();
    // The operations registered at start reach into this program; none is
    // left to be called after it.
    TqmClassOperations::Register(QStringLiteral("TfmDbBookAutoBackup"),
                                 QStringLiteral("LoadBackup"), {});
    TqmClassOperations::Register(QStringLiteral("TDorvelProgram"), QStringLiteral("Restart"), {});
    if (g_programEnv == &m_env) {
        TqmSession::SetDefaultDatabaseInfoSource(nullptr);
        g_programEnv = nullptr;
    }
}

void TDorvelProgram::wait(int ms)
{
    const int scaled = int(ms * WaitScale);
    QCoreApplication::processEvents();
    if (scaled <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(scaled, &loop, &QEventLoop::quit);
    loop.exec();
}

void TDorvelProgram::step(int progress, const QString& note, int waitMs)
{
    m_welcome->SetProgress(progress, note);
    wait(waitMs);
}

bool TDorvelProgram::InstallQtTranslations()
{
    return ::InstallQtTranslations();
}

QString TDorvelProgram::ServerExplanation(TqmDbEngine engine, const QString& place)
{
    if (engine == TqmDbEngine::SQLite)
        return QStringLiteral(
                   "程序不能打开数据库帐套!\n\n"
                   "    软件使用内置的 SQLite 数据库，不需要另外安装数据库服务器，帐套文件保存在 "
                   "%1。\n"
                   "    如果你不能打开帐套，请确认帐套文件是否存在、是否可以读写；如果帐套文件已"
                   "损坏，你可能要从备份恢复帐套，或选择另外的帐套。")
            .arg(place);
    return QStringLiteral("程序不能打开数据库连接!\n\n"
                          "    帐套保存在 PostgreSQL 数据库服务器 %1 上。\n"
                          "    如果你不能连接到数据库服务器，请确认该服务器是否正常运行、网络是否"
                          "通畅，App.ini 中的用户名和密码是否正确；如果服务器不正常，你可能要请管理"
                          "员重新安装或启动 PostgreSQL，或选择另外的数据库服务器上的帐套。")
        .arg(place);
}

bool TDorvelProgram::StartSqlServices(bool quiet)
{
    // The database server is never started from here: SQLite needs none, and
    // starting PostgreSQL is the administrator's business.
    if (!quiet) {
        const TqmDatabaseInfo& info = m_env.DefaultDatabaseInfo;
        const QString place = info.Engine == TqmDbEngine::SQLite
                                  ? QDir::toNativeSeparators(info.SqliteBooksFolder())
                                  : info.Server + QLatin1Char(':') + info.Port;
        TqmWindows::GetWindows().ShowMessage(ServerExplanation(info.Engine, place),
                                             m_welcome.get());
    }
    return SelectAndOpenDbBook && SelectAndOpenDbBook();
}

bool TDorvelProgram::makeSampleBookOnFirstStart()
{
    // Only a station whose server (the books folder, or the PostgreSQL
    // server) holds no book at all gets the sample restaurant; a missing book
    // among others is the chooser's business, and an unreachable server is
    // explained when the book is reached.
    const TqmDatabaseInfo& info = m_env.DefaultDatabaseInfo;
    if (TestServerConnect(true))
        return true;
    const bool sqlite = info.Engine == TqmDbEngine::SQLite;
    const QString folder = sqlite ? info.SqliteBooksFolder() : QString();
    if (!sqlite || QDir(folder).exists()) {
        TqmDatabaseInfo server = info;
        server.DbName.clear();
        try {
            TqmSession session(server, TqmConnectionKind::Server);
            if (TqmDB::GetDatabases(session))
                return true;
        } catch (const TqmException&) {
            return true;
        }
    }
    step(60, QStringLiteral("正在创建示例帐套..."), 0);
    try {
        if (sqlite)
            QDir().mkpath(folder);
        TDataBaseService::NewSampleDatabase(info);
    } catch (const TqmException& e) {
        // Another station on the same server may have made it meanwhile.
        if (TestServerConnect(true))
            return true;
        TqmWindows::GetWindows().ShowMessage(e.message(), m_welcome.get());
        return false;
    }
    const QString where =
        sqlite ? QDir::toNativeSeparators(QDir(folder).filePath(info.DbName + ".db"))
               : QStringLiteral("database %1 on %2:%3").arg(info.DbName, info.Server, info.Port);
    std::printf("Dorvel: the sample restaurant was created: %s\n", where.toUtf8().constData());
    std::fflush(stdout);
    return true;
}

bool TDorvelProgram::reachBook()
{
    try {
        if (!TestServerConnect(false) && !StartSqlServices(false))
            return false;
        if (!TestServerConnect(true) && !StartSqlServices(true))
            return false;
        // On a session of its own: the program's working sessions refuse a
        // book of another version, which the upgrade looks at next.
        TqmSession book(TqmSession::DefaultDatabaseInfo());
        return true;
    } catch (const TqmSessionException& e) {
        // Never end without telling why.
        TqmWindows::GetWindows().ShowMessage(e.message(), m_welcome.get());
        return false;
    }
}

bool TDorvelProgram::upgradeBook()
{
    QString result;
    try {
        // The other stations and the ordering server that hold the book are
        // waited for, named, before the book changes under them.
        result = TqmDbBookUpgrade::Run(TqmSession::DefaultDatabaseInfo(), m_welcome.get());
    } catch (const TqmException& e) {
        result = e.message();
    }
    if (result.isEmpty())
        return true;
    TqmWindows::GetWindows().ShowMessage(TDataBaseService::UpadateDBMessage(result),
                                         m_welcome.get());
    if (result == TDataBaseService::UpgradeOK)
        return true;
    // The book is as the failure said (sound, at a version of its own): the
    // station may work in another one meanwhile.
    return SelectAndOpenDbBook && SelectAndOpenDbBook();
}

bool TDorvelProgram::Start()
{
    // The window manager fits every window to the screen from the first one
    // on, the login's included; a tap in a box brings the touch keyboard, a
    // swipe pages a list.
    TqmWindows::GetWindows();
    TqmTapKeyboard::Install();
    TGridSwipe::Install();
    m_welcome = std::make_unique<TfmWelcome>();
    m_welcome->show();
    QCoreApplication::processEvents();
    step(10, QStringLiteral("正在读取程序配置信息..."), 200);
    step(50, QStringLiteral("正在打开数据库..."), 0);
    if (!makeSampleBookOnFirstStart() || !reachBook())
        return false;
    step(80, QStringLiteral("正在完成最后的初始工作..."), 200);
    QApplication::setApplicationDisplayName(QStringLiteral("Velmaro餐饮管理专家"));
    m_welcome->raise();
    step(100, QStringLiteral("加载完成"), 500);
    if (!upgradeBook())
        return false;
    m_welcome->hide();

    try {
        TUserLoginService::LoadUserLoginsCache();
        {
            TfmLogin login(m_env);
            login.SelectAndOpenDbBook = [&login, this] {
                return TfmDbBookManage::SelectAndOpenDbBook(m_env, &login);
            };
            if (login.exec() != QDialog::Accepted)
                return false;
        }
        FillAppEnv();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), nullptr);
        return false;
    }

    auto* listen = new TNofityListen(this);
    qmClient::SetNofityListen(listen);
    listen->Start();

    writeLoginLog();
    showMainWindow();
    if (m_env.IsSecondDisplay)
        TfmSecondDisplay::ShowForm();
    try {
        // The plan's backups are made by the book manager on any station,
        // into this station's folder.
        if (m_env.AutoBackupInfo.IsAuto) {
            const QString dvdb = QDir(TqmAppPaths::ProgramDir()).filePath(QStringLiteral("DvDb"));
            if (QFileInfo(dvdb).isExecutable())
                QProcess::startDetached(dvdb, {QStringLiteral("-silent")});
        }
    } catch (const TqmException&) {
        // The backup program is a convenience; the station works without it.
    }
    checkPrintProgram();
    if (m_env.IsAutoCalcCost)
        if (TCostCalcTaskThread* task = TCostCalcTaskThread::GetTask())
            task->NotifyCalc();
    return true;
}

void TDorvelProgram::FillAppEnv()
{
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    if (!user)
        throw TqmException(QStringLiteral("没有登录的操作员"));
    m_env.UserLoginID = user->UserLoginID;
    m_env.UserName = user->Name;
    LoadLocalSiteEnv(m_env);
    const QString& site = m_env.LocalPosSiteID;
    m_env.IsFeedBackAudio =
        settingOf(QStringLiteral("COMMON"), QStringLiteral("FEEDBACK_AUDIO"), site) == u"Y";
    const QString stored =
        settingOf(QStringLiteral("ICCARD"), QStringLiteral("ISSUE_PASSWORD"), kNullSite);
    const QString cardKey = qmEncrypt::DecryptText(stored, qmEncrypt::CardKeyPassword(m_env));
    // A station without the key refuses every card read and write with the
    // reason; the administrator finds it in Error.log too, never the key.
    if (cardKey.isEmpty() && stored.isEmpty()) {
        SetIssueCardPass(QString());
        warnCardKeyOnce(m_env.IniFileName(), QStringLiteral("NONE"),
                        QStringLiteral("警告：没有设置会员卡密钥(ICCARD/ISSUE_PASSWORD)，"
                                       "本机不能读写会员卡"));
    } else if (cardKey.isEmpty()) {
        SetIssueCardPass(QString(), CardKeyUnreadableText());
        warnCardKeyOnce(m_env.IniFileName(), QStringLiteral("UNREADABLE"),
                        QStringLiteral("警告：会员卡密钥(ICCARD/ISSUE_PASSWORD)无法解密，"
                                       "本机不能读写会员卡"));
    } else {
        SetIssueCardPass(cardKey);
        warnCardKeyOnce(m_env.IniFileName(), QString(), QString());
    }
    m_env.IsNeedICHardware =
        settingOf(QStringLiteral("ICCARD"), QStringLiteral("IS_HARDWARE"), kNullSite) == u"Y";
    m_env.IsNeedICPassword =
        settingOf(QStringLiteral("ICCARD"), QStringLiteral("IS_PASSWORD"), kNullSite) == u"Y";
    m_env.ICReaderType =
        settingOf(QStringLiteral("ICCARD"), QStringLiteral("ICReaderType"), kNullSite);
    if (m_env.ICReaderType.isEmpty())
        m_env.ICReaderType = QStringLiteral("R");
    const TqmSecondDisplayInfo second = TSettingService::GetSecondDisplaySettingInfo(site);
    m_env.IsSecondDisplay = second.IsDisplay;
    m_env.IsSecondDiningInfo = second.IsDiningInfo;
}

void TDorvelProgram::writeLoginLog()
{
    try {
        TLogService::CheckLogNum();
        const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
        const QString who =
            user ? user->LoginName + QLatin1Char('(') + user->Name + QLatin1Char(')') : QString();
        TLogService::Log(QStringLiteral("登录窗口"), QStringLiteral("登录系统"),
                         who + QStringLiteral("，在") +
                             TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                             QStringLiteral(" 登录系统"),
                         0, QString());
    } catch (...) {
        // The log row must never keep the station from working.
    }
}

void TDorvelProgram::showMainWindow()
{
    m_main = std::make_unique<TfmMain>(m_env);
    m_main->CloseQuery = [this] { return CloseQuery(); };
    m_main->OnClosed = [this] { mainWindowClosed(); };
    m_main->SwitchOperator = [this] { SwitchOperator(); };
    m_main->showMaximized();
    // The cashier's home screen is the station's first window.
    RegisterDiningWindows();
    RegisterMasterDataWindows();
    RegisterStockWindows();
    RegisterReportsWindows();
    RegisterProgramWindows();
    // The automatic backup settings of the book manager, on the server of
    // the station's book (the settings hub and the exit reminder open it).
    TqmClassOperations::Register(QStringLiteral("TfmDbBookAutoBackup"),
                                 QStringLiteral("LoadBackup"), [this](const QStringList&) {
                                     QWidget* parent = TqmWindows::GetWindows().DialogOwner();
                                     try {
                                         TqmDatabaseInfo server = m_env.DefaultDatabaseInfo;
                                         server.DbName.clear();
                                         server.BookName.clear();
                                         TqmSession session(server, TqmConnectionKind::Server);
                                         TfmDbBookAutoBackup::LoadBackup(m_env, session, parent);
                                     } catch (const TqmException& e) {
                                         TqmWindows::GetWindows().ShowMessage(e.message(), parent);
                                     }
                                 });
    // A shift handed over is closed for good: the program starts again in
    // the next one.
    TqmClassOperations::Register(QStringLiteral("TDorvelProgram"), QStringLiteral("Restart"),
                                 [this](const QStringList&) { Restart(); });
    const QString home = QString::fromLatin1(DiningHomeWindowName);
    if (TqmWindows::IsFormClassRegistered(home))
        TqmWindows::GetWindows().CreateShowForm(home);
}

void TDorvelProgram::checkPrintProgram()
{
    if (!UsePrintProgram)
        return;
    NeedPrintProcess();
    if (IsRunPrintProcess() && !TestPrintProcess())
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral(
                "打印任务(DvPrint.exe)已在后台运行，但无法访问！\n\n可能原因：打印服务"
                "是以管理权限启动，而电脑收银端以普通权限运行所导致。\n\n解决办法：请关闭"
                "电脑收银端和无线点菜服务，并在Windows任务管理器中强行关闭 DvPrint.exe，"
                "再重新运行电脑收银即可。"),
            m_main.get());
}

bool TDorvelProgram::CloseQuery()
{
    // With the ordering server running the print program stays for it, so
    // its queue is no reason to hesitate.
    const int pending = TqmLocalChannel::IsListening(WirelessConsoleWindowName)
                            ? 0
                            : (UsePrintProgram ? WaitPrintTaskCount() : 0);
    const QString question =
        pending > 0 ? QStringLiteral("后台还有\"%1个\"打印任务正在处理,退出将停止打印，是否退出?")
                          .arg(pending)
                    : QStringLiteral("是否退出Velmaro?");
    if (TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                              m_main.get()) != QMessageBox::Ok)
        return false;
    // The reminder of a missing automatic backup never keeps the program open.
    bool local = false;
    try {
        local = TqmDB::ServerIsLocal(*TqmSession::GetSession());
    } catch (const TqmException&) {
        local = false;
    }
    TfmAutoBackupTip::OfferAtExit(m_env, local, m_main.get());
    return true;
}

bool TDorvelProgram::askWindowsToClose(QList<QPointer<TqmChildForm>>& agreed)
{
    const QList<TqmChildForm*> open = TqmWindows::GetWindows().Windows();
    for (TqmChildForm* form : open) {
        if (form->QueryClose()) {
            agreed.append(form);
            continue;
        }
        forgetCloseQueries(agreed);
        return false;
    }
    return true;
}

void TDorvelProgram::forgetCloseQueries(const QList<QPointer<TqmChildForm>>& agreed)
{
    for (const QPointer<TqmChildForm>& asked : agreed)
        if (asked)
            asked->ForgetCloseQuery();
}

bool TDorvelProgram::closeAgreedWindows(const QList<QPointer<TqmChildForm>>& agreed)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    for (const QPointer<TqmChildForm>& form : agreed)
        if (form && windows.Windows().contains(form) && !form->close())
            return false;
    return true;
}

bool TDorvelProgram::SwitchOperator()
{
    // The windows are asked first, as for a restart; then the login, over
    // the main window: its Esc or its close box leaves everything as it was,
    // the operator and every window.
    QList<QPointer<TqmChildForm>> agreed;
    if (!askWindowsToClose(agreed))
        return false;
    const QString before = TUserLoginService::GetCurrentUserLoginID();
    bool loggedIn = false;
    try {
        TfmLogin login(m_env, m_main.get());
        loggedIn = login.exec() == QDialog::Accepted;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), m_main.get());
    }
    if (!loggedIn || !closeAgreedWindows(agreed)) {
        forgetCloseQueries(agreed);
        if (TUserLoginService::GetCurrentUserLoginID() != before)
            TUserLoginService::SetCurrentUserLogin(before);
        return false;
    }
    // The new operator's rights and station, and a main window made for
    // them once this one's command has returned.
    try {
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        FillAppEnv();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), m_main.get());
    }
    writeLoginLog();
    m_switching = true;
    QTimer::singleShot(0, this, [this] {
        if (m_main)
            m_main->CloseWithoutQuery();
        m_main.reset();
        m_switching = false;
        showMainWindow();
    });
    return true;
}

bool TDorvelProgram::Restart()
{
    // Unsaved work in an open window is never thrown away by a restart, and
    // a restart one window refuses closes none: every window is asked first.
    QList<QPointer<TqmChildForm>> agreed;
    if (!askWindowsToClose(agreed) || !closeAgreedWindows(agreed))
        return false;
    if (!StartNewInstance || !StartNewInstance()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("不能重新启动程序，请手动重新运行。"),
                                             m_main.get());
        return false;
    }
    m_restarting = true;
    if (m_main)
        m_main->CloseWithoutQuery();
    return true;
}

void TDorvelProgram::EndAfterSignal()
{
    endPrintProgram();
}

void TDorvelProgram::endPrintProgram()
{
    if (!m_restarting && UsePrintProgram)
        TryClosePrintProcessOfDorvel();
}

void TDorvelProgram::mainWindowClosed()
{
    // The main window of the operator before goes; the program stays.
    if (m_switching)
        return;
    endPrintProgram();
    emit Finished();
}
