#pragma once
// TqmClassOperations: the class operations of windows that open themselves
// in their own way (a product tree on a category kind, the department tree,
// the recycle bin, the automatic backup settings), reached by class and
// operation name. The windows register them; the main window and the
// settings hub call them by name and say plainly when one is not part of
// this program yet.
#include <QString>
#include <QStringList>
#include <functional>

class TqmClassOperations {
public:
    using TqmOperation = std::function<void(const QStringList& args)>;

    // A later registration of the same class and operation replaces the
    // earlier one; an empty operation removes it.
    static void Register(const QString& className, const QString& operation, TqmOperation run);
    static bool IsRegistered(const QString& className, const QString& operation);
    // Runs the operation; false (nothing done) when it is not registered.
    static bool Run(const QString& className, const QString& operation,
                    const QStringList& args = {});
};
