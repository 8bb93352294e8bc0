// Automatic backups: the settings dialog with its start-with-the-session
// switch, and the tray that makes the backups on time, on both engines.
#include "DbBookTestBase.h"
#include "LocalPrograms.h"
#include "Screenshots.h"
#include "TempEnvFolder.h"
#include "qmAppPaths.h"
#include "qmDataBaseService.h"
#include "qmDbBookAutoBackup.h"
#include "qmDbBookManage.h"
#include "qmDbTray.h"
#include "qmFunc.h"
#include "qmIniFile.h"
#include "qmLog.h"
#include "qmSysFunc.h"
#include "qmZipArchive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimeEdit>

namespace {

// Both clocks at the moment: the steady one agrees with the wall clock.
void setClocks(const QDateTime& now)
{
    TqmClock::SetFixedNow(now);
    TqmClock::SetFixedSteadyMs(now.toMSecsSinceEpoch());
}

QDateTime on(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s));
}

QDateTime planTime(int h, int m)
{
    return QDateTime(QDate(1900, 1, 1), QTime(h, m));
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class DbBookAutoBackupTest : public DbBookTestBase {
protected:
    void SetUp() override
    {
        DbBookTestBase::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_backups.isValid());
        m_folder = QDir(m_backups.path());
    }

    // Opens the settings dialog on the server and runs what the test does
    // in it; the dialog must have come up.
    void withDialog(std::function<void(TfmDbBookAutoBackup*)> action)
    {
        bool shown = false;
        WhenModal<TfmDbBookAutoBackup>([&](TfmDbBookAutoBackup* dialog) {
            shown = true;
            action(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        EXPECT_TRUE(TfmDbBookAutoBackup::LoadBackup(*env, server()));
        EXPECT_TRUE(shown);
    }

    TqmAutoBackupInfo savedPlan() const
    {
        TqmAppEnv read(m_ini);
        read.ReadAutoBackupConfig();
        return read.AutoBackupInfo;
    }

    // The plan of the tray: this test's book into this test's folder.
    void plan(const QString& scheme)
    {
        TqmAutoBackupInfo& info = env->AutoBackupInfo;
        info.IsAuto = true;
        info.BackupScheme = scheme;
        info.DbName = book().info().DbName;
        info.Path = m_folder.path();
    }

    QString todaysFile(const QDate& day)
    {
        return m_folder.filePath(TDataBaseService::AutoBackupFileName(book().info().DbName, day));
    }

    // A backup of the test's book under the name, as its plan made it on
    // an earlier day: a plan removes only files that name its book.
    void ownBackup(const QString& name)
    {
        const QString made = m_folder.filePath("made");
        ASSERT_TRUE(TDataBaseService::BackupDatabase(made, book().info().DbName, server(), true));
        ASSERT_TRUE(QFile::rename(made + ".Zip", m_folder.filePath(name)));
    }

    void touch(const QString& name)
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    // One tick of the tray at that moment, its wall clock set wallStep
    // seconds off; true when it made a backup.
    static bool tickAt(TfrmDbTray& tray, const QDateTime& now, qint64 wallStep = 0)
    {
        setClocks(now);
        TqmClock::SetFixedNow(now.addSecs(wallStep));
        QSignalSpy finished(&tray, &TfrmDbTray::BackupFinished);
        tray.CheckAutoBackup();
        if (!tray.IsBackupRunning())
            return false;
        EXPECT_TRUE(finished.wait(120000));
        EXPECT_FALSE(tray.IsBackupRunning());
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }

    static QString backupLog() { return fileText(TqmLog::CreateDbBackupLog()->FileName()); }

    TTempEnvFolder m_config{"XDG_CONFIG_HOME"};
    QTemporaryDir m_backups;
    QDir m_folder;
};

TEST_P(DbBookAutoBackupTest, TheDialogSavesThePlanAndSwitchesTheStartWithTheSession)
{
    const QString entry = QDir(StartedRunFolder()).filePath("DvDb.desktop");
    withDialog([&](TfmDbBookAutoBackup* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("自动备份帐套设置"));
        // A fresh plan: off, the default book, the default folder made.
        EXPECT_FALSE(dialog->chkAuto->isChecked());
        EXPECT_FALSE(dialog->pnlPlan->isVisible());
        EXPECT_FALSE(dialog->cxBooks->isEnabled());
        EXPECT_EQ(dialog->cxBooks->currentData(Qt::UserRole).toString(), book().info().DbName);
        const QString folder = QDir(TqmAppPaths::BackupDir()).filePath("自动备份");
        EXPECT_EQ(dialog->cxPath->text(), QDir::toNativeSeparators(folder));
        EXPECT_TRUE(QDir(folder).exists());

        Press(dialog->chkAuto);
        EXPECT_TRUE(dialog->pnlPlan->isVisible());
        EXPECT_TRUE(dialog->rbDaily->isChecked());
        EXPECT_TRUE(dialog->pnlDaily->isVisible());
        EXPECT_FALSE(dialog->pnlLoop->isVisible());
        Press(dialog->rbLoop);
        EXPECT_FALSE(dialog->pnlDaily->isVisible());
        EXPECT_TRUE(dialog->pnlLoop->isVisible());
        Press(dialog->rbDaily);
        // The third time is not used; its box goes grey.
        ASSERT_TRUE(dialog->chkTime[2]->isChecked());
        Press(dialog->chkTime[2]);
        EXPECT_FALSE(dialog->edtTime[2]->isEnabled());
        dialog->edtTime[1]->setTime(QTime(15, 30, 20));
        dialog->cxPath->setText(QDir::toNativeSeparators(m_folder.path()));
        Press(dialog->chkStartedRun);
        SaveScreenshot(*dialog, "TfmDbBookAutoBackup.png");
        Press(dialog->btnOK);
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    const TqmAutoBackupInfo saved = savedPlan();
    EXPECT_TRUE(saved.IsAuto);
    EXPECT_EQ(saved.BackupScheme, "D");
    EXPECT_EQ(saved.DbName, book().info().DbName);
    EXPECT_EQ(saved.Path, m_folder.path());
    EXPECT_EQ(saved.Time1, planTime(9, 0));
    EXPECT_EQ(saved.Time2, QDateTime(QDate(1900, 1, 1), QTime(15, 30, 20)));
    EXPECT_TRUE(IsZeroDateTime(saved.Time3));
    const QString ini = iniText();
    EXPECT_TRUE(ini.contains("Time2=1900-01-01 15:30:20")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Time3=1899-12-30 00:00:00")) << ini.toStdString();

    // The start with the session: the program's path in quotes, then -startrun.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("DvDb");
    EXPECT_TRUE(fileText(entry).contains("Exec=\"" + program + "\" -startrun"))
        << fileText(entry).toStdString();
    EXPECT_TRUE(IsHaveStartedRun("DvDb", program));

    // Opened again it shows what was saved; switching automatic backup off
    // also ends the start with the session.
    withDialog([&](TfmDbBookAutoBackup* dialog) {
        EXPECT_TRUE(dialog->chkAuto->isChecked());
        EXPECT_TRUE(dialog->chkStartedRun->isChecked());
        EXPECT_FALSE(dialog->chkTime[2]->isChecked());
        EXPECT_EQ(dialog->edtTime[2]->time(), QTime(21, 0)) << "the preset stays";
        EXPECT_EQ(dialog->edtTime[1]->time(), QTime(15, 30, 20));
        Press(dialog->chkAuto);
        EXPECT_FALSE(dialog->chkStartedRun->isChecked());
        Press(dialog->btnOK);
    });
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(savedPlan().IsAuto);
}

TEST_P(DbBookAutoBackupTest, RefusalsKeepTheDialogOpenAndSaveNothing)
{
    const QString before = iniText();
    withDialog([&](TfmDbBookAutoBackup* dialog) {
        Press(dialog->chkAuto);
        const QString missing = QDir::toNativeSeparators(m_folder.filePath("missing"));
        dialog->cxPath->setText(missing);
        Press(dialog->btnOK);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.takeFirst(), QStringLiteral("指定的备份文件夹无效! ") + missing);

        dialog->cxPath->setText(QDir::toNativeSeparators(m_folder.path()));
        dialog->cxBooks->setCurrentIndex(-1);
        Press(dialog->btnOK);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.takeFirst(), QStringLiteral("请指定需要自动备份的帐套! "));
        Press(dialog->btnCancel);
    });
    EXPECT_EQ(iniText(), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(StartedRunFolder()).filePath("DvDb.desktop")));
}

TEST_P(DbBookAutoBackupTest, ABackupFolderThatCannotBeMadeOpensNoDialog)
{
    // The home folder is a file: no backup folder can be made in it.
    const QString blocked = m_folder.filePath("home");
    touch("home");
    TqmAppPaths::SetHomeOverride(blocked);
    EXPECT_TRUE(TfmDbBookAutoBackup::LoadBackup(*env, server()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("不能创建目录: ")))
        << messages[0].toStdString();
}

TEST_P(DbBookAutoBackupTest, EveryTwoHoursTheFirstBackupComesTwoHoursAfterTheStart)
{
    plan("L");
    env->AutoBackupInfo.LoopHour = 2;
    const QString db = book().info().DbName;
    ownBackup("自动备份_" + db + "_20260307.Zip");
    ownBackup("自动备份_" + db + "_20260309.Zip");
    setClocks(on(10, 8, 0));
    TfrmDbTray tray(*env);
    tray.SetTempSession(&server());
    EXPECT_TRUE(tray.BackupTimer->isActive());
    EXPECT_EQ(tray.BackupTimer->interval(), 10000);
    EXPECT_EQ(tray.actAutoBackup->text(), QStringLiteral("自动备份设置(开启)"));

    EXPECT_FALSE(tickAt(tray, on(10, 8, 0, 10))) << "not at once";
    EXPECT_FALSE(tickAt(tray, on(10, 9, 59, 50)));
    ASSERT_TRUE(tickAt(tray, on(10, 10, 0)));
    const QString file = todaysFile(QDate(2026, 3, 10));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(TDataBaseService::GetBackupInfo(file).has_value());
    EXPECT_TRUE(backupLog().contains(QStringLiteral("自动备份帐套成功,备份文件名为 ") +
                                     QDir::toNativeSeparators(file)));
    // Only files older than yesterday go, once today's is written.
    EXPECT_FALSE(m_folder.exists("自动备份_" + db + "_20260307.Zip"));
    EXPECT_TRUE(m_folder.exists("自动备份_" + db + "_20260309.Zip"));
    EXPECT_EQ(tray.LastBackupTime(), on(10, 10, 0));
    EXPECT_FALSE(tickAt(tray, on(10, 10, 0, 30)));
    EXPECT_FALSE(tickAt(tray, on(10, 11, 59)));

    // Switched off, the timer stops.
    env->AutoBackupInfo.IsAuto = false;
    tray.RefreshStatus();
    EXPECT_FALSE(tray.BackupTimer->isActive());
    EXPECT_EQ(tray.actAutoBackup->text(), QStringLiteral("自动备份设置(关闭)"));
}

TEST_P(DbBookAutoBackupTest, DailyTimesGiveOneBackupAndTheStartCountsAsTheLastOne)
{
    plan("D");
    TqmAutoBackupInfo& info = env->AutoBackupInfo;
    info.Time1 = info.Time2 = planTime(9, 0);
    info.Time3 = ZeroDateTime();
    {
        setClocks(on(10, 8, 59, 50));
        TfrmDbTray tray(*env);
        tray.SetTempSession(&server());
        EXPECT_FALSE(tickAt(tray, on(10, 8, 59, 59)));
        EXPECT_TRUE(tickAt(tray, on(10, 9, 0, 0)));
        EXPECT_FALSE(tickAt(tray, on(10, 9, 0, 10))) << "the same time twice is one backup";
        EXPECT_FALSE(tickAt(tray, on(10, 9, 1, 0)));
        EXPECT_FALSE(tickAt(tray, on(10, 23, 59, 0))) << "nothing at midnight for an unused time";
    }
    ASSERT_TRUE(QFile::remove(todaysFile(QDate(2026, 3, 10))));
    {
        // Started at 09:00:30: that day's 09:00 is past.
        setClocks(on(10, 9, 0, 30));
        TfrmDbTray tray(*env);
        tray.SetTempSession(&server());
        EXPECT_FALSE(tickAt(tray, on(10, 9, 0, 40)));
        EXPECT_FALSE(tickAt(tray, on(10, 9, 1, 0)));
        EXPECT_FALSE(tickAt(tray, on(10, 20, 0, 0)));
        EXPECT_TRUE(tickAt(tray, on(11, 9, 0, 0))) << "the next day's comes";
    }
    EXPECT_FALSE(QFileInfo::exists(todaysFile(QDate(2026, 3, 10))));
    EXPECT_TRUE(QFileInfo::exists(todaysFile(QDate(2026, 3, 11))));
}

// The hours between loop backups are counted on the steady clock: the wall
// clock set back an hour meanwhile delays the backup by nothing, and set on
// a day brings the next one no sooner.
TEST_P(DbBookAutoBackupTest, LoopBackupsKeepTheirHoursWhenTheWallClockIsSet)
{
    plan("L");
    env->AutoBackupInfo.LoopHour = 2;
    setClocks(on(10, 8, 0));
    TfrmDbTray tray(*env);
    tray.SetTempSession(&server());
    EXPECT_FALSE(tickAt(tray, on(10, 9, 59, 50), -3600));
    ASSERT_TRUE(tickAt(tray, on(10, 10, 0), -3600));
    EXPECT_EQ(tray.LastBackupTime(), on(10, 9, 0)) << "the time shown is the wall clock's";
    EXPECT_FALSE(tickAt(tray, on(10, 11, 0), 86400));
    EXPECT_TRUE(tickAt(tray, on(10, 12, 0), 86400));
}

TEST_P(DbBookAutoBackupTest, AFailedBackupIsLoggedAndLeavesTheOldOnesInPlace)
{
    plan("L");
    env->AutoBackupInfo.LoopHour = 1;
    // The plan's book was dropped after the plan was made.
    const QString gone = dbName("gone");
    TDataBaseService::NewDatabase(gone, QString(), server());
    TDataBaseService::DeleteDatabase(gone, server());
    env->AutoBackupInfo.DbName = gone;
    const QString old = "自动备份_" + gone + "_20260307.Zip";
    touch(old);

    setClocks(on(10, 8, 0));
    TfrmDbTray tray(*env);
    tray.SetTempSession(&server());
    EXPECT_TRUE(tickAt(tray, on(10, 9, 0)));
    EXPECT_TRUE(m_folder.exists(old));
    EXPECT_FALSE(QFileInfo::exists(
        m_folder.filePath(TDataBaseService::AutoBackupFileName(gone, QDate(2026, 3, 10)))));
    const QString log = backupLog();
    const qsizetype at = log.lastIndexOf(QStringLiteral("自动备份帐套错误,"));
    ASSERT_GE(at, 0);
    EXPECT_TRUE(log.mid(at).contains(gone)) << log.mid(at).toStdString();
    // Tried again at the plan's next time, not at every tick.
    EXPECT_FALSE(tickAt(tray, on(10, 9, 0, 10)));
}

TEST_P(DbBookAutoBackupTest, QuittingWhileABackupRunsWaitsForAWholeZip)
{
    plan("L");
    setClocks(on(10, 8, 0));
    auto tray = std::make_unique<TfrmDbTray>(*env);
    tray->SetTempSession(&server());
    setClocks(on(10, 9, 0));
    tray->CheckAutoBackup();
    ASSERT_TRUE(tray->IsBackupRunning());
    tray.reset();
    const QString file = todaysFile(QDate(2026, 3, 10));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(TDataBaseService::GetBackupInfo(file).has_value());
    EXPECT_EQ(m_folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(file).fileName()});
}

TEST_P(DbBookAutoBackupTest, TheManagerStartedHiddenShowsOnlyTheTrayAndQuitsThroughIt)
{
    TPrivateRuntimeDir runtime;
    env->AutoBackupInfo.IsAuto = false;
    bool checked = false;
    QTimer::singleShot(50, [&] {
        TfmDbBookManage* manager = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TfmDbBookManage*>(w))
                manager = m;
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->Tray(), nullptr);
        EXPECT_FALSE(manager->isVisible()) << "only the tray icon";
        EXPECT_TRUE(manager->btnAutoBackup->isVisibleTo(manager));
        TfrmDbTray* tray = manager->Tray();
        EXPECT_EQ(tray->windowTitle(), QStringLiteral("Velmaro帐套管理"));
        EXPECT_EQ(tray->TrayIcon->toolTip(), QStringLiteral("数据库帐套管理"));
        // An icon the notification area can show: not an empty square.
        const QImage icon = tray->TrayIcon->icon().pixmap(22, 22).toImage();
        ASSERT_FALSE(icon.isNull()) << "no icon in the tray";
        int drawn = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                drawn += qAlpha(icon.pixel(x, y)) > 128;
        EXPECT_GT(drawn, icon.width() * icon.height() / 3);

        // "帐套管理" shows the window; its close box only hides it again.
        tray->actManage->trigger();
        EXPECT_TRUE(manager->isVisible());
        manager->close();
        EXPECT_FALSE(manager->isVisible());

        // "退出" of the tray menu, as a finger picks it.
        answer = QMessageBox::Cancel;
        QMenu* menu = tray->PopupMenu;
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(tray->actQuit).center());
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0], QStringLiteral("你真的要退出帐套管理吗？"));

        // "自动备份" of the manager switches the plan on, and the tray
        // follows at once.
        tray->actManage->trigger();
        EXPECT_FALSE(tray->BackupTimer->isActive());
        WhenModal<TfmDbBookAutoBackup>([](TfmDbBookAutoBackup* dialog) {
            Press(dialog->chkAuto);
            Press(dialog->btnOK);
        });
        Press(manager->btnAutoBackup);
        EXPECT_TRUE(tray->BackupTimer->isActive());
        EXPECT_EQ(tray->actAutoBackup->text(), QStringLiteral("自动备份设置(开启)"));

        answer = QMessageBox::Ok;
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        checked = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(tray->actQuit).center());
    });
    EXPECT_TRUE(TfmDbBookManage::LoadBookManage(*env, true, TfmDbBookManage::ManageTypeManage,
                                                nullptr, true));
    EXPECT_TRUE(checked);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[1],
              QStringLiteral("帐套自动备份已经运行，如果退出将停止自动备份，你确认要退出吗？"));
}

// Two books of one name, one on each engine. The plan names its own book with
// its place; with the manager connected to the other server, the plan backs
// up its own book or says plainly why it cannot, and never writes, replaces
// or removes a backup of the other book.
TEST_P(DbBookAutoBackupTest, ThePlanBacksUpItsOwnBookWhicheverServerTheManagerIsOn)
{
    const std::optional<TestPgServer> pg = TestPgServer::FromEnvironment();
    if (!pg)
        GTEST_SKIP() << "two engines needed: no PostgreSQL test server configured";
    QTemporaryDir otherBooks;
    ASSERT_TRUE(otherBooks.isValid());
    TqmDatabaseInfo other;
    if (engine() == TestEngine::SQLite) {
        other.Engine = TqmDbEngine::PostgreSQL;
        other.Server = pg->host;
        other.Port = QString::number(pg->port);
        other.UserID = pg->user;
        other.Password = pg->password;
    } else {
        other.Engine = TqmDbEngine::SQLite;
        other.BooksFolder = otherBooks.path();
    }
    other.DbName.clear();
    const QString same = dbName("same");
    TDataBaseService::NewDatabase(same, QString(), server());
    auto otherServer = std::make_unique<TqmSession>(other, TqmConnectionKind::Server);
    TDataBaseService::NewDatabase(same, QString(), *otherServer);
    const auto dropOther = qScopeGuard([&] {
        if (other.Engine == TqmDbEngine::PostgreSQL)
            otherServer->Execute(QString("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(same));
    });

    // The other book's own automatic backups of today and of three days ago
    // (made in that order, so the later run keeps the earlier file).
    TqmAutoBackupInfo otherPlan;
    otherPlan.IsAuto = true;
    otherPlan.DbName = same;
    otherPlan.Path = m_folder.path();
    otherPlan.IsPlaced = true;
    otherPlan.Place = other;
    const auto log = TqmLog::CreateDbBackupLog();
    for (const QDateTime& when : {on(10, 9, 0), on(7, 9, 0)}) {
        setClocks(when);
        ASSERT_TRUE(TDataBaseService::AutoBackupDatabase(otherPlan, *otherServer, *log));
    }
    const QString otherOld =
        m_folder.filePath(TDataBaseService::AutoBackupFileName(same, QDate(2026, 3, 7)));
    const QString todays =
        m_folder.filePath(TDataBaseService::AutoBackupFileName(same, QDate(2026, 3, 10)));
    const auto digest = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    };
    const QByteArray otherOldDigest = digest(otherOld);
    const QByteArray otherTodayDigest = digest(todays);
    ASSERT_FALSE(otherOldDigest.isEmpty());
    ASSERT_FALSE(otherTodayDigest.isEmpty());
    const auto manifest = [](const QString& zip) {
        TqmZipReader reader(zip);
        return QString::fromUtf8(reader.Read(TDataBaseService::ManifestName));
    };
    ASSERT_TRUE(manifest(todays).contains("Backend=" + DbEngineToText(other.Engine)));

    // The plan of this server's book, made in the settings on this server.
    withDialog([&](TfmDbBookAutoBackup* dialog) {
        Press(dialog->chkAuto);
        dialog->cxBooks->setCurrentIndex(dialog->cxBooks->findData(same, Qt::UserRole));
        Press(dialog->rbLoop);
        dialog->cxPath->setText(QDir::toNativeSeparators(m_folder.path()));
        Press(dialog->btnOK);
    });
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    const TqmAutoBackupInfo saved = savedPlan();
    ASSERT_TRUE(saved.IsPlaced);
    EXPECT_EQ(saved.Place.Engine, m_server.Engine);
    EXPECT_TRUE(saved.Place.SamePlace(m_server));
    EXPECT_FALSE(TqmIniFile(m_ini).ValueExists("AutoBackup", "Password"))
        << "the plan keeps no password";

    // The manager goes to the other server, which becomes the station's.
    setClocks(on(10, 8, 0));
    TfrmDbTray tray(*env);
    auto window = std::make_unique<TfmDbBookManage>(
        *env, std::make_unique<TqmSession>(m_server, TqmConnectionKind::Server), m_server,
        QString(), TfmDbBookManage::ManageTypeManage);
    window->SetTray(&tray);
    window->LoadDbBook();
    window->show();
    answer = QMessageBox::Ok;
    ConnectManagerTo(*window, other);
    ASSERT_TRUE(env->DefaultDatabaseInfo.SamePlace(other));
    ASSERT_TRUE(tray.TempSession()->DatabaseInfo().SamePlace(other));

    const auto successes = [] { return backupLog().count(QStringLiteral("自动备份帐套成功")); };
    const auto lastLine = [] {
        const QStringList lines = backupLog().trimmed().split('\n');
        return lines.isEmpty() ? QString() : lines.last();
    };
    const auto otherUntouched = [&] {
        EXPECT_EQ(digest(otherOld), otherOldDigest) << "the other book's old backup stays";
    };
    const bool sqlitePlan = m_server.Engine == TqmDbEngine::SQLite;
    // The plan's book's own file of today, under the day's name with its
    // identity: the other book's backup holds the day's name.
    const QString identity = TDataBaseService::GetVersion(same, server())->AsString("DbID");
    const QString ownToday =
        m_folder.filePath(TDataBaseService::AutoBackupFileName(same, QDate(2026, 3, 10), identity));
    // The other book's backup of today is in the folder. A PostgreSQL plan
    // has no login to its server any more: a plain refusal. A SQLite one
    // backs its book up beside it, under its own name.
    int before = successes();
    ASSERT_TRUE(tickAt(tray, on(10, 9, 0)));
    EXPECT_EQ(successes(), before + (sqlitePlan ? 1 : 0));
    if (!sqlitePlan) {
        EXPECT_TRUE(lastLine().contains(QStringLiteral("自动备份帐套错误,")))
            << lastLine().toStdString();
        EXPECT_TRUE(lastLine().contains(QStringLiteral("的登录"))) << lastLine().toStdString();
    }
    EXPECT_EQ(QFileInfo::exists(ownToday), sqlitePlan);
    EXPECT_EQ(digest(todays), otherTodayDigest) << "the other book's backup of today stays";
    otherUntouched();

    // The user moves it away: a SQLite plan's book is backed up again into
    // its own file of today.
    ASSERT_TRUE(QFile::rename(todays, otherBooks.filePath("moved.Zip")));
    ASSERT_TRUE(tickAt(tray, on(10, 10, 0)));
    EXPECT_EQ(QFileInfo::exists(ownToday), sqlitePlan);
    EXPECT_FALSE(QFileInfo::exists(todays));
    EXPECT_EQ(successes(), before + (sqlitePlan ? 2 : 0));
    otherUntouched();

    // Back on the plan's own server, its book is backed up on either engine:
    // into its own file of today, or the day's name now free.
    ConnectManagerTo(*window, m_server);
    before = successes();
    ASSERT_TRUE(tickAt(tray, on(10, 11, 0)));
    EXPECT_EQ(successes(), before + 1) << lastLine().toStdString();
    const QString written = sqlitePlan ? ownToday : todays;
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_TRUE(manifest(written).contains("Backend=" + DbEngineToText(m_server.Engine)));
    EXPECT_TRUE(manifest(written).contains("Place=" + m_server.PlaceText()));
    EXPECT_TRUE(manifest(written).contains("DbID=" + identity));
    otherUntouched();
    window.reset();
}

QM_INSTANTIATE_BOOK_TESTS(DbBookAutoBackupTest);
