#pragma once
// The bound on guessing a secret through the logins of the ordering server
// ("UserLogin", the short password included, "GetDiningCustomerUserLogin",
// "AuthDataSyn"). Failed attempts are counted per address and per device:
// the first few cost nothing, each one after them makes the next attempt of
// that address or device wait longer (the server holds it, unread, until its
// turn, on no worker), and past a limit the address or device is refused for
// a while with a message the device shows. A pass clears the device's count,
// never the address's (a guesser would log in to clear it). Whatever else
// the server serves, orders included, never waits on this.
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
        } What = Go;
        Clock::time_point At;
        QString Message;
    };

    explicit TLoginThrottle(const TLoginThrottleOptions& options = {});

    // The turn of an attempt from the address (its host bytes) for the
    // device, taken now: later attempts of either wait behind it.
    TDecision Admit(const QByteArray& host, const QString& deviceID, Clock::time_point now);
    // The refusal of an attempt whose address or device was refused since it
    // took its turn (an attempt held meanwhile); empty when it may run.
    QString LockRefusal(const QByteArray& host, const QString& deviceID,
                        Clock::time_point now) const;
    // The attempt's secret was wrong / right.
    void Failed(const QByteArray& host, const QString& deviceID, Clock::time_point now);
    void Passed(const QByteArray& host, const QString& deviceID, Clock::time_point now);

    // What the throttle holds of an address or a device (for the console and
    // the tests): the failures counted, and whether it is refused.
    struct TState {
        int Failures = 0;
        bool Locked = false;
        // How long the next attempt would wait now.
        std::chrono::milliseconds Wait{0};
    };
    TState AddressState(const QByteArray& host, Clock::time_point now) const;
    TState DeviceState(const QString& deviceID, Clock::time_point now) const;

    static QString LockedMessage(std::chrono::milliseconds left);
    static QString WaitMessage(std::chrono::milliseconds wait);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;
        Clock::time_point lockedUntil;
    };
    // Forgets failures past ForgetMs; true when the entry holds nothing.
    bool settle(Entry& e, Clock::time_point now) const;
    std::chrono::milliseconds waitAfter(int failures, bool address) const;
    int lockAfter(bool address) const;
    TState stateOf(const QString& key, Clock::time_point now) const;
    void prune(Clock::time_point now);

    TLoginThrottleOptions m_options;
    mutable QMutex m_lock;
    QHash<QString, Entry> m_entries; // "A:" + host as hex, "D:" + device
};
