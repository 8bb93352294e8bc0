#pragma once
// The books as a whole: making new ones (empty or with the sample
// restaurant), their names, their Version row, deleting them, and upgrading a
// book to this program's database version.
//
// The operations that take a session use it only to know the server (or the
// books folder) and its login; the book windows pass a session on the server,
// the programs their own. Names of databases come from users: every one is
// checked (TqmCheckDatabaseName) before it reaches a file name or DDL, and
// reaches DDL only quoted.
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"
#include "qmSchema.h"

#include <QString>

class TqmSession;

class TDataBaseService {
public:
    // What UpadateDB answers when it upgraded the book.
    static inline const QString UpgradeOK = QStringLiteral("<OK>");
    // What UpadateDB answers for a book made by a newer program.
    static inline const QString BookNewerMessage =
        QStringLiteral("数据库帐套的版本比程序版本新，请使用更高软件版本访问这个帐套！");

    // A new, empty book of that database name, made by the schema scripts;
    // its book name is the database name. SQLite: its files go to APath (empty:
    // the session's books folder); PostgreSQL: a database of the session's
    // server (APath is not used). A name in use or no valid name raises.
    static bool NewDatabase(const QString& ADbName, const QString& APath, TqmSession& ASession,
                            const QString& AScriptsDir = TqmSchema::ScriptsDir());
    // The sample restaurant for the first start: the book the settings name,
    // made by the schema scripts and the newest sample data script of the
    // sample folder that is not newer than the program. A book whose book
    // name is empty in the settings is called "示例餐厅".
    static bool NewSampleDatabase(const TqmDatabaseInfo& AInfo,
                                  const QString& ASampleDir = TqmSchema::SampleDir(),
                                  const QString& AScriptsDir = TqmSchema::ScriptsDir());

    // Drops a book with its pictures and ID sequences. Only a book is
    // dropped, never another database. While other stations are connected
    // to it (PostgreSQL) the drop is refused with a message that says so,
    // unless the caller asked the user and passes AEndOtherSessions, which
    // ends those connections first.
    static bool DeleteDatabase(const QString& ADbName, TqmSession& ASession,
                               bool AEndOtherSessions = false);
    // How many other connections use the database, for the question before
    // a delete (SQLite cannot tell: 0).
    static int OtherConnections(const QString& ADbName, TqmSession& ASession);

    // The first book name not in use: the name itself, else its next codes
    // (GetStringNextCode) in turn. Letter case is ignored.
    static QString GetNewBookName(const QString& ABookName, TqmSession& ASession);
    // The first database name that no book and no other database or file of
    // the server uses, counted up the same way.
    static QString GetNewDbName(const QString& ADbName, TqmSession& ASession);
    // A book of the server has this book name / database name (any case).
    static bool IsBookExist(const QString& ABookName, TqmSession& ASession);
    static bool IsDbExist(const QString& ADbName, TqmSession& ASession);
    // Any database of the server (or file of the books folder) has this name.
    static bool IsImgDbExist(const QString& AImgDbName, TqmSession& ASession);

    // The Version row of the calling thread's book, to edit and SaveVersion.
    static TqmDataSetPtr GetVersion();
    // The Version row of a book of the session's server (read-only); raises
    // when it cannot be read.
    static TqmDataSetPtr GetVersion(const QString& ADbName, TqmSession& ASession);
    // Writes an edited Version row back on the session's book in one
    // transaction (joining the caller's when one is open).
    static bool SaveVersion(TqmDataSet& AVersionDs, TqmSession& ASession);
    // The version number of a book; 0 when it is no book or cannot be read.
    static qint64 GetDbVersionInt(const QString& ADbName, TqmSession& ASession);
    // The bytes of the book's pictures; 0 when there are none or they cannot
    // be read.
    static qint64 GetImgDbFileSize(const QString& ADbName, TqmSession& ASession);
    // What holds the book, every part followed by "; ".
    static QString GeDatabaseFiles(const QString& ADbName, TqmSession& ASession);

    // The calling thread's book.
    static QString GetCurrentStoreName();
    static QString GetCurrentBookName();
    static QString GetCurrentDbID();
    static QString GetClosePeriod();

    // Upgrades the session's book (the calling thread's when none is given)
    // to the newest script of the scripts folder: "<OK>" when it did,
    // "" when the book already is at that version, BookNewerMessage when the
    // book is newer; else the error that stopped it, with the book left at
    // the last version that succeeded. Before any script runs, a SQLite
    // book's files are copied aside: a folder per upgrade, named by the book,
    // its old version and the time, under "UpgradeBackup" in the books folder
    // (below it, so the copies are never listed as books). A database that is
    // no book raises.
    static QString UpadateDB(TqmSession* ASession = nullptr,
                             const QString& AScriptsDir = TqmSchema::ScriptsDir());
    // What the program shows after its own UpadateDB at start-up: nothing for
    // "", the success with the version reached for "<OK>", else the failure
    // with its reason.
    static QString UpadateDBMessage(const QString& AResult,
                                    const QString& AVersion = TqmSchema::ProgramVersion());
};
