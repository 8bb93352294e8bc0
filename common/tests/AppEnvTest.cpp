/*
 * Checks how App.ini becomes the program's environment, how parts of it are saved back, and where
 * the program looks for its files. Tests on the fixture class put an App.ini into a temporary
 * folder, read it through a new TqmAppEnv, and compare flattened text or the state of the file.
 * Saves are checked on disk and often by a second read, which stands for the next program start.
 * The path tests work on an override held by TqmAppPaths for the whole process, so they clear it
 * when they finish.
 */
#include "AppEnvTestUtil.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmException.h"
#include "qmIniFile.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString yn(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

QString timeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString describe(const TqmDatabaseInfo& d)
{
    return QStringList{DbEngineToText(d.Engine),
                       d.BooksFolder,
                       d.Server,
                       d.Port,
                       d.DbName,
                       d.UserID,
                       d.Password,
                       QString::number(d.ConnectionTimeout),
                       QString::number(d.CommandTimeout)}
        .join('|');
}

// Puts the address before the port, whereas the braces that fill a TqmWirelessInfo in these tests
// give the port first.
QString describe(const TqmWirelessInfo& w)
{
    return QStringList{w.ServerIP, QString::number(w.ServerPort), yn(w.IsDisable)}.join('|');
}

// One line per part of the environment read from App.ini.
QStringList describe(const TqmAppEnv& e)
{
    const TqmPageSetupInfo& p = e.PageSetupInfo;
    const TqmAppSettingInfo& s = e.AppSettingInfo;
    const TqmAutoBackupInfo& b = e.AutoBackupInfo;
    QStringList page;
    for (int v : {p.PageSizeX, p.PageSizeY, p.LeftMargin, p.RightMargin, p.Orientation,
                  p.ScaleFactor, p.ScaleMode})
        page << QString::number(v);
    const QString keyboard =
        QStringLiteral("%1x%2").arg(s.KeyboardSize().width()).arg(s.KeyboardSize().height());
    // Tests pick these lines by position: 2 is Wireless, 3 ClientWireless, 4 AutoBackup, 5
    // PageSetup and 6 AppSetting. A line added anywhere but at the end shifts those indexes.
    return {
        "Default " + describe(e.DefaultDatabaseInfo),
        "WirelessDb " + describe(e.WirelessDataBaseInfo),
        "Wireless " + describe(e.WirelessInfo),
        "ClientWireless " + describe(e.ClientWirelessInfo),
        "AutoBackup " + QStringList{QString::number(b.LoopHour), b.Path, yn(b.IsAuto),
                                    timeText(b.Time1), timeText(b.Time2), timeText(b.Time3),
                                    b.BackupScheme, b.DbName}
                            .join('|'),
        "PageSetup " + page.join('|'),
        "AppSetting " + QStringList{yn(s.IsPrintCurrentDining()), yn(s.IsShortOrderBackPrint()),
                                    QString::number(s.DiningTabIndex()), s.LastLoginID(),
                                    s.PasswordScrennLock(), yn(s.AutoBackupTip()),
                                    yn(s.IsOpenTouchKeyboard()), keyboard, s.RawStockID(),
                                    yn(s.IsDiningMergeItem())}
                            .join('|'),
    };
}

// Gives a test its own folder, App.ini path and disk roots. GoogleTest builds a new fixture object
// for each test, so no file or setting carries over from one to the next.
class AppEnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine whose disks tell nothing, unless a test adds one.
        disks.sysBlockDir = dir.filePath("sys/block");
        disks.udevDataDir = dir.filePath("udev");
    }

    // Works on a copy, because reading an environment can itself write to App.ini and must not
    // alter the shared fixture.
    void UseFixture(const QString& name) { WriteBytes(ini, ReadBytes(Fixture(name))); }
    void UseText(const QByteArray& text) { WriteBytes(ini, text); }

    // Builds a new environment on each call, so calling it again after a save shows what the next
    // start would see. An exception from ReadAppConfig passes to the caller, and the half-read
    // object is freed on the way.
    std::unique_ptr<TqmAppEnv> ReadEnv()
    {
        auto env = std::make_unique<TqmAppEnv>(ini, disks);
        env->ReadAppConfig();
        return env;
    }

    // Looks at the file through its own TqmIniFile, not at the values an environment holds. The
    // "<absent>" default tells a missing key from one stored with an empty value.
    QString Read(const QString& section, const QString& key)
    {
        return TqmIniFile(ini).ReadString(section, key, "<absent>");
    }

    // Must stay above ini: members are initialized in order of declaration, and ini takes its path
    // from dir.
    QTemporaryDir dir;
    QString ini = dir.filePath("App.ini");
    TqmDiskRoots disks;
};

TEST_F(AppEnvTest, AbsentKeysTakeTheirDefaults)
{
    UseFixture("empty.ini");
    // Taken before the read, since the read adds an identity to this file.
    const FileState before = StateOf(ini);
    const auto env = ReadEnv();
    EXPECT_EQ(describe(*env),
              QStringList({
                  "Default SQLite||127.0.0.1|5432|Dorvel|sa||10|120",
                  "WirelessDb SQLite||127.0.0.1|5432|Farnok|sa||10|120",
                  "Wireless AUTO|9980|0",
                  "ClientWireless AUTO|9980|0",
                  "AutoBackup 1||0|1900-01-01 09:00:00|1900-01-01 15:00:00|1900-01-01 "
                  "20:00:00|D|",
                  "PageSetup 0|0|-1|-1|0|100|0",
                  "AppSetting 0|0|0|||1|1|0x0||0",
              }));
    // Only the identity this machine was given is written.
    const QString id = Read("Application", "LocalDeviceID");
    EXPECT_EQ(id, env->LocalDeviceID());
    // The old bytes must be an unchanged prefix, followed by a blank line and the new section. A
    // default written back for some other key would break this equality.
    EXPECT_EQ(ReadBytes(ini),
              before.bytes + "\n[Application]\nLocalDeviceID=" + id.toUtf8() + "\n");
}

// Most values here differ from the defaults of the test above, such as port 9981 against 9980 or
// scale 90 against 100, so a key that is skipped or read from the wrong section shows up.
TEST_F(AppEnvTest, EveryKeyIsRead)
{
    UseFixture("full.ini");
    const auto env = ReadEnv();
    EXPECT_EQ(describe(*env),
              QStringList({
                  "Default PostgreSQL|books|db.example.lan|6543|门店一|cashier|p,w\\d |15|60",
                  "WirelessDb SQLite||10.0.0.2|5433||wireless|secret|20|45",
                  "Wireless 192.168.1.10|9981|0",
                  "ClientWireless 192.168.1.11|8192|1",
                  "AutoBackup 3|/srv/备份|1|1900-01-01 08:30:00|2015-06-30 14:05:00|2015-06-30 "
                  "00:00:00|L|Dorvel",
                  "PageSetup 2100|2970|10|12|1|90|2",
                  "AppSetting 1|1|2|管理员|hash|0|0|640x240|0007|1",
              }));
    EXPECT_EQ(env->LocalDeviceID(), "KEPT-0001");
}

// These keys do not stop the read when their text is bad. The result is zero, not the default of
// an absent key: the loop hours become 0 where absence gives 1, and the scale factor 0 where
// absence gives 100.
TEST_F(AppEnvTest, LenientKeysReadBadTextAsZero)
{
    UseFixture("lenient.ini");
    const QStringList lines = describe(*ReadEnv());
    EXPECT_EQ(lines[2], "Wireless AUTO|9980|0");
    EXPECT_EQ(lines[3], "ClientWireless AUTO|9980|0");
    EXPECT_EQ(lines[4], "AutoBackup 0||1|1900-01-01 00:00:00|1900-01-01 00:00:00|1900-01-01 "
                        "20:00:00|D|");
    EXPECT_EQ(lines[5], "PageSetup 0|0|-1|-1|0|0|0");
}

TEST_F(AppEnvTest, StrictKeys)
{
    struct Case {
        QString section;
        QString key;
        QString value;
        // The value read, or empty when reading must fail.
        QString read;
        // What the message calls the expected value.
        QString kind;
        // Picks the value to compare. It is not called when the read must fail, so such a row may
        // carry a picker for another key, as the IsPrintCurrentDining row does with touch.
        std::function<QString(const TqmAppEnv&)> field;
    };
    const auto conn = [](const TqmAppEnv& e) {
        return QString::number(e.DefaultDatabaseInfo.ConnectionTimeout);
    };
    const auto cmd = [](const TqmAppEnv& e) {
        return QString::number(e.DefaultDatabaseInfo.CommandTimeout);
    };
    const auto tab = [](const TqmAppEnv& e) {
        return QString::number(e.AppSettingInfo.DiningTabIndex());
    };
    const auto keyboard = [](const TqmAppEnv& e) {
        return QString::number(e.AppSettingInfo.KeyboardSize().width());
    };
    const auto touch = [](const TqmAppEnv& e) {
        return yn(e.AppSettingInfo.IsOpenTouchKeyboard());
    };
    const auto engine = [](const TqmAppEnv& e) {
        return DbEngineToText(e.DefaultDatabaseInfo.Engine);
    };
    const auto port = [](const TqmAppEnv& e) { return QString::number(e.WirelessInfo.ServerPort); };
    const auto clientPort = [](const TqmAppEnv& e) {
        return QString::number(e.ClientWirelessInfo.ServerPort);
    };
    const QString integer = QStringLiteral("整数");
    const QString boolean = QStringLiteral("布尔值");
    const QString portNumber = QStringLiteral("端口号(1-65535)");
    // Integers may have spaces around them, a sign, or a hexadecimal prefix: "0x20" is 32 and "$A"
    // is 10. A key that is present but empty is an error, unlike an absent one, which takes its
    // default. 99999999999 fails because it exceeds the 32-bit limit of 2147483647. Booleans
    // accept numbers, with nonzero as true, and "true" in any case, but not "Y" or "yes". Ports
    // are tried at both ends, 1 and 65535, and just outside them, 0 and 65536.
    const Case cases[] = {
        {"Default", "ConnectionTimeout", " 15 ", "15", integer, conn},
        {"Default", "ConnectionTimeout", "-5", "-5", integer, conn},
        {"Default", "ConnectionTimeout", "abc", "", integer, conn},
        {"Default", "CommandTimeout", "0x20", "32", integer, cmd},
        {"Default", "CommandTimeout", "", "", integer, cmd},
        {"Default", "CommandTimeout", "12.5", "", integer, cmd},
        {"WirelessDb", "ConnectionTimeout", "ten", "", integer, conn},
        {"AppSetting", "DiningTabIndex", "$A", "10", integer, tab},
        {"AppSetting", "DiningTabIndex", "first", "", integer, tab},
        {"AppSetting", "KeyboardSizeX", "640px", "", integer, keyboard},
        {"AppSetting", "KeyboardSizeY", "99999999999", "", integer, keyboard},
        {"AppSetting", "IsOpenTouchKeyboard", "tRuE", "1", boolean, touch},
        {"AppSetting", "IsOpenTouchKeyboard", "0.0", "0", boolean, touch},
        {"AppSetting", "IsOpenTouchKeyboard", "2", "1", boolean, touch},
        {"AppSetting", "IsOpenTouchKeyboard", "Y", "", boolean, touch},
        {"AppSetting", "IsPrintCurrentDining", "yes", "", boolean, touch},
        {"AppSetting", "IsDiningMergeItem", "", "", boolean, touch},
        {"Wireless", "ServerPort", " 9981 ", "9981", portNumber, port},
        {"Wireless", "ServerPort", "1", "1", portNumber, port},
        {"Wireless", "ServerPort", "65535", "65535", portNumber, port},
        {"Wireless", "ServerPort", "abc", "", portNumber, port},
        {"Wireless", "ServerPort", "0", "", portNumber, port},
        {"Wireless", "ServerPort", "99999", "", portNumber, port},
        {"Wireless", "ServerPort", "65536", "", portNumber, port},
        {"Wireless", "ServerPort", "-5", "", portNumber, port},
        {"Wireless", "ServerPort", "", "", portNumber, port},
        {"ClientWireless", "ServerPort", "0", "", portNumber, clientPort},
        {"Default", "Engine", "POSTGRESQL", "PostgreSQL", "", engine},
        {"Default", "Engine", "MSSQL", "", QStringLiteral("数据库类型(SQLite 或 PostgreSQL)"),
         engine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + " " + c.key + "=" + c.value).toStdString());
        // Only the key under test is written, so the others take their defaults and cannot cause
        // the error. The [Databases] entry makes [Default] the section of the default connection,
        // which the rows for that section rely on.
        UseText("[Databases]\nDefault=Default\n[" + c.section.toUtf8() + "]\n" + c.key.toUtf8() +
                "=" + c.value.toUtf8() + "\n");
        if (!c.read.isEmpty()) {
            EXPECT_EQ(c.field(*ReadEnv()), c.read);
            continue;
        }
        // ADD_FAILURE records the failure without leaving the test, so the remaining rows still
        // run.
        try {
            ReadEnv();
            ADD_FAILURE() << "read without error";
        } catch (const TqmException& e) {
            // The message quotes the value trimmed, and names the file, section and key. The arg
            // call with several strings fills all places in one pass, so a percent sign inside a
            // value would not be taken for another place.
            EXPECT_EQ(e.message(),
                      QStringLiteral("配置文件\"[%1]\"中 [%2] %3 的值\"%4\"不是有效的%5")
                          .arg(ini, c.section, c.key, c.value.trimmed(), c.kind));
        }
    }
}

TEST_F(AppEnvTest, MissingAppIni)
{
    TqmAppEnv env(ini, disks);
    const QString message = QStringLiteral("配置文件\"[%1]\" 丢失,请与管理员联系!").arg(ini);
    try {
        env.ReadAppConfig();
        FAIL() << "read without App.ini";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), message);
    }
    // Nothing is made up in its place.
    EXPECT_FALSE(QFile::exists(ini));
    // Saving must not create the file either: an App.ini holding just the backup section would
    // make the next start run on defaults instead of reporting the loss.
    EXPECT_THROW(env.SaveAutoBackupConfig(), TqmException);
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(AppEnvTest, AppIniOfBinaryBytesIsRefusedNotTakenAsEmpty)
{
    // Damaged on disk: an empty file's defaults would open the default book.
    QByteArray bytes(2048, '\0');
    // 131 is odd, so each run of 256 steps yields every byte value once, zero included: the bytes
    // start 7, 138, 13. The 2048 bytes hold that cycle eight times, and the pattern is the same on
    // every run.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + 7) % 256);
    UseText(bytes);
    TqmAppEnv env(ini, disks);
    try {
        env.ReadAppConfig();
        FAIL() << "binary App.ini read";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("配置文件\"[%1]\"不是文本文件,无法读取,请与管理员联系!").arg(ini));
    }
    EXPECT_EQ(ReadBytes(ini), bytes) << "the file stays for the administrator to look at";
}

TEST_F(AppEnvTest, TimeoutsAreSavedAtLeastAtTheirMinimums)
{
    struct Case {
        int connection;
        int command;
        QString storedConnection;
        QString storedCommand;
    };
    // The minimums are 10 for connecting and 30 for commands. The rows lie just below, on and just
    // above them, plus a negative and a zero: 5 and 29 are stored as 10 and 30, while 11 and 31
    // stay as they are.
    const Case cases[] = {
        {5, 29, "10", "30"},
        {10, 30, "10", "30"},
        {11, 31, "11", "31"},
        {-3, 0, "10", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        UseFixture("full.ini");
        auto env = ReadEnv();
        TqmDatabaseInfo info = env->DefaultDatabaseInfo;
        info.ConnectionTimeout = c.connection;
        info.CommandTimeout = c.command;
        env->SaveDefaultDbConfig(info);
        // In this fixture the default connection lives in the section "Main Book", so the save
        // must land there and not in a section called Default.
        EXPECT_EQ(Read("Main Book", "ConnectionTimeout"), c.storedConnection);
        EXPECT_EQ(Read("Main Book", "CommandTimeout"), c.storedCommand);
        // The argument keeps its values; the environment holds what was stored.
        EXPECT_EQ(info.ConnectionTimeout, c.connection);
        EXPECT_EQ(QString::number(env->DefaultDatabaseInfo.ConnectionTimeout), c.storedConnection);
        EXPECT_EQ(QString::number(env->DefaultDatabaseInfo.CommandTimeout), c.storedCommand);

        // info still holds the raw numbers after the first save, so this save has to raise them by
        // itself.
        env->SaveWirelessDbConfig(info);
        EXPECT_EQ(Read("WirelessDb", "ConnectionTimeout"), c.storedConnection);
        EXPECT_EQ(Read("WirelessDb", "CommandTimeout"), c.storedCommand);
        EXPECT_EQ(QString::number(env->WirelessDataBaseInfo.CommandTimeout), c.storedCommand);
    }
}

TEST_F(AppEnvTest, SavedConnectionReadsBack)
{
    UseFixture("empty.ini");
    auto env = ReadEnv();
    // The environment and the saved argument carry different book names on purpose: the save must
    // neither write the argument's name to the file nor copy it over the one held.
    env->DefaultDatabaseInfo.BookName = "一号店";
    TqmDatabaseInfo info;
    info.Engine = TqmDbEngine::PostgreSQL;
    info.Server = "db";
    info.Port = "5433";
    // An empty name must come back empty. Were the key left out of the file, the next read would
    // put the default "Dorvel" in its place.
    info.DbName = "";
    info.UserID = "pos";
    // A comma and a backslash could be mistaken for a separator or an escape, so they test that
    // the password is stored and read back literally.
    info.Password = "a,b\\c";
    info.BookName = "不写入";
    env->SaveDefaultDbConfig(info);
    // With no [Databases] Default the connection goes to a section named there.
    EXPECT_EQ(Read("Databases", "Default"), "Default");
    EXPECT_EQ(Read("Default", "BookName"), "<absent>");
    EXPECT_EQ(env->DefaultDatabaseInfo.BookName, "一号店");
    EXPECT_EQ(describe(env->DefaultDatabaseInfo), "PostgreSQL||db|5433||pos|a,b\\c|10|120");
    EXPECT_EQ(describe(ReadEnv()->DefaultDatabaseInfo), describe(env->DefaultDatabaseInfo));
}

TEST_F(AppEnvTest, OtherSectionsSaveAndReadBack)
{
    UseFixture("empty.ini");
    auto env = ReadEnv();
    // Each value set here differs from what empty.ini yields, so a field that is not saved falls
    // back to its default in the second read and breaks the comparison.
    env->WirelessInfo = {9990, "10.0.0.9", true};
    env->ClientWirelessInfo = {9991, "10.0.0.8", true};
    env->AutoBackupInfo.IsAuto = true;
    env->AutoBackupInfo.Path = "/srv/备份";
    env->AutoBackupInfo.Time2 = QDateTime(QDate(1900, 1, 1), QTime(16, 30, 5));
    env->AutoBackupInfo.BackupScheme = "L";
    env->PageSetupInfo.ScaleFactor = 80;
    env->PageSetupInfo.LeftMargin = 7;
    env->SaveWirelessConfig();
    env->SaveClientWirelessConfig();
    env->SaveAutoBackupConfig();
    env->SavePageSetupConfig();
    EXPECT_EQ(Read("ClientWireless", "IsDisable"), "1");
    EXPECT_EQ(Read("AutoBackup", "IsAuto"), "1");
    EXPECT_EQ(Read("AutoBackup", "Time2"), "1900-01-01 16:30:05");
    const QStringList saved = describe(*env);
    // [Wireless] has no IsDisable: its re-read leaves the flag as it was.
    EXPECT_EQ(saved[2], "Wireless 10.0.0.9|9990|1");
    EXPECT_EQ(saved[3], "ClientWireless 10.0.0.8|9991|1");
    // A new environment starts with the flag off, which is why the same file gives 0 here and 1
    // above. From index 3 on, the saved and reread lines must agree in full.
    QStringList reread = describe(*ReadEnv());
    EXPECT_EQ(reread[2], "Wireless 10.0.0.9|9990|0");
    EXPECT_EQ(reread.mid(3), saved.mid(3));
}

TEST_F(AppEnvTest, SettersWriteOnlyWhatChanges)
{
    // setHeld passes the value the environment already has, setNew a different one. keys and
    // written run in parallel: written[i] is the text expected under keys[i].
    struct Case {
        const char* name;
        std::function<void(TqmAppSettingInfo&)> setHeld;
        std::function<void(TqmAppSettingInfo&)> setNew;
        QStringList keys;
        QStringList written;
    };
    // Setters store true as -1 and false as 0, while the Save methods write true as 1, as the
    // ClientWireless check above shows. The KeyboardSize row changes only the height, from 0x0 to
    // 0x240, yet both keys must appear in the file.
    const Case cases[] = {
        {"IsPrintCurrentDining",
         [](auto& s) { s.SetIsPrintCurrentDining(false); },
         [](auto& s) { s.SetIsPrintCurrentDining(true); },
         {"IsPrintCurrentDining"},
         {"-1"}},
        {"IsShortOrderBackPrint",
         [](auto& s) { s.SetIsShortOrderBackPrint(false); },
         [](auto& s) { s.SetIsShortOrderBackPrint(true); },
         {"IsShortOrderBackPrint"},
         {"-1"}},
        {"DiningTabIndex",
         [](auto& s) { s.SetDiningTabIndex(0); },
         [](auto& s) { s.SetDiningTabIndex(3); },
         {"DiningTabIndex"},
         {"3"}},
        {"LastLoginID",
         [](auto& s) { s.SetLastLoginID(""); },
         [](auto& s) { s.SetLastLoginID("收银员"); },
         {"LastLoginID"},
         {"收银员"}},
        {"PasswordScrennLock",
         [](auto& s) { s.SetPasswordScrennLock(""); },
         [](auto& s) { s.SetPasswordScrennLock("pbkdf2$x"); },
         {"PasswordScrennLock"},
         {"pbkdf2$x"}},
        {"AutoBackupTip",
         [](auto& s) { s.SetAutoBackupTip(true); },
         [](auto& s) { s.SetAutoBackupTip(false); },
         {"AutoBackupTip"},
         {"0"}},
        {"IsOpenTouchKeyboard",
         [](auto& s) { s.SetOpenTouchKeyboard(true); },
         [](auto& s) { s.SetOpenTouchKeyboard(false); },
         {"IsOpenTouchKeyboard"},
         {"0"}},
        {"KeyboardSize",
         [](auto& s) { s.SetKeyboardSize(QSize(0, 0)); },
         [](auto& s) { s.SetKeyboardSize(QSize(0, 240)); },
         {"KeyboardSizeX", "KeyboardSizeY"},
         {"0", "240"}},
        {"RawStockID",
         [](auto& s) { s.SetRawStockID(""); },
         [](auto& s) { s.SetRawStockID("0003"); },
         {"RawStockID"},
         {"0003"}},
        {"IsDiningMergeItem",
         [](auto& s) { s.SetIsDiningMergeItem(false); },
         [](auto& s) { s.SetIsDiningMergeItem(true); },
         {"IsDiningMergeItem"},
         {"-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys absent: the setters given the defaults must not add them either.
        UseText("[AppSetting]\n[Application]\nLocalDeviceID=X\n");
        auto env = ReadEnv();
        const FileState before = StateOf(ini);
        c.setHeld(env->AppSettingInfo);
        EXPECT_EQ(StateOf(ini), before);

        c.setNew(env->AppSettingInfo);
        for (int i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(Read("AppSetting", c.keys[i]), c.written[i]);
        // The next start reads the new value back.
        const auto next = ReadEnv();
        EXPECT_EQ(describe(*next)[6], describe(*env)[6]);
        const FileState after = StateOf(ini);
        // The value is now the held one, so setting it a second time must leave the file alone.
        c.setNew(env->AppSettingInfo);
        EXPECT_EQ(StateOf(ini), after);
    }
}

TEST_F(AppEnvTest, ReadingRewritesTextBooleansOnceInTheirWrittenForm)
{
    UseFixture("full.ini");
    // Only the effect on the file matters here, so the environment is dropped at once.
    ReadEnv();
    // "true" went through its setter and is stored as a setter writes it.
    EXPECT_EQ(Read("AppSetting", "IsShortOrderBackPrint"), "-1");
    // Read directly, not through a setter: kept as it was.
    EXPECT_EQ(Read("AppSetting", "IsDiningMergeItem"), "1.5");
    // The next start finds nothing to change.
    const FileState before = StateOf(ini);
    ReadEnv();
    EXPECT_EQ(StateOf(ini), before);
}

TEST_F(AppEnvTest, AppIniMadeOnWindows)
{
    UseFixture("windows-gbk.ini");
    const FileState before = StateOf(ini);
    auto env = ReadEnv();
    const TqmDatabaseInfo& db = env->DefaultDatabaseInfo;
    EXPECT_EQ(describe(db), "SQLite||.\\SQLEXPRESS|1433|门店|sa|a,b;c\\d|10|120");
    EXPECT_EQ(env->AutoBackupInfo.Path, "D:\\备份\\每日");
    EXPECT_TRUE(env->AutoBackupInfo.IsAuto);
    EXPECT_EQ(env->AppSettingInfo.LastLoginID(), "收银员");
    // The identity went in at the end; everything else stayed byte for byte.
    const QByteArray written = ReadBytes(ini);
    const QString id = env->LocalDeviceID();
    // The file was GBK and is UTF-8 after the first write, so the comparison is made on decoded
    // text: the old characters plus the new section, with the line ends of Windows kept.
    const QString expected = QStringDecoder("GBK").decode(before.bytes) +
                             "\r\n[Application]\r\nLocalDeviceID=" + id + "\r\n";
    EXPECT_EQ(QString::fromUtf8(written), expected);

    env->AppSettingInfo.SetLastLoginID("店长");
    QString changed = expected;
    // Only this one value may differ after the setter ran; the rest of the text must match what
    // the first write left.
    changed.replace("LastLoginID=收银员", "LastLoginID=店长");
    EXPECT_EQ(QString::fromUtf8(ReadBytes(ini)), changed);
}

TEST_F(AppEnvTest, GeneratedIdentityIsWrittenOnceAndReused)
{
    UseFixture("empty.ini");
    const QString id = ReadEnv()->LocalDeviceID();
    QString initials;
    // Repeats how the identity begins: only the printable ASCII characters of the host name are
    // kept. A host called "pos-门1" would give "pos-1", and one with no such characters an empty
    // start.
    for (QChar ch : QHostInfo::localHostName()) {
        if (ch.unicode() < 0x80 && ch.isPrint())
            initials += ch;
    }
    // Eight digits must follow the start and end the identity. The host name is escaped because a
    // dot in it would otherwise match any character.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(initials) + "\\d{8}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(Read("Application", "LocalDeviceID"), id);

    const FileState before = StateOf(ini);
    EXPECT_EQ(ReadEnv()->LocalDeviceID(), id);
    EXPECT_EQ(StateOf(ini), before);

    // Another machine draws its own.
    QTemporaryDir other;
    WriteBytes(other.filePath("App.ini"), ReadBytes(Fixture("empty.ini")));
    TqmAppEnv second(other.filePath("App.ini"), disks);
    second.ReadAppConfig();
    // Both environments run on the same host and so share the beginning; only the digits can make
    // them differ.
    EXPECT_NE(second.LocalDeviceID(), id);
}

TEST_F(AppEnvTest, DiskIdentityComesFirst)
{
    struct Case {
        const char* name;
        QByteArray diskSerial;
        QByteArray kept;
        QString expected;
    };
    // The serial found on the disk wins over the kept identity and is used without its surrounding
    // blanks, so " WD-123 \n" gives "WD-123".
    const Case cases[] = {
        {"disk serial, nothing kept", " WD-123 \n", "", "WD-123"},
        {"disk serial over the kept one", "WD-123\n", "KEPT-1", "WD-123"},
        // A disk that tells nothing gives no shared identity such as "M-".
        {"silent disk, kept identity", "", "KEPT-1", "KEPT-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sys;
        disks.sysBlockDir = sys.filePath("block");
        // The disk exists in every row. Only its serial file is left out in the silent one, so
        // that row tests a disk without a serial and not a machine without disks.
        WriteBytes(sys.filePath("block/sda/dev"), "8:0\n");
        if (!c.diskSerial.isEmpty())
            WriteBytes(sys.filePath("block/sda/device/serial"), c.diskSerial);
        UseText(c.kept.isEmpty() ? QByteArray("[Databases]\n")
                                 : "[Application]\nLocalDeviceID=" + c.kept + "\n");
        const FileState before = StateOf(ini);
        EXPECT_EQ(ReadEnv()->LocalDeviceID(), c.expected);
        // None of the rows may write: a serial from the disk is not stored, even when it differs
        // from the kept identity, and a kept identity is not written again.
        EXPECT_EQ(StateOf(ini), before);
    }
}

TEST_F(AppEnvTest, MachineNameAndAddress)
{
    UseFixture("full.ini");
    const auto env = ReadEnv();
    EXPECT_EQ(env->MachineName, QHostInfo::localHostName());
    // A machine without a network may have no address, so an empty one passes; if there is one, it
    // must be IPv4.
    if (!env->LocalIP.isEmpty()) {
        EXPECT_EQ(QHostAddress(env->LocalIP).protocol(), QAbstractSocket::IPv4Protocol);
    }
}

TEST(AppEnvPeriodTest, ClosePeriodDates)
{
    struct Case {
        QString closePeriod;
        QDate close;
        QDate start;
    };
    // The open period starts on the day after the close, so 2015-12-31 leads to 2016-01-01. With
    // no close period both dates are 1900-01-01, and no day is added.
    const Case cases[] = {
        {"2015-06-30", QDate(2015, 6, 30), QDate(2015, 7, 1)},
        {"2015-12-31", QDate(2015, 12, 31), QDate(2016, 1, 1)},
        {"", QDate(1900, 1, 1), QDate(1900, 1, 1)},
    };
    // The file is never read; the dates depend only on ClosePeriod, which is set by hand below.
    TqmAppEnv env("unused.ini");
    for (const Case& c : cases) {
        env.ClosePeriod = c.closePeriod;
        EXPECT_EQ(env.GetClosePeriodDate(), QDateTime(c.close, QTime(0, 0)))
            << c.closePeriod.toStdString();
        EXPECT_EQ(env.GetStartPeriodDate(), QDateTime(c.start, QTime(0, 0)))
            << c.closePeriod.toStdString();
    }
    // Text that is no date must throw. Treated like an empty period, it would quietly move the
    // close back to 1900.
    env.ClosePeriod = "2015-13-01";
    EXPECT_THROW(env.GetClosePeriodDate(), TqmException);
}

TEST(AppEnvCurrencyTest, LocaleSymbolOrYuan)
{
    EXPECT_EQ(CurrencySymbolOf(QLocale(QLocale::Chinese, QLocale::China)), "¥");
    EXPECT_EQ(CurrencySymbolOf(QLocale(QLocale::English, QLocale::UnitedStates)), "$");
    EXPECT_EQ(CurrencySymbolOf(QLocale::c()), "¥");
    // The system's own sign is yuan, whatever the session's locale.
    EXPECT_EQ(_CRY, "¥");
}

TEST(DatabaseInfoTest, DescriptionNeverHoldsThePassword)
{
    QTemporaryDir programDir;
    // The braces hold the program folder, the user's folder and whether the program folder is
    // read-only.
    TqmAppPaths::SetOverride({programDir.path(), {}, false});
    struct Case {
        TqmDbEngine engine;
        QString booksFolder;
        QString dbName;
        QString expected;
    };
    const QString base = QDir::cleanPath(programDir.path());
    // PostgreSQL shows user, server, port and name, with no trailing slash when the name is empty.
    // SQLite shows the path of the book: with no books folder it is Data/Books beside the program
    // folder, a relative folder starts at the program folder, and an absolute one is used as it
    // stands.
    const Case cases[] = {
        {TqmDbEngine::PostgreSQL, "", "Dorvel", "PostgreSQL pos@db.lan:5433/Dorvel"},
        {TqmDbEngine::PostgreSQL, "", "", "PostgreSQL pos@db.lan:5433"},
        {TqmDbEngine::SQLite, "", "Dorvel",
         "SQLite " + QDir::cleanPath(base + "/../Data/Books/Dorvel")},
        {TqmDbEngine::SQLite, "books", "门店", "SQLite " + base + "/books/门店"},
        {TqmDbEngine::SQLite, "/srv/books", "Dorvel", "SQLite /srv/books/Dorvel"},
    };
    for (const Case& c : cases) {
        TqmDatabaseInfo info;
        info.Engine = c.engine;
        info.BooksFolder = c.booksFolder;
        info.Server = "db.lan";
        info.Port = "5433";
        info.DbName = c.dbName;
        info.UserID = "pos";
        info.Password = "S3cr3t-pw";
        const QString text = info.getConnectionString();
        EXPECT_EQ(text, c.expected);
        EXPECT_FALSE(text.contains(info.Password));
    }
    TqmAppPaths::ClearOverride();
}

TEST(AppPathsTest, BesideTheProgramWhileWritable)
{
    // The test run's own program tree stands in for the real folder; without
    // it, the folder is the running program's.
    const QString runTree = TqmAppPaths::ProgramDir();
    TqmAppPaths::SetBaseOverride({});
    EXPECT_EQ(TqmAppPaths::ProgramDir(), QCoreApplication::applicationDirPath());
    TqmAppPaths::SetBaseOverride({runTree, QString(), false});
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    QDir().mkpath(bin);
    TqmAppPaths::SetOverride({bin, root.filePath("user"), false});
    EXPECT_EQ(TqmAppPaths::AppIniFile(), bin + "/App.ini");
    EXPECT_EQ(TqmAppPaths::LogDir(), bin);
    EXPECT_EQ(TqmAppPaths::BooksDir(), root.filePath("Data/Books"));
    EXPECT_EQ(TqmAppPaths::SettingDir(), root.filePath("Setting"));
    EXPECT_EQ(TqmAppPaths::DataDir(), root.filePath("Data"));
    // With a writable program folder there is nothing to prepare, so the user's folder must not
    // appear.
    TqmAppPaths::PrepareWritableDir();
    EXPECT_FALSE(QFile::exists(root.filePath("user")));
    TqmAppPaths::ClearOverride();
}

TEST(AppPathsTest, UserDataFolderWhenReadOnly)
{
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    WriteBytes(bin + "/App.ini", "[Databases]\nDefault=Shipped\n");
    const QString user = root.filePath("user");
    TqmAppPaths::SetOverride({bin, user, true});
    // The user's folder repeats the layout around the programs: App.ini goes under bin and the
    // books under Data.
    EXPECT_EQ(TqmAppPaths::AppIniFile(), user + "/bin/App.ini");
    EXPECT_EQ(TqmAppPaths::BooksDir(), user + "/Data/Books");
    // Shipped files are still read beside the programs.
    EXPECT_EQ(TqmAppPaths::SettingDir(), root.filePath("Setting"));

    TqmAppPaths::PrepareWritableDir();
    EXPECT_EQ(ReadBytes(user + "/bin/App.ini"), "[Databases]\nDefault=Shipped\n");
    struct stat st {};
    // ASSERT ends the test if the call fails, because st would then still be all zeros and the
    // mode check below would mean nothing.
    ASSERT_EQ(::stat(QFile::encodeName(user + "/bin/App.ini").constData(), &st), 0);
    // The mask drops the file type bits. 0600 lets only the owner read and write the copy, which
    // matters because App.ini can hold database passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The user's copy is the programs' own from then on.
    TqmIniFile(user + "/bin/App.ini").WriteString("Databases", "Default", "Mine");
    // Preparing again must leave the existing copy alone; copying once more would bring "Shipped"
    // back and lose the user's change.
    TqmAppPaths::PrepareWritableDir();
    EXPECT_EQ(TqmIniFile(user + "/bin/App.ini").ReadString("Databases", "Default", ""), "Mine");
    TqmAppPaths::ClearOverride();
}

TEST(AppEnvInstanceTest, OneEnvironmentPerProcess)
{
    QTemporaryDir bin;
    TqmAppPaths::SetOverride({bin.path(), {}, false});
    const QString message = QStringLiteral("配置文件\"[%1]\" 丢失,请与管理员联系!")
                                .arg(QDir(bin.path()).filePath("App.ini"));
    // A failed read keeps nothing: the next call reads again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            TqmAppEnv::getAppEnv();
            FAIL() << "created without App.ini";
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    WriteBytes(QDir(bin.path()).filePath("App.ini"), ReadBytes(Fixture("full.ini")));
    // The failing calls have to come first: once a read has succeeded, later calls return the same
    // object, even in another test of this process.
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    EXPECT_EQ(env->DefaultDatabaseInfo.Server, "db.example.lan");
    EXPECT_EQ(TqmAppEnv::getAppEnv(), env);
    TqmAppPaths::ClearOverride();
}

} // namespace
