#pragma once
// TfmDiningHome: the cashier's home screen ("收银"). The table map of one
// table type with the table's state and small marks, the selected table's
// details and dishes, a summary of the whole restaurant, a clock, and a page
// of the real-time messages every station sends through the ordering server.
// From here the cashier opens tables, orders, settles bills and handles
// reservations; each action opens its own window by class name.
//
// A notification from another station re-reads only the tables it names and
// makes them flash, so every station's map follows the others without
// polling. Window thread only: the listener's signal arrives on it. The
// reads are made after the notification was taken, at most one every
// kRefreshIntervalMs for all the notifications that came meanwhile, so a
// busy evening (or a program flooding the server) costs the station one read
// an interval. A read the book refuses there is nobody's action: it is said
// by the lost book's notice above the map, never by a box that waits for a
// click, and the map is read whole once the book answers again.
//
// Above the map the screen says when a link it stands on is lost: the
// ordering server (while the station should be connected and is not, the
// map no longer follows the others) and the book (its server went away; the
// screen says so again when it is back and reads the map anew).
#include "DiningItem.h"
#include "qmChildForm.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPixmap>
#include <QSet>
#include <functional>
#include <utility>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTimer;
class TDiningGrid;
class TTableTab;
class TqmBookLink;

enum class TNetStatus { ntNetOnline, ntNetOffline };

class TfmDiningHome : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmDiningHome(QWidget* parent = nullptr);
    ~TfmDiningHome() override;

    // The most rows the message page keeps.
    static constexpr int kMaxMessages = 1000;
    // The shortest time between two reads of the map for notifications.
    static constexpr int kRefreshIntervalMs = 1000;
    // Told when an action needs a window this station does not have.
    static QString WindowNotAvailableMessage();
    // Told when the selected table an action took no longer fits it in the
    // book (or none is selected).
    static QString TableNotFitMessage(const TDiningItem* item, const QStringList& statuses);

    // ---- the table actions (the main window calls the first five by name,
    // so they are invokable through the meta-object)

    Q_INVOKABLE void CustomerTableOpen();
    Q_INVOKABLE void CustomerTableEdit();
    Q_INVOKABLE void TableAddBill();
    Q_INVOKABLE void DiningBill();
    Q_INVOKABLE void DiningChangeTable();
    Q_INVOKABLE void DiningMergeTable();
    Q_INVOKABLE void DiningUnMergeTable();
    Q_INVOKABLE void ReserveEdit();
    Q_INVOKABLE void ReserveArrive();
    Q_INVOKABLE void ReserveNew();

    // ---- loading

    void LoadTableTypes();
    void LoadTables(const QString& tableTypeID);
    void ShowTableSummary();
    // A table's status, note, reservation tag and marks from its map row, at
    // the moment now.
    static void SetTableSubStatus(TDiningItem& item, const TqmDataSet& row, const QDateTime& now);

    // ---- real-time messages

    // One notification text, as the listener hands it over.
    void WMDiningNotify(const QString& notifyText);
    void AddNotifyMessage(const QJsonObject& notify);
    // Reads the table again now, and flashes it.
    void RefreshTableItem(const QString& tableID);
    void SetNetStatus(TNetStatus status);

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    void NotityCommand(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    // ---- what the window shows, for the main window and the tests

    TDiningGrid* Map() const { return qmGridHome; }
    TTableTab* TableTabs() const { return tableTabType; }
    QLabel* TableInfoLabel() const { return lblTableInfo; }
    QLabel* TotalTableCountLabel() const { return lblTotalTableCount; }
    QLabel* DiningRateLabel() const { return lblDiningRate; }
    QLabel* TotalAmountLabel() const { return lblTotalAmount; }
    QLabel* TableCodeLabel() const { return lblTableCode; }
    QLabel* StatusLabel() const { return lblStatus; }
    QLabel* DiningAmountLabel() const { return lblDiningAmount; }
    QLabel* NetStatusLabel() const { return cxlblNetStatus; }
    QLabel* ServerAddressLabel() const { return cxlblIP; }
    // The lost links above the map, hidden while the links are there.
    QLabel* ServerLinkLabel() const { return lblServerLink; }
    QLabel* BookLinkLabel() const { return lblBookLink; }
    static QString ServerLostText();
    static QString BookLostText();
    static QString BookBackText();
    QTabWidget* PageRight() const { return cxPageRight; }
    QStandardItemModel* Messages() const { return m_messages; }
    QTableView* MessageView() const { return cxGridViewMessage; }
    QStandardItemModel* BillLines() const { return m_billLines; }
    QPushButton* OpenTableButton() const { return cxBtnOpenTable; }
    QPushButton* BillButton() const { return cxBtnBill; }
    QPushButton* ReserveButton() const { return cxBtnReserve; }
    QPushButton* MoreButton() const { return cxBtnMore; }
    QMenu* TablePopup() const { return dxPopupTable; }
    // Sets the popup's entries for the selected table, as opening it does.
    void UpdateTablePopup();
    const TqmDataSet* TablesDs() const { return FTablesDs.get(); }
    // How often notifications and the book's return have read the map.
    int MapReads() const { return m_mapReads; }

protected:
    void FormActivate() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs an action of the cashier: an error of the book or the network is
    // shown in a message box and the screen stays usable, never handed to
    // Qt's event loop.
    void runGuarded(const std::function<void()>& work);
    // A slot of this window wrapped in runGuarded, for connect.
    template <class... Args>
    auto guarded(void (TfmDiningHome::*slot)(Args...))
    {
        return [this, slot](Args... args) {
            runGuarded([&] { (this->*slot)(std::forward<Args>(args)...); });
        };
    }

    void buildLayout();
    QWidget* buildInfoPage();
    QWidget* buildMessagePage();
    void buildPopup();
    void installKeyPreview(QWidget* root);

    // The map's selected table while this window is the one in front;
    // nullptr otherwise.
    TDiningItem* selectedTable() const;
    bool isInFront() const;
    // A selected table whose status in the book is one of statuses; without
    // one, the table the cashier picks among those of the first status under
    // caption; empty when none qualifies or the choice was cancelled.
    QString tableOfStatus(const QStringList& statuses, bool fromMapStatus, const QString& caption);
    // The merge ("M") or split ("S") window on the selected or chosen table's
    // master.
    void openMergeWindow(const QString& mergeType);
    // Opens a window of another area on an entity, by class name; the
    // cashier is told when this station does not have it.
    bool openEntityWindow(const QString& formClass, const QString& entityID,
                          const QStringList* params = nullptr);
    bool windowAvailable(const QString& formClass);
    void reloadKeepingIndex();
    // The reload a data-change message of another window asks for.
    void reloadForDataMessage(const QString& name);

    void qmGridHomeItemSelect(TDiningItem* item);
    void qmGridHomeItemDoubleClick(TDiningItem* item, Qt::MouseButton button, TDiningStatus icon);
    void qmGridHomeItemClick(TDiningItem* item, Qt::MouseButton button);
    void qmGridHomeKeyDown(QKeyEvent* event, bool& handled);
    void tableTabTypeChange(int tabIndex);
    void LoadDiningBillLines(const QString& tableID);
    void ShowTableInfo(TDiningItem* item);
    void SetTableButtons(TDiningItem* item);
    void TimerClockTimer();
    void cxBtnServerSettingClick();
    void showServerAddress();
    void showServerLink(bool online);
    void bookLost();
    void bookBack();
    void showBookBack();
    // A failure of the book: shown to the cashier in a message box, or, in a
    // read for notifications, written to the error log and said above the map.
    void showError(const std::exception& e);
    // The read for the notifications taken since the last one.
    void scheduleRefresh();
    // A row of the real-time messages for the notification, the newest
    // chosen.
    void addMessageRow(const QJsonObject& notify);
    void refreshMap();
    void refreshTables(const QSet<QString>& tableIDs);
    void flashItems(const QList<TDiningItem*>& items);
    void setTabIndexFromKey(int index);

    TqmDataSetPtr FTablesDs;

    QLabel* lblTime;
    QLabel* lblDate;
    QLabel* lblServerLink;
    QLabel* lblBookLink;
    TqmBookLink* m_bookLink;
    TDiningGrid* qmGridHome;
    TTableTab* tableTabType;
    QLabel* lblTableInfo;
    QLabel* lblTotalTableCount;
    QLabel* lblDiningRate;
    QLabel* lblTotalAmount;
    QTabWidget* cxPageRight;

    QLabel* lblTableCode;
    QLabel* lblStatus;
    QWidget* PanelReserve;
    QWidget* PanelDining;
    QLabel* lblReserveName;
    QLabel* lblReservePhone;
    QLabel* lblReserveTime;
    QLabel* lblReservePersons;
    QLabel* lblReserveNote;
    QLabel* lblDiningTime;
    QLabel* lblDiningStartTime;
    QLabel* lblDiningAmount;
    QLabel* lblPerons;
    QLabel* lblWaiter;
    QLabel* lblNote;
    QTableView* cxgDiningBillView;
    QStandardItemModel* m_billLines;
    QPushButton* cxBtnOpenTable;
    QPushButton* cxBtnBill;
    QPushButton* cxBtnReserve;
    QPushButton* cxBtnMore;

    QMenu* dxPopupTable;
    QAction* barBtnDiningOpen;
    QAction* dxBarBtnAddBill;
    QAction* dxBarBtnBill;
    QAction* dxBarBtnReserve;
    QAction* dxBarBtnViewReserve;
    QAction* dxBarBtnReserveArrive;
    QAction* dxBarBtnMergeTable;
    QAction* dxBarBtnSplitTable;
    QAction* dxBarBtnDiningTableChange;
    QAction* dxBarBtnDiningOpenEdit;

    QTableView* cxGridViewMessage;
    QStandardItemModel* m_messages;
    QSortFilterProxyModel* m_messageOrder;
    qint64 m_messageSerial = 0;
    QLabel* cxImageNet;
    QLabel* cxlblNetStatus;
    QLabel* cxlblIP;
    QPushButton* cxBtnServerSetting;
    QPixmap pngOnline;
    QPixmap pngOffline;

    QTimer* TimerClock;
    QTimer* TimerLockForm;

    QTimer* m_refreshTimer;
    QElapsedTimer m_lastRefresh;
    QSet<QString> m_refreshTables; // named by notifications, not yet read
    bool m_refreshAll = false;     // the whole map is to be read
    bool m_refreshSound = false;   // another station's notification came
    bool m_inBackground = false;   // a read for notifications is running
    bool m_backgroundFailed = false;
    bool m_noticeOwnFailure = false; // the lost notice stands for a failed read
    int m_mapReads = 0;
};
