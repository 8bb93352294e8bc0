/*
 * Lists the books of one database server in a grid and runs the operations on the focused one. One
 * window serves several modes: choosing a book to open, managing from within the running program,
 * and being the main window of the book manager, where it hides to the tray instead of closing. It
 * owns the server session and the matching settings, which are replaced together when the user
 * connects elsewhere; the tray only borrows the session. Buttons go through guard, which turns
 * errors into messages, and most operations end by loading the list again. The static functions at
 * the end obtain a session, build the window and act on the choice.
 */
#include "qmDbBookManage.h"

#include "qmAppEnv.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBook.h"
#include "qmDbBookAutoBackup.h"
#include "qmDbBookBackup.h"
#include "qmDbBookClean.h"
#include "qmDbBookFunc.h"
#include "qmDbBookWidgets.h"
#include "qmDbTray.h"
#include "qmException.h"
#include "qmLoginDb.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

void showMessage(const QString& text, QWidget* parent)
{
    TqmWindows::GetWindows().ShowMessage(text, parent);
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Without the user-checkable flag the tick in the started column is display only; a click
    // cannot change it.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The server alone: the book's settings without the book.
TqmDatabaseInfo serverOf(TqmDatabaseInfo info)
{
    // The argument is a copy, so the settings the caller passed keep their book.
    info.DbName.clear();
    info.BookName.clear();
    return info;
}

} // namespace

// Builds the widgets for whatever mode is asked and afterwards hides those the mode does not
// offer, so the other methods can use them without a null test. Takes over the session, which must
// belong to the server described by ADatabaseInfo.
TfmDbBookManage::TfmDbBookManage(TqmAppEnv& env, std::unique_ptr<TqmSession> ASession,
                                 const TqmDatabaseInfo& ADatabaseInfo,
                                 const QString& ACurrentDbName, const QString& AManageType,
                                 QWidget* parent)
    : QDialog(parent)
    , m_env(env)
    , FTempSession(std::move(ASession))
    , FTempDatabaseInfo(ADatabaseInfo)
    , FManageType(AManageType)
    , FCurrentDbName(ACurrentDbName)
{
    setObjectName(QStringLiteral("TfmDbBookManage"));
    setWindowTitle(QStringLiteral("选择帐套"));
    resize(980, 560);

    lblServerCaption = new QLabel(QStringLiteral("当前的数据库服务器："), this);
    cxServer = new QLineEdit(this);
    cxServer->setReadOnly(true);
    lblVersion = new QLabel(TqmSchema::ProgramVersion() + QStringLiteral(" 版"), this);

    cxGrid = new QTableWidget(0, ColumnCount, this);
    cxGrid->setHorizontalHeaderLabels(
        {QStringLiteral("帐套名称"), QStringLiteral("默认连接"), QStringLiteral("是否正式启用"),
         QStringLiteral("创建时间"), QStringLiteral("对应的数据库名"),
         QStringLiteral("图片数据库名"), QStringLiteral("帐套版本号")});
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid->verticalHeader()->setDefaultSectionSize(36);
    cxGrid->horizontalHeader()->setStretchLastSection(true);
    cxGrid->setColumnWidth(colBookName, 160);
    cxGrid->setColumnWidth(colCreated, 150);
    cxGrid->setColumnWidth(colSysDbName, 170);
    cxGrid->setColumnWidth(colImgDatabase, 120);
    // Laid over the middle of the empty grid; LoadDbBook shows it only when there are no rows.
    lblEmpty = new QLabel(QStringLiteral("<没有帐套信息>"), cxGrid->viewport());
    auto* emptyLayout = new QVBoxLayout(cxGrid->viewport());
    emptyLayout->addWidget(lblEmpty, 0, Qt::AlignCenter);

    lblTip = new QLabel(QStringLiteral("提示:备份的帐套需恢复请到") +
                            QStringLiteral("\"帐套管理\"") + QStringLiteral("里恢复"),
                        this);
    lblTip->setVisible(false);

    btnOpen = new QPushButton(QStringLiteral("打开(&S)"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnConnect = new QPushButton(QStringLiteral("连接其他服务器..."), this);
    btnNew = new QPushButton(QStringLiteral("新建帐套"), this);
    btnEdit = new QPushButton(QStringLiteral(" 编辑帐套"), this);
    btnDelete = new QPushButton(QStringLiteral("删除帐套"), this);
    btnClean = new QPushButton(QStringLiteral("清理测试数据"), this);
    btnStarted = new QPushButton(QStringLiteral("正式启用帐套"), this);
    btnBackup = new QPushButton(QStringLiteral("备份帐套..."), this);
    btnRestore = new QPushButton(QStringLiteral("恢复帐套..."), this);
    btnAutoBackup = new QPushButton(QStringLiteral("自动备份"), this);
    // The automatic backups are made by the tray of the book manager
    // program: only its mode has the button.
    btnAutoBackup->setVisible(FManageType == ManageTypeManage);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {btnNew, btnEdit, btnDelete, btnClean, btnStarted, btnBackup, btnRestore,
                           btnAutoBackup, btnConnect}) {
        b->setMinimumSize(150, 44);
        side->addWidget(b);
    }
    side->addStretch();
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(lblServerCaption);
    serverRow->addWidget(cxServer, 1);
    serverRow->addWidget(lblVersion);
    auto* body = new QHBoxLayout;
    body->addWidget(cxGrid, 1);
    body->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblTip);
    bottom->addStretch();
    for (QPushButton* b : {btnOpen, btnCancel}) {
        b->setMinimumSize(120, 44);
        bottom->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(serverRow);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    // Opening a book leaves the user with new, backup and connect beside the grid. Restoring is
    // hidden there, which is why the tip about where to restore is shown in this mode alone.
    const bool open = FManageType == ManageTypeOpen;
    if (!open) {
        // The manager's own modes.
        btnOpen->setVisible(false);
        btnCancel->setText(QStringLiteral("退出"));
        setWindowTitle(QStringLiteral("帐套管理"));
    } else {
        for (QPushButton* b : {btnDelete, btnEdit, btnRestore, btnClean, btnStarted})
            b->setVisible(false);
        lblTip->setVisible(true);
    }

    connect(cxGrid, &QTableWidget::currentCellChanged, this, &TfmDbBookManage::focusChanged);
    // In the other modes a double click does nothing: accepting would end the window without an
    // operation.
    connect(cxGrid, &QTableWidget::cellDoubleClicked, this, [this] {
        if (FManageType == ManageTypeOpen)
            accept();
    });
    connect(btnOpen, &QPushButton::clicked, this, &QDialog::accept);
    // Each handler runs inside guard because an exception must not travel out of a slot into Qt's
    // event loop.
    connect(btnCancel, &QPushButton::clicked, this, [this] { guard([this] { quit(); }); });
    connect(btnConnect, &QPushButton::clicked, this,
            [this] { guard([this] { connectOtherServer(); }); });
    connect(btnNew, &QPushButton::clicked, this, [this] { guard([this] { newBook(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { guard([this] { editBook(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { guard([this] { deleteBook(); }); });
    connect(btnClean, &QPushButton::clicked, this, [this] { guard([this] { cleanBook(); }); });
    connect(btnStarted, &QPushButton::clicked, this, [this] { guard([this] { startBook(); }); });
    connect(btnBackup, &QPushButton::clicked, this, [this] { guard([this] { backupBook(); }); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { guard([this] { restoreBook(); }); });
    connect(btnAutoBackup, &QPushButton::clicked, this,
            [this] { guard([this] { autoBackup(); }); });
    if (FManageType == ManageTypeManage) {
        // Relies on the object name set at the top of the constructor, under which the window
        // listens.
        TqmDbBookActivate::Answer(this);
        // The session ending (or the program being told to end) closes the
        // window for good rather than hiding it.
        QCoreApplication::instance()->installEventFilter(this);
    }
}

TfmDbBookManage::~TfmDbBookManage() = default;

// Hands out a reference so that the action can be replaced. The default starts a second copy of
// the program without arguments and asks the event loop to end; exit only makes that request, so
// the code after the call still runs.
std::function<void()>& TfmDbBookManage::RestartProgram()
{
    static std::function<void()> restart = [] {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
        QCoreApplication::exit(0);
    };
    return restart;
}

// Runs one user action and shows its error instead of passing it on. A session that is not open
// gets a general text about the connection, other errors their own message. Whatever the action
// had left to do after the error is skipped, including its reload of the list.
void TfmDbBookManage::guard(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TqmSessionException& e) {
        showMessage(e.ErrorCode() == TqmSessionException::NotOpen
                        ? QStringLiteral("连接数据库失败，请与管理员联系!")
                        : e.message(),
                    this);
    } catch (const TqmException& e) {
        showMessage(e.message(), this);
    }
}

// Rebuilds the grid from the server and chooses the focused row anew. When the session is not open
// the user is told and the grid ends up empty; other session errors are raised before the grid is
// touched, so the old rows stay.
void TfmDbBookManage::LoadDbBook()
{
    // Must be taken before the rows are cleared, which resets the current row.
    const int remembered = cxGrid->currentRow();
    TqmDataSetPtr books;
    try {
        books = TqmDB::GetDatabases(*FTempSession);
    } catch (const TqmSessionException& e) {
        if (e.ErrorCode() != TqmSessionException::NotOpen)
            throw;
        showMessage(QStringLiteral("连接数据库失败，请与管理员联系!"), this);
    }
    {
        // While rows are removed and added the grid would report changes of the current cell with
        // the row only half filled. The signals are held back, and focusChanged is called once by
        // hand after the block.
        const QSignalBlocker block(cxGrid);
        cxGrid->setRowCount(0);
        int focus = -1;
        for (int row = 0; books && row < books->RecordCount(); ++row) {
            auto value = [&](const char* field) {
                return books->ValueAt(row, QString::fromLatin1(field));
            };
            const QString dbName = VarToString(value("SysDbName"));
            cxGrid->insertRow(row);
            cxGrid->setItem(row, colBookName, cell(VarToString(value("BookName"))));
            auto* isDefault = cell(QString());
            // The station's own book gets the mark and also the focus, ahead of the row that was
            // focused before.
            if (isStationBook(dbName)) {
                isDefault->setText(QStringLiteral("√"));
                isDefault->setForeground(Qt::red);
                focus = row;
            }
            isDefault->setTextAlignment(Qt::AlignCenter);
            cxGrid->setItem(row, colDefault, isDefault);
            auto* started = cell(QString());
            started->setCheckState(VarToBoolean(value("IsStarted")) ? Qt::Checked : Qt::Unchecked);
            cxGrid->setItem(row, colIsStarted, started);
            cxGrid->setItem(row, colCreated,
                            cell(VarToDateTime1(value("Created"))
                                     .toString(QLatin1String(qmDbBookWidgets::DateTimeFormat))));
            cxGrid->setItem(row, colSysDbName, cell(dbName));
            cxGrid->setItem(row, colImgDatabase, cell(VarToString(value("ImgDatabase"))));
            cxGrid->setItem(row, colVersion, cell(VarToString(value("Version"))));
        }
        const int count = cxGrid->rowCount();
        lblEmpty->setVisible(count == 0);
        // Without the station's book the former row is kept if it still exists, else the last one
        // is taken. With row 4 remembered and 4 rows left, 4 < 4 fails and row 3 is focused; on a
        // first load the remembered row is -1 and the last row is taken. An empty list gives -1
        // and no focus.
        if (focus < 0)
            focus = remembered >= 0 && remembered < count ? remembered : count - 1;
        if (focus >= 0)
            cxGrid->setCurrentCell(focus, colBookName);
    }
    focusChanged();
    cxServer->setText(FTempDatabaseInfo.PlaceText());
}

// Empty when no row is focused; the operations test for that before they use the name.
QString TfmDbBookManage::FocusedDbName() const
{
    const int row = cxGrid->currentRow();
    QTableWidgetItem* item = row >= 0 ? cxGrid->item(row, colSysDbName) : nullptr;
    return item ? item->text() : QString();
}

QString TfmDbBookManage::FocusedBookName() const
{
    const int row = cxGrid->currentRow();
    QTableWidgetItem* item = row >= 0 ? cxGrid->item(row, colBookName) : nullptr;
    return item ? item->text() : QString();
}

// Keeps the clean and start buttons in step with the focused book: a formal one disables both.
// With no focused row they stay enabled, and their handlers return on the empty name.
void TfmDbBookManage::focusChanged()
{
    const int row = cxGrid->currentRow();
    QTableWidgetItem* started = row >= 0 ? cxGrid->item(row, colIsStarted) : nullptr;
    const bool isStarted = started && started->checkState() == Qt::Checked;
    btnClean->setEnabled(!isStarted);
    btnStarted->setEnabled(!isStarted);
}

// Tells whether a listed book is the one this program has as its own. The name alone is not
// enough, since another server may hold a database of the same name, so the place must match as
// well. Case is ignored, and without a current book the answer is always false.
bool TfmDbBookManage::isStationBook(const QString& dbName) const
{
    return !FCurrentDbName.isEmpty() && dbName.compare(FCurrentDbName, Qt::CaseInsensitive) == 0 &&
           FTempDatabaseInfo.SamePlace(m_env.DefaultDatabaseInfo);
}

// Makes the server of this window the one the station uses. When the engines differ the user is
// asked first, and any answer but OK leaves the station's settings as they are.
void TfmDbBookManage::saveServerAsDefault()
{
    const TqmDatabaseInfo& station = m_env.DefaultDatabaseInfo;
    // The other kind of book is another station altogether: only when asked.
    if (station.Engine != FTempDatabaseInfo.Engine &&
        TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("本机程序现在使用 %1 帐套（%2），是否改为使用 %3 帐套（%4）？\n"
                           "选择\"取消\"则只在帐套管理中使用，本机程序的设置不变。")
                .arg(DbEngineToText(station.Engine), station.PlaceText(),
                     DbEngineToText(FTempDatabaseInfo.Engine), FTempDatabaseInfo.PlaceText()),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    // Starts from a copy of the present default, so the database name and the other settings not
    // assigned here are carried over.
    TqmDatabaseInfo info = m_env.DefaultDatabaseInfo;
    info.Engine = FTempDatabaseInfo.Engine;
    info.BooksFolder = FTempDatabaseInfo.BooksFolder;
    info.Server = FTempDatabaseInfo.Server;
    info.Port = FTempDatabaseInfo.Port;
    info.UserID = FTempDatabaseInfo.UserID;
    info.Password = FTempDatabaseInfo.Password;
    // Kept aside and put back after the save, so the book name in memory ends as it was, whatever
    // the save did to it.
    const QString bookName = m_env.DefaultDatabaseInfo.BookName;
    m_env.SaveDefaultDbConfig(info);
    m_env.DefaultDatabaseInfo.BookName = bookName;
}

// Moves the window to another server. The new session is made in a local first: if the connection
// fails, the exception leaves the old session and its settings in use. Cancelling the login
// changes nothing.
void TfmDbBookManage::connectOtherServer()
{
    const std::optional<TqmDatabaseInfo> info =
        TfmLoginDb::LoginServer(m_env, &FTempDatabaseInfo, this);
    if (!info)
        return;
    auto session = std::make_unique<TqmSession>(*info, TqmConnectionKind::Server);
    FTempSession = std::move(session);
    FTempDatabaseInfo = *info;
    // The tray holds a plain pointer to the session that was just destroyed, so it must get the
    // new one before anything else runs.
    if (FTray)
        FTray->SetTempSession(FTempSession.get());
    // Only the book manager program changes the station's server this way; in the other modes the
    // connection lasts as long as the window.
    if (FManageType == ManageTypeManage)
        saveServerAsDefault();
    LoadDbBook();
}

// The list is read again whether or not a book was made, which also brings in changes made by
// other programs.
void TfmDbBookManage::newBook()
{
    TfmDbBook::NewEntity(*FTempSession, this);
    LoadDbBook();
}

void TfmDbBookManage::editBook()
{
    const QString dbName = FocusedDbName();
    if (dbName.isEmpty())
        return;
    TfmDbBook::LoadEntity(dbName, *FTempSession, this);
    LoadDbBook();
}

// The checks run from the server to the book: the server must be local, a book must be focused,
// and it must not be the one this program has open. Only then is the user asked. Each refusal
// names its reason and deletes nothing.
void TfmDbBookManage::deleteBook()
{
    if (!TqmDB::ServerIsLocal(*FTempSession)) {
        showMessage(QStringLiteral("连接的不是本机的数据库服务器，不能删除帐套! "), this);
        return;
    }
    const QString dbName = FocusedDbName();
    if (dbName.isEmpty()) {
        showMessage(QStringLiteral("请在左边的列表中选择要删除的帐套!"), this);
        return;
    }
    const QString bookName = FocusedBookName();
    // Tested in the inner mode alone, where the window runs inside the program that works on the
    // station's book.
    if (FManageType == ManageTypeInner && isStationBook(dbName)) {
        showMessage(QStringLiteral("帐套 \"%1\" 已打开，不能删除帐套!").arg(bookName), this);
        return;
    }
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("你确定要删除 %1 帐套!删除帐套将不能恢复，你确认要删除? ").arg(bookName),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    TDataBaseService::DeleteDatabase(dbName, *FTempSession);
    LoadDbBook();
}

// Cleans the focused book and then either restarts the program or loads the list again. LoadEntity
// answers false for a refused, cancelled or failed cleaning, and in these cases nothing more
// happens here.
void TfmDbBookManage::cleanBook()
{
    const QString dbName = FocusedDbName();
    if (dbName.isEmpty())
        return;
    if (!TfmDbBookClean::LoadEntity(dbName, *FTempSession, this))
        return;
    // The running program works on the very book that was emptied, so what it holds in memory no
    // longer matches; it starts afresh instead of going on.
    if (FManageType == ManageTypeInner && isStationBook(dbName)) {
        showMessage(QStringLiteral("您已成功的清理了数据，我们将退出软件重新开始！"), this);
        // The first call fetches the replaceable action, the second runs it. The return below is
        // needed because the default action comes back here.
        RestartProgram()();
        return;
    }
    showMessage(QStringLiteral("您已成功的清理了数据！"), this);
    LoadDbBook();
}

void TfmDbBookManage::startBook()
{
    const QString dbName = FocusedDbName();
    if (dbName.isEmpty())
        return;
    if (TfmDbBookStarted::LoadEntity(dbName, *FTempSession, this)) {
        // Disabled at once, so they are right even if the reload below fails; after a successful
        // reload focusChanged sets them from the row.
        btnClean->setEnabled(false);
        btnStarted->setEnabled(false);
    }
    LoadDbBook();
}

// Needs no reload, since a backup does not change the list, and LoadBackup's answer carries no
// information because it is always true.
void TfmDbBookManage::backupBook()
{
    const QString dbName = FocusedDbName();
    if (dbName.isEmpty()) {
        showMessage(QStringLiteral("请在左边的列表中选择要备份的数据库!"), this);
        return;
    }
    TfmDbBookBackup::LoadBackup(dbName, *FTempSession, this);
}

// The station's book is passed on as the one not to restore over. Asking isStationBook about
// FCurrentDbName compares the name with itself, so what it really tests is that a current book
// exists and that this window is on the station's server. On another server no book is passed.
void TfmDbBookManage::restoreBook()
{
    // The book manager program holds no book: a book is open while another
    // program holds it, which the restore asks the books themselves.
    const QString open = FManageType == ManageTypeManage || !isStationBook(FCurrentDbName)
                             ? QString()
                             : FCurrentDbName;
    if (TfmDbBookRestore::LoadRestore(*FTempSession, open, this))
        LoadDbBook();
}

void TfmDbBookManage::autoBackup()
{
    TfmDbBookAutoBackup::LoadBackup(m_env, *FTempSession, this);
    // The dialog may have changed the backup settings, so the tray's status is brought up to date.
    // FTray is null while no tray is attached.
    if (FTray)
        FTray->RefreshStatus();
}

// Links window and tray in both directions without taking ownership. Null unlinks the window's
// side, which must happen before the tray is destroyed, because later methods would use the
// pointer.
void TfmDbBookManage::SetTray(TfrmDbTray* ATray)
{
    FTray = ATray;
    if (FTray) {
        FTray->SetManageForm(this);
        FTray->SetTempSession(FTempSession.get());
    }
}

// Ends the window for good without asking. The flag goes first, so that neither reject nor
// closeEvent turns the ending into a hide; done then emits finished, which ends the loop in
// LoadBookManage.
void TfmDbBookManage::ExitManage()
{
    FQuitting = true;
    done(QDialog::Rejected);
}

void TfmDbBookManage::reject()
{
    // The book manager program's window goes back to the tray (the escape
    // key too); the program ends only through "退出".
    if (FManageType == ManageTypeManage && !FQuitting)
        hide();
    else
        QDialog::reject();
}

// Installed on the application in the book manager mode only. It notes that the program is being
// told to quit, so the close that follows is not turned into a hide, and passes the event on
// rather than consuming it.
bool TfmDbBookManage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        FQuitting = true;
    return QDialog::eventFilter(watched, event);
}

// The close box hides the book manager's window. Ignoring the event keeps the window alive, and
// finished is not emitted, so its loop goes on. Once FQuitting is set the base class handles the
// event and the dialog ends normally.
void TfmDbBookManage::closeEvent(QCloseEvent* event)
{
    if (FManageType == ManageTypeManage && !FQuitting) {
        event->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(event);
}

// The exit button. In the other modes it simply rejects the dialog; in the book manager the user
// has to confirm, because leaving ends the program and not just the window.
void TfmDbBookManage::quit()
{
    if (FManageType != ManageTypeManage) {
        reject();
        return;
    }
    // Read again at this moment, so that the question warns about automatic backups according to
    // the current setting.
    m_env.ReadAutoBackupConfig();
    const QString question =
        m_env.AutoBackupInfo.IsAuto
            ? QStringLiteral("帐套自动备份已经运行，如果退出将停止自动备份，你确认要退出吗？")
            : QStringLiteral("你真的要退出帐套管理吗？");
    if (TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                              this) == QMessageBox::Ok)
        ExitManage();
}

// ---- class operations

bool TfmDbBookManage::GetTempSession(TqmAppEnv& env, bool IsAutoOpen,
                                     TqmDatabaseInfo& ADatabaseInfo,
                                     std::unique_ptr<TqmSession>& ASession, QWidget* parent)
{
    // Tries the station's own server first when asked to, and turns to the login dialog only if
    // that fails. Session and settings are set together and the answer is true; a cancelled login
    // gives false. An error after the login dialog is raised to the caller.
    if (IsAutoOpen) {
        TqmDatabaseInfo server = serverOf(env.DefaultDatabaseInfo);
        server.ConnectionTimeout = 5;
        try {
            ASession = std::make_unique<TqmSession>(server, TqmConnectionKind::Server);
            // Taken afresh from the default, so the timeout of 5 set for this attempt does not
            // pass into the settings the window keeps.
            ADatabaseInfo = serverOf(env.DefaultDatabaseInfo);
            return true;
        } catch (const TqmException&) {
            // Not answering: the user names the server.
        }
    }
    const std::optional<TqmDatabaseInfo> info = TfmLoginDb::LoginServer(env, nullptr, parent);
    if (!info)
        return false;
    ASession = std::make_unique<TqmSession>(*info, TqmConnectionKind::Server);
    ADatabaseInfo = *info;
    return true;
}

// Runs the window in the mode asked for. In the book manager mode it returns true when the user
// has quit; in the others true only when the dialog was accepted. Errors that reach this level are
// shown and give false.
bool TfmDbBookManage::LoadBookManage(TqmAppEnv& env, bool IsAutoOpen, const QString& AManageType,
                                     QWidget* parent, bool IsStartedRun)
{
    try {
        // Asked before any connection is made, and only for the inner mode, where a user is logged
        // in to the surrounding program.
        if (AManageType == ManageTypeInner &&
            !TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_SETTING_SYS"))) {
            showMessage(TqmWindows::NoPermissionText(), parent);
            return false;
        }
        TqmDatabaseInfo info;
        std::unique_ptr<TqmSession> session;
        if (!GetTempSession(env, IsAutoOpen, info, session, parent))
            return false;
        TfmDbBookManage window(env, std::move(session), info, env.DefaultDatabaseInfo.DbName,
                               AManageType, parent);
        // Guarded separately so that a list that cannot be read still leaves a window from which
        // the user can connect to another server.
        window.guard([&] { window.LoadDbBook(); });
        if (AManageType != ManageTypeManage)
            return window.exec() == QDialog::Accepted;

        window.saveServerAsDefault();
        // The program's main window: it lives, shown or hidden, until the
        // user quits; the tray goes first and waits for a running backup.
        TfrmDbTray tray(env);
        window.SetTray(&tray);
        window.setModal(false);
        // A loop of its own instead of exec: exec returns as soon as its dialog is hidden, and
        // this window is hidden whenever it goes to the tray. Only finished ends this loop.
        QEventLoop loop;
        connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        // A quit from the tray goes straight to ExitManage, without the question that quit asks.
        connect(&tray, &TfrmDbTray::QuitRequested, &window, &TfmDbBookManage::ExitManage);
        // With IsStartedRun set the window is not shown at first and the program begins in the
        // tray.
        if (!IsStartedRun)
            window.show();
        loop.exec();
        // The tray is declared after the window and so destroyed before it; unlinking here keeps
        // the window from holding a dead pointer in between.
        window.SetTray(nullptr);
        return true;
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
        return false;
    }
}

// Lets the user pick a book and returns the settings to open it with; nothing is saved here.
// Cancelling at the login or in the window, accepting without a focused row, or an error gives
// nullopt.
std::optional<TqmDatabaseInfo> TfmDbBookManage::SelectDbBook(TqmAppEnv& env, QWidget* parent)
{
    try {
        TqmDatabaseInfo info;
        std::unique_ptr<TqmSession> session;
        if (!GetTempSession(env, true, info, session, parent))
            return std::nullopt;
        TfmDbBookManage window(env, std::move(session), info, env.DefaultDatabaseInfo.DbName,
                               ManageTypeOpen, parent);
        window.guard([&] { window.LoadDbBook(); });
        if (window.exec() != QDialog::Accepted)
            return std::nullopt;
        const QString dbName = window.FocusedDbName();
        if (dbName.isEmpty())
            return std::nullopt;
        // Taken from the window rather than from info, because the user may have connected to
        // another server while it was open.
        TqmDatabaseInfo chosen = window.TempDatabaseInfo();
        chosen.DbName = dbName;
        chosen.BookName = window.FocusedBookName();
        return chosen;
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
        return std::nullopt;
    }
}

// Upgrades the book of the session and tells the user the outcome. Only the session's settings are
// used, as the upgrade opens sessions of its own. Session errors are shown in their own words,
// other raised errors as the general failure text.
bool TfmDbBookManage::UpadateDB(TqmSession& ASession, QWidget* parent)
{
    try {
        return TqmDbBookUpgrade::ShowOutcome(TqmDbBookUpgrade::Run(ASession.DatabaseInfo(), parent),
                                             parent);
    } catch (const TqmSessionException& e) {
        showMessage(e.message(), parent);
        return false;
    } catch (const TqmException&) {
        showMessage(TqmDbBookUpgrade::ErrorText(), parent);
        return false;
    }
}

// Chooses a book, upgrades it and makes it the station's default, in that order. Any step that
// fails or is cancelled returns false before the default is saved.
bool TfmDbBookManage::SelectAndOpenDbBook(TqmAppEnv& env, QWidget* parent)
{
    const std::optional<TqmDatabaseInfo> chosen = SelectDbBook(env, parent);
    if (!chosen)
        return false;
    // The book is brought to the program's version before the station uses
    // it: a book that cannot be upgraded never becomes the default.
    QString result;
    try {
        result = TqmDbBookUpgrade::Run(*chosen, parent);
    } catch (const TqmSessionException& e) {
        showMessage(e.message(), parent);
        return false;
    } catch (const TqmException&) {
        showMessage(TqmDbBookUpgrade::ErrorText(), parent);
        return false;
    }
    // An empty answer and the success answer both let the opening go on; only a failure stops it.
    if (!TqmDbBookUpgrade::ShowOutcome(result, parent))
        return false;
    try {
        // The new default comes first, then the sessions on the former book are dropped, and the
        // login cache is loaded last, so that it is read under the new default and not through an
        // old session.
        env.SaveDefaultDbConfig(*chosen);
        env.DefaultDatabaseInfo.BookName = chosen->BookName;
        TqmSession::FreeAllSession();
        TUserLoginService::LoadUserLoginsCache();
        return true;
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
        return false;
    }
}
