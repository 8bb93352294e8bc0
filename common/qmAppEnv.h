#pragma once
// The environment of a running program: what must be known before a book is
// open (connections, wireless server addresses, backup plan, page setup,
// screen settings of this machine, its name, address and device identity),
// read from App.ini, and after login the context of the logged-in station.
#include "qmDatabaseInfo.h"
#include "qmHardDiskInfo.h"

#include <QDateTime>
#include <QLocale>
#include <QSize>
#include <QString>
#include <memory>

class TqmAppEnv;
class TqmIniFile;

// The currency symbol of the user's locale, taken when the library loads;
// screens put it before their money formats (_CRY + "#,##0.00").
extern const QString _CRY;
// The locale's currency symbol, "¥" when the locale has none.
QString CurrencySymbolOf(const QLocale& locale);

// The address of a wireless server.
class TqmWirelessInfo {
public:
    int ServerPort = 9980;
    // "AUTO": the server picks, the client looks for it.
    QString ServerIP = QStringLiteral("AUTO");
    bool IsDisable = false;
};

// The page setup of reports.
class TqmPageSetupInfo {
public:
    int PageSizeX = 0;
    int PageSizeY = 0;
    int LeftMargin = -1;
    int RightMargin = -1;
    int Orientation = 0;
    int ScaleFactor = 100;
    int ScaleMode = 0;
};

// The automatic backup plan; the backup service and DvDb carry it out.
class TqmAutoBackupInfo {
public:
    int LoopHour = 1;
    // Folder the backups go to.
    QString Path;
    bool IsAuto = false;
    // Only the time of day counts.
    QDateTime Time2{QDate(1900, 1, 1), QTime(15, 0)};
    QDateTime Time3{QDate(1900, 1, 1), QTime(20, 0)};
    QDateTime Time1{QDate(1900, 1, 1), QTime(9, 0)};
    // "D": daily at Time1, Time2 and Time3; "L": every LoopHour hours.
    QString BackupScheme = QStringLiteral("D");
    // The database to back up.
    QString DbName;
    // Where that book lies (App.ini keys Engine, BooksFolder, Server, Port,
    // UserID; never a password): its engine and books folder (SQLite), or
    // its server, port and login (PostgreSQL). A plan saved without them
    // (IsPlaced false) names a book of the station's default book's server.
    bool IsPlaced = false;
    TqmDatabaseInfo Place;
};

// Screen settings of this machine. A setter that changes a value writes its
// key to App.ini at once; one given the value already held does nothing.
class TqmAppSettingInfo {
public:
    // owner: the environment whose App.ini the setters write; none writes
    // nothing.
    explicit TqmAppSettingInfo(TqmAppEnv* owner = nullptr)
        : m_owner(owner)
    {
    }
    TqmAppSettingInfo(const TqmAppSettingInfo&) = delete;
    TqmAppSettingInfo& operator=(const TqmAppSettingInfo&) = delete;

    bool IsPrintCurrentDining() const { return m_isPrintCurrentDining; }
    bool IsShortOrderBackPrint() const { return m_isShortOrderBackPrint; }
    int DiningTabIndex() const { return m_diningTabIndex; }
    const QString& LastLoginID() const { return m_lastLoginID; }
    // The screen lock's secret of this machine, in the form the lock stores.
    const QString& PasswordScrennLock() const { return m_passwordScrennLock; }
    bool AutoBackupTip() const { return m_autoBackupTip; }
    bool IsOpenTouchKeyboard() const { return m_isOpenTouchKeyboard; }
    QSize KeyboardSize() const { return m_keyboardSize; }
    const QString& RawStockID() const { return m_rawStockID; }
    bool IsDiningMergeItem() const { return m_isDiningMergeItem; }

    void SetIsPrintCurrentDining(bool value);
    void SetIsShortOrderBackPrint(bool value);
    void SetDiningTabIndex(int value);
    void SetLastLoginID(const QString& value);
    void SetPasswordScrennLock(const QString& value);
    void SetAutoBackupTip(bool value);
    void SetOpenTouchKeyboard(bool value);
    // Writes KeyboardSizeX, then KeyboardSizeY.
    void SetKeyboardSize(const QSize& value);
    void SetRawStockID(const QString& value);
    void SetIsDiningMergeItem(bool value);

private:
    friend class TqmAppEnv;
    void writeKey(const QString& key, const QString& value);
    void writeTextBool(const QString& key, bool value);

    TqmAppEnv* m_owner;
    bool m_isPrintCurrentDining = false;
    bool m_isShortOrderBackPrint = false;
    int m_diningTabIndex = 0;
    QString m_lastLoginID;
    QString m_passwordScrennLock;
    bool m_autoBackupTip = true;
    bool m_isOpenTouchKeyboard = true;
    QSize m_keyboardSize{0, 0};
    QString m_rawStockID;
    bool m_isDiningMergeItem = false;
};

class TqmAppEnv {
public:
    // The environment of this process. The first call reads App.ini (the
    // object is reachable through this call while it reads, so the setters it
    // calls find it); when reading fails the error propagates, nothing is
    // kept, and the next call tries again. Call it first on the main thread.
    static TqmAppEnv* getAppEnv();

    // An environment on the given file that nothing else sees; nothing is read
    // until ReadAppConfig.
    explicit TqmAppEnv(QString iniFileName, TqmDiskRoots diskRoots = TqmDiskRoots());
    TqmAppEnv(const TqmAppEnv&) = delete;
    TqmAppEnv& operator=(const TqmAppEnv&) = delete;
    ~TqmAppEnv();

    const QString& IniFileName() const { return m_iniFileName; }

    // App.ini, open for reading and writing. A missing file raises
    // TqmException "配置文件"[<full path>]" 丢失,请与管理员联系!".
    std::unique_ptr<TqmIniFile> GetAppIniFile() const;

    // Reads every section, then the machine's name, address and identity.
    void ReadAppConfig();
    void ReadDefaultDbConfig();
    void ReadWirelessDbConfig();
    void ReadPageSetupConfig();
    void ReadAppSettingConfig();
    void ReadWirelessConfig();
    void ReadClientWirelessConfig();
    void ReadAutoBackupConfig();

    // Writes the connection into the section named by [Databases] Default
    // (a section "Default", named there, when none is), then reads it back
    // into DefaultDatabaseInfo. BookName is not written. Timeouts are stored
    // at least at their minimums.
    void SaveDefaultDbConfig(const TqmDatabaseInfo& info);
    // The same for [WirelessDb] and WirelessDataBaseInfo.
    void SaveWirelessDbConfig(const TqmDatabaseInfo& info);
    // WirelessInfo into [Wireless], read back.
    void SaveWirelessConfig();
    // ClientWirelessInfo into [ClientWireless], read back.
    void SaveClientWirelessConfig();
    void SaveAutoBackupConfig();
    void SavePageSetupConfig();

    // ClosePeriod at midnight; 1900-01-01 when there is none.
    QDateTime GetClosePeriodDate() const;
    // The day after ClosePeriod; 1900-01-01 when there is none.
    QDateTime GetStartPeriodDate() const;

    // Identifies this station among the POS sites of the book.
    const QString& LocalDeviceID() const { return m_localDeviceID; }

    TqmDatabaseInfo DefaultDatabaseInfo;
    TqmDatabaseInfo WirelessDataBaseInfo;
    // The login context, filled by the main program after login.
    QString LocalPosSiteID;
    QString LocalPosSiteName;
    QString WorkShiftID;
    QString StoreName;
    QString DbID;
    QString BookName;
    // Last closed accounting period "yyyy-mm-dd", empty when none.
    QString ClosePeriod;
    bool IsAutoCalcCost = false;
    bool IsFeedBackAudio = false;
    // First IPv4 address and name of this machine.
    QString LocalIP;
    QString MachineName;
    TqmPageSetupInfo PageSetupInfo;
    TqmAppSettingInfo AppSettingInfo{this};
    // The wireless server as this machine's server program runs it.
    TqmWirelessInfo WirelessInfo;
    TqmAutoBackupInfo AutoBackupInfo;
    // The wireless server this station's notification client connects to.
    TqmWirelessInfo ClientWirelessInfo;
    QString UserLoginID;
    QString UserName;
    bool IsNeedICPassword = false;
    bool IsNeedICHardware = false;
    QString ICReaderType;
    bool IsSecondDisplay = false;
    bool IsSecondDiningInfo = false;

private:
    void readDeviceIdentity();

    QString m_iniFileName;
    TqmDiskRoots m_diskRoots;
    QString m_localDeviceID;
};
