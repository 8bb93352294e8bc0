#pragma once
// The bound on guessing a secret through the logins of the ordering server
// ("UserLogin", the short password included, "GetDiningCustomerUserLogin",
// "AuthDataSyn"). Attempts are counted per address, per device of an
// address (a device's ID is no secret: a stranger on another address counts
// apart and locks nothing of it) and per secret: a user's password (the
// login name) or the download password, which every tablet of the
// restaurant shares. The first few cost nothing, each one after them makes
// the next attempt of that address, device or secret wait longer (the
// server holds it, unread, until its turn, on no worker), and past a limit
// the address or device is refused for a while with a message the device
// shows. A secret is never locked, only slowed.
//
// A secret's count is the whole server's, wherever its guesses come from: a
// guesser with a new address for every guess gets no more checks than one
// with a single address. So that nobody keeps the staff out by guessing
// their names, a device that proved the secret before from its address
// (its pass is remembered) or that shows a token of its own (the download
// password: a tablet that holds its token) is vouched for: its attempts
// take a lane of their own, which only the failures of vouched devices
// slow, and are checked at once however many strangers fail that secret. A
// device that never proved it (a new one, or any after the server
// restarted) cannot be told from a guesser and takes its turn among them
// while they guess.
//
// Attempts still being checked count too: a device's, and a secret's, as
// failures from their turn on, until they pass (one device sends
// no logins at once, and guesses sent at once from many addresses meet the
// secret's bound as if sent one by one); an address's towards its lock, and
// past MaxPendingPerAddress at once the next waits for room (held, then
// taking its turn again): eighty honest handhelds behind one router logging
// in together are served a few at a time, and a guesser making up device
// IDs gets no more checks at once. A pass clears its device's count, never
// its address's or the secret's failures (a guesser would log in to clear
// them). Whatever else the server serves, orders included, never waits on
// this.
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
    // Failures of a secret, by devices not vouched for, from every address
    // together, that cost no wait; then the secret's strangers are checked
    // one at a time, each turn further off.
    int AccountFreeFailures = 5;
    // Failures of a secret by devices vouched for (the staff's mistakes, or
    // a guesser who proved another secret on many addresses) that cost no
    // wait.
    int VouchedFreeFailures = 10;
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
    // How long a device's pass vouches for its address and device.
    qint64 VouchMs = qint64(7) * 24 * 3600 * 1000;
};

// One login attempt as the bound counts it.
struct TLoginAttempt {
    QByteArray Host; // the address it came from (its host bytes)
    QString DeviceID;
    // The secret it checks: a user's password (Account, the login name), or
    // the download password (Shared); neither for a login that proves
    // itself by a token the device holds.
    QString Account;
    bool Shared = false;
    // The device showed a token of its own earned on this address (counts
    // for the download password only: a user's name is vouched for by a
    // pass of a user's password alone).
    bool HoldsToken = false;
    // Set by TLoginThrottle::Admit: the attempt took the lane of the
    // devices vouched for.
    bool Vouched = false;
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

    // The turn of the attempt, taken now: later attempts of its address,
    // device and secret wait behind it. An attempt that is not refused
    // counts as a failure until Passed or Abandoned, which take the attempt
    // as Admit left it.
    TDecision Admit(TLoginAttempt& attempt, Clock::time_point now);
    // The refusal of an attempt whose address or device was refused since it
    // took its turn (an attempt held meanwhile); empty when it may run.
    QString LockRefusal(const QByteArray& host, const QString& deviceID,
                        Clock::time_point now) const;
    // The attempt's secret was wrong / right. A pass vouches for the
    // attempt's address and device with that kind of secret.
    void Failed(const TLoginAttempt& attempt, Clock::time_point now);
    void Passed(const TLoginAttempt& attempt, Clock::time_point now);
    // The attempt ran no check of its secret (refused first, or its device
    // went): it counts no more.
    void Abandoned(const TLoginAttempt& attempt);

    // What the throttle holds of an address, a device or a secret (for the
    // tests): the failures counted, and whether it is refused.
    struct TState {
        int Failures = 0;
        bool Locked = false;
        // How long the next attempt would wait now.
        std::chrono::milliseconds Wait{0};
    };
    TState AddressState(const QByteArray& host, Clock::time_point now) const;
    TState DeviceState(const QByteArray& host, const QString& deviceID,
                       Clock::time_point now) const;
    // A secret's count of the devices not vouched for (vouched: theirs).
    TState AccountState(const QString& account, Clock::time_point now, bool vouched = false) const;
    TState SharedState(Clock::time_point now, bool vouched = false) const;
    // Whether a pass of the kind of secret vouches for the address and
    // device now.
    bool Vouches(const QByteArray& host, const QString& deviceID, bool shared,
                 Clock::time_point now) const;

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
    enum class Kind { Address, Device, Secret, VouchedSecret };
    std::chrono::milliseconds waitAfter(int failures, Kind kind) const;
    // Failures that lock; none for a secret.
    int lockAfter(Kind kind) const;
    // What counts towards an entry's next wait: its failures, and but for
    // an address its attempts still being checked.
    static int counted(const Entry& e, Kind kind);
    // The entries of an attempt, made where missing.
    struct Keys {
        QString key;
        Kind kind;
    };
    static QList<Keys> keysOf(const TLoginAttempt& attempt);
    TState stateOf(const QString& key, Clock::time_point now) const;
    void prune(Clock::time_point now);
    // Under the lock.
    bool vouches(const QString& key, Clock::time_point now) const;
    void vouch(const QString& key, Clock::time_point now);

    TLoginThrottleOptions m_options;
    mutable QMutex m_lock;
    // "A:" + host as hex, "D:" + host as hex + "/" + device, "N:" / "NV:" +
    // account (strangers / vouched), "S:" / "SV:" for the download password
    QHash<QString, Entry> m_entries;
    // The size past which the next attempt drops the entries that hold
    // nothing.
    qsizetype m_pruneAbove = 0;
    // When a pass last vouched for a kind of secret ("U" a user's, "S" the
    // download password) + host as hex + "/" + device.
    QHash<QString, Clock::time_point> m_vouched;
};
