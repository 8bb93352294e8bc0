/*
 * Runs single tests of this binary in further processes and carries the book to them through
 * environment variables. The parent side fills the QM_CHILD_ variables and starts the copy; the
 * child side reads them back through ChildBook, ChildOutputFile and JoinParentInstallation. The
 * result returns as a UTF-8 file whose path the parent chose, while console output serves only for
 * failure messages.
 */
#include "ChildProcess.h"

#include "qmAppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
// Its presence is what marks a process as a child: ChildBook returns nothing when it is unset or
// empty.
const char* const kOut = "QM_CHILD_OUT";
const char* const kEngine = "QM_CHILD_ENGINE";
const char* const kFolder = "QM_CHILD_FOLDER";
const char* const kServer = "QM_CHILD_SERVER";
const char* const kPort = "QM_CHILD_PORT";
const char* const kUser = "QM_CHILD_USER";
const char* const kDb = "QM_CHILD_DB";
const char* const kInstall = "QM_CHILD_INSTALL";
} // namespace

QStringList RunChildProcesses(const TqmDatabaseInfo& book, const QString& childTest, int count,
                              const QMap<QString, QString>& environment)
{
    // Declared before the children, so it is destroyed after them and the folder outlives each
    // QProcess. The output files in it are named by index: "0", "1" and so on.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < count; ++i)
        children.push_back(
            StartChildProcess(book, childTest, dir.filePath(QString::number(i)), environment));
    QStringList outputs;
    // Waits by index, not by who ends first, which keeps the outputs in start order. The
    // expectations don't return, so a child without a file still adds an empty string and the list
    // keeps count entries.
    for (int i = 0; i < count; ++i) {
        QProcess& p = *children[static_cast<size_t>(i)];
        EXPECT_TRUE(p.waitForFinished(120000)) << childTest.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        QFile f(dir.filePath(QString::number(i)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "child " << i << " wrote nothing";
        outputs << QString::fromUtf8(f.readAll());
    }
    return outputs;
}

std::unique_ptr<QProcess> StartChildProcess(const TqmDatabaseInfo& book, const QString& childTest,
                                            const QString& outFile,
                                            const QMap<QString, QString>& environment)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    // Set after the caller's variables, so an entry of the same name in environment can't redirect
    // the child to another book or file.
    env.insert(kOut, outFile);
    env.insert(kEngine, DbEngineToText(book.Engine));
    env.insert(kFolder, book.BooksFolder);
    env.insert(kServer, book.Server);
    env.insert(kPort, book.Port);
    env.insert(kUser, book.UserID);
    env.insert(kDb, book.DbName);
    env.insert(kInstall, TqmAppPaths::InstallDir());
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    // Returns before the child has done anything; the caller has to wait on the process or watch
    // for a file.
    p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + childTest});
    return p;
}

QString ChildOutputFile()
{
    return qEnvironmentVariable(kOut);
}

std::optional<TqmDatabaseInfo> ChildBook()
{
    if (qEnvironmentVariableIsEmpty(kOut))
        return std::nullopt;
    TqmDatabaseInfo info;
    DbEngineFromText(qEnvironmentVariable(kEngine), &info.Engine);
    info.BooksFolder = qEnvironmentVariable(kFolder);
    info.Server = qEnvironmentVariable(kServer);
    info.Port = qEnvironmentVariable(kPort);
    info.UserID = qEnvironmentVariable(kUser);
    // StartChildProcess sets no variable for the password, so the child takes it from the
    // environment it inherits or from the caller's extra variables.
    info.Password = qEnvironmentVariable("QM_TEST_PGPASSWORD");
    info.DbName = qEnvironmentVariable(kDb);
    return info;
}

void WriteChildOutput(const QString& text)
{
    QFile f(qEnvironmentVariable(kOut));
    // A failed assertion leaves only this function; the child test goes on after the call, though
    // marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

void JoinParentInstallation()
{
    if (!qEnvironmentVariableIsEmpty(kInstall))
        TqmAppPaths::SetInstallOverride(qEnvironmentVariable(kInstall));
}
