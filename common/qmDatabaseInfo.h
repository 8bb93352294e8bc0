#pragma once
// The connection settings of one book: which engine holds it, where it lies,
// who logs in and how long the session waits. They come from one section of
// App.ini; the session layer opens its connection from them.
#include <QString>

enum class TqmDbEngine { SQLite, PostgreSQL };

// "SQLite" and "PostgreSQL": the texts App.ini keeps under Engine.
QString DbEngineToText(TqmDbEngine engine);
// Letter case is ignored; any other text gives false and leaves engine alone.
bool DbEngineFromText(const QString& text, TqmDbEngine* engine);

class TqmDatabaseInfo {
public:
    static constexpr int kDefaultConnectionTimeout = 10;
    static constexpr int kDefaultCommandTimeout = 120;
    // A saved timeout never goes below these: a shorter wait makes a busy
    // server look dead.
    static constexpr int kMinConnectionTimeout = 10;
    static constexpr int kMinCommandTimeout = 30;

    // Copies every value, BookName included.
    void Assign(const TqmDatabaseInfo& source) { *this = source; }

    // SQLite: the folder that holds the book's files. An empty BooksFolder
    // means the books folder beside the programs (TqmAppPaths::BooksDir); a
    // relative one is taken from the folder of App.ini.
    QString SqliteBooksFolder() const;

    // What the session connects to, for messages and logs: the engine, the
    // book's folder or the server and port, the login and the database. It
    // never holds the password.
    QString getConnectionString() const;

    // Whether both name one place of books: one engine, and one books folder
    // (SQLite) or one server and port (PostgreSQL). The book, the login and
    // the times do not count.
    bool SamePlace(const TqmDatabaseInfo& other) const;
    // The place as the user reads it: "帐套目录:<folder>" or
    // "服务器:<server>, 端口:<port>".
    QString PlaceText() const;

    bool operator==(const TqmDatabaseInfo&) const = default;

    TqmDbEngine Engine = TqmDbEngine::SQLite;
    // SQLite only: where the book files lie (see SqliteBooksFolder).
    QString BooksFolder;
    // PostgreSQL: host name or address of the server.
    QString Server = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("5432");
    // The book: its database on the server, or the base name of its files in
    // the books folder. Empty on PostgreSQL means the server without a book.
    QString DbName = QStringLiteral("Dorvel");
    QString UserID = QStringLiteral("sa");
    QString Password;
    // Display name of the book; the book chooser fills it, App.ini never holds it.
    QString BookName;
    // Seconds allowed for opening the connection and for each command.
    int ConnectionTimeout = kDefaultConnectionTimeout;
    int CommandTimeout = kDefaultCommandTimeout;
};
