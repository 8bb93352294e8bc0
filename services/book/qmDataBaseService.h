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
#include "qmBookCopy.h"
#include "qmClock.h"
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"
#include "qmSchema.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class TqmAutoBackupInfo;
class TqmLog;
class TqmSession;

// What CleanDatabase empties: the business documents, or the documents and
// the master data.
enum class TqmCleanDBType { cldbEntry, cldbEntryBase };

// Told the other programs that hold a book an upgrade waits for; true to
// look again after a moment, false to give up.
using TqmWaitForOthers = std::function<bool(const QStringList& others)>;

class TDataBaseService {
public:
    // What UpadateDB answers when it upgraded the book.
    static inline const QString UpgradeOK = QStringLiteral("<OK>");
    // What UpadateDB answers for a book made by a newer program: both
    // versions, so the station knows which program the book needs.
    static QString BookNewerMessage(const QString& ABookVersion, const QString& AProgramVersion);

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
    // ends those connections first; a SQLite book other programs hold open
    // is refused, naming them. Raises " 错误信息：" + the reason.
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

    // The Version row of the session's book (the calling thread's when none
    // is given), to edit and SaveVersion on the same session.
    static TqmDataSetPtr GetVersion(TqmSession* ABookSession = nullptr);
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

    // Upgrades the session's book (the default book, on a session of its
    // own, when none is given) to the newest script of the scripts folder
    // not beyond the program's version: "<OK>" when it did, "" when the book
    // already is at that version, BookNewerMessage when the book is newer
    // than the program; else what stopped it, in the user's words: the
    // other programs that hold the book (OthersHoldText; while they do, the
    // upgrade asks AWait, given their names, whether to look again, and
    // gives up when it says no or there is none), a copy before the upgrade
    // that found the disk full, or what failed in the upgrade and where the
    // book stands (every version is done whole or not at all). Before any
    // script runs, a SQLite book's files are copied aside: a folder per
    // upgrade, named by the book, its old version and the time, under
    // "UpgradeBackup" in the books folder (below it, so the copies are never
    // listed as books), written in a hidden folder and named only once
    // whole and checked. A database that is no book raises.
    static QString UpadateDB(TqmSession* ASession = nullptr,
                             const QString& AScriptsDir = TqmSchema::ScriptsDir(),
                             const QString& AProgramVersion = TqmSchema::ProgramVersion(),
                             const TqmWaitForOthers& AWait = {}, const TqmProgress& AProgress = {});
    // Whether UpadateDB would run a script on the session's book.
    static bool NeedsUpgrade(TqmSession& ASession,
                             const QString& AScriptsDir = TqmSchema::ScriptsDir(),
                             const QString& AProgramVersion = TqmSchema::ProgramVersion());
    // The other programs that hold the session's book (TqmBookRun::OtherPrograms).
    static QStringList OtherHolders(TqmSession& ASession);
    // What an upgrade says while other programs hold the book.
    static QString OthersHoldText(const QString& ADbName, const QStringList& AOthers);
    // What the program shows after its own UpadateDB at start-up: nothing for
    // "", the success with the version reached for "<OK>", else the failure
    // with its reason.
    static QString UpadateDBMessage(const QString& AResult,
                                    const QString& AVersion = TqmSchema::ProgramVersion());

    // ---- backup, restore and cleaning

    // The description inside every backup zip.
    static inline const QString ManifestName = QStringLiteral("Mainifest.ini");
    // What every failure of a backup or restore begins with.
    static inline const QString ErrorPrefix = QStringLiteral(" 错误信息：");

    // Backs the book ADbName of the session's server up into one zip file:
    // AFileName with the extension ".Zip", holding the book's copy, its
    // sequences and pictures (SQLite) or its dump (PostgreSQL), and the
    // description "Mainifest.ini". Without IsBakImgDb the pictures are left
    // out (their tables stay, empty). The copy is consistent while stations
    // write. The zip is written aside, read back and checked, and only then
    // takes the place of a file of that name, so a failed backup never
    // spoils an older one. Raises " 错误信息：" + the reason.
    static bool BackupDatabase(const QString& AFileName, const QString& ADbName,
                               TqmSession& ASession, bool IsBakImgDb,
                               const TqmProgress& AProgress = {});

    // The automatic backup of the station's plan (App.ini [AutoBackup]) with
    // the book-backup log; see the overload.
    static bool AutoBackupDatabase(TqmSession& ASession, const TqmProgress& AProgress = {});
    // Backs the plan's book up to today's file in the plan's folder, then
    // removes that book's automatic backups other than yesterday's and
    // today's. Old files go only after the new one is written and checked:
    // a failed backup removes nothing. Only the plan's book is backed up: a
    // session on another place than the plan names backs nothing up. A file
    // is the book's own only when its description names the book's identity
    // (Version.DbID, which a book of an older program gets here): a file of
    // another book (of the same name at the same place text: another
    // station backing up into this folder), or of no known book (a backup
    // made before books had identities), is neither replaced nor removed;
    // where such a file holds today's name, today's backup takes the name
    // with the book's identity (AutoBackupFileName). A file that is no
    // readable backup is the plan's own, as its name says. Every outcome is
    // written to the log; the expected failures return false and never
    // raise.
    static bool AutoBackupDatabase(const TqmAutoBackupInfo& AInfo, TqmSession& ASession,
                                   TqmLog& ALog, const TqmProgress& AProgress = {});
    // The plan's book with a login to it: at the place the plan names (the
    // station's default book's place for a plan that names none), with the
    // password of the first of the logins given (then the station's own) that
    // reaches that place as the plan's user. A SQLite book needs none.
    // Nothing when no login reaches it.
    static std::optional<TqmDatabaseInfo> AutoBackupBook(const TqmAutoBackupInfo& AInfo,
                                                         const TqmDatabaseInfo& AStationBook,
                                                         const QList<TqmDatabaseInfo>& ALogins);
    // "帐套 <database>（<engine> <place>）": a book as the backup log names it.
    static QString BookPlaceText(const QString& ADbName, const TqmDatabaseInfo& APlace);
    // "自动备份_" + database + "_" + yyyymmdd + ".Zip"; given the book's
    // identity, "_" + the identity's letters, digits and dashes before
    // ".Zip" (the name of a book whose day's name another book of the same
    // name took first).
    static QString AutoBackupFileName(const QString& ADbName, const QDate& ADay,
                                      const QString& AIdentity = QString());
    // The time of the newest automatic backup of the book in the folder;
    // invalid when there is none.
    static QDateTime LastAutoBackupTime(const QString& AFolder, const QString& ADbName);
    // Whether the plan wants a backup now, the last one made at ALast
    // (its wall time invalid: none yet). Scheme "D": one of the day's times
    // Time1, Time2, Time3 has come since the last backup, by the wall clock.
    // Scheme "L": LoopHour hours (at least one) have passed since it, by the
    // steady clock, so a clock that is set neither delays nor hastens it.
    static bool IsAutoBackupDue(const TqmAutoBackupInfo& AInfo, const TqmMoment& ALast,
                                const TqmMoment& ANow);

    // The description of a backup zip as "key=value" lines: DdName,
    // ImgDdName, BookName, BackDate, Version, Created. Nothing when the file
    // does not exist; raises when it holds no readable description.
    static std::optional<QStringList> GetBackupInfo(const QString& AFileName);

    // Restores a backup zip as the book ADbName of the session's server,
    // named BookName. A book of that name is replaced; the backup is first
    // made into a book of its own and checked, and only a whole book takes
    // the old one's place, so a restore that fails leaves the old book as it
    // was. PostgreSQL refuses while other stations use the book unless
    // AEndOtherSessions (the user was asked), which ends their connections.
    // Raises " 错误信息：" + the reason.
    static bool RestoreDatabase(const QString& AFileName, const QString& BookName,
                                const QString& ADbName, TqmSession& ASession,
                                bool AEndOtherSessions = false, const TqmProgress& AProgress = {});

    // The tables CleanDatabase empties, in the order it empties them.
    static QStringList CleanTables(TqmCleanDBType ACleanDBType);
    // Empties the book ADbName of its business documents (and with
    // cldbEntryBase its master data and pictures) in one transaction, frees
    // every dining table and restarts the document sequences; then gives the
    // room back to the file system. A failure leaves the book as it was.
    // Only a test book is cleaned: whether the book is formal is read in the
    // clean's own transaction, under the Version row's lock, so a book made
    // formal since the window asked keeps its data. Refused, as a delete is,
    // while other programs use the book (a station, the ordering server:
    // each holds IDs from the counters the clean sets back), naming them;
    // asked before and again as the last step before the commit. Raises
    // " 错误信息：" + the reason.
    static bool CleanDatabase(const QString& ADbName, TqmSession& ASession,
                              TqmCleanDBType ACleanDBType, const TqmProgress& AProgress = {});
};
