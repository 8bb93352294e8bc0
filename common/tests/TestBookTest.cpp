// The book fixture itself: every database test stands on it, on both engines.
#include "TestBook.h"

#include <QSqlDatabase>
#include <QSqlQuery>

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
