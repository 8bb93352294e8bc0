// A table opened on one station shows on another station's home screen
// without a poll: the time from the commit of the opening on station A to
// the repaint of the table on station B's map, through the real ordering
// server on loopback (A's notification, the relay, B's listener, B's re-read
// of its map rows and the repaint). Target: under 100 ms.
//
// Baseline, in the same loop: the same commit followed by the same
// notification text handed straight to B's home screen in-process, so the
// re-read and repaint are the same and only the network path differs.
#include "BenchBook.h"
#include "DiningGrid.h"
#include "DiningHome.h"
#include "TestStation.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Far above the 100 ms target: it only turns a notification that never arrives into an error
// instead of an endless wait.
constexpr int kPatienceMs = 30000;
constexpr int kTables = 40;
// Global, so the folder lasts through the runs on both engines and is removed when the program
// ends.
QTemporaryDir g_logDir;

void fillBook(TqmSession& s)
{
    s.Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('PSA', '01', '一楼')");
    s.Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('PSB', '02', '二楼')");
    s.Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT1', '01', '大厅', 4)");
    // IDs are padded to two digits, T00 to T39. The benchmark loop builds its IDs with the same
    // pattern, so the two have to stay alike.
    for (int i = 0; i < kTables; ++i)
        s.Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                  " VALUES (:ID, :ID, :ID, 'TT1')",
                  TqmParameters().Add("ID", QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'))));
}

// Describes a station by its site. The port has to be the one the server really listens on, so
// this is called after the server has started.
TNotifyStation stationOn(quint16 port, const QString& site)
{
    TNotifyStation st;
    st.Server.ServerIP = QStringLiteral("127.0.0.1");
    st.Server.ServerPort = port;
    st.DeviceID = QStringLiteral("BENCH-") + site;
    st.MachineName = st.DeviceID;
    st.PosSiteID = site;
    st.PosSiteName = site;
    st.UserLoginID = kTestStationUser;
    st.UserName = QStringLiteral("收银员");
    SetTestStationSite(st.DeviceID, site);
    return st;
}

bool spinUntil(const std::function<bool()>& done)
{
    return SpinUntil(done, kPatienceMs);
}

// Station A's opening: the table and its bill in one transaction.
void openTable(const QString& tableID)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmInTransaction(s, [&] {
        TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(tableID);
        table->First();
        table->Edit();
        table->SetValue("DiningStatus", "DINING");
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(QString());
        bill->Append();
        bill->SetValue("TableID", tableID);
        bill->SetValue("Persons", 2);
        bill->SetValue("StatusID", TDiningService::BillStatus);
        TDiningService::SaveDiningOpen(table.get(), bill.get(), true, "PSA");
    });
}

// Puts the table back so it can be opened again. It writes straight to the database and sends no
// notification, so the caller has to refresh the home screen itself.
void freeTable(const QString& tableID)
{
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("DELETE FROM DiningBill WHERE TableID = :T", TqmParameters().Add("T", tableID));
    s.Execute(
        "UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = '' WHERE TableID = :T",
        TqmParameters().Add("T", tableID));
}

// Both paths carry the text built here, so they ask the same work of station B. The table is named
// by its ID in Value.
QString openNotice(const TNotifyStation& a, const QString& tableID)
{
    QJsonObject notice = qmClient::CreateNotifyMessage(a);
    notice["NotifyType"] = "notifyOpenTable";
    notice["NotifyText"] = QStringLiteral("餐台：%1开台").arg(tableID);
    notice["Value"] = QJsonObject{{"TableID", tableID}};
    return qmClient::NotifyMessageText(notice);
}

// Counts the map's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Lets the event go on to the map; returning true would swallow the paint.
        return false;
    }
};

void BM_OpenToRepaintOnSecondStation(benchmark::State& state)
{
    if (!UseBenchBook(state, fillBook))
        return;
    // The server's logs go to a folder of the run, with the station's
    // settings beside them.
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/App.ini"),
                g_logDir.path() + QStringLiteral("/App.ini"));
    TqmAppPaths::SetOverride({g_logDir.path(), QString(), false});
    // Makes this process station B, the one whose home screen is watched. Station A exists only as
    // a listener that sends.
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("PSB");
    TJsonServer server;
    // Port 0 lets the system pick a free port, so the run cannot clash with a server already
    // there. ServerPort() then tells which one it was.
    if (!server.Start(QStringLiteral("127.0.0.1"), 0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    const TNotifyStation a = stationOn(server.ServerPort(), QStringLiteral("PSA"));
    const TNotifyStation b = stationOn(server.ServerPort(), QStringLiteral("PSB"));
    TNofityListen listenA;
    // The station is captured by value, so the listener holds its own copy.
    listenA.SetStationSource([a] { return a; });
    TNofityListen listenB;
    listenB.SetStationSource([b] { return b; });
    qmClient::SetNofityListen(&listenB);
    listenA.Start();
    listenB.Start();
    // Both have to be registered before the first notification, or there would be no station B for
    // the server to relay it to.
    if (!spinUntil([&] { return listenA.IsRuning() && listenB.IsRuning(); })) {
        state.SkipWithError("the stations did not register");
        return;
    }
    auto home = std::make_unique<TfmDiningHome>();
    home->resize(1200, 800);
    home->show();
    PaintCounter counter;
    home->Map()->installEventFilter(&counter);
    spinUntil([&] { return home->isEnabled(); });

    double overServer = 0;
    double inProcess = 0;
    int n = 0;
    for (auto _ : state) {
        // Goes round the 40 tables: the 41st iteration is back at T00.
        const QString tableID = QStringLiteral("T%1").arg(n++ % kTables, 2, 10, QLatin1Char('0'));
        // The pointer is used for the whole iteration, across refreshes, which relies on the map
        // updating its items in place.
        TDiningItem* item = home->Map()->GetItem(tableID);
        // Asks for both signs. The status alone could change before anything is drawn, and a paint
        // alone could come from something else on the map.
        const auto repainted = [&](int paintsBefore) {
            return spinUntil(
                [&] { return item->Status == tsDining && counter.paints > paintsBefore; });
        };

        openTable(tableID);
        QElapsedTimer t;
        t.start();
        // Read before the notification goes out, so the paint it causes is counted as new.
        int before = counter.paints;
        listenA.SendNotify(openNotice(a, tableID));
        if (!repainted(before)) {
            state.SkipWithError("station B never showed the table");
            break;
        }
        overServer += double(t.nsecsElapsed());

        state.PauseTiming();
        freeTable(tableID);
        home->RefreshTableItem(tableID);
        // Without this wait the second half could still find the table open from the first, and
        // any stray paint would end its timing too early.
        spinUntil([&] { return item->Status == tsWaiting; });
        state.ResumeTiming();

        openTable(tableID);
        t.restart();
        before = counter.paints;
        // Skips listener A, the server and listener B; from here on the screen does the same work
        // as before.
        home->WMDiningNotify(openNotice(a, tableID));
        if (!repainted(before)) {
            state.SkipWithError("the in-process hand-off never showed the table");
            break;
        }
        inProcess += double(t.nsecsElapsed());

        state.PauseTiming();
        freeTable(tableID);
        home->RefreshTableItem(tableID);
        state.ResumeTiming();
    }
    SetRatioCounters(state, "ms_over_server", overServer, "ms_in_process", inProcess);
    // Taken down from the user to the used: the screen first, then the global pointer to listener
    // B, then the listeners, and last the server they are connected to.
    home.reset();
    qmClient::SetNofityListen(nullptr);
    listenA.Stop();
    listenB.Stop();
    server.Shutdown();
    TqmAppPaths::ClearOverride();
}
// Most of an iteration is waiting, which uses little processor time, so the number of iterations
// is chosen by wall clock.
QM_BENCHMARK_ON_BOTH_ENGINES(BM_OpenToRepaintOnSecondStation)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless the caller has chosen a platform. It has to be set before the
    // QApplication is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
