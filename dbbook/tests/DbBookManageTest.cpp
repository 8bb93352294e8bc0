// The book manager: its modes, the grid and its focus, the buttons, and
// choosing and opening another book, on both engines.
#include "BookHolder.h"
#include "DbBookTestBase.h"
#include "Screenshots.h"
#include "qmClock.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBook.h"
#include "qmDbBookBackup.h"
#include "qmDbBookClean.h"
#include "qmDbBookManage.h"
#include "qmDvDbProgram.h"
#include "qmLoginDb.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

// Drives the book manager window, and the static calls that choose, open or upgrade a book,
// through button presses, clicks and typed text. A modal dialog blocks the call that opens it, so
// a test registers a WhenModal handler first and then triggers the dialog; the handler checks it
// and acts on it from inside. The texts shown are gathered in messages and questions, and answer
// holds the reply a question gets. Where saved settings matter, tests read m_ini again through a
// new TqmAppEnv, so that a change made only in memory does not pass.
class DbBookManageTest : public DbBookTestBase {
protected:
    std::unique_ptr<TfmDbBookManage> manager(const QString& type)
    {
        // The window owns a server session of its own, apart from the sessions tests open on
        // books. The grid is loaded before the window is returned, so rows can be looked up at
        // once.
        auto window = std::make_unique<TfmDbBookManage>(
            *env, std::make_unique<TqmSession>(m_server, TqmConnectionKind::Server), m_server,
            book().info().DbName, type);
        window->LoadDbBook();
        window->show();
        return window;
    }

    static int rowOf(TfmDbBookManage& window, const QString& dbName)
    {
        // The database name is the key, compared with case. Row numbers change when the grid is
        // reloaded or a book goes, so callers look them up again; -1 means the book is not listed.
        for (int row = 0; row < window.cxGrid->rowCount(); ++row)
            if (window.cxGrid->item(row, TfmDbBookManage::colSysDbName)->text() == dbName)
                return row;
        return -1;
    }

    // A click on the row's book name, as a finger chooses a book.
    static void clickRow(TfmDbBookManage& window, int row)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on. It also requires
        // the helper to return void.
        ASSERT_GE(row, 0);
        QTableWidget* grid = window.cxGrid;
        // A row scrolled out of view has no point in the viewport to click, so it is brought into
        // view before its rectangle is taken.
        grid->scrollToItem(grid->item(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(row, 0)).center());
        ASSERT_EQ(grid->currentRow(), row);
    }

    // "连接其他服务器..." to the test's server, typed into the login.
    void connectToTestServer(TfmDbBookManage& window) { ConnectManagerTo(window, m_server); }

    // A book of the test at the program's version.
    QString addBook(const QString& suffix)
    {
        const QString name = dbName(suffix);
        TDataBaseService::NewDatabase(name, QString(), server());
        return name;
    }
};

TEST_P(DbBookManageTest, TheGridMarksTheDefaultBookAndFormalBooksCannotBeCleanedOrStarted)
{
    const QString other = addBook("other");
    {
        // One formal book and one that is not give the buttons a row of each kind. The block
        // closes both sessions before the manager loads.
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET IsStarted = 1");
        TqmSession second(bookInfo(other));
        second.Execute("UPDATE Version SET IsStarted = 0");
    }
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("帐套管理"));
    EXPECT_EQ(window->btnCancel->text(), QStringLiteral("退出"));
    EXPECT_FALSE(window->btnOpen->isVisible());
    EXPECT_FALSE(window->lblEmpty->isVisible());
    // The version of the books it makes, as a book of them says; and no
    // other database server is named.
    EXPECT_EQ(window->lblVersion->text(),
              TDataBaseService::GetVersion(book().info().DbName, server())->AsString("Version") +
                  QStringLiteral(" 版"));
    for (int c = 0; c < window->cxGrid->columnCount(); ++c)
        EXPECT_FALSE(
            window->cxGrid->horizontalHeaderItem(c)->text().contains("SQL", Qt::CaseInsensitive));
    const int own = rowOf(*window, book().info().DbName);
    ASSERT_GE(own, 0);
    EXPECT_EQ(window->cxGrid->currentRow(), own);
    EXPECT_EQ(window->cxGrid->item(own, TfmDbBookManage::colDefault)->text(), QStringLiteral("√"));
    EXPECT_EQ(window->cxGrid->item(own, TfmDbBookManage::colIsStarted)->checkState(), Qt::Checked);
    // These two buttons follow the focused row: off for this formal book, on again after the click
    // on the other one.
    EXPECT_FALSE(window->btnClean->isEnabled());
    EXPECT_FALSE(window->btnStarted->isEnabled());
    SaveScreenshot(*window, "TfmDbBookManage.png");

    clickRow(*window, rowOf(*window, other));
    EXPECT_EQ(window->FocusedDbName(), other);
    EXPECT_TRUE(window->btnClean->isEnabled());
    EXPECT_TRUE(window->btnStarted->isEnabled());
    EXPECT_TRUE(
        window->cxGrid->item(rowOf(*window, other), TfmDbBookManage::colDefault)->text().isEmpty());

    // The start dialog from the button makes it formal; both buttons go.
    WhenModal<TfmDbBookStarted>([](TfmDbBookStarted* dialog) {
        SaveScreenshot(*dialog, "TfmDbBookStarted.png");
        Press(dialog->btnStart);
    });
    Press(window->btnStarted);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // After the start the focus is back on the default book, so the other row has to be looked up
    // and clicked again before its buttons are checked.
    EXPECT_EQ(window->FocusedDbName(), book().info().DbName);
    clickRow(*window, rowOf(*window, other));
    EXPECT_FALSE(window->btnClean->isEnabled());
    EXPECT_FALSE(window->btnStarted->isEnabled());
}

TEST_P(DbBookManageTest, NewBooksComeFromTheButtonAndDeletingKeepsTheDefaultRowFocused)
{
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    const QString name = QStringLiteral("新店") + m_prefix;
    QString made;
    WhenModal<TfmDbBook>([&](TfmDbBook* dialog) {
        EXPECT_EQ(dialog->lblHead->text(), QStringLiteral("新增帐套"));
        SaveScreenshot(*dialog, "TfmDbBook.png");
        dialog->cxBookName->setText(name);
        // Setting the book name has already filled in the database name. It is read before saving
        // because the dialog is not available after the press.
        made = dialog->cxDbName->text();
        Press(dialog->btnSave);
    });
    Press(window->btnNew);
    ASSERT_FALSE(made.isEmpty());
    // The local variable made hides the fixture's function of that name, hence the this->.
    this->made(made);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    const int row = rowOf(*window, made);
    ASSERT_GE(row, 0);
    EXPECT_EQ(window->cxGrid->item(row, TfmDbBookManage::colBookName)->text(), name);

    // Declined, then confirmed: the book goes and the default row is focused.
    clickRow(*window, row);
    answer = QMessageBox::Cancel;
    Press(window->btnDelete);
    EXPECT_GE(rowOf(*window, made), 0);
    answer = QMessageBox::Ok;
    Press(window->btnDelete);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[1],
              QStringLiteral("你确定要删除 %1 帐套!删除帐套将不能恢复，你确认要删除? ").arg(name));
    EXPECT_EQ(rowOf(*window, made), -1);
    EXPECT_EQ(window->FocusedDbName(), book().info().DbName);
    // The row leaving the grid does not prove the deletion, so the server is asked as well.
    EXPECT_FALSE(TDataBaseService::IsDbExist(made, server()));
}

TEST_P(DbBookManageTest, TheOpenBookCannotBeDeletedFromInsideTheProgram)
{
    // In this mode the listed book counts as open. Deleting it is refused with a message before
    // any question is asked, whereas the manage mode asks.
    auto window = manager(TfmDbBookManage::ManageTypeInner);
    EXPECT_EQ(window->FocusedDbName(), book().info().DbName);
    Press(window->btnDelete);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("帐套 \"%1\" 已打开，不能删除帐套!").arg(window->FocusedBookName()));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(TDataBaseService::IsDbExist(book().info().DbName, server()));
}

TEST_P(DbBookManageTest, OpeningABookWhoseUpgradeFailsChangesNothing)
{
    const QString newer = addBook("newer");
    {
        TqmSession s(bookInfo(newer));
        // A version above the program's own cannot be upgraded to it, which makes the opening fail
        // after the book was chosen.
        s.Execute("UPDATE Version SET Version = 'V9.9.2099.01.01'");
    }
    // The raw bytes are kept, so even a rewrite of the settings file that changes only its layout
    // would be noticed.
    const QByteArray before = iniBytes();
    WhenModal<TfmDbBookManage>([&](TfmDbBookManage* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("选择帐套"));
        EXPECT_TRUE(window->lblTip->isVisible());
        EXPECT_FALSE(window->btnDelete->isVisible());
        EXPECT_FALSE(window->btnEdit->isVisible());
        EXPECT_FALSE(window->btnRestore->isVisible());
        EXPECT_FALSE(window->btnClean->isVisible());
        EXPECT_FALSE(window->btnStarted->isVisible());
        EXPECT_TRUE(window->btnNew->isVisible());
        EXPECT_TRUE(window->btnBackup->isVisible());
        SaveScreenshot(*window, "TfmDbBookManage_Open.png");
        clickRow(*window, rowOf(*window, newer));
        Press(window->btnOpen);
    });
    EXPECT_FALSE(TfmDbBookManage::SelectAndOpenDbBook(*env));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("打开帐套失败，因为升级数据库帐套失败！")))
        << messages[0].toStdString();
    EXPECT_EQ(iniBytes(), before);
    // The file is only one of the places a book is remembered. The settings in memory, the
    // program's session and the current book must also still be the old ones.
    EXPECT_EQ(env->DefaultDatabaseInfo.DbName, book().info().DbName);
    EXPECT_EQ(TqmSession::GetSession()->DatabaseInfo().DbName, book().info().DbName);
    EXPECT_TRUE(TqmDB::GetCurrentBook());
}

TEST_P(DbBookManageTest, AChosenBookBecomesTheDefaultOnceItIsAtTheProgramsVersion)
{
    const QString chosen = addBook("chosen");
    WhenModal<TfmDbBookManage>([&](TfmDbBookManage* window) {
        const int row = rowOf(*window, chosen);
        ASSERT_GE(row, 0);
        clickRow(*window, row);
        // A double-click chooses the book without btnOpen. The click before it has already
        // scrolled the row into view, so the rectangle can be used directly.
        QTest::mouseDClick(window->cxGrid->viewport(), Qt::LeftButton, {},
                           window->cxGrid->visualItemRect(window->cxGrid->item(row, 0)).center());
    });
    ASSERT_TRUE(TfmDbBookManage::SelectAndOpenDbBook(*env)) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // A second environment read from the file shows that the choice was saved, not just set in
    // env.
    TqmAppEnv reread(m_ini);
    reread.ReadAppConfig();
    EXPECT_EQ(reread.DefaultDatabaseInfo.DbName, chosen);
    EXPECT_EQ(reread.DefaultDatabaseInfo.Engine, m_server.Engine);
    // addBook gives no book name, and such a book goes by its database name.
    EXPECT_EQ(env->DefaultDatabaseInfo.BookName, chosen);
}

TEST_P(DbBookManageTest, BackupAndRestoreOpenFromTheManager)
{
    TfmDbBookBackup::OpenFolder() = [](const QString&) {};
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    WhenModal<TfmDbBookBackup>([](TfmDbBookBackup* dialog) {
        SaveScreenshot(*dialog, "TfmDbBookBackup.png");
        // Cancelling leaves the books as they are, so one window can go on to open the next
        // dialog.
        Press(dialog->btnCancel);
    });
    Press(window->btnBackup);
    WhenModal<TfmDbBookRestore>([](TfmDbBookRestore* dialog) {
        SaveScreenshot(*dialog, "TfmDbBookRestore.png");
        Press(dialog->btnCancel);
    });
    Press(window->btnRestore);
    {
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET IsStarted = 0");
    }
    // IsStarted was changed by SQL behind the window's back. Without the reload the manager could
    // still treat the book as formal and keep btnClean disabled.
    window->LoadDbBook();
    WhenModal<TfmDbBookClean>([](TfmDbBookClean* dialog) {
        Press(dialog->chkEntry);
        SaveScreenshot(*dialog, "TfmDbBookClean.png");
        Press(dialog->btnCancel);
    });
    Press(window->btnClean);
    TfmLoginDb login(*env, m_server);
    login.show();
    SaveScreenshot(login, "TfmLoginDb.png");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(DbBookManageTest, AnotherServerBecomesTheDefaultBooksServerInTheManager)
{
    {
        // The station's default book names a server that is not this one.
        TqmDatabaseInfo elsewhere = book().info();
        // The engine stays the fixture's own, so this is the same kind of book in another place.
        // The folder and the server fields are all changed because either engine may be running
        // the test.
        elsewhere.BooksFolder = m_home.filePath("elsewhere");
        elsewhere.Server = "10.9.9.9";
        elsewhere.UserID = "nobody";
        env->SaveDefaultDbConfig(elsewhere);
    }
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    connectToTestServer(*window);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_GE(rowOf(*window, book().info().DbName), 0);
    TqmAppEnv reread(m_ini);
    reread.ReadAppConfig();
    const TqmDatabaseInfo& saved = reread.DefaultDatabaseInfo;
    EXPECT_EQ(saved.DbName, book().info().DbName);
    // Only the fields that locate a book on the engine in use are compared: a folder for SQLite, a
    // server and user for the other.
    if (engine() == TestEngine::SQLite) {
        EXPECT_EQ(saved.BooksFolder, m_server.BooksFolder);
    } else {
        EXPECT_EQ(saved.Server, m_server.Server);
        EXPECT_EQ(saved.UserID, m_server.UserID);
    }
}

// A server of the other kind of book is used in the manager, and becomes the
// station's only when the user says so.
TEST_P(DbBookManageTest, AServerOfTheOtherKindBecomesTheStationsOnlyWhenAsked)
{
    TqmDatabaseInfo other = book().info();
    // The details of the other engine are made up and only saved as the station's default. The
    // manager itself is handed m_server, so it can list books in spite of them.
    if (engine() == TestEngine::SQLite) {
        other.Engine = TqmDbEngine::PostgreSQL;
        other.Server = "10.9.9.9";
        other.Port = "5432";
        other.UserID = "nobody";
    } else {
        other.Engine = TqmDbEngine::SQLite;
        other.BooksFolder = m_home.filePath("books");
    }
    env->SaveDefaultDbConfig(other);
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    auto connectHere = [&] { connectToTestServer(*window); };
    // Declining separates two things: the manager goes on to work on the new server, while the
    // station's saved default stays with the other engine.
    answer = QMessageBox::Cancel;
    connectHere();
    ASSERT_EQ(questions.size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(questions[0].contains(
        QStringLiteral("是否改为使用 %1 帐套").arg(DbEngineToText(m_server.Engine))))
        << questions[0].toStdString();
    EXPECT_GE(rowOf(*window, book().info().DbName), 0) << "the manager works on it";
    // The station's book is the other kind's: this server's book of the same
    // name is no default of the station.
    EXPECT_EQ(
        window->cxGrid->item(rowOf(*window, book().info().DbName), TfmDbBookManage::colDefault)
            ->text(),
        QString());
    {
        TqmAppEnv reread(m_ini);
        reread.ReadAppConfig();
        EXPECT_EQ(reread.DefaultDatabaseInfo.Engine, other.Engine);
        EXPECT_EQ(reread.DefaultDatabaseInfo.Server, other.Server);
        EXPECT_EQ(reread.DefaultDatabaseInfo.BooksFolder, other.BooksFolder);
    }
    // The settings in memory must agree with the file just read, or a later save could bring the
    // declined server in.
    EXPECT_EQ(env->DefaultDatabaseInfo.Engine, other.Engine);

    answer = QMessageBox::Ok;
    connectHere();
    // One question for the declined connection and one for this one.
    EXPECT_EQ(questions.size(), 2);
    TqmAppEnv reread(m_ini);
    reread.ReadAppConfig();
    EXPECT_EQ(reread.DefaultDatabaseInfo.Engine, m_server.Engine);
    EXPECT_EQ(reread.DefaultDatabaseInfo.DbName, book().info().DbName);
    // Now it is.
    window->LoadDbBook();
    EXPECT_EQ(
        window->cxGrid->item(rowOf(*window, book().info().DbName), TfmDbBookManage::colDefault)
            ->text(),
        QStringLiteral("√"));
    // The same kind again: nothing to ask.
    connectHere();
    // The station now uses this engine, so the third connection adds no question and the count
    // stays at 2.
    EXPECT_EQ(questions.size(), 2);
}

// The book manager program holds no book: the station's default book, which
// no program has open, is restored over from it.
TEST_P(DbBookManageTest, TheManagerProgramRestoresOverTheStationsBookWhenNoProgramHasItOpen)
{
    const QString zip = QDir(m_home.path()).filePath("before.Zip");
    {
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET BookName = :N", TqmParameters().Add("N", "本店"));
        // The order gives the test its number: the backup is taken first and one more bill is
        // added after it. A book with one bill at that point would come back from the backup with
        // none.
        ASSERT_TRUE(TDataBaseService::BackupDatabase(zip, book().info().DbName, server(), true));
        TqmInTransaction(own, [&] {
            own.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)",
                        TqmParameters().Add("ID", own.GetEntityNextID("DiningBill")));
        });
    }
    const QString bills = "SELECT COUNT(*) FROM DiningBill";
    // The session is a temporary that ends with this statement, so counting does not leave the
    // book held open.
    const QString before = VarToString(TqmSession(book().info()).ExecQueryScale(bills));
    // Nothing of this process holds it either.
    TqmSession::FreeAllSession();
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    WhenModal<TfmDbBookRestore>([&](TfmDbBookRestore* dialog) {
        // The file is read first, and only then is the dialog switched to overwriting and the book
        // picked by its database name, not by its place in the list.
        dialog->cxFileName->setText(QDir::toNativeSeparators(zip));
        QTest::keyClick(dialog->cxFileName, Qt::Key_Return);
        Press(dialog->rbOverwrite);
        dialog->cxBooks->setCurrentIndex(dialog->cxBooks->findData(book().info().DbName));
        Press(dialog->btnRestore);
    });
    Press(window->btnRestore);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("恢复帐套成功"))) << messages[0].toStdString();
    // The test sets no answer of its own, so the restore goes ahead only if the fixture's initial
    // reply confirms this question.
    EXPECT_EQ(questions, QStringList{QStringLiteral("你指定恢复的帐套名已经存在，你是否要覆盖!")});
    // One bill fewer than before shows that the backup replaced the book's content instead of
    // being merged into it.
    EXPECT_EQ(VarToString(TqmSession(book().info()).ExecQueryScale(bills)).toInt(),
              before.toInt() - 1);
}

TEST_P(DbBookManageTest, UpgradingSaysWhatWentWrongAndNothingWhenThereWasNothingToDo)
{
    TqmSession own(book().info());
    // A book already at the program's version counts as success and is passed over in silence; the
    // next call shows that failure is reported.
    EXPECT_TRUE(TfmDbBookManage::UpadateDB(own));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    own.Execute("UPDATE Version SET Version = 'V9.9.2099.01.01'");
    EXPECT_FALSE(TfmDbBookManage::UpadateDB(own));
    ASSERT_EQ(messages.size(), 1);
    // The general failure text comes first, then the reason, which names both the book's version
    // and the program's.
    EXPECT_EQ(messages[0], QStringLiteral("打开帐套失败，因为升级数据库帐套失败！\n") +
                               TDataBaseService::BookNewerMessage("V9.9.2099.01.01",
                                                                  TqmSchema::ProgramVersion()));
}

// An upgrade of a book another program holds (a station or ordering server
// of the book's own version still running) waits in a dialog that names it:
// given up (Esc), nothing changes and the outcome names it again; once it
// closes, the upgrade goes ahead by itself.
TEST_P(DbBookManageTest, AnUpgradeWaitsInADialogNamingTheProgramsThatHoldTheBook)
{
    const QString name = dbName("held");
    const QStringList versions = TqmSchema::ScriptVersions();
    // Takes the script version just before the program's. The list must contain the program's
    // version with at least one older entry before it, or the index falls outside the list.
    const QString previous = versions.at(versions.indexOf(TqmSchema::ProgramVersion()) - 1);
    TqmSchema::CreateBook(bookInfo(name), TqmClock::Now(), TqmSchema::ScriptsDir(), {}, previous);
    TBookHolder holder(bookInfo(name));
    // The holder must have the book before the upgrade starts; otherwise there would be nothing to
    // wait for and no dialog.
    ASSERT_TRUE(holder.Holds());
    QWidget owner;
    owner.show();
    // Both waits run these same checks. A label or button that is missing is tested for null
    // first, so it gives a failed check and not a crash.
    const auto waiting = [&](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "TfmDbBookWaitOthers");
        EXPECT_EQ(dialog->parentWidget(), &owner);
        auto* names = dialog->findChild<QLabel*>("lblOthers");
        EXPECT_TRUE(names && names->text().contains(holder.Name()))
            << (names ? names->text().toStdString() : std::string());
        auto* cancel = dialog->findChild<QPushButton*>("btnCancel");
        EXPECT_TRUE(cancel && cancel->text() == QStringLiteral("取消升级"));
        // The frame's size is tested as if it were a point in the rectangle, whose last column is
        // 1023 and last row 767. A dialog of 1023 by 767 fits, and one 1024 wide does not.
        EXPECT_TRUE(QRect(0, 0, 1024, 768)
                        .contains(dialog->frameGeometry().size().width(),
                                  dialog->frameGeometry().size().height()));
    };
    TqmSession book(bookInfo(name));
    WhenModal<QDialog>([&](QDialog* dialog) {
        waiting(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(TfmDbBookManage::UpadateDB(book, &owner));
    ASSERT_EQ(messages.size(), 1);
    // The test's own session is on the book as well, yet the expected text lists the holder alone:
    // the session that upgrades is not one of the others.
    EXPECT_TRUE(messages[0].contains(TDataBaseService::OthersHoldText(name, {holder.Name()})))
        << messages[0].toStdString();
    // The version is read from the book itself, to show that giving up left no upgrade half done.
    EXPECT_EQ(TqmSchema::BookVersion(book), previous);
    messages.clear();
    WhenModal<QDialog>([&](QDialog* dialog) {
        waiting(dialog);
        // No key or button closes the dialog this time. It has to notice the release by itself,
        // close, and let the waiting UpadateDB call carry on.
        holder.Release();
    });
    EXPECT_TRUE(TfmDbBookManage::UpadateDB(book, &owner)) << messages.join('|').toStdString();
    EXPECT_EQ(messages, QStringList{QStringLiteral("自动升级当前数据库帐套成功！\n 升级到版本:") +
                                    TqmSchema::ProgramVersion()});
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
}

// googletest expands parameterised tests when it starts, so the TEST_P further down runs on the
// engines too, although it stands below this line.
QM_INSTANTIATE_BOOK_TESTS(DbBookManageTest);

TEST(DbBookManageEmptyTest, AServerWithoutBooksSaysSoAndOpensNothing)
{
    QTemporaryDir station;
    QTemporaryDir books;
    const QString ini = station.filePath("App.ini");
    {
        // The block ends the file's life, and with it flushes and closes the file, before the
        // environment reads it. SQLite needs no more than a folder, so an empty one serves as the
        // server without books.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Databases]\r\nDefault=Default\r\n\r\n[Default]\r\n"
                                  "Engine=SQLite\r\nBooksFolder=%1\r\nDbName=Dorvel\r\n")
                       .arg(books.path())
                       .toUtf8());
    }
    TqmAppEnv env(ini);
    env.ReadAppConfig();
    bool shown = false;
    WhenModal<TfmDbBookManage>([&](TfmDbBookManage* window) {
        shown = true;
        EXPECT_EQ(window->cxGrid->rowCount(), 0);
        EXPECT_TRUE(window->lblEmpty->isVisible());
        EXPECT_EQ(window->lblEmpty->text(), QStringLiteral("<没有帐套信息>"));
        // Pressing Open with no row to take must not produce a choice; SelectDbBook returns an
        // empty optional.
        Press(window->btnOpen);
    });
    EXPECT_FALSE(TfmDbBookManage::SelectDbBook(env).has_value());
    // If the window never opened, the checks in the handler would not run and nothing would fail.
    // The flag rules that out.
    EXPECT_TRUE(shown);
}

// The standard buttons of the manager's questions and messages are Qt's own
// texts, which the program's set-up turns to Chinese for the whole process:
// the test runs its second half in a copy of this binary, where the set-up
// is the program's and nothing before it installed the translations.
TEST_P(DbBookManageTest, TheProgramsQuestionsOfferChineseButtons)
{
    const char* const child = "QM_DVDB_SETUP_CHILD";
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    // The variable tells the two runs apart. The parent starts the copy, judges its result and
    // returns; the copy finds the variable set and goes on to the real checks.
    if (!qEnvironmentVariableIsSet(child)) {
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(child, "1");
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        // The full suite and test names include the parameter, so the copy runs this one test on
        // the same engine and nothing else.
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=%1.%2")
                        .arg(QString::fromLatin1(self->test_suite_name()),
                             QString::fromLatin1(self->name()))});
        // The limit is in milliseconds, so the copy has ten minutes. Running out of time gives
        // false and ends the test.
        ASSERT_TRUE(copy.waitForFinished(600000));
        const std::string out = QString::fromUtf8(copy.readAll()).toStdString();
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(copy.exitCode(), 0) << out;
        // An exit code of 0 is not enough: a filter that matches nothing, or a skipped test, also
        // ends with 0. The summary line shows that one test really passed.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }

    ASSERT_TRUE(TDvDbProgram::SetUpApplication());
    // The real message box, not the test's catch.
    TqmWindows::GetWindows().SetShowQuestionHook({});
    auto window = manager(TfmDbBookManage::ManageTypeManage);
    QStringList buttons;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        // button() gives null when the box has no such button, and clicking null must be avoided.
        // The ASSERT leaves only this handler.
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // "退出" asks whether to leave; "取消" stays.
    Press(window->btnCancel);
    // The order of buttons in a message box depends on the platform, so the texts are sorted
    // before they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    EXPECT_TRUE(window->isVisible());
}

// The book manager started in a session without a Chinese locale
// (LANG=C.UTF-8) shows its dates and date pop-ups in Chinese.
TEST(DvDbProgramSetUp, TheLocaleIsChineseWhateverTheSession)
{
    // A default-constructed QLocale is the current default, so this keeps it for the end of the
    // test.
    const QLocale before;
    const QString name = QCoreApplication::applicationName();
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    // Sets a locale that is not Chinese, so a Chinese result below can come only from the set-up
    // and not from the session running the tests.
    QLocale::setDefault(QLocale::c());
    TDvDbProgram::SetUpApplication();
    // Keeps its own copy of the default at this moment, so it can still be checked after the old
    // default is put back.
    const QLocale chosen;
    // Locale, application name and quit behaviour belong to the whole process. They are put back
    // so that tests running later do not inherit them.
    QLocale::setDefault(before);
    QCoreApplication::setApplicationName(name);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_EQ(chosen.name(), QStringLiteral("zh_CN"));
    // The month name shows that the Chinese texts themselves are there, beyond the locale's name.
    EXPECT_EQ(chosen.standaloneMonthName(12), QStringLiteral("十二月"));
}
