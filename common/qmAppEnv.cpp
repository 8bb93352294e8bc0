/*
 * Loads the station's INI file into one process-wide environment object and writes changed
 * settings back to it. getAppEnv makes the object on first use, publishes it and then runs
 * ReadAppConfig, which fills one group of settings after another and works out the device identity
 * last. Each read or save opens its own TqmIniFile through GetAppIniFile, which throws when the
 * file is missing. The connection and wireless saves write their section and then read it back, so
 * the held values are those a fresh start would see. The AppSetting setters need no separate save:
 * a changed value goes to the file at once through the owning environment.
 */
#include "qmAppEnv.h"

#include "qmPinyin.h"
#include "qmSysFunc.h"

#include "qmAppPaths.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmIniFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <mutex>

// Yuan whatever the session's locale: a till in an English or C session
// still takes yuan.
const QString _CRY = QStringLiteral("¥");

// A locale that reports no symbol of its own gets the yuan sign, so the result is never empty.
QString CurrencySymbolOf(const QLocale& locale)
{
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    return symbol.isEmpty() ? QStringLiteral("¥") : symbol;
}

namespace {

// Section names as they stand in the INI file, shared by the readers and writers below. Renaming
// one leaves the settings stored under the old name unread, and the defaults take their place.
const QString kAppSetting = QStringLiteral("AppSetting");
const QString kWirelessDb = QStringLiteral("WirelessDb");
const QString kWireless = QStringLiteral("Wireless");
const QString kClientWireless = QStringLiteral("ClientWireless");
const QString kAutoBackup = QStringLiteral("AutoBackup");
const QString kPageSetup = QStringLiteral("PageSetup");
const QString kApplication = QStringLiteral("Application");

// A time of day on a fixed date: at1900(9) is 1900-01-01 09:00. The hour must lie in 0 to 23, or
// QTime is invalid.
QDateTime at1900(int hour)
{
    return QDateTime(QDate(1900, 1, 1), QTime(hour, 0));
}

// The section of the open book's connection, as [Databases] Default names it.
QString defaultDbSection(const TqmIniFile& ini)
{
    // Empty when the key is absent. readDbSection then reads no keys at all, and
    // SaveDefaultDbConfig picks a section name itself.
    return ini.ReadString(QStringLiteral("Databases"), QStringLiteral("Default"), QString());
}

// Fills info from a connection section; BookName is left as it is.
void readDbSection(const TqmIniFile& ini, const QString& section, const QString& defaultDbName,
                   TqmDatabaseInfo* info)
{
    // Values gather in a local copy and reach info only at the end, so an exception on the way
    // leaves the caller's settings as they were. BookName is carried over because it has no key in
    // the section.
    TqmDatabaseInfo read;
    read.DbName = defaultDbName;
    read.BookName = info->BookName;
    // With no section name the result is the TqmDatabaseInfo defaults plus defaultDbName.
    if (!section.isEmpty()) {
        const QString engine =
            ini.ReadString(section, QStringLiteral("Engine"), DbEngineToText(read.Engine));
        // An absent key yields the default engine's own text, so this refuses text that is present
        // but names no known engine, instead of quietly opening another kind of database.
        if (!DbEngineFromText(engine, &read.Engine)) {
            throw TqmException(
                ini.BadValueMessage(section, QStringLiteral("Engine"),
                                    QStringLiteral("数据库类型(SQLite 或 PostgreSQL)")));
        }
        read.BooksFolder = ini.ReadString(section, QStringLiteral("BooksFolder"), QString());
        read.Server = ini.ReadString(section, QStringLiteral("Server"), read.Server);
        read.Port = ini.ReadString(section, QStringLiteral("Port"), read.Port);
        read.DbName = ini.ReadString(section, QStringLiteral("DbName"), read.DbName);
        read.UserID = ini.ReadString(section, QStringLiteral("UserID"), read.UserID);
        read.Password = ini.ReadString(section, QStringLiteral("Password"), QString());
        read.ConnectionTimeout = ini.ReadStrictInteger(section, QStringLiteral("ConnectionTimeout"),
                                                       TqmDatabaseInfo::kDefaultConnectionTimeout);
        read.CommandTimeout = ini.ReadStrictInteger(section, QStringLiteral("CommandTimeout"),
                                                    TqmDatabaseInfo::kDefaultCommandTimeout);
    }
    *info = read;
}

// BookName is not written. Too small a timeout is raised to its minimum in the file only; info
// stays as passed, so a caller sees the raised value after reading the section back.
void writeDbSection(TqmIniFile& ini, const QString& section, const TqmDatabaseInfo& info)
{
    ini.WriteString(section, QStringLiteral("Engine"), DbEngineToText(info.Engine));
    ini.WriteString(section, QStringLiteral("BooksFolder"), info.BooksFolder);
    ini.WriteString(section, QStringLiteral("Server"), info.Server);
    ini.WriteString(section, QStringLiteral("Port"), info.Port);
    ini.WriteString(section, QStringLiteral("DbName"), info.DbName);
    ini.WriteString(section, QStringLiteral("UserID"), info.UserID);
    ini.WriteString(section, QStringLiteral("Password"), info.Password);
    ini.WriteInteger(section, QStringLiteral("ConnectionTimeout"),
                     qMax(info.ConnectionTimeout, TqmDatabaseInfo::kMinConnectionTimeout));
    ini.WriteInteger(section, QStringLiteral("CommandTimeout"),
                     qMax(info.CommandTimeout, TqmDatabaseInfo::kMinCommandTimeout));
}

// Fills the address and port only. IsDisable is left alone, and the callers that need it read it
// themselves.
void readWirelessSection(const TqmIniFile& ini, const QString& section, TqmWirelessInfo* info)
{
    info->ServerIP = ini.ReadString(section, QStringLiteral("ServerIP"), QStringLiteral("AUTO"));
    // A port that is no port must not become 0 (any free port) or wrap into
    // another one: nobody would find the server.
    const QString port = QStringLiteral("ServerPort");
    // Stays 9980 when the key is absent, since ValueExists then ends the test early. A stored
    // "70000" parses as a number but is above 65535, so it throws; so does "0".
    int value = 9980;
    if (ini.ValueExists(section, port) &&
        (!TryStringToInteger(ini.ReadString(section, port, QString()), &value) || value < 1 ||
         value > 65535)) {
        throw TqmException(ini.BadValueMessage(section, port, QStringLiteral("端口号(1-65535)")));
    }
    info->ServerPort = value;
}

// Takes the new value; true when it differs from the one held.
template <class T>
bool changed(T* held, const T& value)
{
    // An equal value reports no change, which is what spares the setters a write to the file.
    if (*held == value)
        return false;
    *held = value;
    return true;
}

// g_appEnv is stored only while g_appEnvLock is held, but is also read without it on the quick
// path of getAppEnv. The lock is recursive, so the thread that holds it can take it again without
// blocking itself.
std::recursive_mutex g_appEnvLock;
std::atomic<TqmAppEnv*> g_appEnv{nullptr};

} // namespace

// ---------------------------------------------------------------------------
// TqmAppSettingInfo

void TqmAppSettingInfo::writeKey(const QString& key, const QString& value)
{
    // Without an owner the value changes in memory only. With one, each write opens the INI file
    // anew and throws if the file is gone.
    if (m_owner)
        m_owner->GetAppIniFile()->WriteString(kAppSetting, key, value);
}

// Flags of this section are written as -1 or 0 and read with ReadTextBool. The wireless and backup
// flags use the WriteBool and ReadBool pair instead, so the two kinds should not be mixed.
void TqmAppSettingInfo::writeTextBool(const QString& key, bool value)
{
    writeKey(key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TqmAppSettingInfo::SetIsPrintCurrentDining(bool value)
{
    if (changed(&m_isPrintCurrentDining, value))
        writeTextBool(QStringLiteral("IsPrintCurrentDining"), value);
}

void TqmAppSettingInfo::SetIsShortOrderBackPrint(bool value)
{
    if (changed(&m_isShortOrderBackPrint, value))
        writeTextBool(QStringLiteral("IsShortOrderBackPrint"), value);
}

void TqmAppSettingInfo::SetDiningTabIndex(int value)
{
    if (changed(&m_diningTabIndex, value))
        writeKey(QStringLiteral("DiningTabIndex"), QString::number(value));
}

void TqmAppSettingInfo::SetLastLoginID(const QString& value)
{
    if (changed(&m_lastLoginID, value))
        writeKey(QStringLiteral("LastLoginID"), value);
}

void TqmAppSettingInfo::SetPasswordScrennLock(const QString& value)
{
    // The key's spelling is part of the file format: ReadAppSettingConfig reads exactly this name,
    // so a change in one place alone would lose the stored value.
    if (changed(&m_passwordScrennLock, value))
        writeKey(QStringLiteral("PasswordScrennLock"), value);
}

void TqmAppSettingInfo::SetAutoBackupTip(bool value)
{
    if (changed(&m_autoBackupTip, value))
        writeTextBool(QStringLiteral("AutoBackupTip"), value);
}

void TqmAppSettingInfo::SetOpenTouchKeyboard(bool value)
{
    if (changed(&m_isOpenTouchKeyboard, value))
        writeTextBool(QStringLiteral("IsOpenTouchKeyboard"), value);
}

void TqmAppSettingInfo::SetKeyboardSize(const QSize& value)
{
    // Width and height are compared as one size, so a change in either writes both keys: going
    // from 800x300 to 900x300 writes 900 and writes 300 again.
    if (changed(&m_keyboardSize, value)) {
        writeKey(QStringLiteral("KeyboardSizeX"), QString::number(value.width()));
        writeKey(QStringLiteral("KeyboardSizeY"), QString::number(value.height()));
    }
}

void TqmAppSettingInfo::SetRawStockID(const QString& value)
{
    if (changed(&m_rawStockID, value))
        writeKey(QStringLiteral("RawStockID"), value);
}

void TqmAppSettingInfo::SetIsDiningMergeItem(bool value)
{
    if (changed(&m_isDiningMergeItem, value))
        writeTextBool(QStringLiteral("IsDiningMergeItem"), value);
}

// ---------------------------------------------------------------------------
// TqmAppEnv

TqmAppEnv* TqmAppEnv::getAppEnv()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the constructed object behind it.
    if (TqmAppEnv* env = g_appEnv.load(std::memory_order_acquire))
        return env;
    std::lock_guard<std::recursive_mutex> lock(g_appEnvLock);
    // Another thread may have made the environment while this one waited for the lock. Without
    // this second look a second object would be built and replace the first.
    if (TqmAppEnv* env = g_appEnv.load(std::memory_order_acquire))
        return env;
    TqmAppPaths::PrepareWritableDir();
    auto env = std::make_unique<TqmAppEnv>(TqmAppPaths::AppIniFile());
    // Reachable before reading: the [AppSetting] setters that run while
    // reading ask for it.
    g_appEnv.store(env.get(), std::memory_order_release);
    try {
        env->ReadAppConfig();
    } catch (...) {
        // A half-read environment (default connection, no identity) must not
        // be used by the next caller as if it were the station's own.
        g_appEnv.store(nullptr, std::memory_order_release);
        // The unique_ptr destroys the object as the exception leaves, after the shared pointer was
        // cleared, and the next call starts again from the beginning.
        throw;
    }
    // Ownership is given up here and getAppEnv never deletes the object, so the pointers it has
    // handed out stay valid.
    return env.release();
}

// Only keeps its arguments. The settings hold their initial values until ReadAppConfig or one of
// the single Read methods runs; diskRoots is used later, when the device identity is looked up.
TqmAppEnv::TqmAppEnv(QString iniFileName, TqmDiskRoots diskRoots)
    : m_iniFileName(std::move(iniFileName))
    , m_diskRoots(std::move(diskRoots))
{
}

TqmAppEnv::~TqmAppEnv() = default;

// Each call returns a new TqmIniFile that the caller owns. When the file is missing the message
// carries the absolute path, so a relative m_iniFileName can still be located.
std::unique_ptr<TqmIniFile> TqmAppEnv::GetAppIniFile() const
{
    if (!QFileInfo::exists(m_iniFileName)) {
        const QString path = QFileInfo(m_iniFileName).absoluteFilePath();
        throw TqmException(QStringLiteral("配置文件\"[%1]\" 丢失,请与管理员联系!").arg(path));
    }
    return std::make_unique<TqmIniFile>(m_iniFileName);
}

// An exception in one step skips those after it: an unknown Engine in the default connection means
// that not even the page setup is read.
void TqmAppEnv::ReadAppConfig()
{
    ReadDefaultDbConfig();
    ReadWirelessDbConfig();
    ReadPageSetupConfig();
    ReadAppSettingConfig();
    ReadWirelessConfig();
    ReadClientWirelessConfig();
    ReadAutoBackupConfig();
    readDeviceIdentity();
}

void TqmAppEnv::ReadDefaultDbConfig()
{
    const auto ini = GetAppIniFile();
    // The section is found through the Default key of [Databases], so a station can hold several
    // connections and switch by changing that key. The wireless connection below has a fixed
    // section instead.
    readDbSection(*ini, defaultDbSection(*ini), QStringLiteral("Dorvel"), &DefaultDatabaseInfo);
}

void TqmAppEnv::ReadWirelessDbConfig()
{
    const auto ini = GetAppIniFile();
    readDbSection(*ini, kWirelessDb, QStringLiteral("Farnok"), &WirelessDataBaseInfo);
}

void TqmAppEnv::ReadPageSetupConfig()
{
    const auto ini = GetAppIniFile();
    TqmPageSetupInfo& p = PageSetupInfo;
    p.PageSizeX = ini->ReadInteger(kPageSetup, QStringLiteral("PageSizeX"), 0);
    p.PageSizeY = ini->ReadInteger(kPageSetup, QStringLiteral("PageSizeY"), 0);
    // An absent margin reads as -1, which keeps it apart from a stored margin of 0.
    p.LeftMargin = ini->ReadInteger(kPageSetup, QStringLiteral("LeftMargin"), -1);
    p.RightMargin = ini->ReadInteger(kPageSetup, QStringLiteral("RightMargin"), -1);
    p.Orientation = ini->ReadInteger(kPageSetup, QStringLiteral("Orientation"), 0);
    p.ScaleFactor = ini->ReadInteger(kPageSetup, QStringLiteral("ScaleFactor"), 100);
    p.ScaleMode = ini->ReadInteger(kPageSetup, QStringLiteral("ScaleMode"), 0);
}

void TqmAppEnv::ReadAppSettingConfig()
{
    const auto ini = GetAppIniFile();
    TqmAppSettingInfo& s = AppSettingInfo;
    // Some values go through their setters, which write a value that differs
    // from the one held back in its written form ("True" becomes "-1").
    s.SetIsPrintCurrentDining(
        ini->ReadTextBool(kAppSetting, QStringLiteral("IsPrintCurrentDining"), false));
    s.SetIsShortOrderBackPrint(
        ini->ReadTextBool(kAppSetting, QStringLiteral("IsShortOrderBackPrint"), false));
    s.SetDiningTabIndex(ini->ReadStrictInteger(kAppSetting, QStringLiteral("DiningTabIndex"), 0));
    s.SetLastLoginID(ini->ReadString(kAppSetting, QStringLiteral("LastLoginID"), QString()));
    s.SetPasswordScrennLock(
        ini->ReadString(kAppSetting, QStringLiteral("PasswordScrennLock"), QString()));
    // Set directly instead of through the setter, as are the touch keyboard flag, keyboard size
    // and merge flag below, so reading these writes nothing to the file.
    s.m_autoBackupTip = ini->ReadTextBool(kAppSetting, QStringLiteral("AutoBackupTip"), true);
    s.m_isOpenTouchKeyboard =
        ini->ReadTextBool(kAppSetting, QStringLiteral("IsOpenTouchKeyboard"), true);
    const int width = ini->ReadStrictInteger(kAppSetting, QStringLiteral("KeyboardSizeX"), 0);
    const int height = ini->ReadStrictInteger(kAppSetting, QStringLiteral("KeyboardSizeY"), 0);
    // With both keys absent this is 0x0, for which QSize::isNull() is true.
    s.m_keyboardSize = QSize(width, height);
    s.SetRawStockID(ini->ReadString(kAppSetting, QStringLiteral("RawStockID"), QString()));
    s.m_isDiningMergeItem =
        ini->ReadTextBool(kAppSetting, QStringLiteral("IsDiningMergeItem"), false);
}

void TqmAppEnv::ReadWirelessConfig()
{
    const auto ini = GetAppIniFile();
    readWirelessSection(*ini, kWireless, &WirelessInfo);
}

void TqmAppEnv::ReadClientWirelessConfig()
{
    const auto ini = GetAppIniFile();
    readWirelessSection(*ini, kClientWireless, &ClientWirelessInfo);
    ClientWirelessInfo.IsDisable =
        ini->ReadBool(kClientWireless, QStringLiteral("IsDisable"), false);
}

void TqmAppEnv::ReadAutoBackupConfig()
{
    const auto ini = GetAppIniFile();
    TqmAutoBackupInfo& b = AutoBackupInfo;
    b.LoopHour = ini->ReadInteger(kAutoBackup, QStringLiteral("LoopHour"), 1);
    b.Path = ini->ReadString(kAutoBackup, QStringLiteral("Path"), QString());
    b.IsAuto = ini->ReadBool(kAutoBackup, QStringLiteral("IsAuto"), false);
    // The defaults are 09:00, 15:00 and 20:00, each on 1900-01-01.
    b.Time1 = ini->ReadDateTime(kAutoBackup, QStringLiteral("Time1"), at1900(9));
    b.Time2 = ini->ReadDateTime(kAutoBackup, QStringLiteral("Time2"), at1900(15));
    b.Time3 = ini->ReadDateTime(kAutoBackup, QStringLiteral("Time3"), at1900(20));
    b.BackupScheme =
        ini->ReadString(kAutoBackup, QStringLiteral("BackupScheme"), QStringLiteral("D"));
    b.DbName = ini->ReadString(kAutoBackup, QStringLiteral("DbName"), QString());
    // Reset first, so that a place from an earlier read does not survive when the file no longer
    // names one.
    b.Place = TqmDatabaseInfo();
    // A recognised Engine is the sign that a place was stored. Unlike in readDbSection, other text
    // is no error here: IsPlaced becomes false and the location keys are not read.
    b.IsPlaced = DbEngineFromText(ini->ReadString(kAutoBackup, QStringLiteral("Engine"), QString()),
                                  &b.Place.Engine);
    if (b.IsPlaced) {
        b.Place.BooksFolder =
            ini->ReadString(kAutoBackup, QStringLiteral("BooksFolder"), QString());
        b.Place.Server = ini->ReadString(kAutoBackup, QStringLiteral("Server"), b.Place.Server);
        b.Place.Port = ini->ReadString(kAutoBackup, QStringLiteral("Port"), b.Place.Port);
        b.Place.UserID = ini->ReadString(kAutoBackup, QStringLiteral("UserID"), b.Place.UserID);
    }
    // The database name for backups is held in b.DbName; the one inside Place is emptied whatever
    // TqmDatabaseInfo starts with.
    b.Place.DbName.clear();
}

void TqmAppEnv::readDeviceIdentity()
{
    MachineName = GetLocalComputerName();
    LocalIP = GetLocalIp();
    // The disk serial comes first, and while there is one the stored LocalDeviceID is not looked
    // at. Trimming makes a serial of blanks count as none.
    QString id = GetFirstDiskSerial(m_diskRoots).trimmed();
    // A disk that tells nothing must not give every such machine one shared
    // identity (and so one shared POS site): fall back to the identity this
    // machine was given before, or give it one now.
    if (id.isEmpty()) {
        const auto ini = GetAppIniFile();
        id = ini->ReadString(kApplication, QStringLiteral("LocalDeviceID"), QString());
        if (id.isEmpty()) {
            // The number runs from 0 to 9999999 and is padded to eight digits, so 42 becomes
            // "00000042" after the converted machine name.
            const quint32 suffix = QRandomGenerator::system()->bounded(10000000u);
            id =
                GetPinyin2(MachineName) + QStringLiteral("%1").arg(suffix, 8, 10, QLatin1Char('0'));
            // Stored so that the next start finds the same identity; without this each start would
            // draw a new one.
            ini->WriteString(kApplication, QStringLiteral("LocalDeviceID"), id);
        }
    }
    m_localDeviceID = id;
}

void TqmAppEnv::SaveDefaultDbConfig(const TqmDatabaseInfo& info)
{
    const auto ini = GetAppIniFile();
    QString section = defaultDbSection(*ini);
    // A file that names no default connection gets one called Default: the key in [Databases] is
    // set to that name, and the settings go into the [Default] section, where the next read finds
    // them.
    if (section.isEmpty()) {
        section = QStringLiteral("Default");
        ini->WriteString(QStringLiteral("Databases"), QStringLiteral("Default"), section);
    }
    writeDbSection(*ini, section, info);
    // Brings DefaultDatabaseInfo in line with the file, including any raised timeout. Its BookName
    // stays the one already held, not the one in info.
    readDbSection(*ini, section, QStringLiteral("Dorvel"), &DefaultDatabaseInfo);
}

void TqmAppEnv::SaveWirelessDbConfig(const TqmDatabaseInfo& info)
{
    const auto ini = GetAppIniFile();
    writeDbSection(*ini, kWirelessDb, info);
    readDbSection(*ini, kWirelessDb, QStringLiteral("Farnok"), &WirelessDataBaseInfo);
}

void TqmAppEnv::SaveWirelessConfig()
{
    const auto ini = GetAppIniFile();
    ini->WriteString(kWireless, QStringLiteral("ServerIP"), WirelessInfo.ServerIP);
    ini->WriteInteger(kWireless, QStringLiteral("ServerPort"), WirelessInfo.ServerPort);
    readWirelessSection(*ini, kWireless, &WirelessInfo);
}

void TqmAppEnv::SaveClientWirelessConfig()
{
    const auto ini = GetAppIniFile();
    TqmWirelessInfo& c = ClientWirelessInfo;
    ini->WriteString(kClientWireless, QStringLiteral("ServerIP"), c.ServerIP);
    ini->WriteInteger(kClientWireless, QStringLiteral("ServerPort"), c.ServerPort);
    ini->WriteBool(kClientWireless, QStringLiteral("IsDisable"), c.IsDisable);
    readWirelessSection(*ini, kClientWireless, &c);
    // Read separately because readWirelessSection does not touch the flag.
    c.IsDisable = ini->ReadBool(kClientWireless, QStringLiteral("IsDisable"), false);
}

void TqmAppEnv::SaveAutoBackupConfig()
{
    const auto ini = GetAppIniFile();
    const TqmAutoBackupInfo& b = AutoBackupInfo;
    ini->WriteInteger(kAutoBackup, QStringLiteral("LoopHour"), b.LoopHour);
    ini->WriteString(kAutoBackup, QStringLiteral("Path"), b.Path);
    ini->WriteBool(kAutoBackup, QStringLiteral("IsAuto"), b.IsAuto);
    ini->WriteDateTime(kAutoBackup, QStringLiteral("Time1"), b.Time1);
    ini->WriteDateTime(kAutoBackup, QStringLiteral("Time2"), b.Time2);
    ini->WriteDateTime(kAutoBackup, QStringLiteral("Time3"), b.Time3);
    ini->WriteString(kAutoBackup, QStringLiteral("BackupScheme"), b.BackupScheme);
    ini->WriteString(kAutoBackup, QStringLiteral("DbName"), b.DbName);
    // Engine is written only with a known place, because ReadAutoBackupConfig takes that key as
    // the sign that a place exists.
    if (b.IsPlaced) {
        ini->WriteString(kAutoBackup, QStringLiteral("Engine"), DbEngineToText(b.Place.Engine));
        ini->WriteString(kAutoBackup, QStringLiteral("BooksFolder"), b.Place.BooksFolder);
        ini->WriteString(kAutoBackup, QStringLiteral("Server"), b.Place.Server);
        ini->WriteString(kAutoBackup, QStringLiteral("Port"), b.Place.Port);
        ini->WriteString(kAutoBackup, QStringLiteral("UserID"), b.Place.UserID);
    }
}

// Saves whatever callers have put into PageSetupInfo; unlike the connection saves, nothing is read
// back or checked.
void TqmAppEnv::SavePageSetupConfig()
{
    const auto ini = GetAppIniFile();
    const TqmPageSetupInfo& p = PageSetupInfo;
    ini->WriteInteger(kPageSetup, QStringLiteral("PageSizeX"), p.PageSizeX);
    ini->WriteInteger(kPageSetup, QStringLiteral("PageSizeY"), p.PageSizeY);
    ini->WriteInteger(kPageSetup, QStringLiteral("LeftMargin"), p.LeftMargin);
    ini->WriteInteger(kPageSetup, QStringLiteral("RightMargin"), p.RightMargin);
    ini->WriteInteger(kPageSetup, QStringLiteral("Orientation"), p.Orientation);
    ini->WriteInteger(kPageSetup, QStringLiteral("ScaleFactor"), p.ScaleFactor);
    ini->WriteInteger(kPageSetup, QStringLiteral("ScaleMode"), p.ScaleMode);
}

// With no period closed yet the answer is 1900-01-01 00:00, a date before any real business day,
// so callers get a valid date in place of an empty one.
QDateTime TqmAppEnv::GetClosePeriodDate() const
{
    if (ClosePeriod.isEmpty())
        return at1900(0);
    return StringToDate(ClosePeriod);
}

QDateTime TqmAppEnv::GetStartPeriodDate() const
{
    if (ClosePeriod.isEmpty())
        return at1900(0);
    // The open period starts the day after the closed one ends: a close on 31 January gives 1
    // February. With nothing closed no day is added, so start and close are then the same date.
    return StringToDate(ClosePeriod).addDays(1);
}
