// The cashier home screen and the open-table window on a small dining room,
// on both engines: the map with its marks and summary, the tab keys, opening
// a table through the real windows, two stations filling the open window for
// the same table, and a notification from another station over real TCP to
// the ordering server running in-process.
#include "DiningHome.h"
#include "DiningChangeTable.h"
#include "DiningGrid.h"
#include "DiningMergeTable.h"
#include "DiningOpen.h"
#include "DiningTableSelect.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "TableTab.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "ThrowawayPgServer.h"
#include "WindowTestSupport.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmBookGuard.h"
#include "qmBookLink.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

constexpr int kPatienceMs = 30000;
const QDateTime kNow(QDate(2026, 3, 10), QTime(19, 30, 10));

template <class Condition>
bool waitFor(Condition condition)
{
    return QTest::qWaitFor(condition, kPatienceMs);
}

// The open window with its protected steps in reach, for two windows filled
// side by side as on two stations.
class OpenProbe : public TfmDiningOpen {
public:
    using TfmDiningOpen::DoLoadEntity;
    using TfmDiningOpen::DoNewEntity;
    using TfmDiningOpen::ValidateEntity;
};

QPointer<OpenProbe> probeOn(const QString& tableID)
{
    auto* form = new OpenProbe;
    form->RunFormCreate();
    const QStringList params{tableID};
    form->DoNewEntity(&params);
    return form;
}

// Stands for a window of another area: notes what it was opened on and
// closes again.
class StubWindow : public TqmEntityForm {
public:
    static inline QStringList opened;
    QString name;

protected:
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override
    {
        opened << name + QLatin1Char(':') + entityID;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return TqmEntityForm::DoLoadEntity(entityID, params);
    }
};

void registerStub(const QString& formClass)
{
    TqmWindows::RegisterFormClass(formClass, [formClass] {
        auto* w = new StubWindow;
        w->name = formClass;
        return w;
    });
}

// A station of the dining room ("PS1" 前台 or "PS2" 二楼) listening to the
// ordering server on the port.
// A station of the book on the server's port, as its listener names it; the
// book is not asked (it may be down while the listener reconnects).
TNotifyStation stationFields(int port, const QString& site)
{
    TNotifyStation st;
    st.Server.ServerIP = "127.0.0.1";
    st.Server.ServerPort = port;
    st.Server.IsDisable = false;
    st.DeviceID = "PC-" + site;
    st.MachineName = "收银机" + site;
    st.PosSiteID = site;
    st.PosSiteName = site == "PS1" ? "前台" : "二楼";
    st.UserLoginID = "U1";
    st.UserName = "店长";
    return st;
}

// The same, its site made the book's.
TNotifyStation stationOn(int port, const QString& site)
{
    TNotifyStation st = stationFields(port, site);
    SetTestStationSite(st.DeviceID, site);
    return st;
}

TDiningItem* itemOf(TfmDiningHome& home, const QString& tableID)
{
    return home.Map()->GetItem(tableID);
}

// The ordering server in-process on 127.0.0.1, with this station's listener
// ("PS1", the station's own) and another station's ("PS2"); its logs go to
// the test's program folder.
class OrderingServerRun {
public:
    explicit OrderingServerRun(const QString& programDir)
    {
        TqmAppPaths::SetOverride({programDir, QString(), false});
        SetTestStationSite(QStringLiteral("PC-PS1"), QStringLiteral("PS1"));
        SetTestStationSite(QStringLiteral("PC-PS2"), QStringLiteral("PS2"));
        TJsonServerOptions options;
        options.HeartbeatMs = 100;
        // Two workers ready themselves at the start, not the program's whole pool.
        options.WarmUpWorkers = 2;
        server.SetOptions(options);
        TNotifyClientOptions clientOptions;
        clientOptions.ReconnectIntervalMs = 200;
        clientOptions.ReplyTimeoutMs = kPatienceMs;
        for (auto [listen, site] : {std::pair{&ours, "PS1"}, std::pair{&theirs, "PS2"}}) {
            listen->SetOptions(clientOptions);
            listen->SetStationSource([this, site = QString(site)] { return Station(site); });
        }
    }
    ~OrderingServerRun()
    {
        qmClient::SetNofityListen(nullptr);
        ours.Stop();
        theirs.Stop();
        server.Shutdown();
        TqmAppPaths::ClearOverride();
    }

    // Starts the server and both listeners; true once both are online.
    bool Start()
    {
        if (!server.Start("127.0.0.1", 0)) {
            ADD_FAILURE() << server.LastError().toStdString();
            return false;
        }
        qmClient::SetNofityListen(&ours);
        ours.Start();
        theirs.Start();
        return waitFor([&] { return ours.IsRuning() && theirs.IsRuning(); });
    }
    TNotifyStation Station(const QString& site) const
    {
        return stationFields(server.ServerPort(), site);
    }
    // A notification of the other station, as its text.
    QString Notice(const QString& type, const QString& text, const QJsonObject& value) const
    {
        QJsonObject notify = qmClient::CreateNotifyMessage(Station("PS2"));
        notify["NotifyType"] = type;
        notify["NotifyText"] = text;
        notify["Value"] = value;
        return qmClient::NotifyMessageText(notify);
    }
    // Relayed by the server from the other station; true once it answered.
    bool Relay(const QString& text)
    {
        bool answered = false;
        if (!theirs.SendNotify(text, [&](const QString&) { answered = true; }))
            return false;
        return waitFor([&] { return answered; });
    }

    TJsonServer server;
    TNofityListen ours;
    TNofityListen theirs;
};

bool hasMessage(TfmDiningHome& home, const QString& text)
{
    return !home.Messages()->findItems(text).isEmpty();
}

} // namespace

class DiningHomeTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        m_posSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "PS1";
        ASSERT_NO_FATAL_FAILURE(loadFixture(QStringLiteral("DiningHome.sql")));
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("U1");
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        RegisterDiningWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TUserLoginService::SetCurrentUserLogin(QString());
            TUserLoginsPermissions::GetCurrent().ReLoadPermission();
            qmClient::SetNofityListen(nullptr);
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    static int bills() { return scalar("SELECT COUNT(*) FROM DiningBill").toInt(); }

    // The home screen shown, once its input lock is over.
    std::unique_ptr<TfmDiningHome> showHome()
    {
        auto home = std::make_unique<TfmDiningHome>();
        home->resize(1200, 800);
        home->show();
        EXPECT_TRUE(waitFor([&] { return home->isEnabled(); }));
        return home;
    }

    QTemporaryDir programDir;
    QString m_posSite;
    QStringList messages;
};

TEST_P(DiningHomeTest, MapMarksSummaryAndTabKeys)
{
    auto home = showHome();
    TDiningGrid* map = home->Map();
    ASSERT_EQ(map->ItemCount(), 6);
    if (engine() == TestEngine::SQLite)
        saveScreenshot(home.get(), "TfmDiningHome");
    EXPECT_EQ(home->TableTabs()->TabCount(), 2);
    EXPECT_EQ(home->TableTabs()->Item(0).TabName, "&1.大厅");

    struct Cell {
        const char* id;
        TDiningStatus status;
        QList<TDiningStatus> marks;
        QString note;
    };
    const QList<Cell> cells{
        {"H01", tsWaiting, {}, "可供4人用餐"},
        // Booked for tomorrow's lunch: free today, with the booking's mark.
        {"H02", tsWaiting, {tsReserve}, "吴先生,12:00"},
        {"H03", tsWaiting, {}, "可供4人用餐"},
        {"H04", tsReserve, {}, "可供4人用餐"},
        // The master of merged bills with dishes: ordered, then master.
        {"H05", tsDining, {tsOrdered, tsMergeMaster}, "消费 " + _CRY + "88.50"},
        {"H06", tsDining, {tsOpened}, "消费 " + _CRY + "0.00"},
    };
    for (const Cell& c : cells) {
        TDiningItem* item = itemOf(*home, c.id);
        ASSERT_TRUE(item) << c.id;
        EXPECT_EQ(item->Status, c.status) << c.id;
        EXPECT_EQ(item->SubStatus, c.marks) << c.id;
        EXPECT_EQ(item->Note, c.note) << c.id;
    }
    EXPECT_EQ(itemOf(*home, "H02")->Tag, "R1");

    EXPECT_EQ(home->TableInfoLabel()->text(), "(其中:可供:3 台,预定:1 台,就餐:2 台)");
    EXPECT_EQ(home->TotalTableCountLabel()->text(), "6 台");
    EXPECT_TRUE(home->DiningRateLabel()->text().startsWith("33.33%"))
        << home->DiningRateLabel()->text().toStdString();
    EXPECT_TRUE(home->DiningRateLabel()->text().endsWith(_CRY + "88.50  5人)"))
        << home->DiningRateLabel()->text().toStdString();

    // The first table is selected: free, so it opens and does not settle.
    EXPECT_EQ(map->SelectItem(), itemOf(*home, "H01"));
    EXPECT_TRUE(home->OpenTableButton()->isEnabled());
    EXPECT_FALSE(home->BillButton()->isEnabled());
    EXPECT_EQ(home->TableCodeLabel()->text(), "H01(一号桌)");
    EXPECT_EQ(home->StatusLabel()->text(), "[可供]");

    // A dining table: its dishes, its amount with no minimum charge.
    map->SetSelectItemIndex(4);
    EXPECT_EQ(home->BillLines()->rowCount(), 2);
    EXPECT_EQ(home->DiningAmountLabel()->text(), _CRY + "88.50");
    EXPECT_FALSE(home->OpenTableButton()->isEnabled());
    EXPECT_TRUE(home->BillButton()->isEnabled());
    home->UpdateTablePopup();
    QStringList enabled;
    for (QAction* a : home->TablePopup()->actions())
        if (!a->isSeparator() && a->isEnabled())
            enabled << a->text();
    EXPECT_EQ(enabled, (QStringList{"增加消费(点菜)", "顾客结账", "顾客预定(新增)", "合并账单",
                                    "拆分账单", "更换餐台", "变更登记"}));

    // Alt+3 with two types does nothing; Alt+2 shows the private rooms.
    QTest::keyClick(map, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(home->TableTabs()->TabIndex(), 0);
    EXPECT_EQ(map->ItemCount(), 6);
    QTest::keyClick(map, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(home->TableTabs()->TabIndex(), 1);
    EXPECT_EQ(map->ItemCount(), 0) << "the rooms' only table is deleted";
    EXPECT_FALSE(home->OpenTableButton()->isEnabled());
    // Page Up on the first page of the second tab goes back to the first.
    QTest::keyClick(map, Qt::Key_PageUp);
    EXPECT_EQ(home->TableTabs()->TabIndex(), 0);
    EXPECT_EQ(map->ItemCount(), 6);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(DiningHomeTest, ActionsOpenTheWindowsOfOtherAreasByClassName)
{
    auto home = showHome();
    home->Map()->SetSelectItemIndex(4); // H05, dining on bill B5
    StubWindow::opened.clear();

    // A window this station does not have: one plain message, nothing else.
    TqmWindows::UnregisterFormClass("TfmDiningReserve");
    QTest::mouseClick(home->ReserveButton(), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmDiningHome::WindowNotAvailableMessage()});

    registerStub("TfmDiningBill");
    home->DiningBill();
    TqmDataMessage command(nullptr, QString(), QString());
    command.OperatorType = "DINING_BILL_CHECKOUT";
    home->NotityCommand(nullptr, command); // no bill: nothing opens
    command.Data = "B6";
    home->NotityCommand(nullptr, command);
    EXPECT_EQ(StubWindow::opened, (QStringList{"TfmDiningBill:B5", "TfmDiningBill:B6"}));

    // The order window follows "开台并点菜(F1)".
    registerStub("TfmDiningSpend");
    home->Map()->SetSelectItemIndex(1); // H02, free
    whenShown<TfmDiningOpen>([](TfmDiningOpen* form) { QTest::keyClick(form, Qt::Key_F1); });
    home->CustomerTableOpen();
    const QString billID =
        scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'H02'").toString();
    ASSERT_FALSE(billID.isEmpty());
    EXPECT_EQ(StubWindow::opened.last(), "TfmDiningSpend:" + billID);
    EXPECT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
}

// The cashier's finger on the map and the "更多" menu: a party moved, bills
// merged and a split opened on a merged table; without a suitable table the
// cashier picks one.
TEST_P(DiningHomeTest, TheTableMenuMovesMergesAndSplits)
{
    auto home = showHome();
    TDiningGrid* map = home->Map();
    const auto tap = [map](const QString& tableID) {
        const int index = static_cast<int>(map->Items().indexOf(map->GetItem(tableID)));
        const TDiningGridViewInfo& v = map->GridViewInfo();
        QTest::mouseClick(
            map, Qt::LeftButton, {},
            v.CellRect(index / v.VisibleColumnCount, index % v.VisibleColumnCount).center());
        ASSERT_EQ(map->SelectItem(), map->GetItem(tableID));
    };
    const auto menu = [&home](const QString& caption) {
        QTest::mouseClick(home->MoreButton(), Qt::LeftButton);
        QMenu* popup = home->TablePopup();
        ASSERT_TRUE(waitFor([popup] { return popup->isVisible(); }));
        for (QAction* action : popup->actions())
            if (action->text() == caption) {
                ASSERT_TRUE(action->isEnabled()) << caption.toStdString();
                QTest::mouseClick(popup, Qt::LeftButton, {},
                                  popup->actionGeometry(action).center());
                return;
            }
        FAIL() << caption.toStdString();
    };
    auto state = [](const QString& tableID) {
        return scalar("SELECT DiningStatus || '/' || DiningBillID FROM DiningTable"
                      " WHERE TableID = :ID",
                      TqmParameters().Add("ID", tableID))
            .toString();
    };

    // H06's bill is neither master nor merged: nothing to split.
    tap("H06");
    menu("拆分账单");
    EXPECT_EQ(messages, QStringList{"友情提示：本餐台未合并到任何餐台，不能拆分。"});

    QStringList offered;
    whenShown<TfmDiningChangeTable>([&](TfmDiningChangeTable* w) {
        for (TDiningItem* item : w->DiningGrid()->Items())
            offered << item->TableID;
        const TDiningGridViewInfo& v = w->DiningGrid()->GridViewInfo();
        QTest::mouseClick(w->DiningGrid(), Qt::LeftButton, {}, v.CellRect(0, 1).center());
        QTest::mouseClick(w->SaveButton(), Qt::LeftButton);
    });
    menu("更换餐台");
    EXPECT_EQ(offered, (QStringList{"H01", "H02", "H03"}));
    EXPECT_EQ(state("H06"), "WAITING/");
    EXPECT_EQ(state("H02"), "DINING/B6");
    EXPECT_EQ(map->GetItem("H02")->Status, tsDining) << "the map is read again";
    EXPECT_EQ(map->SelectItem(), map->GetItem("H06")) << "the same cell stays selected";

    // H05 is a master: H02's bill joins it.
    tap("H05");
    whenShown<TfmDiningMergeTable>([](TfmDiningMergeTable* w) {
        EXPECT_EQ(w->MasterText(), QString("H05 - 五号桌"));
        QTest::mouseClick(w->AddButton(), Qt::LeftButton);
        QTest::mouseClick(w->OkButton(), Qt::LeftButton);
    });
    menu("合并账单");
    EXPECT_EQ(scalar("SELECT MasterBillID FROM DiningBill WHERE BillID = 'B6'").toString(), "B5");

    // Splitting from the merged table opens its master with it selected.
    tap("H02");
    QString selected;
    whenShown<TfmDiningMergeTable>([&](TfmDiningMergeTable* w) {
        selected = w->MasterText() + "|" + w->MergedGrid()->SelectItem()->TableID;
        QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    });
    menu("拆分账单");
    EXPECT_EQ(selected, QString("H05 - 五号桌|B6"));

    // Checkout on a table the map shows dining but another station has
    // cleared meanwhile: the cashier picks one that is dining.
    registerStub("TfmDiningBill");
    StubWindow::opened.clear();
    tap("H05");
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DIRTY', DiningBillID = ''"
                " WHERE TableID = 'H05'");
    QStringList listed;
    QString title;
    whenShown<TfmDiningTableSelect>([&](TfmDiningTableSelect* d) {
        title = d->Title();
        for (TDiningItem* item : d->DiningGrid()->Items())
            listed << item->TableID;
        const TDiningGridViewInfo& v = d->DiningGrid()->GridViewInfo();
        QTest::mouseDClick(d->DiningGrid(), Qt::LeftButton, {}, v.CellRect(0, 0).center());
    });
    QTest::mouseClick(home->BillButton(), Qt::LeftButton);
    EXPECT_EQ(title, QString("请选择正在就餐的餐台结账"));
    EXPECT_EQ(listed, QStringList{"H02"});
    EXPECT_EQ(StubWindow::opened, QStringList{"TfmDiningBill:B6"});
    EXPECT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
}

TEST_P(DiningHomeTest, OpeningAFreeTableThroughTheWindows)
{
    auto home = showHome();
    ASSERT_EQ(home->Map()->SelectItem(), itemOf(*home, "H01"));
    QStringList shown;
    bool keyboardShown = false;
    whenShown<TfmDiningOpen>([&, this](TfmDiningOpen* form) {
        shown = form->InfoTexts();
        // The floating keyboard opens and closes with its button.
        QTest::mouseClick(form->KeyboardButton(), Qt::LeftButton);
        keyboardShown = form->Keyboard() && form->Keyboard()->isVisible();
        QTest::mouseClick(form->KeyboardButton(), Qt::LeftButton);
        keyboardShown = keyboardShown && !form->Keyboard();
        form->GuestsEdit()->setValue(3);
        if (engine() == TestEngine::SQLite)
            saveScreenshot(form, "TfmDiningOpen");
        QTest::mouseClick(form->OpenButton(), Qt::LeftButton);
    });
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);

    EXPECT_EQ(shown, (QStringList{"H01", "一号桌", "晚餐[17:00 - 第二天10:00]", "无", "无",
                                  "本日没有特殊计费方式"}));
    EXPECT_TRUE(keyboardShown);
    const QString billID =
        scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'H01'").toString();
    ASSERT_FALSE(billID.isEmpty());
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'H01'").toString(),
              "DINING");
    const TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    ASSERT_EQ(bill->RecordCount(), 1);
    EXPECT_EQ(bill->AsString("StatusID"), "BILL_STATUS");
    EXPECT_EQ(bill->AsString("EntryTypeID"), "DINING_BILL");
    EXPECT_EQ(bill->AsString("TableID"), "H01");
    EXPECT_EQ(bill->AsInteger("Persons"), 3);
    EXPECT_EQ(bill->AsString("TimeID"), "T2");
    EXPECT_EQ(bill->AsString("PosSiteID"), "PS1");
    EXPECT_EQ(bill->AsString("DocNo"), "XS202603100003") << "after the day's two bills";
    EXPECT_EQ(bill->AsDateTime("DiningDate"), kNow);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '开台'").toInt(), 1);

    // The save told the home screen, which shows the table dining at once.
    ASSERT_TRUE(waitFor([&] { return itemOf(*home, "H01")->Status == tsDining; }));
    EXPECT_EQ(itemOf(*home, "H01")->SubStatus, QList<TDiningStatus>{tsOpened});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The number of guests typed as soon as the window takes keys goes into its
// box, wherever the focus was when the window was locked, and the table is
// opened for that many.
TEST_P(DiningHomeTest, TheGuestsTypedWhenTheWindowTakesKeysAreTheBillsGuests)
{
    auto home = showHome();
    QString focused;
    whenShown<TfmDiningOpen>([&](TfmDiningOpen* form) {
        QWidget* focus = QApplication::focusWidget();
        focused = focus ? QString::fromLatin1(focus->metaObject()->className()) : "nothing";
        QTest::keyClick(focus ? focus : form, Qt::Key_3);
        QTest::mouseClick(form->OpenButton(), Qt::LeftButton);
    });
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);
    const QString billID =
        scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'H01'").toString();
    ASSERT_FALSE(billID.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsInteger("Persons"), 3)
        << "the focus was in " << focused.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A note far longer than its column (6,200 characters pasted): the box
// keeps what the column holds, the opening saves it, and nothing else shows
// on either engine.
TEST_P(DiningHomeTest, APastedNoteStopsAtWhatItsColumnHolds)
{
    const int length = s().TextColumnLength("DiningBill", "CheckOutNotes");
    ASSERT_EQ(length, 200);
    const QString pasted = QString("靠窗的位置请多加两把椅子。").repeated(6200 / 13 + 1).left(6200);
    auto home = showHome();
    whenShown<TfmDiningOpen>([&](TfmDiningOpen* form) {
        form->NotesEdit()->setFocus();
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(form->NotesEdit(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(form->NotesEdit()->toPlainText(), pasted.left(length));
        QTest::mouseClick(form->OpenButton(), Qt::LeftButton);
    });
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);

    const QString billID =
        scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'H01'").toString();
    ASSERT_FALSE(billID.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsString("CheckOutNotes"),
              pasted.left(length));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(DiningHomeTest, SecondOpenWindowFilledBeforeTheFirstSaveIsRefused)
{
    QPointer<OpenProbe> first = probeOn("H03");
    QPointer<OpenProbe> second = probeOn("H03");
    second->GuestsEdit()->setValue(2);
    second->cxBtnOpenClick();
    ASSERT_EQ(bills(), 3);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    first->GuestsEdit()->setValue(5);
    first->cxBtnOpenClick();
    EXPECT_EQ(messages, QStringList{TfmDiningOpen::TableConflictMessage()});
    EXPECT_EQ(bills(), 3) << "nothing written";
    EXPECT_EQ(scalar("SELECT Persons FROM DiningBill WHERE TableID = 'H03'").toInt(), 2);
    ASSERT_TRUE(first) << "the refused window stays open";
    EXPECT_TRUE(first->EntityID().isEmpty());
    delete first.data();
    delete second.data();
}

TEST_P(DiningHomeTest, ChangingAnOpeningAfterAnotherStationChangedTheBill)
{
    auto* form = new OpenProbe;
    QPointer<OpenProbe> guard(form);
    form->RunFormCreate();
    ASSERT_TRUE(form->DoLoadEntity("B5", nullptr));
    EXPECT_EQ(form->GuestsEdit()->value(), 3);
    EXPECT_FALSE(form->OpenBillButton()->isVisibleTo(form));
    EXPECT_EQ(form->OpenButton()->text(), "保存");
    EXPECT_EQ(form->Keypad()->CaptionOverrides().GetCaption("_VKRETURN"), "保存");
    s().Execute("UPDATE DiningBill SET PayableAmount = 100 WHERE BillID = 'B5'");
    form->GuestsEdit()->setValue(4);
    form->cxBtnOpenClick();
    EXPECT_EQ(messages, QStringList{TfmDiningOpen::BillConflictMessage()});
    EXPECT_EQ(scalar("SELECT Persons FROM DiningBill WHERE BillID = 'B5'").toInt(), 3);
    delete guard.data();
}

// A table that cannot be read must never be opened: an empty version read
// at the fill is no match for an empty version read at the save.
TEST_P(DiningHomeTest, ATableThatIsGoneIsNeverOpened)
{
    QPointer<OpenProbe> gone = probeOn("NOPE");
    EXPECT_EQ(messages, QStringList{TqmEntityForm::EntityGoneMessage()});
    messages.clear();
    ASSERT_TRUE(gone);
    gone->GuestsEdit()->setValue(2);
    EXPECT_FALSE(gone->SaveEntity());
    EXPECT_EQ(messages, QStringList{TfmDiningOpen::TableConflictMessage()});
    EXPECT_EQ(bills(), 2);
    delete gone.data();

    // Deleted after the window was filled.
    messages.clear();
    QPointer<OpenProbe> form = probeOn("H01");
    s().Execute("DELETE FROM DiningTable WHERE TableID = 'H01'");
    form->GuestsEdit()->setValue(2);
    EXPECT_FALSE(form->SaveEntity());
    EXPECT_EQ(messages, QStringList{TfmDiningOpen::TableConflictMessage()});
    EXPECT_EQ(bills(), 2);
    delete form.data();
}

TEST_P(DiningHomeTest, GuestCounts)
{
    QPointer<OpenProbe> form = probeOn("H01");
    EXPECT_EQ(form->GuestsEdit()->value(), 4) << "the table type's seats";
    EXPECT_EQ(form->Keypad()->CaptionOverrides().GetCaption("_VKRETURN"), "开台");
    for (const auto& [guests, ok] : {std::pair{1000, true}, {1001, false}, {0, false}}) {
        form->GuestsEdit()->setValue(guests);
        EXPECT_EQ(form->ValidateEntity(), ok) << guests;
    }
    delete form.data();
}

TEST_P(DiningHomeTest, NotificationsOfThisAndOtherStations)
{
    auto home = showHome();
    const auto notice = [](const QString& site, const QString& type, const QJsonObject& value) {
        QJsonObject n{{"PosSiteID", site},
                      {"PosSiteName", site == "PS1" ? "前台" : "二楼"},
                      {"Time", "2026-03-10 19:30:00"},
                      {"DeviceType", site == "PS1" ? "POS_PC" : "POS_ANDROID"},
                      {"NotifyType", type},
                      {"NotifyText", "餐台：" + type},
                      {"Value", value}};
        return QString::fromUtf8(QJsonDocument(n).toJson(QJsonDocument::Compact));
    };
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DIRTY' WHERE TableID = 'H03'");

    // This station's own: a row, the map as it was.
    home->WMDiningNotify(notice("PS1", "notifyOpenTable", {{"TableID", "H03"}}));
    EXPECT_EQ(home->Messages()->rowCount(), 1);
    EXPECT_EQ(itemOf(*home, "H03")->Status, tsWaiting);

    // Unreadable texts and error notices add nothing.
    home->WMDiningNotify("{not json");
    home->WMDiningNotify(notice("PS2", "notifyerrormsg", {{"TableID", "H03"}}));
    EXPECT_EQ(home->Messages()->rowCount(), 1);

    // A checkout on another station of a type not shown reloads nothing of it.
    home->WMDiningNotify(
        notice("PS2", "notifyCheckBill", {{"TableID", "V01"}, {"TableTypeID", "TT2"}}));
    EXPECT_EQ(home->Messages()->rowCount(), 2);
    EXPECT_EQ(home->TableTabs()->TabIndex(), 0);
    EXPECT_EQ(home->Map()->ItemCount(), 6) << "the map still shows the hall";

    // A handheld's notice.
    home->WMDiningNotify(notice("PS2", "notifyAddBill", {{"TableID", "H03"}}));
    // Read once the notification was taken.
    EXPECT_TRUE(waitFor([&] { return itemOf(*home, "H03")->Status == tsDirty; }));
    EXPECT_TRUE(home->Map()->FlashList().contains(itemOf(*home, "H03")));
    const QModelIndex newest = home->MessageView()->model()->index(0, 3);
    EXPECT_EQ(newest.data().toString(), "无线点菜(Android)");

    // The ordering server's warning that someone guesses a password: a row
    // of its words, newest first, and nothing on the map changes.
    const int rows = home->Messages()->rowCount();
    const QString warning = QStringLiteral(
        "点菜服务发现有人在猜测用户“01”的登录密码：3分钟内错误12次，来自4个网络地址。");
    home->WMDiningNotify(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"PosSiteID", ""},
                                                    {"PosSiteName", "点菜服务"},
                                                    {"Time", "2026-03-10 19:31:00"},
                                                    {"DeviceType", "POS_PC"},
                                                    {"NotifyType", "notifyLoginGuess"},
                                                    {"NotifyText", warning},
                                                    {"Value", QJsonObject{{"TableID", ""}}}})
                              .toJson(QJsonDocument::Compact)));
    EXPECT_EQ(home->Messages()->rowCount(), rows + 1);
    EXPECT_EQ(home->MessageView()->model()->index(0, 0).data().toString(), warning);
    EXPECT_EQ(home->MessageView()->model()->index(0, 2).data().toString(), "点菜服务");
    EXPECT_EQ(itemOf(*home, "H03")->Status, tsDirty);

    // The offline notice.
    home->WMDiningNotify(qmClient::kNotifyNetOffline);
    EXPECT_EQ(home->NetStatusLabel()->text(), "离线");
    home->WMDiningNotify(qmClient::kNotifyNetOnline);
    EXPECT_EQ(home->NetStatusLabel()->text(), "在线");
}

TEST_P(DiningHomeTest, MessagePageKeepsTheLatestThousand)
{
    auto home = showHome();
    for (int i = 0; i < TfmDiningHome::kMaxMessages + 1; ++i) {
        QJsonObject n{{"PosSiteID", "PS1"},
                      {"Time", "2026-03-10 19:30:00"},
                      {"NotifyType", "notifyAddBill"},
                      {"NotifyText", QString::number(i)}};
        home->AddNotifyMessage(n);
    }
    EXPECT_EQ(home->Messages()->rowCount(), TfmDiningHome::kMaxMessages);
    EXPECT_EQ(home->Messages()->item(0, 0)->text(), "1") << "the first one went";
    EXPECT_EQ(home->MessageView()->model()->index(0, 0).data().toString(), "1000")
        << "newest first";
}

// The station's listener and a second station, both on the ordering server
// over TCP: what the second one says reaches the home screen's map.
TEST_P(DiningHomeTest, AnotherStationsOpeningFlashesTheTable)
{
    OrderingServerRun run(programDir.path());
    ASSERT_TRUE(run.Start());
    auto home = showHome();
    EXPECT_EQ(home->NetStatusLabel()->text(), "在线");
    ASSERT_EQ(itemOf(*home, "H01")->Status, tsWaiting);

    // The other station opens H01 and says so.
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B9'"
                " WHERE TableID = 'H01'");
    s().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, TableID, StatusID, Persons,"
                " DiningDate) VALUES ('B9', 'XS202603100009', '2026-03-10 19:30:00.000', 'H01',"
                " 'BILL_STATUS', 2, '2026-03-10 19:30:00.000')");
    ASSERT_TRUE(run.theirs.SendNotify(
        run.Notice("notifyOpenTable", "餐台：一号桌开台", {{"TableID", "H01"}})));

    ASSERT_TRUE(waitFor([&] { return home->Messages()->rowCount() == 1; }));
    EXPECT_EQ(home->Messages()->item(0, 0)->text(), "餐台：一号桌开台");
    EXPECT_EQ(home->Messages()->item(0, 2)->text(), "二楼");
    ASSERT_TRUE(waitFor([&] { return itemOf(*home, "H01")->Status == tsDining; }));
    EXPECT_EQ(itemOf(*home, "H01")->SubStatus, QList<TDiningStatus>{tsOpened});
    EXPECT_TRUE(home->Map()->IsFlashing());
    EXPECT_EQ(home->TableInfoLabel()->text(), "(其中:可供:2 台,预定:1 台,就餐:3 台)");
}

// The station's net state is its own: another station (or any program the
// server relays for) saying "offline" changes nothing on a connected
// station, which goes on hearing the notifications after it.
TEST_P(DiningHomeTest, ARelayedOfflineChangesNothingOnAConnectedStation)
{
    OrderingServerRun run(programDir.path());
    ASSERT_TRUE(run.Start());
    auto home = showHome();
    ASSERT_EQ(home->NetStatusLabel()->text(), "在线");

    for (const char* type : {"notifynetoffline", "NOTIFYNETOFFLINE", "notifyNetOnline"})
        EXPECT_TRUE(run.Relay(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"NotifyType", type}}).toJson(QJsonDocument::Compact))))
            << type;
    ASSERT_TRUE(run.Relay(run.Notice("notifyAddBill", "餐台：一号桌下单", {{"TableID", "H01"}})));
    ASSERT_TRUE(waitFor([&] { return hasMessage(*home, "餐台：一号桌下单"); }));
    EXPECT_EQ(home->Messages()->rowCount(), 1);
    EXPECT_EQ(home->NetStatusLabel()->text(), "在线");
    EXPECT_TRUE(home->ServerLinkLabel()->isHidden());
    EXPECT_TRUE(run.ours.IsRuning());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A flood of notifications (a busy evening, or a program that sends the
// server thousands) costs the station at most one read of the map an
// interval, and the map ends as the book is.
TEST_P(DiningHomeTest, AFloodOfNotificationsCostsOneReadAnInterval)
{
    constexpr int kNotices = 3000;
    OrderingServerRun run(programDir.path());
    ASSERT_TRUE(run.Start());
    auto home = showHome();
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DIRTY' WHERE TableID = 'H03'");
    const int readsBefore = home->MapReads();
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < kNotices; ++n)
        run.server.Notify(run.Notice("notifyAddBill", QStringLiteral("下单%1").arg(n),
                                     {{"TableID", QStringLiteral("H0%1").arg(n % 6 + 1)}}));
    ASSERT_TRUE(waitFor([&] {
        return hasMessage(*home, QStringLiteral("下单%1").arg(kNotices - 1)) &&
               itemOf(*home, "H03")->Status == tsDirty;
    }));
    const int reads = home->MapReads() - readsBefore;
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, elapsed / TfmDiningHome::kRefreshIntervalMs + 2)
        << reads << " reads in " << elapsed << " ms";
    EXPECT_EQ(home->Messages()->rowCount(), TfmDiningHome::kMaxMessages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The map is older than the book (another station opened H01 while this one
// heard nothing): the open button on it shows the table as it is and asks
// for a free one instead; cancelled, nothing opens. A table the map shows
// dining that the book has freed says why nothing happens.
TEST_P(DiningHomeTest, AnActionThatDoesNotFitTheSelectedTableAsksForAnother)
{
    auto home = showHome();
    home->Map()->SetSelectItemIndex(0); // H01, free on the map
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B9'"
                " WHERE TableID = 'H01'");
    const int before = bills();
    QStringList asked;
    const auto cancelChoice = [&asked] {
        whenShown<TfmDiningTableSelect>([&asked](TfmDiningTableSelect* d) {
            QStringList listed;
            for (TDiningItem* item : d->DiningGrid()->Items())
                listed << item->TableID;
            asked << d->Title() + ":" + listed.join(',');
            QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
        });
    };

    cancelChoice();
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);
    EXPECT_EQ(itemOf(*home, "H01")->Status, tsDining);
    EXPECT_EQ(bills(), before);

    // The checkout of a free table asks for a dining one.
    home->Map()->SetSelectItemIndex(1); // H02, free
    cancelChoice();
    home->DiningBill();
    EXPECT_EQ(asked,
              (QStringList{"请选择开台的餐台:H02,H03", "请选择正在就餐的餐台结账:H01,H05,H06"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    s().Execute("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"
                " WHERE TableID = 'H06'");
    home->Map()->SetSelectItemIndex(5); // H06, dining on the map
    home->DiningChangeTable();
    EXPECT_EQ(messages, QStringList{"餐台H06当前为“可供”，此操作需要“就餐”的餐台。"});
    EXPECT_EQ(itemOf(*home, "H06")->Status, tsWaiting);
}

// The ordering server stops: the home screen says so above the map, with the
// tables' page in front. Another station opens a table meanwhile (its
// notification reaches nobody), the server starts again: the station's map
// is read again as soon as its listener is back, so it shows that table
// taken without anybody touching it, and the lost link is no longer shown.
TEST_P(DiningHomeTest, TheMapIsReadAgainWhenTheOrderingServerIsBack)
{
    TqmAppPaths::SetOverride({programDir.path(), QString(), false});
    auto server = std::make_unique<TJsonServer>();
    TJsonServerOptions options;
    options.HeartbeatMs = 100;
    // Two workers ready themselves at the start, not the program's whole pool.
    options.WarmUpWorkers = 2;
    server->SetOptions(options);
    ASSERT_TRUE(server->Start("127.0.0.1", 0)) << server->LastError().toStdString();
    const int port = server->ServerPort();
    const TNotifyStation station = stationOn(port, "PS1");
    TNotifyClientOptions clientOptions;
    clientOptions.ReconnectIntervalMs = 200;
    clientOptions.ReplyTimeoutMs = kPatienceMs;
    TNofityListen ours;
    ours.SetOptions(clientOptions);
    ours.SetStationSource([&] { return station; });
    qmClient::SetNofityListen(&ours);
    ours.Start();
    ASSERT_TRUE(waitFor([&] { return ours.IsRuning(); }));
    auto home = showHome();
    ASSERT_EQ(home->NetStatusLabel()->text(), "在线");
    EXPECT_TRUE(home->ServerLinkLabel()->isHidden());

    server->Shutdown();
    server.reset();
    ASSERT_TRUE(waitFor([&] { return home->NetStatusLabel()->text() == "离线"; }));
    // Said where the cashier looks: above the map, while the tables' page
    // stays in front.
    EXPECT_EQ(home->PageRight()->currentIndex(), 0);
    EXPECT_TRUE(home->ServerLinkLabel()->isVisible());
    EXPECT_EQ(home->ServerLinkLabel()->text(), TfmDiningHome::ServerLostText());
    EXPECT_FALSE(home->PageRight()->isAncestorOf(home->ServerLinkLabel()));
    s().Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B9'"
                " WHERE TableID = 'H01'");
    s().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, TableID, StatusID, Persons,"
                " DiningDate) VALUES ('B9', 'XS202603100009', '2026-03-10 19:30:00.000', 'H01',"
                " 'BILL_STATUS', 2, '2026-03-10 19:30:00.000')");
    EXPECT_EQ(itemOf(*home, "H01")->Status, tsWaiting);

    server = std::make_unique<TJsonServer>();
    server->SetOptions(options);
    ASSERT_TRUE(server->Start("127.0.0.1", port)) << server->LastError().toStdString();
    ASSERT_TRUE(waitFor([&] { return home->NetStatusLabel()->text() == "在线"; }));
    EXPECT_TRUE(waitFor([&] { return itemOf(*home, "H01")->Status == tsDining; }));
    EXPECT_TRUE(home->ServerLinkLabel()->isHidden());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    home.reset();
    qmClient::SetNofityListen(nullptr);
    ours.Stop();
    server->Shutdown();
    TqmAppPaths::ClearOverride();
}

QM_INSTANTIATE_BOOK_TESTS(DiningHomeTest);

// ---------------------------------------------------------------------------
// The book's server going away under an open home screen. The test runs on a
// PostgreSQL server of its own, started in a temporary folder on another
// port: stopping the shared test server would break every other test using it.

class DiningHomeServerLostTest : public TOwnPgServerFixture<DiningHomeTest> {
protected:
    void stopServer() { ASSERT_TRUE(m_server.Stop()); }
};

TEST_P(DiningHomeServerLostTest, EveryActionShowsTheErrorAndTheScreenStays)
{
    registerStub("TfmDiningSpend");
    registerStub("TfmDiningBill");
    auto home = showHome();
    TDiningGrid* map = home->Map();
    ASSERT_EQ(map->ItemCount(), 6);
    stopServer();

    // Every press happens on the control a finger touches; an error that
    // escaped a handler would come out of the press here.
    const auto press = [&](const char* what, const std::function<void()>& action) {
        SCOPED_TRACE(what);
        messages.clear();
        try {
            action();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped to the event loop: " << e.what();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(messages.isEmpty()) << "the cashier is told";
        EXPECT_TRUE(home->isVisible());
        EXPECT_TRUE(home->isEnabled());
    };
    const TDiningGridViewInfo& view = map->GridViewInfo();
    const auto cell = [&](int index) {
        return view.CellRect(index / view.VisibleColumnCount, index % view.VisibleColumnCount)
            .center();
    };
    // The dining table H05, then the free table H01.
    press("select a dining table", [&] { QTest::mouseClick(map, Qt::LeftButton, {}, cell(4)); });
    press("checkout button", [&] { QTest::mouseClick(home->BillButton(), Qt::LeftButton); });
    press("double click on a dining table", [&] {
        QTest::mouseDClick(map, Qt::LeftButton, {}, cell(4));
        QTest::mouseRelease(map, Qt::LeftButton, {}, cell(4));
    });
    press("Enter on a dining table", [&] { QTest::keyClick(map, Qt::Key_Return); });
    home->UpdateTablePopup();
    for (QAction* action : home->TablePopup()->actions()) {
        if (action->isSeparator() || !action->isEnabled())
            continue;
        // Reading a table's status or bill is what fails here; the other
        // entries open windows this station does not have, and say so.
        press(action->text().toUtf8().constData(), [&] { action->trigger(); });
    }
    press("select a free table", [&] { QTest::mouseClick(map, Qt::LeftButton, {}, cell(0)); });
    press("open table button", [&] { QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton); });
    press("another table type", [&] { QTest::keyClick(map, Qt::Key_2, Qt::AltModifier); });
}

// The book's server restarts under the open home screen. The screen says by
// itself that the book is lost; a press meanwhile is refused in the system's
// words; the first press after the restart works, without the program
// starting again; and the screen says the book is back.
TEST_P(DiningHomeServerLostTest, TheBookComesBackAfterItsServerRestarts)
{
    auto home = showHome();
    TDiningGrid* map = home->Map();
    ASSERT_EQ(map->ItemCount(), 6);
    EXPECT_TRUE(home->BookLinkLabel()->isHidden());
    const TDiningGridViewInfo& view = map->GridViewInfo();
    const auto cell = [&](int index) {
        return view.CellRect(index / view.VisibleColumnCount, index % view.VisibleColumnCount)
            .center();
    };

    ASSERT_TRUE(m_server.Stop(TThrowawayPgServer::TStop::Restarting))
        << m_server.Error().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return home->BookLinkLabel()->isVisible() &&
               home->BookLinkLabel()->text() == TfmDiningHome::BookLostText();
    }));
    EXPECT_FALSE(home->PageRight()->isAncestorOf(home->BookLinkLabel()));
    messages.clear();
    QTest::mouseClick(map, Qt::LeftButton, {}, cell(4));
    ASSERT_EQ(messages.size(), 1) << "the cashier is told";
    EXPECT_TRUE(messages.first().endsWith(TqmBookLink::UnreachableText()) ||
                messages.first().endsWith(TqmWindows::DatabaseFailureText()))
        << messages.first().toStdString();

    ASSERT_TRUE(m_server.Restart()) << m_server.Error().toStdString();
    messages.clear();
    QTest::mouseClick(map, Qt::LeftButton, {}, cell(0));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(home->TableCodeLabel()->text(), "H01(一号桌)");
    QTest::mouseClick(map, Qt::LeftButton, {}, cell(4));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(home->BillLines()->rowCount(), 2);
    EXPECT_EQ(home->DiningAmountLabel()->text(), _CRY + "88.50");
    ASSERT_TRUE(waitFor([&] {
        return home->BookLinkLabel()->isVisible() &&
               home->BookLinkLabel()->text() == TfmDiningHome::BookBackText();
    }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The book's server restarts and, while it was away, a newer station upgraded
// the book: the screen says the book is of another version, naming both, and
// not that it is lost; a press is refused in the same words.
TEST_P(DiningHomeServerLostTest, ABookUpgradedElsewhereWhileItsServerRestartedIsSaidAsSuch)
{
    auto home = showHome();
    const QString newer = QStringLiteral("V9.9.2099.01.01");
    ASSERT_TRUE(m_server.Stop(TThrowawayPgServer::TStop::Restarting))
        << m_server.Error().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return home->BookLinkLabel()->isVisible() &&
               home->BookLinkLabel()->text() == TfmDiningHome::BookLostText();
    }));
    ASSERT_TRUE(m_server.Restart()) << m_server.Error().toStdString();
    ASSERT_TRUE(waitFor([&] {
        try {
            TqmSession other(TqmSession::DefaultDatabaseInfo());
            const TqmSchemaWork work(other);
            TqmInTransaction(other, [&] {
                other.Execute("UPDATE Version SET Version = :V", TqmParameters().Add("V", newer));
                TqmBookGuard::Install(other, newer);
            });
            return true;
        } catch (const std::exception&) {
            return false; // the server is still starting
        }
    }));
    const QString said = TqmBookGuard::OtherVersionText(newer, TqmSchema::ProgramVersion());
    ASSERT_TRUE(waitFor([&] {
        return home->BookLinkLabel()->isVisible() && home->BookLinkLabel()->text() == said;
    })) << home->BookLinkLabel()->text().toStdString();
    messages.clear();
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(said)) << messages.first().toStdString();
}

// The book's server restarts while other stations' notifications arrive:
// the read a notification asks for fails, which no box says (nobody asked
// for it, and a box waiting for a click inside the listener would leave the
// station deaf); the notice above the map says the book is lost, and the
// station hears and shows the next notification by itself.
TEST_P(DiningHomeServerLostTest, AStationHearsTheNextNotificationAfterTheBookRestarts)
{
    OrderingServerRun run(programDir.path());
    ASSERT_TRUE(run.Start());
    auto home = showHome();
    ASSERT_EQ(itemOf(*home, "H01")->Status, tsWaiting);

    ASSERT_TRUE(m_server.Stop(TThrowawayPgServer::TStop::Restarting))
        << m_server.Error().toStdString();
    run.server.Notify(run.Notice("notifyAddBill", "餐台：二号桌下单", {{"TableID", "H02"}}));
    ASSERT_TRUE(waitFor([&] { return hasMessage(*home, "餐台：二号桌下单"); }));
    ASSERT_TRUE(waitFor([&] {
        return home->BookLinkLabel()->isVisible() &&
               home->BookLinkLabel()->text() == TfmDiningHome::BookLostText();
    }));
    EXPECT_EQ(home->NetStatusLabel()->text(), "在线");

    ASSERT_TRUE(m_server.Restart()) << m_server.Error().toStdString();
    // Another station opens H01 once the book is back, and says so.
    ASSERT_TRUE(waitFor([&] {
        try {
            s().Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B9'"
                        " WHERE TableID = 'H01'");
            return true;
        } catch (const std::exception&) {
            return false; // the server is still starting
        }
    }));
    run.server.Notify(run.Notice("notifyOpenTable", "餐台：一号桌开台", {{"TableID", "H01"}}));
    ASSERT_TRUE(waitFor([&] { return hasMessage(*home, "餐台：一号桌开台"); }));
    EXPECT_TRUE(waitFor([&] { return itemOf(*home, "H01")->Status == tsDining; }));
    EXPECT_TRUE(
        waitFor([&] { return home->BookLinkLabel()->text() == TfmDiningHome::BookBackText(); }));
    EXPECT_EQ(home->Messages()->rowCount(), 2);
    EXPECT_TRUE(messages.isEmpty()) << "no box: " << messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Book, DiningHomeServerLostTest, ::testing::Values(TestEngine::PostgreSQL),
                         TestEngineName);

// A table's status and marks over the evening of a reservation: a free
// table booked for 19:00 in the dinner period (from 17:00) turns reserved at
// 17:00 and shows the late mark once 19:00 has passed; a dining table keeps
// its status and the booking's mark.
TEST(DiningHomeMarks, ReservationTimelineAndMergedBills)
{
    const QStringList fields{"DiningStatus", "IFCapability", "ReserveTableID", "RReserveID",
                             "CustomerName", "ReserveTime",  "StartTime",      "PayableAmount",
                             "BilllineID",   "IsMasterBill", "MasterBillID"};
    QList<TqmColumn> columns;
    for (const QString& f : fields)
        columns.append({f, TqmFieldType::String});
    const QDateTime reserveTime(QDate(2026, 3, 10), QTime(19, 0));
    const QDateTime periodStart(QDate(1899, 12, 30), QTime(17, 0, 30, 500));
    const auto row = [&](const QString& status, bool booked, const QString& line,
                         const QString& master) {
        return QVariantList{status,
                            4,
                            booked ? "RT1" : "",
                            booked ? "R1" : "",
                            "吴先生",
                            booked ? QVariant(reserveTime) : QVariant(),
                            booked ? QVariant(periodStart) : QVariant(),
                            "12.5",
                            line,
                            master == "M" ? 1 : 0,
                            master == "S" ? "B1" : ""};
    };
    struct Case {
        const char* name;
        QVariantList values;
        QTime now;
        TDiningStatus status;
        QList<TDiningStatus> marks;
        QString note;
    };
    const QList<Case> cases{
        {"free, before the period",
         row("WAITING", true, "", ""),
         QTime(16, 59),
         tsWaiting,
         {tsReserve},
         "吴先生,19:00"},
        {"in the period: seconds count",
         row("WAITING", true, "", ""),
         QTime(17, 0, 30),
         tsWaiting,
         {tsReserve},
         "吴先生,19:00"},
        {"held",
         row("WAITING", true, "", ""),
         QTime(17, 0, 31),
         tsReserve,
         {tsReserve},
         "吴先生,19:00"},
        {"late",
         row("WAITING", true, "", ""),
         QTime(19, 0, 1),
         tsReserve,
         {tsReserveDue},
         "吴先生,19:00"},
        {"dining with a booking",
         row("DINING", true, "L1", ""),
         QTime(19, 30),
         tsDining,
         {tsReserve, tsOrdered},
         "消费 " + _CRY + "12.50"},
        {"merged member, nothing ordered",
         row("DINING", false, "", "S"),
         QTime(19, 30),
         tsDining,
         {tsOpened, tsMergeMember},
         "消费 " + _CRY + "12.50"},
        {"free without booking",
         row("WAITING", false, "", ""),
         QTime(19, 30),
         tsWaiting,
         {},
         "可供4人用餐"},
    };
    for (const Case& c : cases) {
        TqmDataSet ds(columns, {c.values});
        ds.First();
        TDiningItem item;
        TfmDiningHome::SetTableSubStatus(item, ds, QDateTime(QDate(2026, 3, 10), c.now));
        EXPECT_EQ(item.Status, c.status) << c.name;
        EXPECT_EQ(item.SubStatus, c.marks) << c.name;
        EXPECT_EQ(item.Note, c.note) << c.name;
    }
}
