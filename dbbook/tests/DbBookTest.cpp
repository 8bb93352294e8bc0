// New books and book properties through the dialog, on both engines.
#include "DbBookTestBase.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBook.h"
#include "qmDbBookClean.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

class DbBookTest : public DbBookTestBase {
protected:
    // The dialog for a new book, its name typed over the proposed one.
    std::unique_ptr<TfmDbBook> newBook(const QString& bookName)
    {
        auto dialog = std::make_unique<TfmDbBook>(server());
        dialog->NewBook();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        dialog->cxBookName->selectAll();
        dialog->cxBookName->setFocus();
        QTest::keyClick(dialog->cxBookName, Qt::Key_Backspace);
        TypeText(dialog->cxBookName, bookName);
        return dialog;
    }

    // The fixture's book as a book under test holding one bill, and the
    // cleaning window open on it; the bills the book holds.
    std::unique_ptr<TfmDbBookClean> cleaningOfATestBook()
    {
        {
            TqmSession own(book().info());
            own.Execute("UPDATE Version SET IsStarted = 0");
            own.Execute("INSERT INTO DiningBill (BillID) VALUES ('B1')");
        }
        auto dialog = std::make_unique<TfmDbBookClean>(book().info().DbName, server());
        dialog->show();
        return dialog;
    }
    int bills()
    {
        TqmSession own(book().info());
        return VarToInt(own.ExecQueryScale("SELECT COUNT(*) FROM DiningBill"));
    }

    // The first free database name from the base up, as the dialog counts.
    QString firstFree(const QString& base)
    {
        return TDataBaseService::GetNewDbName(base, server());
    }

    // The balloon on the book name; empty when there is none.
    static QString hint(TfmDbBook& dialog)
    {
        auto* item = dialog.Validate()->ControlItem(dialog.cxBookName);
        return item ? item->HintText : QString();
    }

    TqmDataSetPtr version(const QString& dbName)
    {
        return TDataBaseService::GetVersion(dbName, server());
    }
};

// The book's name takes as much as a name may hold, the restaurant's what
// its column holds, however much is typed.
TEST_P(DbBookTest, ABooksAndItsRestaurantsNamesStopAtWhatTheyHold)
{
    const QString typed = QStringLiteral("长").repeated(300);
    auto dialog = newBook(typed);
    EXPECT_EQ(dialog->cxBookName->text(), typed.left(TqmNameChars));
    dialog->cxStoreName->selectAll();
    dialog->cxStoreName->setFocus();
    TypeText(dialog->cxStoreName, typed);
    EXPECT_EQ(dialog->cxStoreName->text(), typed.left(100));
}

TEST_P(DbBookTest, ANewBookGetsItsDatabaseNameFromItsInitialsAndAGuid)
{
    const QString expected = firstFree("Dorvel_WDZT");
    auto dialog = newBook(QStringLiteral("我的帐套"));
    EXPECT_EQ(dialog->lblHead->text(), QStringLiteral("新增帐套"));
    EXPECT_FALSE(dialog->cxVersion->isVisible());
    EXPECT_TRUE(dialog->chkStarted->isVisible());
    EXPECT_EQ(dialog->cxDbName->text(), expected);
    made(expected);
    // Leaving the name box gives the store the book's name.
    QTest::keyClick(dialog->cxBookName, Qt::Key_Tab);
    EXPECT_EQ(dialog->cxStoreName->text(), QStringLiteral("我的帐套"));
    Press(dialog->btnSave);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(dialog->EditStyle(), TfmDbBook::TqmEditStyle::essLoad);
    EXPECT_EQ(dialog->EntityID(), expected);

    TqmDataSetPtr row = version(expected);
    ASSERT_FALSE(row->IsEmpty());
    EXPECT_EQ(row->AsString("BookName"), QStringLiteral("我的帐套"));
    EXPECT_EQ(row->AsString("StoreName"), QStringLiteral("我的帐套"));
    EXPECT_FALSE(row->AsBoolean("IsStarted"));
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")
                    .match(row->AsString("DbID"))
                    .hasMatch())
        << row->AsString("DbID").toStdString();
    EXPECT_EQ(row->AsDateTime("Created"), TqmClock::Now());

    // A second book of that name is refused; of another name whose initials
    // are taken it counts on.
    auto second = newBook(QStringLiteral("我的帐套"));
    Press(second->btnSave);
    ASSERT_EQ(second->Validate()->ControlHintCount(), 1);
    EXPECT_EQ(hint(*second), QStringLiteral("帐套名称重复，请用其他名称!"));
    EXPECT_EQ(second->EditStyle(), TfmDbBook::TqmEditStyle::essNew);
    auto third = newBook(QStringLiteral("我的账套"));
    const QString next = firstFree(expected);
    EXPECT_EQ(third->cxDbName->text(), next);
    EXPECT_NE(next, expected);
    if (expected == "Dorvel_WDZT") {
        EXPECT_EQ(next, "Dorvel_WDZT1");
    }
    made(next);
    third->chkStarted->setChecked(true);
    Press(third->btnSave);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    TqmDataSetPtr thirdRow = version(next);
    EXPECT_TRUE(thirdRow->AsBoolean("IsStarted"));
    EXPECT_NE(thirdRow->AsString("DbID"), row->AsString("DbID"));
}

TEST_P(DbBookTest, BookNamesOfSingleByteCharactersKeepOnlyLettersAndDigits)
{
    const struct {
        QString bookName;
        QString base;
    } cases[] = {{"Test", "Dorvel_Test"}, {"A/B C", "Dorvel_ABC"}};
    for (const auto& c : cases) {
        const QString expected = firstFree(c.base);
        auto dialog = newBook(c.bookName);
        EXPECT_EQ(dialog->cxDbName->text(), expected);
        made(expected);
        Press(dialog->btnSave);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(version(expected)->AsString("BookName"), c.bookName);
        if (engine() == TestEngine::SQLite) {
            EXPECT_EQ(expected, c.base);
        }
    }
    // An empty name makes no database name and is refused.
    auto empty = newBook("");
    EXPECT_EQ(empty->cxDbName->text(), "");
    Press(empty->btnSave);
    EXPECT_EQ(hint(*empty), QStringLiteral("请录入帐套名称!"));
}

TEST_P(DbBookTest, EditingABookKeepsItsCreationTimeDatabaseNameStartAndIdentity)
{
    const QString dbName = book().info().DbName;
    {
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET DbID = '{0A}', IsStarted = 1, Created = :C, BookName = :N",
                    TqmParameters()
                        .Add("C", QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)))
                        .Add("N", "Shop" + m_prefix));
    }
    const QString oldName = version(dbName)->AsString("BookName");
    TfmDbBook dialog(server());
    dialog.LoadBook(dbName);
    dialog.show();
    EXPECT_EQ(dialog.lblHead->text(), QStringLiteral("编辑数据库帐套"));
    EXPECT_FALSE(dialog.chkStarted->isVisible());
    EXPECT_EQ(dialog.cxStarted->text(), QStringLiteral("是[正式帐套]"));
    EXPECT_EQ(dialog.cxCreated->text(), "2020-05-06 07:08:09");
    EXPECT_FALSE(dialog.cxFiles->text().isEmpty());

    // Only the letter case changed: the book itself has the name.
    dialog.cxBookName->setText(oldName.toUpper());
    Press(dialog.btnSave);
    EXPECT_EQ(hint(dialog), QStringLiteral("帐套名称重复，请用其他名称!"));

    dialog.cxBookName->setText(QStringLiteral("总店") + m_prefix);
    dialog.cxStoreName->setText(QStringLiteral("总店"));
    EXPECT_EQ(dialog.cxDbName->text(), dbName);
    Press(dialog.btnSave);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    TqmDataSetPtr row = version(dbName);
    EXPECT_EQ(row->AsString("BookName"), QStringLiteral("总店") + m_prefix);
    EXPECT_EQ(row->AsString("StoreName"), QStringLiteral("总店"));
    EXPECT_EQ(row->AsString("DbID"), "{0A}");
    EXPECT_TRUE(row->AsBoolean("IsStarted"));
    EXPECT_EQ(row->AsDateTime("Created"), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));

    // The dialog closed with its save; opened again, an unchanged name is
    // saved without a question to the server.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.show();
    Press(dialog.btnSave);
    EXPECT_EQ(dialog.Validate()->ControlHintCount(), 0);
}

TEST_P(DbBookTest, AFormalBookOpensNeitherTheCleaningNorTheStartDialog)
{
    const QString dbName = book().info().DbName;
    {
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET IsStarted = 0");
    }
    // A test book: the start dialog makes it formal, once.
    WhenModal<TfmDbBookStarted>([](TfmDbBookStarted* dialog) {
        EXPECT_TRUE(dialog->lblHead->text().contains(QStringLiteral("欢迎正式启用帐套")));
        Press(dialog->btnStart);
    });
    EXPECT_TRUE(TfmDbBookStarted::LoadEntity(dbName, server()));
    EXPECT_TRUE(version(dbName)->AsBoolean("IsStarted"));

    EXPECT_FALSE(TfmDbBookClean::LoadEntity(dbName, server()));
    EXPECT_FALSE(TfmDbBookStarted::LoadEntity(dbName, server()));
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("已经正式启用帐套，不能清理数据！")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_P(DbBookTest, TheCleaningButtonWaitsForBusinessDataAndBaseDataNeverGoesAlone)
{
    auto cleaning = cleaningOfATestBook();
    TfmDbBookClean& dialog = *cleaning;
    EXPECT_FALSE(dialog.btnClean->isEnabled());
    EXPECT_FALSE(dialog.chkBase->isEnabled());
    Press(dialog.chkEntry);
    EXPECT_TRUE(dialog.btnClean->isEnabled());
    Press(dialog.chkBase);
    Press(dialog.chkEntry);
    EXPECT_FALSE(dialog.chkBase->isChecked());
    EXPECT_FALSE(dialog.btnClean->isEnabled());
    Press(dialog.chkEntry);
    Press(dialog.btnClean);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(bills(), 0);
}

// The cleaning window opened on a test book, and another book manager makes
// the book formal before the button is pressed: the clean reads the book's
// state in its own transaction, says so, and deletes nothing.
TEST_P(DbBookTest, ABookMadeFormalWhileTheCleaningWindowIsOpenKeepsItsData)
{
    const QString dbName = book().info().DbName;
    auto cleaning = cleaningOfATestBook();
    TfmDbBookClean& dialog = *cleaning;
    Press(dialog.chkEntry);
    {
        TfmDbBookStarted elsewhere(dbName, server());
        elsewhere.show();
        Press(elsewhere.btnStart);
        EXPECT_EQ(elsewhere.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(version(dbName)->AsBoolean("IsStarted"));
    Press(dialog.btnClean);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              TDataBaseService::ErrorPrefix + QStringLiteral("已经正式启用帐套，不能清理数据！"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(bills(), 1);
}

QM_INSTANTIATE_BOOK_TESTS(DbBookTest);
