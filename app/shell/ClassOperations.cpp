/*
 * Keeps two program-wide tables of callables, one for plain operations and one for queries that
 * answer, both keyed by "Class.Operation". Windows register their functions and callers reach them
 * by name, without knowing the window's type. A name that is not registered is reported through
 * the return value, not as an error.
 */
#include "ClassOperations.h"

#include <QHash>

namespace {

QHash<QString, TqmClassOperations::TqmOperation>& operations()
{
    // Built on first use, so a registration made during another file's static initialisation
    // already finds the table.
    static QHash<QString, TqmClassOperations::TqmOperation> table;
    return table;
}

QHash<QString, TqmClassOperations::TqmQuery>& queries()
{
    static QHash<QString, TqmClassOperations::TqmQuery> table;
    return table;
}

QString keyOf(const QString& className, const QString& operation)
{
    return className + QLatin1Char('.') + operation;
}

} // namespace

void TqmClassOperations::Register(const QString& className, const QString& operation,
                                  TqmOperation run)
{
    if (run)
        operations().insert(keyOf(className, operation), std::move(run));
    else
        operations().remove(keyOf(className, operation));
}

bool TqmClassOperations::IsRegistered(const QString& className, const QString& operation)
{
    // Looks at operations alone: a name known only through RegisterQuery gives false.
    return operations().contains(keyOf(className, operation));
}

bool TqmClassOperations::Run(const QString& className, const QString& operation,
                             const QStringList& args)
{
    // A copy: the operation may register or remove operations while it runs.
    const TqmOperation run = operations().value(keyOf(className, operation));
    // value() gives an empty function for an unknown key, and calling that would throw.
    if (!run)
        return false;
    run(args);
    return true;
}

void TqmClassOperations::RegisterQuery(const QString& className, const QString& operation,
                                       TqmQuery run)
{
    if (run)
        queries().insert(keyOf(className, operation), std::move(run));
    else
        queries().remove(keyOf(className, operation));
}

std::optional<bool> TqmClassOperations::Query(const QString& className, const QString& operation,
                                              const QStringList& args, QStringList& results)
{
    // Copied for the same reason as in Run.
    const TqmQuery run = queries().value(keyOf(className, operation));
    if (!run)
        return std::nullopt;
    // Callers must test the optional before its value: one that holds false still converts to
    // true.
    return run(args, results);
}

QStringList TqmClassOperations::Registered()
{
    QStringList names = operations().keys() + queries().keys();
    // A name present in both tables is listed once.
    names.removeDuplicates();
    names.sort();
    return names;
}

QString TqmClassOperations::NotProvidedText(const QString& caption)
{
    return QStringLiteral("\"%1\"暂未提供。").arg(caption.trimmed());
}
