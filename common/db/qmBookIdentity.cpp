/*
 * Compares the place recorded in a book's Version row with the place the book lies at now, and
 * rewrites the row when they disagree. Own computes the place, reads the row, decides, updates on
 * condition that the row is still as it was read, and reads it again for the answer. MakeNew and
 * SetPlace write without comparing. Books whose Version table has no DbPlace column are handled
 * throughout by leaving the place out.
 */
#include "qmBookIdentity.h"

#include "qmLog.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

// This machine, as the system names it for good (not its host name, which
// two tills installed alike may share).
QString machine()
{
    // Worked out once per process. The prefix marks an identifier that had to be taken from the
    // host name because the system gave none.
    static const QString id = [] {
        const QByteArray unique = QSysInfo::machineUniqueId();
        return unique.isEmpty() ? QStringLiteral("host-") + QSysInfo::machineHostName()
                                : QString::fromLatin1(unique);
    }();
    return id;
}

struct TStored {
    QString Identity;
    QString Place;
    bool HasPlace = false;
};

TStored stored(TqmSession& book)
{
    TStored s;
    // Looked at outside any transaction: only a book of a version without
    // the place (an older program's) fails the first look.
    TqmDataSetPtr row;
    // HasPlace turns true after the query has succeeded, so a missing column leaves it false and
    // the second query supplies an empty place. Inside a PostgreSQL transaction the failed first
    // query would make the second fail too.
    try {
        row = book.ExecQuery(QStringLiteral("SELECT DbID, DbPlace FROM Version"), {}, true);
        s.HasPlace = true;
    } catch (const TqmSessionException&) {
        row = book.ExecQuery(QStringLiteral("SELECT DbID, '' AS DbPlace FROM Version"), {}, true);
    }
    // Without a row both texts stay empty. They are trimmed here, so Own's UPDATE has to trim the
    // columns as well to find the row again.
    if (row && !row->IsEmpty()) {
        s.Identity = row->AsString(QStringLiteral("DbID")).trimmed();
        s.Place = row->AsString(QStringLiteral("DbPlace")).trimmed();
    }
    return s;
}

} // namespace

QString TqmBookIdentity::PlaceOf(const TqmDatabaseInfo& book, TqmSession& server)
{
    if (book.Engine == TqmDbEngine::SQLite) {
        // The canonical path resolves links, so two routes to one folder give one place; it is
        // empty for a folder that does not exist, and the cleaned absolute path stands in. These
        // texts are stored in books: changing their form would make every book with a recorded
        // place look copied.
        const QFileInfo folder(book.SqliteBooksFolder());
        const QString path = folder.canonicalFilePath().isEmpty()
                                 ? QDir::cleanPath(folder.absoluteFilePath())
                                 : folder.canonicalFilePath();
        return QStringLiteral("SQLite %1:%2").arg(machine(), path);
    }
    return QStringLiteral("PostgreSQL %1")
        .arg(VarToString(server.ExecQueryScale(
            QStringLiteral("SELECT CAST(system_identifier AS TEXT) FROM pg_control_system()"))));
}

QString TqmBookIdentity::Own(TqmSession& book, QString* said)
{
    if (said)
        said->clear();
    const QString place = PlaceOf(book.DatabaseInfo(), book);
    TStored now = stored(book);
    // With identity A recorded at P1 and the book now at P2, it is a copy and gets a new identity
    // and P2. With A and an empty place it keeps A and takes P2. With no identity it gets a new
    // one. With A at P2, or with no place column, nothing is written.
    const bool made = now.Identity.isEmpty();
    const bool copy = !made && now.HasPlace && !now.Place.isEmpty() && now.Place != place;
    const bool adopt = !made && now.HasPlace && now.Place.isEmpty();
    if (!made && !copy && !adopt)
        return now.Identity;
    const QString identity = made || copy ? TqmSchema::NewBookIdentity() : now.Identity;
    TqmParameters p;
    p.Add(QStringLiteral("DbID"), identity)
        .Add(QStringLiteral("OldID"), now.Identity)
        .Add(QStringLiteral("Place"), place)
        .Add(QStringLiteral("OldPlace"), now.Place);
    // Of two programs that find the copy at once, the first gives it its
    // identity and the second finds it given.
    TqmInTransaction(book, [&] {
        book.Execute(now.HasPlace ? QStringLiteral(
                                        "UPDATE Version SET DbID = :DbID, DbPlace = :Place"
                                        " WHERE trim(DbID) = :OldID AND trim(DbPlace) = :OldPlace")
                                  : QStringLiteral("UPDATE Version SET DbID = :DbID"
                                                   " WHERE trim(DbID) = :OldID"),
                     p);
    });
    // Read again because the UPDATE may have matched no row when another program was quicker; the
    // identity returned is the one in the book, not the one generated here.
    const TStored after = stored(book);
    // Speaks when this call's new identity is the one stored; taking over a place with the
    // identity unchanged is not reported.
    if (said && after.Identity == identity && identity != now.Identity) {
        const QString name = book.DatabaseInfo().DbName;
        *said = made ? QStringLiteral("帐套 %1 还没有标识，已给它标识 %2").arg(name, identity)
                     : QStringLiteral("帐套 %1 的标识 %2 是在 %3 生成的，它现在在 %4：这是复制来"
                                      "的帐套，已给它自己的标识 %5，它的备份从此与原帐套的分开")
                           .arg(name, now.Identity, now.Place, place, identity);
    }
    return after.Identity;
}

void TqmBookIdentity::OwnAtOpen(TqmSession& book)
{
    // A TqmException stops here, so a book whose identity cannot be settled still opens.
    try {
        QString said;
        Own(book, &said);
        if (!said.isEmpty())
            TqmLog::CreateDbBackupLog()->Write(said);
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(QStringLiteral("不能确定帐套 %1 的标识：%2")
                                            .arg(book.DatabaseInfo().DbName, e.message()));
    }
}

QString TqmBookIdentity::MakeNew(TqmSession& book, const TqmDatabaseInfo& at)
{
    const QString identity = TqmSchema::NewBookIdentity();
    // The column is looked up rather than tried, because a failed statement would spoil a caller's
    // PostgreSQL transaction.
    const bool hasPlace = book.TableColumns(QStringLiteral("Version"), {QStringLiteral("DbPlace")})
                              .contains(QStringLiteral("DbPlace"), Qt::CaseInsensitive);
    TqmParameters p;
    p.Add(QStringLiteral("DbID"), identity);
    if (hasPlace)
        p.Add(QStringLiteral("Place"), PlaceOf(at, book));
    TqmInTransaction(book, [&] {
        book.Execute(hasPlace ? QStringLiteral("UPDATE Version SET DbID = :DbID, DbPlace = :Place")
                              : QStringLiteral("UPDATE Version SET DbID = :DbID"),
                     p);
    });
    return identity;
}

void TqmBookIdentity::SetPlace(TqmSession& book, const TqmDatabaseInfo& at)
{
    // A book without the column has nowhere to record a place and is left as it is. DbID is not
    // touched in either case.
    if (!book.TableColumns(QStringLiteral("Version"), {QStringLiteral("DbPlace")})
             .contains(QStringLiteral("DbPlace"), Qt::CaseInsensitive))
        return;
    TqmInTransaction(book, [&] {
        book.Execute(QStringLiteral("UPDATE Version SET DbPlace = :Place"),
                     TqmParameters().Add(QStringLiteral("Place"), PlaceOf(at, book)));
    });
}
