#include "qmICCard.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The start-up sequence sets the key while the window thread may already be
// waiting for a card, so the copy is kept under a lock.
QMutex& cardKeyLock()
{
    static QMutex lock;
    return lock;
}

QString& cardKey()
{
    static QString key;
    return key;
}

} // namespace

void SetIssueCardPass(const QString& key)
{
    QMutexLocker locker(&cardKeyLock());
    cardKey() = key;
}

QString GetIssueCardPass()
{
    QMutexLocker locker(&cardKeyLock());
    return cardKey();
}
