#pragma once
// A SQLite book other programs hold open is neither replaced nor dropped
// under them.
#include "qmDatabaseInfo.h"

#include <QString>
#include <QStringList>

class TqmBookRun {
public:
    // How many other programs hold one of the files open (SQLite books); the
    // sessions of this program do not count.
    static int SqliteOtherHolders(const QStringList& files);
    // Raises when other programs hold the SQLite book `target` open: each
    // keeps a block of IDs drawn from the book's sequences, which a restored
    // book would hand out again. Nothing on PostgreSQL, where the replace
    // asks the server.
    static void RefuseWhileHeld(const TqmDatabaseInfo& server, const QString& target);
};
