// Log files: creation, appending, the line format and concurrent writers.
#include "qmAppPaths.h"
#include "qmLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a log, each without its CR LF; a file that does not end in a
// line end gives a last line "<cut>".
QStringList linesOf(const QString& path)
{
    const QString text = QString::fromUtf8(readAll(path));
    QStringList lines = text.split("\r\n");
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines.last() = "<cut>";
    return lines;
}

const QRegularExpression kLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");

} // namespace

TEST(LogTest, FirstWriteCreatesTheFileAndLaterLogsAppend)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Error.log");
    TqmLog first(path);
    EXPECT_FALSE(QFile::exists(path));
    first.Write("成本计算出错：仓库 \"主仓\" 无数据");
    EXPECT_TRUE(QFile::exists(path));
    TqmLog::Log(path, "second line");
    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2);
    const auto m = kLine.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(1), "成本计算出错：仓库 \"主仓\" 无数据");
    EXPECT_EQ(kLine.match(lines[1]).captured(1), "second line");
    // No byte-order mark, UTF-8 text.
    EXPECT_TRUE(readAll(path).startsWith(QDate::currentDate().toString("yyyy").toLatin1()));
}

TEST(LogTest, LineFormatHasMillisecondsAndCrLf)
{
    const QDateTime t(QDate(2015, 6, 2), QTime(7, 8, 9, 45));
    EXPECT_EQ(TqmLog::FormatLine(t, "帐套备份成功"),
              QString("2015-06-02 07:08:09.045 帐套备份成功\r\n").toUtf8());
    EXPECT_EQ(TqmLog::FormatLine(QDateTime(QDate(2015, 12, 31), QTime(23, 0)), ""),
              QByteArray("2015-12-31 23:00:00.000 \r\n"));
}

TEST(LogTest, AnUnwritableFolderSwallowsWritesAndIsTriedAgain)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("later");
    TqmLog log(folder + "/Debug.log");
    EXPECT_NO_THROW(log.Write("lost"));
    EXPECT_NO_THROW(log.AddLog("lost too"));
    QDir().mkpath(folder);
    log.Write("kept");
    const QStringList lines = linesOf(folder + "/Debug.log");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(kLine.match(lines[0]).captured(1), "kept");
}

TEST(LogTest, TheProgramsLogsLieInTheLogFolder)
{
    QTemporaryDir dir;
    TqmAppPaths::SetOverride({dir.path(), dir.filePath("user"), false});
    const QString logDir = TqmAppPaths::LogDir();
    EXPECT_EQ(TqmLog::CreateErrorLog()->FileName(), QDir(logDir).filePath("Error.log"));
    EXPECT_EQ(TqmLog::CreateDebugLog()->FileName(), QDir(logDir).filePath("Debug.log"));
    std::unique_ptr<TqmLog> backup = TqmLog::CreateDbBackupLog();
    EXPECT_EQ(backup->FileName(), QDir(logDir).filePath("帐套备份日志.log"));
    TqmAppPaths::ClearOverride();
    backup->Write("备份完成");
    EXPECT_EQ(linesOf(dir.filePath("帐套备份日志.log")).size(), 1);
}

// Two threads write 1,000 lines each, through one shared log or a log each.
class LogConcurrencyTest : public ::testing::TestWithParam<bool> {};

TEST_P(LogConcurrencyTest, ConcurrentWritersNeverCutIntoALine)
{
    const bool shared = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("Error.log");
    TqmLog common(path);
    const QString filler(150, QChar(u'菜'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            TqmLog own(path);
            TqmLog& log = shared ? common : own;
            for (int i = 0; i < 1000; ++i)
                log.Write(QString("T%1 #%2 %3").arg(t).arg(i).arg(filler));
        });
    for (auto& th : threads)
        th.join();
    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2000);
    int next[2] = {0, 0};
    static const QRegularExpression body(R"(^T([01]) #(\d+) (.*)$)");
    for (const QString& line : lines) {
        const auto m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const auto b = body.match(m.captured(1));
        ASSERT_TRUE(b.hasMatch()) << line.toStdString();
        const int t = b.captured(1).toInt();
        // Each writer's lines arrive whole and in its own order.
        EXPECT_EQ(b.captured(2).toInt(), next[t]++);
        EXPECT_EQ(b.captured(3), filler);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, LogConcurrencyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& writers) {
                             return writers.param ? "OneSharedLog" : "ALogEach";
                         });

// A log past its bound starts a new file and keeps the one before under
// ".1": however much is written, through one log or two logs of the file,
// the two files hold no more than twice the bound, the newest line is in the
// file itself and no line is cut.
TEST(LogTest, AFilePastItsBoundIsRenamedAndANewOneBegins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Error.log");
    constexpr qint64 bound = 4096;
    TqmLog first(path);
    TqmLog second(path);
    EXPECT_EQ(first.MaxBytes(), TqmLog::kDefaultMaxBytes);
    first.SetMaxBytes(bound);
    second.SetMaxBytes(bound);
    const QString filler(40, QChar(u'菜'));
    for (int i = 0; i < 400; ++i)
        (i % 2 ? second : first).Write(QString("#%1 %2").arg(i).arg(filler));
    const QStringList now = linesOf(path);
    const QStringList kept = linesOf(path + ".1");
    ASSERT_FALSE(now.isEmpty());
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_LE(QFileInfo(path).size(), bound);
    EXPECT_LE(QFileInfo(path + ".1").size(), bound);
    EXPECT_TRUE(now.last().endsWith("#399 " + filler)) << now.last().toStdString();
    for (const QString& line : now + kept)
        EXPECT_TRUE(kLine.match(line).hasMatch()) << line.toStdString();
}
