/*
 * Asks for the place of the books and hands settings back only after a trial connection with them
 * has worked. The constructor fills the fields and both menus from a copy of the caller's settings
 * and connects the signals last. The index of the engine box decides which page shows and which
 * engine is tried. connectServer gathers the fields into a second copy, so a failed trial leaves
 * the dialog open and the stored settings as they were. LoginServer wraps all this into one
 * blocking call.
 */
#include "qmLoginDb.h"

#include "qmAppEnv.h"
#include "qmDbBookWidgets.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qmDbBookWidgets;

namespace {

// The login of PostgreSQL's own administrator, offered where none is known.
const char kDefaultLogin[] = "postgres";
const char kDefaultPort[] = "5432";

} // namespace

// The dialog keeps a reference to env, which has to outlive it. The settings are copied whole, so
// values that have no field here still reach the accepted result.
TfmLoginDb::TfmLoginDb(TqmAppEnv& env, const TqmDatabaseInfo& settings, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
    , FTempDatabaseInfo(settings)
{
    setObjectName(QStringLiteral("TfmLoginDb"));
    setWindowTitle(QStringLiteral("连接数据库服务器"));
    // A second start of the book manager program brings this dialog forward.
    TqmDbBookActivate::Answer(this);
    setMinimumWidth(480);

    cxEngine = new QComboBox(this);
    // The order of these two items is a rule: index 0 is SQLite and 1 is PostgreSQL in engine(),
    // in the opening selection and in the pages of m_fields. Change them together.
    cxEngine->addItem(DbEngineToText(TqmDbEngine::SQLite));
    cxEngine->addItem(DbEngineToText(TqmDbEngine::PostgreSQL));
    cxEngine->setMinimumHeight(44);

    auto* sqlite = new QWidget(this);
    cxBooksFolder = new QLineEdit(settings.BooksFolder, sqlite);
    // The folder in use is only a hint and the chooser's starting point. A field left empty is
    // passed on empty, not filled with this path.
    cxBooksFolder->setPlaceholderText(settings.SqliteBooksFolder());
    btnBooksFolder = new QToolButton(sqlite);
    btnBooksFolder->setText(QStringLiteral("..."));
    auto* sqliteForm = new QFormLayout(sqlite);
    sqliteForm->addRow(QStringLiteral("帐套文件夹:"), WithButton(cxBooksFolder, btnBooksFolder));
    sqliteForm->addRow(new QLabel(
        QStringLiteral("内置的 SQLite 数据库不需要数据库服务器，帐套是这个文件夹里的文件。"
                       "\n文件夹为空时使用程序旁边的 Data/Books。"),
        sqlite));

    auto* server = new QWidget(this);
    cxServer = new QLineEdit(server);
    btnServerMenu = new QToolButton(server);
    btnServerMenu->setArrowType(Qt::DownArrow);
    cxPort = new QLineEdit(server);
    btnPortMenu = new QToolButton(server);
    btnPortMenu->setArrowType(Qt::DownArrow);
    cxUserID = new QLineEdit(server);
    cxPassword = new QLineEdit(server);
    cxPassword->setEchoMode(QLineEdit::Password);
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("服务器:"), WithButton(cxServer, btnServerMenu));
    serverForm->addRow(QStringLiteral("端口:"), WithButton(cxPort, btnPortMenu));
    serverForm->addRow(QStringLiteral("登录名:"), cxUserID);
    serverForm->addRow(QStringLiteral("密码:"), cxPassword);
    serverForm->addRow(new QLabel(QStringLiteral("登录名通常是 postgres，PostgreSQL 的默认端口是 "
                                                 "5432；本机的服务器是 127.0.0.1。"),
                                  server));

    m_fields = new QStackedWidget(this);
    m_fields->addWidget(sqlite);
    m_fields->addWidget(server);

    btnConnect = new QPushButton(QStringLiteral("连接到数据库服务器"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnConnect->setDefault(true);

    auto* head = new QFormLayout;
    head->addRow(QStringLiteral("数据库:"), cxEngine);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_fields);
    layout->addStretch();
    layout->addLayout(ButtonRow(btnConnect, btnCancel));

    // Opening: the port menu, then the settings and the server menu. The
    // password is never shown again.
    buildPortMenu();
    buildServerMenu();
    cxEngine->setCurrentIndex(settings.Engine == TqmDbEngine::SQLite ? 0 : 1);
    cxServer->setText(settings.Server);
    cxPort->setText(settings.Port);
    // A login is taken over only from PostgreSQL settings. With SQLite settings the field starts
    // as "postgres", even if they carry a UserID.
    cxUserID->setText(settings.Engine == TqmDbEngine::PostgreSQL && !settings.UserID.isEmpty()
                          ? settings.UserID
                          : QString::fromLatin1(kDefaultLogin));
    // Called by hand because the signal is not connected yet, and choosing the index already set
    // would not emit it anyway. It comes after the port is filled in, so a saved port is not taken
    // for a missing one.
    engineChanged();

    connect(cxEngine, &QComboBox::currentIndexChanged, this, &TfmLoginDb::engineChanged);
    connect(btnServerMenu, &QToolButton::clicked, this, [this] {
        ServerMenu->popup(btnServerMenu->mapToGlobal(QPoint(0, btnServerMenu->height())));
    });
    connect(btnPortMenu, &QToolButton::clicked, this, [this] {
        PortMenu->popup(btnPortMenu->mapToGlobal(QPoint(0, btnPortMenu->height())));
    });
    connect(btnBooksFolder, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QString(),
            cxBooksFolder->text().isEmpty() ? cxBooksFolder->placeholderText()
                                            : cxBooksFolder->text());
        // A cancelled chooser returns an empty string, which must not wipe the folder already
        // entered.
        if (!folder.isEmpty())
            cxBooksFolder->setText(QDir::toNativeSeparators(folder));
    });
    connect(btnConnect, &QPushButton::clicked, this, &TfmLoginDb::connectServer);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TqmDbEngine TfmLoginDb::engine() const
{
    return cxEngine->currentIndex() == 0 ? TqmDbEngine::SQLite : TqmDbEngine::PostgreSQL;
}

void TfmLoginDb::engineChanged()
{
    m_fields->setCurrentIndex(cxEngine->currentIndex());
    // Only a blank port gets the default: a port such as 5433 survives switching to SQLite and
    // back.
    if (engine() == TqmDbEngine::PostgreSQL && cxPort->text().trimmed().isEmpty())
        cxPort->setText(QString::fromLatin1(kDefaultPort));
}

void TfmLoginDb::buildPortMenu()
{
    PortMenu = new QMenu(this);
    PortMenu->addSection(QStringLiteral("常用的 PostgreSQL 端口"));
    QList<QPair<QString, QString>> ports{
        {QStringLiteral("PostgreSQL 默认端口 5432"), QString::fromLatin1(kDefaultPort)}};
    // The port this machine's PostgreSQL programs use by default.
    const QString pgPort = qEnvironmentVariable("PGPORT");
    // toInt gives 0 for an unset variable or one that is not a number, so neither adds an entry.
    // "5433" adds a second one; "5432" is on the menu already.
    if (pgPort.toInt() > 0 && pgPort != QLatin1String(kDefaultPort))
        ports.append({QStringLiteral("本机环境变量 PGPORT 端口地址:") + pgPort, pgPort});
    for (const auto& [text, port] : ports) {
        QAction* action = PortMenu->addAction(text);
        // The handler holds its own copy of the port, since the list is gone by the time the menu
        // is used.
        connect(action, &QAction::triggered, this, [this, port] { cxPort->setText(port); });
    }
}

void TfmLoginDb::buildServerMenu()
{
    ServerMenu = new QMenu(this);
    ServerMenu->addSection(QStringLiteral("服务器访问记录列表"));
    try {
        // If reading throws, FLoginList stays empty and the menu is still built. As this runs
        // inside the constructor, the message appears before the dialog does.
        FLoginList = TqmLoginDbList::Read(*m_env.GetAppIniFile());
    } catch (const TqmException& e) {
        // Without App.ini only the fixed entries are offered.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // Counted before the fixed entry is appended, this is the index where the second heading
    // belongs. With 3 remembered servers, entries 0 to 2 come under the first heading and entry 3
    // under the second.
    const int remembered = int(FLoginList.size());
    FLoginList.append({QStringLiteral("127.0.0.1"), QString::fromLatin1(kDefaultPort)});
    for (int i = 0; i < FLoginList.size(); ++i) {
        if (i == remembered)
            ServerMenu->addSection(QStringLiteral("PostgreSQL 服务器默认地址"));
        const TqmLoginDbList::Entry entry = FLoginList[i];
        QAction* action =
            ServerMenu->addAction(QStringLiteral("%1, 端口:%2").arg(entry.Server, entry.Port));
        connect(action, &QAction::triggered, this, [this, entry] {
            cxServer->setText(entry.Server);
            const int port = entry.Port.toInt();
            // A remembered port that is not a positive number shows as 0, which connectServer then
            // refuses, so the user has to enter one.
            cxPort->setText(QString::number(port > 0 ? port : 0));
        });
    }
}

// Runs the trial on the window's own thread: the dialog does not react until the server has
// answered or the attempt has failed.
void TfmLoginDb::connectServer()
{
    // Blanks typed around the server or port are never part of them: the
    // client library would look for a host of that name.
    TqmDatabaseInfo test = FTempDatabaseInfo;
    test.Engine = engine();
    test.BooksFolder = cxBooksFolder->text().trimmed();
    test.Server = cxServer->text().trimmed();
    test.Port = cxPort->text().trimmed();
    // Login and password are taken exactly as typed, because blanks can be part of them.
    test.UserID = cxUserID->text();
    test.Password = cxPassword->text();
    // The trial is for the server, not for one book, and callers are promised settings without a
    // database name.
    test.DbName.clear();
    // A limit for the trial only; the default is put back before the settings are stored.
    test.ConnectionTimeout = 5;
    // Text that is not a number counts as 0, so an empty field, "abc" and "0" all stop here.
    // SQLite skips the check, as its page has no port.
    if (test.Engine == TqmDbEngine::PostgreSQL && cxPort->text().trimmed().toInt() < 1) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请录入有效的端口!"), this);
        cxPort->setFocus();
        return;
    }
    try {
        // Only the constructor's success matters: it throws on failure, and the session ends with
        // this block. The caller opens its own from the returned settings.
        TqmSession session(test, TqmConnectionKind::Server);
    } catch (const TqmSessionException& e) {
        // Whatever failed, the user sees the driver's own words.
        const QString reason = e.ErrorTipMessage().isEmpty() ? e.message() : e.ErrorTipMessage();
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("不能连接到指定的数据库!\n") + reason,
                                             this);
        return;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("不能连接到指定的数据库!\n") + e.message(), this);
        return;
    }
    FTempDatabaseInfo = test;
    FTempDatabaseInfo.ConnectionTimeout = TqmDatabaseInfo::kDefaultConnectionTimeout;
    // Only servers are remembered, not SQLite folders, and only by address and port: login and
    // password are not handed to the list.
    if (test.Engine == TqmDbEngine::PostgreSQL) {
        try {
            auto ini = m_env.GetAppIniFile();
            TqmLoginDbList::Save(*ini, FTempDatabaseInfo.Server, FTempDatabaseInfo.Port);
        } catch (const TqmException& e) {
            // The server is reached all the same; only the list is not kept.
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        }
    }
    accept();
}

// Blocks until the dialog closes. The result is a copy, so it stays valid after the dialog on the
// stack is gone; a null pointer selects the default book's settings.
std::optional<TqmDatabaseInfo>
TfmLoginDb::LoginServer(TqmAppEnv& env, const TqmDatabaseInfo* ATempDatabaseInfo, QWidget* parent)
{
    TfmLoginDb dialog(env, ATempDatabaseInfo ? *ATempDatabaseInfo : env.DefaultDatabaseInfo,
                      parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.TempDatabaseInfo();
}
