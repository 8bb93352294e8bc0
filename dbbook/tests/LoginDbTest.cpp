// The server login dialog on a real server or books folder.
#include "DbBookTestBase.h"
#include "qmDbBookFunc.h"
#include "qmIniFile.h"
#include "qmLoginDb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

// Drives the login dialog as a user would, once per engine the tests are instantiated for, and
// checks what it accepts, reports and remembers. Each test opens a dialog on the fixture's env,
// replaces the text of some boxes, presses the connect button, then reads the dialog's result, the
// messages the fixture caught and the station's App.ini. That ini is the shared state: a dialog
// opened later in the same test sees the servers accepted earlier. SQLite takes a books folder
// instead of a server, so the tests branch or skip on the engine.
class LoginDbTest : public DbBookTestBase {
protected:
    std::unique_ptr<TfmLoginDb> open(const TqmDatabaseInfo& settings)
    {
        auto dialog = std::make_unique<TfmLoginDb>(*env, settings);
        // Shown without exec(), so the call returns at once and the test itself types, presses and
        // reads result().
        dialog->show();
        return dialog;
    }

    static void type(QLineEdit* box, const QString& text)
    {
        // The box may already hold a value from the settings, and TypeText only inserts, so the
        // old text is selected and deleted first.
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        TypeText(box, text);
    }
};

TEST_P(LoginDbTest, AFailedTestShowsTheDriversTextAndKeepsTheDialogOpen)
{
    TqmDatabaseInfo settings = m_server;
    auto dialog = open(settings);
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(dialog->cxEngine->currentText(), "SQLite");
        type(dialog->cxBooksFolder, m_home.filePath("nowhere"));
    } else {
        EXPECT_EQ(dialog->cxEngine->currentText(), "PostgreSQL");
        // Only the port is made wrong; the password is a distinctive text, so the check below can
        // tell whether it leaked into the message.
        type(dialog->cxPort, "1");
        type(dialog->cxPassword, "Secret-7");
    }
    Press(dialog->btnConnect);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("不能连接到指定的数据库!\n")))
        << messages[0].toStdString();
    // More than five characters must follow the fixed heading, so a message with the heading alone
    // fails.
    EXPECT_GT(messages[0].size(), QStringLiteral("不能连接到指定的数据库!\n").size() + 5);
    EXPECT_FALSE(messages[0].contains("Secret-7"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(TqmIniFile(m_ini).ReadSectionValues("LoginDBList").isEmpty());
}

TEST_P(LoginDbTest, AnAcceptedServerIsTrimmedAndRememberedFirst)
{
    auto dialog = open(m_server);
    if (engine() == TestEngine::SQLite) {
        type(dialog->cxBooksFolder, m_server.SqliteBooksFolder());
    } else {
        // The settings passed in carry the password, yet the box must start empty, so the test
        // types it.
        EXPECT_EQ(dialog->cxPassword->text(), "");
        type(dialog->cxServer, " " + m_server.Server + " ");
        type(dialog->cxPort, m_server.Port + " ");
        type(dialog->cxPassword, m_server.Password);
    }
    Press(dialog->btnConnect);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const TqmDatabaseInfo accepted = dialog->TempDatabaseInfo();
    EXPECT_EQ(accepted.Engine, m_server.Engine);
    EXPECT_TRUE(accepted.DbName.isEmpty());
    EXPECT_EQ(accepted.ConnectionTimeout, TqmDatabaseInfo::kDefaultConnectionTimeout);
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(accepted.BooksFolder, m_server.SqliteBooksFolder());
        return;
    }
    EXPECT_EQ(accepted.Server, m_server.Server);
    EXPECT_EQ(accepted.Port, m_server.Port);
    EXPECT_EQ(TqmIniFile(m_ini).ReadString("LoginDBList", "Item1", ""),
              m_server.Server + "," + m_server.Port);

    // The remembered server is the first entry of the server menu; choosing
    // it fills the boxes.
    auto again = open(m_server);
    // The dialog opens with the right server already filled in; wrong values make the menu entry's
    // effect visible.
    type(again->cxServer, "x");
    type(again->cxPort, "9");
    ASSERT_GE(again->ServerMenu->actions().size(), 2);
    QAction* first = nullptr;
    for (QAction* a : again->ServerMenu->actions())
        if (!a->isSeparator()) {
            first = a;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("%1, 端口:%2").arg(m_server.Server, m_server.Port));
    first->trigger();
    EXPECT_EQ(again->cxServer->text(), m_server.Server);
    EXPECT_EQ(again->cxPort->text(), m_server.Port);
}

TEST_P(LoginDbTest, ElevenServersAcceptedInTurnLeaveTheTenNewestNewestFirst)
{
    if (engine() == TestEngine::SQLite)
        GTEST_SKIP() << "a books folder is no server of the list";
    if (m_server.Server != "127.0.0.1")
        GTEST_SKIP() << "the spellings below all name 127.0.0.1";
    // Eleven spellings of the one test server.
    const QStringList servers{"127.0.0.1",  "127.1",      "127.0.1",    "2130706433",
                              "0x7f000001", "0x7f.1",     "0177.0.0.1", "127.000.000.001",
                              "0177.1",     "127.0.0.01", "localhost"};
    // Entries are told apart by their text, so eleven spellings of one server count as eleven; the
    // port stays as the settings filled it.
    for (const QString& server : servers) {
        auto dialog = open(m_server);
        type(dialog->cxServer, server);
        type(dialog->cxPassword, m_server.Password);
        Press(dialog->btnConnect);
        ASSERT_EQ(dialog->result(), QDialog::Accepted)
            << server.toStdString() << messages.join('|').toStdString();
    }
    QStringList expected;
    // Runs from index 10 down to 1: localhost comes first, 127.1 last, and the oldest, servers[0],
    // has dropped out.
    for (int i = servers.size() - 1; i >= 1; --i)
        expected << servers[i] + "," + m_server.Port;
    EXPECT_EQ(TqmIniFile(m_ini).ReadSectionValues("LoginDBList"), expected);
    // Item numbers start at 1, so Item1 is expected[0] and Item10 is expected[9].
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(TqmIniFile(m_ini).ReadString("LoginDBList", QString("Item%1").arg(i), ""),
                  expected[i - 1]);
}

QM_INSTANTIATE_BOOK_TESTS(LoginDbTest);
