// The book fixture itself: every database test stands on it, on both engines.
#include "TestBook.h"
#include "PrivateProgramTree.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

class TestBookTest : public TestBookFixture {};

TEST_P(TestBookTest, FreshBookTakesWritesAndReadsThemBack)
{
    const QString name = "TestBookTest";
    QString error;
    ASSERT_TRUE(book().openConnection(name, &error)) << error.toStdString();
    {
        QSqlQuery q(QSqlDatabase::database(name));
        ASSERT_TRUE(q.exec("CREATE TABLE Probe (ID VARCHAR(32) PRIMARY KEY, Name VARCHAR(50))"));
        ASSERT_TRUE(q.prepare("INSERT INTO Probe (ID, Name) VALUES (?, ?)"));
        q.addBindValue("1");
        q.addBindValue(QStringLiteral("宫保鸡丁"));
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(q.exec("SELECT Name FROM Probe"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("宫保鸡丁"));
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_P(TestBookTest, EveryTestGetsAnEmptyBook)
{
    const QString name = "TestBookTestEmpty";
    ASSERT_TRUE(book().openConnection(name));
    {
        const QStringList tables = QSqlDatabase::database(name).tables();
        EXPECT_FALSE(tables.contains("Probe", Qt::CaseInsensitive));
    }
    QSqlDatabase::removeDatabase(name);
}

QM_INSTANTIATE_BOOK_TESTS(TestBookTest);

// A test process that ends without removing its program tree (a child a test
// ends by a signal) leaves it behind, holding every program it linked; the
// next test process removes it once its process is gone and an hour passed.
TEST(PrivateProgramTreeTest, TreesOfGoneTestProcessesAreRemovedAndTheRestStay)
{
    // A number no process has any more.
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(shell.waitForFinished());
    const QByteArray gone = shell.readAllStandardOutput().trimmed();
    ASSERT_FALSE(gone.isEmpty());

    // In a folder of its own: the other test processes starting meanwhile
    // sweep the temporary folder too.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDateTime twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200);
    const auto makeTree = [&folder](const QString& suffix, const QByteArray& owner,
                                    const QDateTime& when) {
        const QString path =
            QDir(folder.path())
                .filePath(QCoreApplication::applicationName() + QStringLiteral("-sweep") + suffix);
        QDir().mkpath(path + QStringLiteral("/bin"));
        if (!owner.isEmpty()) {
            QFile file(QDir(path).filePath(QStringLiteral("owner.pid")));
            file.open(QIODevice::WriteOnly);
            file.write(owner);
            file.flush();
            file.setFileTime(when, QFileDevice::FileModificationTime);
        }
        return path;
    };
    const QString goneLongAgo = makeTree("GoneOld", gone, twoHoursAgo);
    const QString goneJustNow = makeTree("GoneNew", gone, QDateTime::currentDateTime());
    const QString running =
        makeTree("Running", QByteArray::number(QCoreApplication::applicationPid()), twoHoursAgo);
    const QString unnamed = makeTree("Unnamed", QByteArray(), twoHoursAgo);

    TPrivateProgramTree::RemoveTreesOfGoneProcesses(folder.path());
    EXPECT_FALSE(QFileInfo::exists(goneLongAgo));
    EXPECT_TRUE(QFileInfo::exists(goneJustNow));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(unnamed));

    // A new tree names its process, and sweeps the temporary folder.
    const TPrivateProgramTree tree(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(tree.IsValid());
    QFile owner(QDir(tree.BinDir()).filePath(QStringLiteral("../owner.pid")));
    ASSERT_TRUE(owner.open(QIODevice::ReadOnly));
    EXPECT_EQ(owner.readAll(), QByteArray::number(QCoreApplication::applicationPid()));
}
