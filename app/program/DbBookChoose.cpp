/*
 * Lets the user pick a database book in a dialog and switches the running program to it. The input
 * fields are the single source of the connection: serverInfo() turns them into one that names no
 * book, LoadBooks() lists what is found there, and ChosenBook() adds the names of the selected row
 * to it again. SelectAndOpenDbBook() drives the whole sequence, and its steps depend on their
 * order: the choice is saved, old sessions are dropped, the book is upgraded, and then its
 * operators are loaded.
 */
#include "DbBookChoose.h"

#include "qmAppEnv.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfmDbBookChoose::TfmDbBookChoose(const TqmDatabaseInfo& current, QWidget* parent)
    : QDialog(parent)
    , m_current(current)
{
    setWindowTitle(QStringLiteral("选择帐套"));
    resize(520, 420);

    cxEngine = new QComboBox(this);
    cxEngine->addItem(DbEngineToText(TqmDbEngine::SQLite));
    cxEngine->addItem(DbEngineToText(TqmDbEngine::PostgreSQL));
    // The index doubles as the page number in m_fields, so the order of the combo entries must
    // match the order in which the pages are added: 0 is the SQLite folder, 1 the server login.
    cxEngine->setCurrentIndex(current.Engine == TqmDbEngine::SQLite ? 0 : 1);

    auto* sqlite = new QWidget(this);
    cxBooksFolder = new QLineEdit(current.BooksFolder, sqlite);
    cxBooksFolder->setPlaceholderText(current.SqliteBooksFolder());
    auto* sqliteForm = new QFormLayout(sqlite);
    sqliteForm->addRow(QStringLiteral("帐套文件夹"), cxBooksFolder);

    auto* server = new QWidget(this);
    cxServer = new QLineEdit(current.Server, server);
    cxPort = new QLineEdit(current.Port, server);
    cxUserID = new QLineEdit(current.UserID, server);
    cxPassword = new QLineEdit(current.Password, server);
    cxPassword->setEchoMode(QLineEdit::Password);
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("服务器"), cxServer);
    serverForm->addRow(QStringLiteral("端口"), cxPort);
    serverForm->addRow(QStringLiteral("用户名"), cxUserID);
    serverForm->addRow(QStringLiteral("密码"), cxPassword);

    m_fields = new QStackedWidget(this);
    m_fields->addWidget(sqlite);
    m_fields->addWidget(server);

    cxBtnLoad = new QPushButton(QStringLiteral("查找帐套"), this);
    cxBooks = new QListWidget(this);
    cxBtnOpen = new QPushButton(QStringLiteral("打开"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    cxBtnOpen->setEnabled(false);

    auto* head = new QFormLayout;
    head->addRow(QStringLiteral("数据库"), cxEngine);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxBtnOpen);
    buttons->addWidget(cxBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_fields);
    layout->addWidget(cxBtnLoad, 0, Qt::AlignRight);
    layout->addWidget(cxBooks, 1);
    layout->addLayout(buttons);

    connect(cxEngine, &QComboBox::currentIndexChanged, this, &TfmDbBookChoose::engineChanged);
    connect(cxBtnLoad, &QPushButton::clicked, this, &TfmDbBookChoose::LoadBooks);
    // The row is -1 when nothing is current, so emptying the list disables the open button again.
    connect(cxBooks, &QListWidget::currentRowChanged, this,
            [this](int row) { cxBtnOpen->setEnabled(row >= 0); });
    connect(cxBooks, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(cxBtnOpen, &QPushButton::clicked, this, &QDialog::accept);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The index was set before the signal was connected, so the matching page is brought up by
    // hand once.
    engineChanged();
}

void TfmDbBookChoose::engineChanged()
{
    m_fields->setCurrentIndex(cxEngine->currentIndex());
    // The listed books came from the other engine; keeping them would let ChosenBook() pair an old
    // name with the new engine.
    cxBooks->clear();
}

TqmDatabaseInfo TfmDbBookChoose::serverInfo() const
{
    // Starting from the copy given at construction keeps the settings that have no field in this
    // dialog.
    TqmDatabaseInfo info = m_current;
    DbEngineFromText(cxEngine->currentText(), &info.Engine);
    info.BooksFolder = cxBooksFolder->text().trimmed();
    info.Server = cxServer->text().trimmed();
    info.Port = cxPort->text().trimmed();
    info.UserID = cxUserID->text().trimmed();
    // Unlike the other fields the password is not trimmed, since spaces may belong to it.
    info.Password = cxPassword->text();
    info.DbName.clear();
    info.BookName.clear();
    return info;
}

void TfmDbBookChoose::LoadBooks()
{
    // Emptied before the attempt, so a failed read leaves no stale rows to open.
    cxBooks->clear();
    try {
        TqmSession server(serverInfo(), TqmConnectionKind::Server);
        TqmDataSetPtr books = TqmDB::GetDatabases(server);
        if (!books) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有找到帐套。"), this);
            return;
        }
        for (books->First(); !books->Eof(); books->Next()) {
            auto* item = new QListWidgetItem(QStringLiteral("%1    [%2]    %3")
                                                 .arg(books->AsString(QStringLiteral("BookName")),
                                                      books->AsString(QStringLiteral("SysDbName")),
                                                      books->AsString(QStringLiteral("Version"))),
                                             cxBooks);
            // The row text is only for display; ChosenBook() reads the database name and the book
            // name from these two roles.
            item->setData(Qt::UserRole, books->AsString(QStringLiteral("SysDbName")));
            item->setData(Qt::UserRole + 1, books->AsString(QStringLiteral("BookName")));
        }
        // Makes the first book current, which also enables the open button through the signal.
        cxBooks->setCurrentRow(0);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// With no current row both names stay empty, which the caller takes as no choice.
TqmDatabaseInfo TfmDbBookChoose::ChosenBook() const
{
    TqmDatabaseInfo info = serverInfo();
    if (QListWidgetItem* item = cxBooks->currentItem()) {
        info.DbName = item->data(Qt::UserRole).toString();
        info.BookName = item->data(Qt::UserRole + 1).toString();
    }
    return info;
}

bool TfmDbBookChoose::SelectAndOpenDbBook(TqmAppEnv& env, QWidget* parent)
{
    TfmDbBookChoose chooser(env.DefaultDatabaseInfo, parent);
    // The list comes at once when the current place can be read.
    chooser.LoadBooks();
    if (chooser.exec() != QDialog::Accepted)
        return false;
    const TqmDatabaseInfo chosen = chooser.ChosenBook();
    if (chosen.DbName.isEmpty())
        return false;
    try {
        // UpadateDB() is given no book, so the new default must be in place and the old sessions
        // gone before it runs.
        env.SaveDefaultDbConfig(chosen);
        env.DefaultDatabaseInfo.BookName = chosen.BookName;
        TqmSession::FreeAllSession();
        const QString result = TDataBaseService::UpadateDB();
        // An empty result goes on silently, UpgradeOK goes on after its message, and any other
        // text is shown and ends with false.
        if (result != TDataBaseService::UpgradeOK && !result.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(TDataBaseService::UpadateDBMessage(result),
                                                 parent);
            return false;
        }
        if (!result.isEmpty())
            TqmWindows::GetWindows().ShowMessage(TDataBaseService::UpadateDBMessage(result),
                                                 parent);
        TUserLoginService::LoadUserLoginsCache();
        return true;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
        return false;
    }
}
