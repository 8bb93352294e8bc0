#pragma once
// What the book windows share apart from any widget: the database name a new
// book gets from its name, the list of servers the login dialog remembers,
// the outcome of an upgrade as the user is told it, and the runner that
// keeps long book work (backup, restore, upgrade) off the window thread.
#include "qmBookCopy.h"
#include "qmDataBaseService.h"
#include "qmDatabaseInfo.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;
class TqmIniFile;
class TqmSession;

class TqmDbBookNames {
public:
    // "Dorvel_" and the pinyin initials of the book name, keeping only ASCII
    // letters, digits and underscores: the name reaches file names and DDL,
    // so a quote, blank, slash or dot typed into a book name never does.
    // Empty for an empty book name; "Dorvel_Book" when nothing is left.
    static QString DbNameBase(const QString& ABookName);
    // DbNameBase made unique among the databases of the session's server
    // (its count raised until the name is free); empty for an empty name.
    static QString NewDbName(const QString& ABookName, TqmSession& AServer);
    // The book name as part of a file name: characters no file name may hold
    // become "_".
    static QString FileNamePart(const QString& ABookName);
};

// App.ini [LoginDBList]: the last ten servers the login dialog accepted,
// "server,port" each, the newest as Item1.
class TqmLoginDbList {
public:
    struct Entry {
        QString Server;
        QString Port;
    };
    static inline const QString Section = QStringLiteral("LoginDBList");
    static constexpr int MaxCount = 10;

    // Every value of the section in file order that has a server and a port;
    // a value of three or more parts takes its first two.
    static QList<Entry> Read(const TqmIniFile& AIni);
    // The accepted server becomes Item1; the first nine old values follow as
    // Item2 to Item10, a value naming the same server and port left out (its
    // key number stays free).
    static void Save(TqmIniFile& AIni, const QString& AServer, const QString& APort);
};

// Makes the folder with its parents; raises "不能创建目录: " + the folder when
// it cannot be made.
QString MakeDbBookFolder(const QString& AFolder);

class TqmDbBookTask {
public:
    // Runs work on a thread of its own while the window thread shows a
    // progress dialog over parent and keeps answering. work opens whatever
    // sessions it needs on its own thread; they are closed before it ends.
    // An error of work is raised again here, on the window thread.
    static void Run(QWidget* AParent, const QString& ACaption,
                    const std::function<void(const TqmProgress&)>& AWork);
    // What a piece of work that ran out of memory says.
    static QString OutOfMemoryText() { return QStringLiteral("内存不足，操作未能完成"); }
};

class TqmDbBookUpgrade {
public:
    // What the user is told after an upgrade that answered AResult
    // (TDataBaseService::UpadateDB): nothing for "", the success for "<OK>",
    // else the failure with its reason. True unless the upgrade failed.
    static bool ShowOutcome(const QString& AResult, QWidget* AParent);
    // Said when the upgrade raised instead of answering.
    static QString ErrorText() { return QStringLiteral("升级帐套失败，请与管理员联系!"); }
    static QString FailedText()
    {
        return QStringLiteral("打开帐套失败，因为升级数据库帐套失败！\n");
    }
    // Waits on the window thread for the other programs that hold a book to
    // close: a dialog over AParent names them, looked at again every
    // second, until they are gone or the user gives up ("取消升级", Esc).
    static TqmWaitForOthers WaitInDialog(QWidget* AParent);
    // The words of that dialog.
    static QString WaitText(const QStringList& AOthers);
    // Upgrades the book ABook as TDataBaseService::UpadateDB does, first
    // waiting in that dialog for the other programs that hold it, the
    // upgrade itself on a thread of its own behind a progress dialog; its
    // answer.
    static QString Run(const TqmDatabaseInfo& ABook, QWidget* AParent);
};

// A second start of the book manager program asks the running one to come
// forward: the message goes to the socket of its server login dialog while
// that is open, else to its manager window.
class TqmDbBookActivate {
public:
    static constexpr quint32 WM_NotifyActiveMessageID = 51228;
    // The answers: the window came forward from hidden, or was shown already.
    static constexpr qint32 CameForward = 1;
    static constexpr qint32 WasShown = 2;

    // Whether the book windows answer the message: only in the book manager
    // program, which holds the instance lock the sockets need.
    static bool& Enabled();
    // Listens under the window's class name while the window lives, when
    // enabled; the window then shows itself and comes to the front.
    static void Answer(QWidget* AWindow);
    // Asks the running instance's login dialog, else its manager window;
    // false when neither answered.
    static bool AskRunning();
};
