#pragma once
// Whether the connections to the book are still there, and TqmBookLink, for
// a screen that tells the cashier when the book was lost and when it is back.
//
// A session whose connection was lost (its PostgreSQL server went away or
// restarted) is retired at its thread's next TqmSession::GetSession or
// GetSeqSession, once no transaction is open on it, as the sessions of an
// earlier book are: the next action of a window, or the next call of a
// worker, runs on a new connection, and no program has to start again to get
// its book back. A statement that failed with its connection is never run
// again: inside a transaction it may have run in part, so the transaction
// fails whole and its owner rolls it back.
//
// TqmBookLink looks every few seconds without a round trip. Once the book is
// lost, a thread of its own tries the server, since an unreachable host would
// hold the window for the whole connect time-out; when the server answers,
// the window thread opens its session again at once, so "back" is said only
// of a connection that is there. An action of the cashier meanwhile opens it
// by itself, and that counts as back too. A book of files (SQLite) is never
// lost.
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QSqlDatabase;
class QThread;
class QTimer;
class TqmSession;

// The calling thread's session on the default book as it stands, without
// opening or replacing one: none yet, open, or lost (the thread's next
// GetSession opens a new one).
enum class TqmBookState { None, Open, Lost };
TqmBookState CurrentThreadBookState();
// Whether a session's connection can serve no more statements: closed, or
// its server went away. Asked between statements, never of a session in a
// transaction; no round trip.
bool SessionConnectionLost(const TqmSession& session);
// The same for a PostgreSQL connection (libpq's state, and whether anything
// waits on its socket).
bool PgConnectionLost(const QSqlDatabase& db);
// The server process that serves a PostgreSQL connection (libpq knows it
// from the connection's start; no round trip); 0 when it cannot be told.
int PgBackendProcess(const QSqlDatabase& db);

class TqmBookLink : public QObject {
    Q_OBJECT
public:
    explicit TqmBookLink(QObject* parent = nullptr);
    // Waits for a server test under way (at most its connect time-out).
    ~TqmBookLink() override;

    bool IsLost() const { return m_lost; }
    // Looks once, now; the timer does it every kCheckIntervalMs.
    void Check();
    // What the user reads in place of the text of a book that could not be
    // opened (it names the server and holds the driver's words).
    static QString UnreachableText();

    static constexpr int kCheckIntervalMs = 2000;

signals:
    void Lost();
    void Back();
    // The server answers, but the book there is of another version than the
    // program (another station upgraded it meanwhile): the refusal, naming
    // both versions. The book stays lost.
    void Refused(const QString& text);

private:
    void testServer();
    void serverTested();

    QTimer* m_timer;
    QThread* m_test = nullptr;
    std::shared_ptr<std::atomic<bool>> m_answered;
    bool m_lost = false;
};
