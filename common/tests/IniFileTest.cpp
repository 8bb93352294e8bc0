/*
 * Checks TqmIniFile against real files in a temporary folder. Some cases lay down raw bytes first,
 * others start with no file at all; the code then reads or writes through TqmIniFile and compares
 * either the values or the file's bytes. The write cases pin down how little of an existing file
 * may change, the read cases which encodings are accepted and which contents are refused, and the
 * last case how text turns into numbers, Booleans and date-times.
 */
#include "AppEnvTestUtil.h"
#include "qmException.h"
#include "qmIniFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer calls dir.filePath(). Each test gets a new
    // folder, and App.ini does not exist in it until the test creates it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("App.ini"));
};

TEST_F(IniFileTest, ValuesComeBackAsWritten)
{
    struct Case {
        QString value;
        QString readBack;
    };
    // In the last case "\n" and "\r\n" each come back as a single blank, so the pair counts as one
    // break.
    const Case cases[] = {
        {"a,b", "a,b"},
        {"D:\\备份\\每日", "D:\\备份\\每日"},
        {"  leading blanks", "  leading blanks"},
        {"trailing blanks  ", "trailing blanks  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"x=y;z # not a comment", "x=y;z # not a comment"},
        {"中文 值", "中文 值"},
        {"", ""},
        // A line break would start a key or section of its own.
        {"line\nbreak\r\n[Databases]", "line break [Databases]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString key = QStringLiteral("Key%1").arg(++n);
        // Separate objects write and read, so the value has to pass through the file. The default
        // "absent" keeps a missing key apart from the stored empty value, which must come back as
        // "".
        TqmIniFile(path).WriteString("Section", key, c.value);
        EXPECT_EQ(TqmIniFile(path).ReadString("Section", key, "absent"), c.readBack) << n;
    }
    EXPECT_EQ(TqmIniFile(path).ReadString("Databases", "Default", "absent"), "absent");
}

TEST_F(IniFileTest, WriteChangesOnlyTheLineOfItsKey)
{
    WriteBytes(path, "; comment\r\n"
                     "[Book One]\r\n"
                     "Server = old\r\n"
                     "Unknown=kept\r\n"
                     "\r\n"
                     "[other]\r\n"
                     "server=other\r\n");
    TqmIniFile ini(path);
    // Section and key match in any case, yet the file's own spelling stays: "Server = old" becomes
    // "Server=new", losing only the blanks around the sign. The same key under [other] is not
    // touched.
    ini.WriteString("book one", "SERVER", "new");
    // A new key goes after the last entry of its section, ahead of the blank line that separates
    // it from the next one.
    ini.WriteString("Book One", "Port", "5432");
    ini.WriteString("New Section", "Key", "v");
    EXPECT_EQ(ReadBytes(path), QByteArray("; comment\r\n"
                                          "[Book One]\r\n"
                                          "Server=new\r\n"
                                          "Unknown=kept\r\n"
                                          "Port=5432\r\n"
                                          "\r\n"
                                          "[other]\r\n"
                                          "server=other\r\n"
                                          "\r\n"
                                          "[New Section]\r\n"
                                          "Key=v\r\n"));
}

TEST_F(IniFileTest, SameValueLeavesTheFileAlone)
{
    WriteBytes(path, "[S]\nKey=\"v \"\n");
    const FileState before = StateOf(path);
    // The key differs in case and the stored value is quoted, so equality has to be judged on the
    // parsed value, not on the raw line.
    TqmIniFile(path).WriteString("S", "key", "v ");
    EXPECT_EQ(StateOf(path), before);
}

TEST_F(IniFileTest, KeysWrittenByAnotherProgramMeanwhileAreKept)
{
    WriteBytes(path, "[S]\nA=1\n");
    TqmIniFile mine(path);
    // This write comes after mine was constructed. The later write through mine must therefore
    // start from the file's present contents, or B would be lost.
    TqmIniFile(path).WriteString("S", "B", "2");
    mine.WriteString("S", "C", "3");
    EXPECT_EQ(ReadBytes(path), QByteArray("[S]\nA=1\nB=2\nC=3\n"));
}

TEST_F(IniFileTest, WrittenFileIsReadableByItsOwnerOnly)
{
    WriteBytes(path, "[S]\nA=1\n");
    // Starts from a file that group and others can read, so the 0600 below has to come from the
    // write itself.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    TqmIniFile(path).WriteString("S", "Password", "secret");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, ReadsTheEncodingsWindowsWrites)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString text = QStringLiteral("[门店]\r\nName=收银台\r\n");
    QStringEncoder gbk("GBK");
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // The encoder adds no byte-order mark by default, so it is put in front by hand. GBK and plain
    // UTF-8 carry no mark and must be told apart by their bytes.
    const Case cases[] = {
        {"GBK", gbk.encode(text)},
        {"UTF-16LE with BOM", QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(text))},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8", text.toUtf8()},
    };
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        // A wrongly decoded section name would miss the entry and give "", so this one read checks
        // both the name and the value.
        EXPECT_EQ(TqmIniFile(path).ReadString("门店", "Name", ""), "收银台") << c.name;
    }
}

TEST_F(IniFileTest, BinaryFileIsNoEmptyOne)
{
    // The fixed seed gives the same noise on every run.
    QRandomGenerator random(18);
    QByteArray noise(4096, '\0');
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray text = "[Wireless]\r\nServerPort=9980\r\n";
    // Contents with zero bytes are built with an explicit length, as a plain literal would end at
    // the first zero. A single NUL between two valid texts is enough for refusal, and a byte-order
    // mark does not make noise pass as text.
    const QList<QPair<const char*, QByteArray>> cases = {
        {"random bytes", noise},
        {"a program", QByteArray("\x7F"
                                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                 20)},
        {"a picture", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"text with a NUL", text + QByteArray(1, '\0') + text},
        {"UTF-8 BOM, then bytes", "\xEF\xBB\xBF" + noise},
        {"UTF-16 BOM, then bytes", "\xFF\xFE" + noise},
    };
    for (const auto& [name, bytes] : cases) {
        WriteBytes(path, bytes);
        // The constructor itself must throw. A catch block is used because the message is compared
        // too, including the path in it.
        try {
            TqmIniFile ini(path);
            ADD_FAILURE() << name << ": read as text";
        } catch (const TqmException& e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("配置文件\"[%1]\"不是文本文件,无法读取,请与管理员联系!").arg(path))
                << name;
        }
    }
}

TEST_F(IniFileTest, UnreadableFileIsAnError)
{
    // A folder in the file's place exists but cannot be read as a file, unlike a missing file,
    // which other cases open without an error.
    QDir().mkpath(path);
    EXPECT_THROW(TqmIniFile ini(path), TqmException);
}

TEST_F(IniFileTest, Conversions)
{
    WriteBytes(path, "[S]\n"
                     "Int=42\nHex=$1F\nHex2=0x10\nNeg=-7\nBad=4x\nEmpty=\n"
                     "One=1\nTwo=2\nZero=0\nWord=yes\n"
                     "T=tRuE\nF=FALSE\nMinus=-1\nHalf=0.5\nNought=0.0\n"
                     "Date=2015-06-30 14:05:09\nDay=2015-06-30\nNoDate=soon\n");
    const TqmIniFile ini(path);
    // Lenient integers: the default when absent, 0 for bad text.
    EXPECT_EQ(ini.ReadInteger("S", "Int", 5), 42);
    EXPECT_EQ(ini.ReadInteger("S", "Hex", 5), 31);
    EXPECT_EQ(ini.ReadInteger("S", "Hex2", 5), 16);
    EXPECT_EQ(ini.ReadInteger("S", "Neg", 5), -7);
    EXPECT_EQ(ini.ReadInteger("S", "Bad", 5), 0);
    // A key with nothing after the sign counts as present with bad text, so it gives 0 and not the
    // default 5.
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 5), 0);
    EXPECT_EQ(ini.ReadInteger("S", "Absent", 5), 5);
    // Strict integers raise for bad text.
    EXPECT_EQ(ini.ReadStrictInteger("S", "Hex", 5), 31);
    EXPECT_EQ(ini.ReadStrictInteger("S", "Absent", 5), 5);
    EXPECT_THROW(ini.ReadStrictInteger("S", "Bad", 5), TqmException);
    EXPECT_THROW(ini.ReadStrictInteger("S", "Empty", 5), TqmException);
    // Ini Booleans: non-zero integers.
    EXPECT_TRUE(ini.ReadBool("S", "One", false));
    // Defaults for present keys are the opposite of the expected result, so a fallback to the
    // default would show.
    EXPECT_TRUE(ini.ReadBool("S", "Two", false));
    EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
    EXPECT_FALSE(ini.ReadBool("S", "Word", true));
    EXPECT_TRUE(ini.ReadBool("S", "Absent", true));
    // Text Booleans: True/False in any case, or a number.
    EXPECT_TRUE(ini.ReadTextBool("S", "T", false));
    EXPECT_FALSE(ini.ReadTextBool("S", "F", true));
    EXPECT_TRUE(ini.ReadTextBool("S", "Minus", false));
    // The fraction counts: 0.5 is true, where cutting it to an integer would give false.
    EXPECT_TRUE(ini.ReadTextBool("S", "Half", false));
    EXPECT_FALSE(ini.ReadTextBool("S", "Nought", true));
    EXPECT_TRUE(ini.ReadTextBool("S", "Absent", true));
    // "yes" raises here, while ReadBool above quietly takes it as false.
    EXPECT_THROW(ini.ReadTextBool("S", "Word", false), TqmException);
    // Date-times.
    const QDateTime def(QDate(1900, 1, 1), QTime(9, 0));
    EXPECT_EQ(ini.ReadDateTime("S", "Date", def), QDateTime(QDate(2015, 6, 30), QTime(14, 5, 9)));
    EXPECT_EQ(ini.ReadDateTime("S", "Day", def), QDateTime(QDate(2015, 6, 30), QTime(0, 0)));
    // Bad text gives midnight of 1900-01-01, not def itself; the 9:00 in def tells the two apart.
    // Only an absent key returns def unchanged.
    EXPECT_EQ(ini.ReadDateTime("S", "NoDate", def), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_EQ(ini.ReadDateTime("S", "Absent", def), def);
}

} // namespace
