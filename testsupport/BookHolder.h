#pragma once
// Another program holding a book open, as a station or ordering server still
// running while the book is upgraded: on SQLite a process of its own (a copy
// of the test binary, whose connection locks the book's files), on
// PostgreSQL a connection of its own that gives the server the program's
// name, as the programs do. It holds the book until it is released or goes.
#include "qmDatabaseInfo.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TBookHolder {
public:
    explicit TBookHolder(const TqmDatabaseInfo& book,
                         const QString& program = QStringLiteral("Wireless"));
    ~TBookHolder();
    TBookHolder(const TBookHolder&) = delete;
    TBookHolder& operator=(const TBookHolder&) = delete;

    // Whether it holds the book now.
    bool Holds() const { return m_holds; }
    // How the programs name it to the user ("Wireless（本机）",
    // "qmServicesTests（进程 4711）").
    QString Name() const { return m_name; }
    // Closes its connection, and on SQLite ends its process.
    void Release();

private:
    QString m_connection;
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_signs;
    QString m_name;
    bool m_holds = false;
};
