#pragma once
// The bound on guessing a secret through the logins of the ordering server
// ("UserLogin", the short password included, "GetDiningCustomerUserLogin",
// "AuthDataSyn"). Attempts are counted per address, per device of an
// address (a device's ID is no secret: a stranger on another address counts
// apart and locks nothing of it) and per account (the login name): the first
// few cost nothing, each one after them makes the next attempt of that
// address, device or account wait longer (the server holds it, unread,
// until its turn, on no worker), and past a limit the address or device is
// refused for a while with a message the device shows. An account is never
// locked, only slowed: a lock would let anyone keep a waiter out.
//
// Attempts still being checked count too: a device's count as failures
// from its turn on, until it passes (one device sends no logins at once), so
// attempts sent at once meet its limits as if sent one by one; an address's
// towards its lock, and past MaxPendingPerAddress at once the next waits for
// room (held, then taking its turn again): eighty honest handhelds behind
// one router logging in together are served a few at a time, and a guesser
// making up device IDs gets no more checks at once. A pass clears its
// device's count, never its address's or account's failures (a guesser
// would log in to clear them). Whatever else the server serves, orders
// included, never waits on this.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <chrono>

struct TLoginThrottleOptions {
    // Failed attempts of a device, and of an address, that cost no wait. An
    // address serves many devices (eighty handhelds behind one router): it
    // has room for their honest mistakes.
    int DeviceFreeFailures = 3;
    int AddressFreeFailures = 10;
    int AccountFreeFailures = 5;
    // Attempts of an address being checked at once.
    int MaxPendingPerAddress = 10;
    // The wait after the next failure, doubled by each further one up to
    // MaxWaitMs.
    int FirstWaitMs = 1000;
    int MaxWaitMs = 30000;
    // An attempt whose turn is further off than this is refused at once
    // (the device is told how long to wait) rather than held.
    int MaxHoldMs = 60000;
    // Failures after which a device, or an address, is refused for LockMs.
    int DeviceLockFailures = 10;
    int AddressLockFailures = 60;
    int LockMs = 15 * 60 * 1000;
    // Failures older than this are forgotten.
    int ForgetMs = 15 * 60 * 1000;
};

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // What becomes of a login attempt.
    struct TDecision {
        enum Kind {
            Go,     // run it now
            Hold,   // run it at At
            Refuse, // answer Message, run nothing
            Retry,  // no room among its address's attempts: Admit again at At
        } What = Go;
        Clock::time_point At;
        QString Message;
    };

    explicit TLoginThrottle(const TLoginThrottleOptions& options = {});

    // The turn of an attempt from the address (its host bytes) for the
    // device and the account (empty for a login without one), taken now:
    // later attempts of any of them wait behind it. An attempt that is not
    // refused counts as a failure until Passed or Abandoned.
    TDecision Admit(const QByteArray& host, const QString& deviceID, const QString& account,
                    Clock::time_point now);
    // The refusal of an attempt whose address or device was refused since it
    // took its turn (an attempt held meanwhile); empty when it may run.
    QString LockRefusal(const QByteArray& host, const QString& deviceID,
                        Clock::time_point now) const;
    // The attempt's secret was wrong / right.
    void Failed(const QByteArray& host, const QString& deviceID, const QString& account,
                Clock::time_point now);
    void Passed(const QByteArray& host, const QString& deviceID, const QString& account,
                Clock::time_point now);
    // The attempt ran no check of its secret (refused first, or its device
    // went): it counts no more.
    void Abandoned(const QByteArray& host, const QString& deviceID, const QString& account);

    // What the throttle holds of an address or a device (for the console and
    // the tests): the failures counted, and whether it is refused.
    struct TState {
        int Failures = 0;
        bool Locked = false;
        // How long the next attempt would wait now.
        std::chrono::milliseconds Wait{0};
    };
    TState AddressState(const QByteArray& host, Clock::time_point now) const;
    TState DeviceState(const QByteArray& host, const QString& deviceID,
                       Clock::time_point now) const;
    TState AccountState(const QString& account, Clock::time_point now) const;

    static QString LockedMessage(std::chrono::milliseconds left);
    static QString WaitMessage(std::chrono::milliseconds wait);

private:
    struct Entry {
        int failures = 0;
        int pending = 0; // attempts that took their turn, not yet settled
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;
        Clock::time_point lockedUntil;
    };
    // Forgets failures past ForgetMs; true when the entry holds nothing.
    bool settle(Entry& e, Clock::time_point now) const;
    enum class Kind { Address, Device, Account };
    std::chrono::milliseconds waitAfter(int failures, Kind kind) const;
    // Failures that lock; none for an account.
    int lockAfter(Kind kind) const;
    // The entries of an attempt, made where missing.
    struct Keys {
        QString key;
        Kind kind;
    };
    static QList<Keys> keysOf(const QByteArray& host, const QString& deviceID,
                              const QString& account);
    TState stateOf(const QString& key, Clock::time_point now) const;
    void prune(Clock::time_point now);

    TLoginThrottleOptions m_options;
    mutable QMutex m_lock;
    // "A:" + host as hex, "D:" + host as hex + "/" + device, "N:" + account
    QHash<QString, Entry> m_entries;
};
