// Backing a book up from the dialog and restoring it, on both engines.
#include "DbBookTestBase.h"
#include "qmDataBaseService.h"
#include "qmDbBookBackup.h"
#include "qmSession.h"
#include "qmZipArchive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// Drives the backup and restore dialogs the way a user would and checks the messages, files, names
// and row counts they leave behind. SetUp gives the fixture book a known name and three DiningBill
// rows, by which a restored copy can be recognised. The restore tests start from the zip that
// backupThroughDialog makes, and clear messages before the restore so that its first text is at
// index 0 again. A database that a restore creates is passed to made(), and its contents are then
// read over a new session rather than taken from the dialog.
class DbBookBackupTest : public DbBookTestBase {
protected:
    void SetUp() override
    {
        DbBookTestBase::SetUp();
        // A skip raised in the base set-up ends only that function, so it must be checked here
        // before the book is used.
        if (IsSkipped())
            return;
        TfmDbBookBackup::OpenFolder() = [this](const QString& folder) { opened << folder; };
        TqmSession own(book().info());
        own.Execute("UPDATE Version SET BookName = :N", TqmParameters().Add("N", bookName()));
        // The ids are drawn on the same session that inserts the rows. Three rows is the number
        // the restored books are compared with.
        TqmInTransaction(own, [&] {
            for (int i = 0; i < 3; ++i)
                own.Execute("INSERT INTO DiningBill (BillID) VALUES (:ID)",
                            TqmParameters().Add("ID", own.GetEntityNextID("DiningBill")));
        });
    }
    void TearDown() override
    {
        // The recorder set in SetUp captures this fixture, and the static hook outlives it.
        // Replacing it here keeps a later backup from calling into a destroyed object.
        TfmDbBookBackup::OpenFolder() = [](const QString&) {};
        DbBookTestBase::TearDown();
    }

    QString bookName() const { return QStringLiteral("备份") + m_prefix; }

    static qint64 count(const TqmDatabaseInfo& info, const QString& table)
    {
        // Opens a session on whichever book info names, so the same query serves the original and
        // a restored copy. The table name is joined into the SQL because a parameter cannot stand
        // for a table.
        TqmSession s(info);
        return VarToString(s.ExecQueryScale("SELECT COUNT(*) FROM " + table)).toLongLong();
    }

    // Backs the fixture book up through the dialog; the file written.
    QString backupThroughDialog()
    {
        TfmDbBookBackup dialog(book().info().DbName, server());
        dialog.LoadBook();
        dialog.show();
        EXPECT_EQ(dialog.lblHead->text(), QStringLiteral("备份帐套：[") + bookName() + "]");
        const QString proposed = QDir::fromNativeSeparators(dialog.cxFileName->text());
        // The expected name ends in a literal time stamp, so the time the dialog sees has to be
        // the same in every run.
        EXPECT_EQ(proposed, QDir(m_home.path())
                                .filePath(QStringLiteral("Velmaro帐套备份/") + bookName() +
                                          "_20260310_213005.zip"));
        EXPECT_TRUE(dialog.chkImage->isEnabled());
        EXPECT_TRUE(dialog.chkImage->isChecked());
        Press(dialog.btnBackup);
        EXPECT_FALSE(dialog.isVisible());
        // The box proposes ".zip" but the file is written as ".Zip", which matters where file
        // names are case-sensitive. completeBaseName drops only the last extension, so dots inside
        // the book name would survive.
        return QFileInfo(proposed).path() + "/" + QFileInfo(proposed).completeBaseName() + ".Zip";
    }

    QStringList opened;
};

TEST_P(DbBookBackupTest, ABackupRestoredAsANewBookGivesASecondBookWithTheSameRows)
{
    const QString file = backupThroughDialog();
    // Asserted, not expected: messages[0] below must not be read from an empty list.
    ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
    EXPECT_EQ(messages[0],
              QStringLiteral("备份成功! \n 已备份到 ") + QDir::toNativeSeparators(file));
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(opened, QStringList{QFileInfo(file).path()});
    TqmZipReader zip(file);
    EXPECT_TRUE(zip.HasEntry(TDataBaseService::ManifestName));

    messages.clear();
    TfmDbBookRestore restore(server(), book().info().DbName);
    restore.LoadBooks();
    restore.show();
    EXPECT_TRUE(restore.rbNew->isChecked());
    EXPECT_FALSE(restore.cxBooks->isVisible());
    restore.cxFileName->setFocus();
    // With the old text selected, the typed path replaces it instead of being added to it.
    restore.cxFileName->selectAll();
    TypeText(restore.cxFileName, QDir::toNativeSeparators(file));
    QTest::keyClick(restore.cxFileName, Qt::Key_Return);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(restore.cxOldBookName->text(), bookName());
    EXPECT_EQ(restore.cxOldDbName->text(), book().info().DbName);
    // The backup's name is taken: the next one is proposed.
    const QString newName = restore.cxNewBookName->text();
    EXPECT_EQ(newName, bookName() + "1");
    const QString target = restore.cxTargetDbName->text();
    EXPECT_TRUE(target.startsWith("Dorvel_")) << target.toStdString();
    // Case is ignored, so a target that differs from the open book only in upper and lower case
    // fails too.
    EXPECT_NE(target.compare(book().info().DbName, Qt::CaseInsensitive), 0);
    // Handed over before the restore runs, so an assertion that ends the test afterwards cannot
    // leave the name unrecorded.
    made(target);
    Press(restore.btnRestore);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("恢复帐套成功"))) << messages[0].toStdString();
    EXPECT_EQ(restore.result(), QDialog::Accepted);

    TqmDatabaseInfo restored = book().info();
    restored.DbName = target;
    EXPECT_EQ(count(restored, "DiningBill"), 3);
    // The source still has as many rows as the copy, so restoring under a new name took nothing
    // from it.
    EXPECT_EQ(count(restored, "DiningBill"), count(book().info(), "DiningBill"));
    EXPECT_EQ(count(restored, "Product"), count(book().info(), "Product"));
    EXPECT_EQ(TDataBaseService::GetVersion(target, server())->AsString("BookName"), newName);

    // The same file again: a third book, with a name and a database of its own.
    messages.clear();
    TfmDbBookRestore again(server(), book().info().DbName);
    again.LoadBooks();
    again.show();
    again.cxFileName->setText(QDir::toNativeSeparators(file));
    QTest::keyClick(again.cxFileName, Qt::Key_Return);
    // The proposal skips names in use: the fixture book has the plain name and the first restore
    // took "1", which leaves "2".
    EXPECT_EQ(again.cxNewBookName->text(), bookName() + "2");
    const QString third = again.cxTargetDbName->text();
    EXPECT_NE(third, target);
    made(third);
    Press(again.btnRestore);
    EXPECT_EQ(again.result(), QDialog::Accepted) << messages.join('|').toStdString();
    EXPECT_EQ(count(bookInfo(third), "DiningBill"), 3);
}

// A path typed into the file box is the backup restored, read even without
// Enter; a new book name the user typed stays when the file is read.
TEST_P(DbBookBackupTest, ATypedPathIsRestoredAndATypedBookNameIsKept)
{
    const QString file = backupThroughDialog();
    messages.clear();
    {
        TfmDbBookRestore restore(server(), book().info().DbName);
        restore.LoadBooks();
        restore.show();
        restore.cxFileName->setFocus();
        restore.cxFileName->selectAll();
        TypeText(restore.cxFileName, QDir::toNativeSeparators(file));
        Press(restore.btnRestore);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QStringLiteral("恢复帐套成功")))
            << messages[0].toStdString();
        EXPECT_EQ(restore.cxOldBookName->text(), bookName());
        EXPECT_EQ(restore.cxNewBookName->text(), bookName() + "1");
        // The target is known only once the file has been read, which here happens on the way to
        // the restore, so made() comes after the press.
        made(restore.cxTargetDbName->text());
        EXPECT_EQ(count(bookInfo(restore.cxTargetDbName->text()), "DiningBill"), 3);
    }
    messages.clear();
    TfmDbBookRestore again(server(), book().info().DbName);
    again.LoadBooks();
    again.show();
    const QString own = QStringLiteral("自己的帐套") + m_prefix;
    // The name is typed before the file is read, the order in which reading could overwrite it.
    again.cxNewBookName->setFocus();
    TypeText(again.cxNewBookName, own);
    again.cxFileName->setFocus();
    again.cxFileName->selectAll();
    TypeText(again.cxFileName, QDir::toNativeSeparators(file));
    QTest::keyClick(again.cxFileName, Qt::Key_Return);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(again.cxOldBookName->text(), bookName());
    EXPECT_EQ(again.cxNewBookName->text(), own);
    const QString target = again.cxTargetDbName->text();
    made(target);
    Press(again.btnRestore);
    EXPECT_EQ(again.result(), QDialog::Accepted) << messages.join('|').toStdString();
    EXPECT_EQ(TDataBaseService::GetVersion(target, server())->AsString("BookName"), own);
}

// The dialog is told which database is open. A restore over that one is refused with a message,
// before the overwrite question is asked.
TEST_P(DbBookBackupTest, TheOpenBookIsNeverTheTargetOfARestore)
{
    const QString file = backupThroughDialog();
    messages.clear();
    TfmDbBookRestore restore(server(), book().info().DbName);
    restore.LoadBooks();
    restore.show();
    restore.cxFileName->setText(QDir::toNativeSeparators(file));
    QTest::keyClick(restore.cxFileName, Qt::Key_Return);
    Press(restore.rbOverwrite);
    EXPECT_TRUE(restore.cxBooks->isVisible());
    EXPECT_TRUE(restore.lblWarning->isVisible());
    EXPECT_FALSE(restore.cxNewBookName->isVisible());
    // Without a chosen book nothing happens.
    Press(restore.btnRestore);
    EXPECT_EQ(messages.value(0), QStringLiteral("请指定将要覆盖的帐套名称!"));
    // Entries are found by the database name kept as item data, not by the text shown. A result of
    // -1 would clear the choice, and the button would repeat the first message.
    const int own = restore.cxBooks->findData(book().info().DbName);
    ASSERT_GE(own, 0);
    restore.cxBooks->setCurrentIndex(own);
    EXPECT_EQ(restore.cxTargetDbName->text(), book().info().DbName);
    Press(restore.btnRestore);
    EXPECT_EQ(
        messages.value(1),
        QStringLiteral("指定覆盖的帐套\"%1\"已经打开，不能恢复,请选择其他帐套!").arg(bookName()));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_NE(restore.result(), QDialog::Accepted);
}

TEST_P(DbBookBackupTest, ATypedExtensionBecomesZipAndAnExistingFileIsOnlyReplacedWhenConfirmed)
{
    TfmDbBookBackup dialog(book().info().DbName, server());
    dialog.LoadBook();
    dialog.show();
    const QString folder = QDir(m_home.path()).filePath(QStringLiteral("Velmaro帐套备份"));
    // "copy.bak" is written as "copy.Zip", so the file at risk is one whose name was not typed.
    // The question has to be about the final name.
    const QString wanted = QDir(folder).filePath("copy.bak");
    dialog.cxFileName->setText(QDir::toNativeSeparators(wanted));
    QFile old(QDir(folder).filePath("copy.Zip"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old backup");
    old.close();
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(dialog.Backup());
    EXPECT_EQ(questions, QStringList{QStringLiteral("备份文件已经存在,是否覆盖?")});
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old backup");
    old.close();

    // With Ok as the reply, the next false can come only from the missing folder, not from a
    // declined question.
    answer = QMessageBox::Ok;
    dialog.cxFileName->setText(
        QDir::toNativeSeparators(QDir(m_home.path()).filePath("none/x.zip")));
    EXPECT_FALSE(dialog.Backup());
    EXPECT_TRUE(messages.value(0).startsWith(QStringLiteral("指定的文件夹无效! ")));
    dialog.cxFileName->setText(QDir::toNativeSeparators(wanted));
    EXPECT_TRUE(dialog.Backup());
    // The old content is 10 bytes long, so a size above 100 shows that a real archive took its
    // place.
    EXPECT_GT(QFileInfo(old.fileName()).size(), 100);
}

QM_INSTANTIATE_BOOK_TESTS(DbBookBackupTest);
