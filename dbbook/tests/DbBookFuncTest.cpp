// The database name a book name gives, the list of servers the login
// dialog keeps in App.ini, and the progress of long book work.
#include "qmDbBookFunc.h"
#include "qmIniFile.h"

#include <QApplication>
#include <QProgressDialog>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(DbBookNamesTest, OnlyAsciiLettersDigitsAndUnderscoresReachTheDatabaseName)
{
    const struct {
        QString bookName;
        QString dbName;
    } cases[] = {
        {QStringLiteral("我的帐套"), "Dorvel_WDZT"},
        {"Test", "Dorvel_Test"},
        {"A/B C", "Dorvel_ABC"},
        {"x'; DROP DATABASE y; --", "Dorvel_xDROPDATABASEy"},
        {"../../etc", "Dorvel_etc"},
        {QStringLiteral("分店_2"), "Dorvel_FD_2"},
        {QStringLiteral("！！"), "Dorvel_Book"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TqmDbBookNames::DbNameBase(c.bookName), c.dbName) << c.bookName.toStdString();
    // Room is left for the count that makes a long name unique.
    EXPECT_EQ(TqmDbBookNames::DbNameBase(QString(100, 'a')).size(), 56);
}

TEST(DbBookNamesTest, ABookNameInAFileNameLosesWhatNoFileNameHolds)
{
    EXPECT_EQ(TqmDbBookNames::FileNamePart(QStringLiteral("我的/帐套:1")),
              QStringLiteral("我的_帐套_1"));
    EXPECT_EQ(TqmDbBookNames::FileNamePart("Test"), "Test");
}

class LoginDbListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file() const { return m_dir.filePath("App.ini"); }
    QStringList values() const { return TqmIniFile(file()).ReadSectionValues("LoginDBList"); }
    QTemporaryDir m_dir;
};

TEST_F(LoginDbListTest, ElevenServersLeaveTheTenNewestNewestFirst)
{
    TqmIniFile ini(file());
    for (int i = 1; i <= 11; ++i)
        TqmLoginDbList::Save(ini, QString("10.0.0.%1").arg(i), "5432");
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected << QString("10.0.0.%1,5432").arg(i);
    EXPECT_EQ(values(), expected);
    TqmIniFile again(file());
    EXPECT_EQ(again.ReadString("LoginDBList", "Item1", ""), "10.0.0.11,5432");
    EXPECT_EQ(again.ReadString("LoginDBList", "Item10", ""), "10.0.0.2,5432");
}

TEST_F(LoginDbListTest, AListedServerMovesToTheTopAndItsOldKeyStaysFree)
{
    TqmIniFile ini(file());
    for (const char* server : {"a", "b", "c"})
        TqmLoginDbList::Save(ini, server, "5432");
    TqmLoginDbList::Save(ini, "b", "5432");
    TqmIniFile again(file());
    EXPECT_EQ(again.ReadString("LoginDBList", "Item1", ""), "b,5432");
    EXPECT_EQ(again.ReadString("LoginDBList", "Item2", ""), "c,5432");
    EXPECT_FALSE(again.ValueExists("LoginDBList", "Item3"));
    EXPECT_EQ(again.ReadString("LoginDBList", "Item4", ""), "a,5432");
    // The same server on another port is another entry.
    TqmLoginDbList::Save(ini, "a", "5433");
    EXPECT_EQ(values(), (QStringList{"a,5433", "b,5432", "c,5432", "a,5432"}));
}

TEST_F(LoginDbListTest, ValuesAreReadInFileOrderWhateverTheirKeys)
{
    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write("[LoginDBList]\r\nZ=srv1, 5432 ,extra\r\nItem1=bad\r\nA= srv2 ,6543\r\n"
              "[Other]\r\nItem1=x,1\r\n");
    raw.close();
    const QList<TqmLoginDbList::Entry> entries = TqmLoginDbList::Read(TqmIniFile(file()));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Server, "srv1");
    EXPECT_EQ(entries[0].Port, "5432");
    EXPECT_EQ(entries[1].Server, "srv2");
    EXPECT_EQ(entries[1].Port, "6543");
}

// Steps posted faster than the window thread shows them all arrive while
// the dialog handles the first: it ends on the last step's words beside the
// last step's value, never on an older step's words.
TEST(DbBookTaskTest, TheProgressDialogEndsOnTheLastStepItWasTold)
{
    QWidget owner;
    owner.show();
    QSemaphore posted;
    // The window thread waits until every step is posted, so they all wait
    // in its queue at once.
    QTimer::singleShot(0, &owner, [&] { posted.acquire(); });
    QString label;
    int value = -1;
    TqmDbBookTask::Run(&owner, QStringLiteral("测试"), [&](const TqmProgress& progress) {
        for (int i = 1; i <= 100; ++i)
            progress(i, QStringLiteral("第 %1 步").arg(i));
        posted.release();
        // A call queued after the steps runs once they were handed out, and
        // one queued from it once the dialog is done with all of them.
        const auto onWindowThread = [&](const std::function<void()>& call) {
            QMetaObject::invokeMethod(&owner, call, Qt::BlockingQueuedConnection);
        };
        onWindowThread([&] {});
        onWindowThread([&] {});
        onWindowThread([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w);
                    dialog && dialog->isVisible()) {
                    label = dialog->labelText();
                    value = dialog->value();
                }
        });
    });
    EXPECT_EQ(value, 100);
    EXPECT_EQ(label, QStringLiteral("第 100 步"));
}
