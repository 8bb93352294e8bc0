/*
 * Backs up one book to a zip file and restores such a file as a new book or over an existing one.
 * For a backup, LoadBook reads the book's Version row and proposes a file name, then Backup checks
 * the target and runs the work. For a restore, LoadBooks fills the chooser, ReadBackupInfo shows
 * the description found in the file, updateTarget derives the database name, and Restore goes
 * through its checks before the work starts. Both long operations run through TqmDbBookTask with a
 * server session of their own, opened from a copy of the dialog session's connection data.
 * LoadBackup and LoadRestore are the entry points for callers.
 */
#include "qmDbBookBackup.h"

#include "qmAppPaths.h"
#include "qmBookRun.h"
#include "qmClock.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBookFunc.h"
#include "qmDbBookWidgets.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace qmDbBookWidgets;

namespace {

// Linux file names tell letter case apart: every spelling of the extension.
const QString kFilter = QStringLiteral(" 帐套备份文件 (*.zip *.Zip *.ZIP)");
// 50 MB in bytes (50 * 1048576). Picture stores above this size are left out of the backup unless
// the user ticks them again.
constexpr qint64 kLargeImageStore = 52428800;

// Makes the folder when it is needed, so that the paths proposed by both dialogs point to a folder
// that is there.
QString backupFolder()
{
    return MakeDbBookFolder(TqmAppPaths::BackupDir());
}

void showMessage(const QString& text, QWidget* parent)
{
    TqmWindows::GetWindows().ShowMessage(text, parent);
}

} // namespace

// ---- backup

TfmDbBookBackup::TfmDbBookBackup(const QString& ADbName, TqmSession& ASession, QWidget* parent)
    : QDialog(parent)
    , FTempSession(ASession)
    , FDbName(ADbName)
{
    setObjectName(QStringLiteral("TfmDbBookBackup"));
    setWindowTitle(QStringLiteral("备份帐套"));
    setMinimumWidth(560);
    lblHead = HeadLabel(this);
    cxVersion = ReadOnlyBox(this);
    cxCreated = ReadOnlyBox(this);
    cxDbName = ReadOnlyBox(this);
    cxFileName = new QLineEdit(this);
    btnFile = new QToolButton(this);
    btnFile->setText(QStringLiteral("..."));
    chkImage = new QCheckBox(QStringLiteral("是否备份图片库"), this);
    lblImageTip = new QLabel(this);
    // Shown by LoadBook only when the picture store is large.
    lblImageTip->setVisible(false);
    btnBackup = new QPushButton(QStringLiteral("立即备份(&S)"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("帐套版本号:"), cxVersion);
    form->addRow(QStringLiteral("创建时间:"), cxCreated);
    form->addRow(QStringLiteral("对应的数据库名："), cxDbName);
    form->addRow(QStringLiteral("帐套备份到:"), WithButton(cxFileName, btnFile));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHead);
    layout->addLayout(form);
    layout->addWidget(chkImage);
    layout->addWidget(lblImageTip);
    layout->addStretch();
    layout->addLayout(ButtonRow(btnBackup, btnCancel));

    connect(btnFile, &QToolButton::clicked, this, [this] {
        // The box's present path is where the file dialog starts. An empty result means the user
        // cancelled, and the path stays.
        const QString file =
            QFileDialog::getSaveFileName(this, QString(), cxFileName->text(), kFilter);
        if (!file.isEmpty())
            cxFileName->setText(QDir::toNativeSeparators(file));
    });
    connect(btnBackup, &QPushButton::clicked, this, [this] {
        Backup();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Hands out a reference to one function shared by all backup dialogs. Assigning to it replaces
// what happens to the folder after every later successful backup; by default the desktop opens it.
std::function<void(const QString&)>& TfmDbBookBackup::OpenFolder()
{
    static std::function<void(const QString&)> open = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return open;
}

// Fills the dialog from the book's Version row. Without a row the version and creation boxes are
// left as they are, the heading shows empty brackets and the picture choice stays off. An
// exception is left to LoadBackup, which then does not open the dialog.
void TfmDbBookBackup::LoadBook()
{
    TqmDataSetPtr version = TDataBaseService::GetVersion(FDbName, FTempSession);
    QString bookName;
    bool hasImageStore = false;
    if (version && !version->IsEmpty()) {
        // The field is looked for before it is read, as a Version row need not have it. A name of
        // blanks only counts as no picture store.
        hasImageStore = version->FindField(QStringLiteral("ImgDataBase")) >= 0 &&
                        !version->AsString(QStringLiteral("ImgDataBase")).trimmed().isEmpty();
        bookName = version->AsString(QStringLiteral("BookName"));
        cxVersion->setText(version->AsString(QStringLiteral("Version")));
        cxCreated->setText(
            version->AsDateTime(QStringLiteral("Created")).toString(QLatin1String(DateTimeFormat)));
    }
    lblHead->setText(QStringLiteral("备份帐套：[") + bookName + QLatin1Char(']'));
    cxDbName->setText(FDbName);
    const QString folder = backupFolder();
    // The proposed name is made of the book name in a form fit for files, the present date and the
    // time to the second, so backups made at different seconds get different names.
    cxFileName->setText(QDir::toNativeSeparators(QDir(folder).filePath(
        TqmDbBookNames::FileNamePart(bookName) +
        TqmClock::Now().toString(QStringLiteral("_yyyyMMdd_HHmmss")) + QStringLiteral(".zip"))));
    // Off and locked is the starting state; only a book with a picture store of its own unlocks
    // the choice below.
    chkImage->setEnabled(false);
    chkImage->setChecked(false);
    // The pictures can be left out only where they are a store of their own
    // (every book of this system has one from its first version).
    if (hasImageStore) {
        chkImage->setEnabled(true);
        chkImage->setChecked(true);
        const qint64 size = TDataBaseService::GetImgDbFileSize(FDbName, FTempSession);
        // A store of exactly 52428800 bytes is still ticked. The tip shows whole megabytes, cut
        // off and not rounded: 60000000 bytes give 57.
        if (size > kLargeImageStore) {
            chkImage->setChecked(false);
            lblImageTip->setText(QStringLiteral("图片数据库的尺寸较大，有%1M，备份将花较长时间！")
                                     .arg(size / 1048576));
            lblImageTip->setVisible(true);
        }
    }
}

// Returns true only when the backup was written; a refused path, a "no" to overwriting and a
// raised error all give false. Nothing is written to an existing target before the user has
// agreed.
bool TfmDbBookBackup::Backup()
{
    try {
        // A bare name such as a.zip has the path "." and so means the working folder. A path that
        // ends in a slash has no file name and is refused below.
        const QFileInfo typed(QDir::fromNativeSeparators(cxFileName->text().trimmed()));
        const QString folder = typed.path();
        if (typed.fileName().isEmpty() || !QFileInfo(folder).isDir()) {
            showMessage(QStringLiteral("指定的文件夹无效! ") + QDir::toNativeSeparators(folder),
                        this);
            return false;
        }
        // The last extension is replaced, whatever it was: a.b.zip becomes a.b.Zip, and a plain a
        // becomes a.Zip. The checks from here on must use this name and not the typed one, because
        // this is the file that gets written.
        const QString file =
            QDir(folder).filePath(typed.completeBaseName() + QStringLiteral(".Zip"));
        if (QFileInfo::exists(file)) {
            if (TqmWindows::GetWindows().ShowQuestion(QStringLiteral("备份文件已经存在,是否覆盖?"),
                                                      QMessageBox::Ok | QMessageBox::Cancel,
                                                      this) != QMessageBox::Ok)
                return false;
            // The old backup stays until the new one is whole: only ask
            // whether it may be replaced.
            if (!QFileInfo(file).isWritable() || !QFileInfo(folder).isWritable()) {
                showMessage(QStringLiteral("指定的文件名无效! ") + QDir::toNativeSeparators(file),
                            this);
                return false;
            }
        } else {
            // Opening for writing is the test whether the name can be created at all. It makes an
            // empty file, which is acceptable here only because no file of that name exists in
            // this branch.
            QFile probe(file);
            if (!probe.open(QIODevice::WriteOnly)) {
                showMessage(QStringLiteral("指定的文件名无效! ") + QDir::toNativeSeparators(file),
                            this);
                return false;
            }
            probe.close();
            // The trial file is removed again, so that a backup that fails later does not leave an
            // empty zip behind.
            probe.remove();
        }
        // Everything the task needs is taken out of the dialog first, so the work reads neither
        // the controls nor the dialog's session.
        const TqmDatabaseInfo server = FTempSession.DatabaseInfo();
        const QString dbName = FDbName;
        const bool withImages = chkImage->isChecked();
        // The lambda uses the local variables by reference, so Run must not return before the work
        // has ended. The success message right after it relies on the same rule.
        TqmDbBookTask::Run(
            this, QStringLiteral("正在备份帐套..."), [&](const TqmProgress& progress) {
                TqmSession session(server, TqmConnectionKind::Server);
                TDataBaseService::BackupDatabase(file, dbName, session, withImages, progress);
            });
        showMessage(QStringLiteral("备份成功! \n 已备份到 ") + QDir::toNativeSeparators(file),
                    this);
        // Reached only after success, since a TqmException from the task goes to the handler
        // below.
        OpenFolder()(folder);
        return true;
    } catch (const TqmException& e) {
        showMessage(e.message(), this);
        return false;
    }
}

// Returns true in every case, also when loading failed or the user cancelled, so the result does
// not tell whether a backup was made.
bool TfmDbBookBackup::LoadBackup(const QString& ADbName, TqmSession& ASession, QWidget* parent)
{
    TfmDbBookBackup dialog(ADbName, ASession, parent);
    try {
        dialog.LoadBook();
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
        return true;
    }
    // The dialog is opened only after LoadBook has succeeded, so the user does not see a
    // half-filled one.
    dialog.exec();
    return true;
}

// ---- restore

TfmDbBookRestore::TfmDbBookRestore(TqmSession& ASession, const QString& ACurrentDbName,
                                   QWidget* parent)
    : QDialog(parent)
    , FTempSession(ASession)
    , FCurrentDbName(ACurrentDbName)
{
    setObjectName(QStringLiteral("TfmDbBookRestore"));
    setWindowTitle(QStringLiteral("恢复帐套"));
    setMinimumWidth(600);
    cxFileName = new QLineEdit(this);
    btnFile = new QToolButton(this);
    btnFile->setText(QStringLiteral("..."));
    cxOldBookName = ReadOnlyBox(this);
    cxOldDbName = ReadOnlyBox(this);
    cxBackDate = ReadOnlyBox(this);
    cxCreated = ReadOnlyBox(this);
    cxVersion = ReadOnlyBox(this);
    cxImgDbName = ReadOnlyBox(this);
    rbNew = new QRadioButton(QStringLiteral("恢复为新帐套  "), this);
    rbOverwrite = new QRadioButton(QStringLiteral("覆盖已有帐套"), this);
    // Set before the signals are connected; the call of kindChanged at the end of the constructor
    // brings the visible controls in line with it.
    rbNew->setChecked(true);
    lblNewBookName = new QLabel(QStringLiteral("新帐套名称"), this);
    cxNewBookName = new QLineEdit(this);
    lblBooks = new QLabel(QStringLiteral("帐套恢复为:"), this);
    cxBooks = new QComboBox(this);
    cxBooks->setMinimumHeight(44);
    lblWarning =
        new QLabel(QStringLiteral("选择已有的帐套，将会覆盖现有帐套的数据，请慎重！"), this);
    lblWarning->setStyleSheet(QStringLiteral("color: red"));
    cxTargetDbName = ReadOnlyBox(this);
    btnRestore = new QPushButton(QStringLiteral("立即恢复(&S)"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Enter in the file box reads the backup's description; it must not
    // start a restore.
    btnRestore->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto* info = new QFormLayout;
    info->addRow(QStringLiteral("选择要恢复的备份文件:"), WithButton(cxFileName, btnFile));
    info->addRow(QStringLiteral(" 原帐套名称:"), cxOldBookName);
    info->addRow(QStringLiteral("原对应的数据库名:"), cxOldDbName);
    info->addRow(QStringLiteral(" 备份时间:"), cxBackDate);
    info->addRow(QStringLiteral("数据库创建时间:"), cxCreated);
    info->addRow(QStringLiteral("数据版本号:"), cxVersion);
    info->addRow(QStringLiteral("图片数据库名:"), cxImgDbName);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbNew);
    kinds->addWidget(rbOverwrite);
    kinds->addStretch();
    auto* target = new QFormLayout;
    target->addRow(lblNewBookName, cxNewBookName);
    target->addRow(lblBooks, cxBooks);
    target->addRow(lblWarning);
    target->addRow(QStringLiteral("对应恢复的数据库名:"), cxTargetDbName);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(info);
    layout->addLayout(kinds);
    layout->addLayout(target);
    layout->addStretch();
    layout->addLayout(ButtonRow(btnRestore, btnCancel));

    connect(btnFile, &QToolButton::clicked, this, [this] {
        // The box may hold a folder, as it does after LoadBooks, or a file. The file dialog starts
        // in that folder, or in the folder of that file.
        const QFileInfo current(QDir::fromNativeSeparators(cxFileName->text()));
        const QString file = QFileDialog::getOpenFileName(
            this, QString(), current.isDir() ? current.filePath() : current.path(), kFilter);
        if (file.isEmpty())
            return;
        cxFileName->setText(QDir::toNativeSeparators(file));
        ReadBackupInfo();
    });
    connect(cxFileName, &QLineEdit::returnPressed, this, &TfmDbBookRestore::ReadBackupInfo);
    // A path typed without Enter is read when the box is left.
    connect(cxFileName, &QLineEdit::editingFinished, this, [this] {
        // Enter sends returnPressed and then editingFinished. After a successful read FInfoFile
        // equals this path, so the second signal does not read the file again. Text that is not a
        // file, such as the bare folder from LoadBooks, is passed over without a message.
        const QString file = QDir::fromNativeSeparators(cxFileName->text().trimmed());
        if (file != FInfoFile && QFileInfo(file).isFile())
            ReadBackupInfo();
    });
    // One connection is enough: the two buttons are siblings and exclude each other, so choosing
    // either one toggles rbNew.
    connect(rbNew, &QRadioButton::toggled, this, &TfmDbBookRestore::kindChanged);
    connect(cxNewBookName, &QLineEdit::textChanged, this, &TfmDbBookRestore::updateTarget);
    connect(cxBooks, &QComboBox::currentIndexChanged, this, &TfmDbBookRestore::updateTarget);
    connect(btnRestore, &QPushButton::clicked, this, [this] {
        if (Restore())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    kindChanged();
}

// Fills the chooser with the server's books and puts the backup folder into the file box. Each
// entry carries its database name as default data and its plain book name under the next role,
// because the visible text joins the two.
void TfmDbBookRestore::LoadBooks()
{
    // Filling the box would otherwise send index changes and run updateTarget along the way; the
    // target is worked out once at the end instead.
    const QSignalBlocker block(cxBooks);
    cxBooks->clear();
    TqmDataSetPtr books = TqmDB::GetDatabases(FTempSession);
    for (int row = 0; books && row < books->RecordCount(); ++row)
        cxBooks->addItem(QStringLiteral("%1    [%2]")
                             .arg(VarToString(books->ValueAt(row, QStringLiteral("BookName"))),
                                  VarToString(books->ValueAt(row, QStringLiteral("SysDbName")))),
                         VarToString(books->ValueAt(row, QStringLiteral("SysDbName"))));
    // The box was cleared first and filled row by row, so entry i belongs to row i of the data
    // set.
    for (int i = 0; books && i < cxBooks->count(); ++i)
        cxBooks->setItemData(i, VarToString(books->ValueAt(i, QStringLiteral("BookName"))),
                             Qt::UserRole + 1);
    // The first entry added becomes the current one by itself. Going back to -1 makes the user
    // choose a book before anything can be overwritten.
    cxBooks->setCurrentIndex(-1);
    cxFileName->setText(QDir::toNativeSeparators(backupFolder()) + QDir::separator());
    updateTarget();
}

// Reads the description out of the chosen backup and shows it. Returns false when there is no
// description or an error was shown; FInfoFile is then unchanged, so Restore will try the read
// again.
bool TfmDbBookRestore::ReadBackupInfo()
{
    try {
        const QString file = QDir::fromNativeSeparators(cxFileName->text().trimmed());
        const std::optional<QStringList> lines = TDataBaseService::GetBackupInfo(file);
        if (!lines)
            return false;
        // Each line is split at its first "=" only, so BookName=A=B gives the value A=B. Keys are
        // stored in lower case, the last of several equal keys wins, and a missing key reads as
        // empty text.
        QHash<QString, QString> values;
        for (const QString& line : *lines)
            values.insert(line.section(QLatin1Char('='), 0, 0).toLower(),
                          line.section(QLatin1Char('='), 1));
        auto value = [&](const char* key) {
            return values.value(QString::fromLatin1(key).toLower());
        };
        cxOldBookName->setText(value("BookName"));
        cxOldDbName->setText(value("DdName"));
        cxBackDate->setText(value("BackDate"));
        cxCreated->setText(value("Created"));
        cxVersion->setText(value("Version"));
        cxImgDbName->setText(value("ImgDdName").isEmpty() ? QStringLiteral("[无]")
                                                          : value("ImgDdName"));
        // The name is replaced only while it is empty or still the one proposed last. If A was
        // proposed and the user typed B, choosing another file leaves B alone.
        if (cxNewBookName->text().isEmpty() || cxNewBookName->text() == FProposedName) {
            FProposedName = TDataBaseService::GetNewBookName(value("BookName"), FTempSession);
            // Setting the text also runs updateTarget, which works out the database name for the
            // proposed book name.
            cxNewBookName->setText(FProposedName);
        }
        FInfoFile = file;
        return true;
    } catch (const TqmException& e) {
        showMessage(e.message(), this);
    } catch (const std::bad_alloc&) {
        // Running out of memory does not arrive as a TqmException, so it has a handler of its own;
        // this method also runs as a slot, which an exception must not leave.
        showMessage(TqmDbBookTask::OutOfMemoryText(), this);
    }
    return false;
}

// Shows the name box for a new book, or the chooser with its warning for an existing one. The
// target is then worked out anew, as the one shown belonged to the other kind.
void TfmDbBookRestore::kindChanged()
{
    const bool isNew = rbNew->isChecked();
    lblNewBookName->setVisible(isNew);
    cxNewBookName->setVisible(isNew);
    lblBooks->setVisible(!isNew);
    cxBooks->setVisible(!isNew);
    lblWarning->setVisible(!isNew);
    updateTarget();
}

// Keeps the target database name in step with the choice. Restore uses the text of this box, so
// the name the user saw is the one that gets written.
void TfmDbBookRestore::updateTarget()
{
    if (rbOverwrite->isChecked()) {
        // With no book chosen the data is invalid and the box becomes empty.
        cxTargetDbName->setText(cxBooks->currentData().toString());
        return;
    }
    try {
        cxTargetDbName->setText(TqmDbBookNames::NewDbName(cxNewBookName->text(), FTempSession));
    } catch (const TqmException& e) {
        // An old name must not stay beside a new book name it was not made for; the empty box also
        // makes Restore refuse.
        cxTargetDbName->clear();
        showMessage(e.message(), this);
    }
}

// Checks run from the file to the target, and the database is touched only after all have passed
// and any overwriting was agreed to. Returns true only when the restore went through; each false
// leaves the dialog open for another try.
bool TfmDbBookRestore::Restore()
{
    try {
        const bool isNew = rbNew->isChecked();
        const QString file = QDir::fromNativeSeparators(cxFileName->text().trimmed());
        if (!QFileInfo(file).isFile()) {
            showMessage(QStringLiteral("指定的恢复文件不存在!"), this);
            cxFileName->setFocus();
            return false;
        }
        // A path typed and never read: its description first, as if chosen.
        if (file != FInfoFile && !ReadBackupInfo())
            return false;
        // The plain book name comes from the second role, since the entry's visible text also
        // holds the database name in brackets.
        const QString bookName =
            isNew ? cxNewBookName->text() : cxBooks->currentData(Qt::UserRole + 1).toString();
        if (isNew && bookName.isEmpty()) {
            showMessage(QStringLiteral("请指定将要恢复成的帐套名称!"), this);
            cxNewBookName->setFocus();
            return false;
        }
        if (!isNew && cxBooks->currentIndex() < 0) {
            showMessage(QStringLiteral("请指定将要覆盖的帐套名称!"), this);
            cxBooks->setFocus();
            return false;
        }
        const QString dbName = cxTargetDbName->text();
        // Catches a new name for which updateTarget could not work out a database name.
        if (dbName.isEmpty()) {
            showMessage(QStringLiteral("请指定将要恢复成的帐套名称!"), this);
            cxNewBookName->setFocus();
            return false;
        }
        // The caller's open book must not be replaced under it. Letter case is ignored, so Book1
        // and BOOK1 count as the same database.
        if (dbName.compare(FCurrentDbName, Qt::CaseInsensitive) == 0) {
            showMessage(QStringLiteral("指定覆盖的帐套\"%1\"已经打开，不能恢复,请选择其他帐套!")
                            .arg(bookName),
                        this);
            return false;
        }
        const bool exists = TDataBaseService::IsDbExist(dbName, FTempSession);
        // Another program's book: it keeps IDs drawn from the book's
        // counters, which the restored book would hand out again.
        const QStringList others =
            exists ? TqmBookRun::OtherPrograms(FTempSession, dbName) : QStringList();
        if (!others.isEmpty()) {
            showMessage(QStringLiteral("指定覆盖的帐套\"%1\"正在被其他 %2，不能恢复，"
                                       "请先关闭这些程序!")
                            .arg(bookName, TqmBookRun::OtherProgramsText(others)),
                        this);
            return false;
        }
        // Asked for either kind of restore: what counts is whether the target database exists, not
        // which radio button is set.
        if (exists && TqmWindows::GetWindows().ShowQuestion(
                          QStringLiteral("你指定恢复的帐套名已经存在，你是否要覆盖!"),
                          QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok) {
            cxBooks->setFocus();
            return false;
        }
        // As in the backup, the task gets a copy of the connection data and opens its own session,
        // and the locals it uses by reference must last until Run returns.
        const TqmDatabaseInfo server = FTempSession.DatabaseInfo();
        TqmDbBookTask::Run(
            this, QStringLiteral("正在恢复帐套..."), [&](const TqmProgress& progress) {
                TqmSession session(server, TqmConnectionKind::Server);
                TDataBaseService::RestoreDatabase(file, bookName, dbName, session, false, progress);
            });
        // Both values go in with one arg call, so a "%2" inside the file's path is not taken for
        // the place of the book name.
        showMessage(QStringLiteral("    从文件 \"%1\" 恢复帐套成功,\n恢复为 \"%2\" 帐套!")
                        .arg(QDir::toNativeSeparators(file), bookName),
                    this);
        return true;
    } catch (const TqmException& e) {
        showMessage(e.message(), this);
        return false;
    }
}

// True only when a restore was completed, because the dialog is accepted solely after Restore
// returned true. Cancelling, or a failure to list the books, gives false.
bool TfmDbBookRestore::LoadRestore(TqmSession& ASession, const QString& ACurrentDbName,
                                   QWidget* parent)
{
    TfmDbBookRestore dialog(ASession, ACurrentDbName, parent);
    try {
        dialog.LoadBooks();
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
        return false;
    }
    return dialog.exec() == QDialog::Accepted;
}
