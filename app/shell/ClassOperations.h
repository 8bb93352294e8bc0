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
#include <optional>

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

    // Operations that answer (a dialog that picks a card, a check that
    // passes or not): their result, and values handed back in results.
    using TqmQuery = std::function<bool(const QStringList& args, QStringList& results)>;
    // Registered the same way as the operations above.
    static void RegisterQuery(const QString& className, const QString& operation, TqmQuery run);
    // The operation's answer; nothing (and nothing done) when it is not
    // registered.
    static std::optional<bool> Query(const QString& className, const QString& operation,
                                     const QStringList& args, QStringList& results);

    // Every operation and query registered now, as "Class.Operation", in
    // name order (what a sweep of the program's windows must reach).
    static QStringList Registered();

    // What the user reads where a command's window is not part of this
    // program yet.
    static QString NotProvidedText(const QString& caption);
};
