#pragma once
// What the front-of-house window tests share: a station of an ordering
// server on 127.0.0.1, and the real print program writing its PDF files
// into a spool folder of the test's.
#include "../../../components/tests/WhenShown.h"
#include "PrivateProgramTree.h"
#include "TestStation.h"
#include "WindowTestSupport.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmDataChangeMonitor.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

inline constexpr int kDiningTestPatienceMs = 60000;

// The front desk of the order and table windows' tests: the site S1 "前台"
// as this station, its cashier U1 (张三, an administrator) logged in with the
// rights read afresh (not whatever an earlier test left loaded), and a print
// program that never starts until a test starts one. Answers the station's
// site before, for the test to put back.
inline QString OpenFrontDesk(const QString& programDir)
{
    const QString before = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S1");
    SetPrintProgram(QDir(programDir).filePath(QStringLiteral("NoPrintProgram")));
    TqmSession& s = *TqmSession::GetSession();
    s.Execute(
        QStringLiteral("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')"));
    s.Execute(QStringLiteral("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                             " VALUES ('U1', 'zs', '张三', 1)"));
    // The devices of the stations the tests listen with (cashierStationOn):
    // this station's, and another's.
    SetTestStationSite(QStringLiteral("PC-1"), QStringLiteral("S1"));
    AddTestStationSites({QStringLiteral("PC-2")});
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    return before;
}

// Once a window of the class is up and takes input (a window opened by a
// touch takes none for a moment), runs body on it, and closes it unasked,
// its edits dropped, when body left it open. Body runs inside a timer of
// Qt's: an error it raises becomes a failure here.
template <class W>
void WhenUp(std::function<void(W*)> body, QObject* owner)
{
    WhenShown<W>(
        [body](W* w) {
            QPointer<W> window(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kDiningTestPatienceMs));
            try {
                body(w);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            if (window && window->isVisible()) {
                window->DataChangeMonitor()->SetChanged(false);
                window->close();
            }
        },
        owner);
}

// The station's App.ini, in which windows keep options of theirs (the order
// window its page and merge option): a copy of the shipped one in the test's
// program folder, which the program's paths point at, and one where the
// process's environment writes it (the folder of whichever test first made
// the environment) when none is there; both go again with the object.
class TStationIni {
public:
    explicit TStationIni(const QString& programDir)
    {
        const QString shipped = QDir(QCoreApplication::applicationDirPath()).filePath("App.ini");
        QFile::copy(shipped, QDir(programDir).filePath("App.ini"));
        TqmAppPaths::SetOverride({programDir, QString(), false});
        const QString ini = TqmAppEnv::getAppEnv()->IniFileName();
        if (!QFile::exists(ini)) {
            const QString folder = QFileInfo(ini).path();
            if (!QDir(folder).exists() && QDir().mkpath(folder))
                m_madeIniFolder = folder;
            if (QFile::copy(shipped, ini))
                m_madeIni = ini;
        }
    }
    ~TStationIni()
    {
        TqmAppPaths::ClearOverride();
        if (!m_madeIni.isEmpty())
            QFile::remove(m_madeIni);
        if (!m_madeIniFolder.isEmpty())
            QDir(m_madeIniFolder).removeRecursively();
    }
    TStationIni(const TStationIni&) = delete;
    TStationIni& operator=(const TStationIni&) = delete;

private:
    QString m_madeIni;
    QString m_madeIniFolder;
};

// The station of the device as a station of the ordering server on port:
// "PC-1" is the front desk (site "S1"), any other a site of its own.
inline TNotifyStation cashierStationOn(quint16 port, const QString& deviceID)
{
    TNotifyStation st;
    st.Server.ServerIP = QStringLiteral("127.0.0.1");
    st.Server.ServerPort = port;
    st.Server.IsDisable = false;
    st.DeviceID = deviceID;
    st.MachineName = deviceID;
    const bool frontDesk = deviceID == QLatin1String("PC-1");
    st.PosSiteID = frontDesk ? QStringLiteral("S1") : deviceID;
    st.PosSiteName = frontDesk ? QStringLiteral("前台") : deviceID;
    st.UserLoginID = kTestStationUser;
    st.UserName = QStringLiteral("张三");
    return st;
}

// The text of a PDF file without its white space.
inline QString pdfText(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {file, "-"});
    EXPECT_TRUE(p.waitForFinished(kDiningTestPatienceMs)) << file.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression("\\s"));
}

// The lines of a PDF file as they are laid out on the paper, each with its
// runs of white space made one space and trimmed.
inline QStringList pdfLines(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    EXPECT_TRUE(p.waitForFinished(kDiningTestPatienceMs)) << file.toStdString();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (const QString kept = line.simplified(); !kept.isEmpty())
            lines << kept;
    return lines;
}

// The print program of the build, started silently on the spool folder and
// answering; null when it did not come up.
inline std::unique_ptr<QProcess> runPrintProgram(const QString& spool)
{
    SetPrintProgram(QString());
    auto program = std::make_unique<QProcess>();
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(TestProgram("DvPrint"), {"-silent", "-spool", spool});
    if (!program->waitForStarted(kDiningTestPatienceMs) ||
        !QTest::qWaitFor([] { return IsRunPrintProcess(); }, kDiningTestPatienceMs))
        return nullptr;
    return program;
}

// Asks a running print program to end, and ends it when it does not.
inline void endPrintProgram(QProcess* program)
{
    if (!program || program->state() == QProcess::NotRunning)
        return;
    ClosePrintProcess();
    if (!program->waitForFinished(kDiningTestPatienceMs))
        program->kill();
}

// The site S1 sends the kitchen dishes of a bill on one ticket of 80 mm to
// the PDF printer "厨房".
inline void kitchenTicketsToPdf()
{
    const auto setting = [](const QString& key, const QString& value, const QString& site) {
        TqmSession::GetSession()->Execute(
            "INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
            " VALUES ('BACK_PRINT', :K, :V, :S)",
            TqmParameters().Add("K", key).Add("V", value).Add("S", site));
    };
    setting("IS_BACK_PRINTER", "Y", "_NULL");
    setting("BACK_PRINTER", "PDF:厨房", "S1");
    setting("BACK_PRINT_WIDTH", "80", "S1");
    setting("IS_BACK_PRINT_TOTAL", "Y", "_NULL");
    setting("BACK_PRINT_TOTAL_NUMBER", "1", "_NULL");
    setting("IS_BACK_PRINT_PART", "N", "_NULL");
    setting("IS_PRINT_ISCATEGORY", "N", "_NULL");
    TSettingService::ClearBackPrinterCache();
}

// The site's receipts (and the tickets printed on its receipt printer) go to
// the PDF printer of the label, on paper of 80 mm.
inline void receiptsToPdf(const QString& site, const QString& label)
{
    const auto setting = [](const QString& key, const QString& value, const QString& at) {
        TqmSession::GetSession()->Execute(
            "INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
            " VALUES ('POS_PRINT', :K, :V, :S)",
            TqmParameters().Add("K", key).Add("V", value).Add("S", at));
    };
    setting("IS_POS_PRINTER", "Y", "_NULL");
    setting("POS_PRINTER", "PDF:" + label, site);
    setting("POS_PRINT_WIDTH", "80", site);
    TSettingService::ClearBackPrinterCache();
}
