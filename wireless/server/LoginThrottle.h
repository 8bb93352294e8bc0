#pragma once
// The bound on guessing a secret through the logins of the ordering server
// ("UserLogin", the short password included, "GetDiningCustomerUserLogin",
// "AuthDataSyn"). Attempts are counted per address, per device of an
// address (a device's ID is no secret: a stranger on another address counts
// apart and locks nothing of it) and per secret: a user's password (the
// login name) or the download password, which every tablet of the
// restaurant shares.
//
// The address and the device: the first few failures cost nothing, each one
// after them makes the next attempt of that address or device wait longer
// (the server holds it, unread, until its turn, on no worker), and past a
// limit the address or device is refused for a while with a message the
// device shows.
//
// The secret. A device the restaurant has seen with it (a pass of that
// secret from the device on its address, remembered in the book across
// restarts; for the download password also a token of the device's own) is
// vouched for: its attempts take a lane of their own, which only the
// failures of vouched devices slow, and are checked at once however many
// strangers fail that secret. Devices never seen cannot be told from
// guessers; their checks of a secret are spaced as one stream for the whole
// server, wherever they come from: the first few free, then each further
// one later by a wait that doubles with the failures up to about a minute.
// Those failures are counted over a long window (half of them forgotten
// every few hours), so a slow drip of guesses keeps the secret at its
// slowest for as long as it goes on. Within that stream the devices never
// seen take their turns by address, not by guess: each turn goes to an
// address that has failed no login lately before one that has; among those
// to the address with fewer attempts waiting at once, and then to the one
// that has waited longest since its last turn (a device told to try again
// keeps its place while it does so within a few minutes). An address that
// failed lately needs, besides its turn, one of a few checks the secret
// allows such addresses in a day. So a new device on an address of its own
// waits about a turn however many guess from addresses that failed before,
// or that keep several guesses going, while a guesser gets one check a turn
// at most, and those from addresses that already failed few a day.
//
// Attempts still being checked count too: a device's, a vouched lane's and
// a secret's stream, as failures from their turn on, until they pass (guesses
// sent at once meet the bound as if sent one by one); an address's towards
// its lock, and past MaxPendingPerAddress at once the next waits for room
// (held, then taking its turn again). A pass clears its device's count,
// never its address's or the secret's failures (a guesser would log in to
// clear them). Whatever else the server serves, orders included, never
// waits on this.
//
// Intervals are measured on the monotonic clock. What must outlive a restart
// (the secrets' streams, the addresses' failures and locks, the passes that
// vouch) is handed out as records whose times are relative to the moment of
// the record; LoginGuardStore keeps them in the book.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

struct TLoginThrottleOptions {
    // Failed attempts of a device, and of an address, that cost no wait. An
    // address serves many devices (eighty handhelds behind one router): it
    // has room for their honest mistakes.
    int DeviceFreeFailures = 3;
    int AddressFreeFailures = 10;
    // Failures of a secret by devices never seen, from every address
    // together, within the long window, that cost no wait; then the secret's
    // checks for such devices are spaced.
    int AccountFreeFailures = 5;
    // Failures of a secret by devices vouched for (the staff's mistakes, or
    // a guesser who proved another secret on many addresses) that cost no
    // wait.
    int VouchedFreeFailures = 10;
    // Attempts of an address being checked or waiting at once.
    int MaxPendingPerAddress = 10;
    // The wait after the next failure, doubled by each further one up to
    // MaxWaitMs (an address, a device, the vouched lane) or StrangerMaxWaitMs
    // (a secret's checks for devices never seen).
    int FirstWaitMs = 1000;
    int MaxWaitMs = 30000;
    int StrangerMaxWaitMs = 50000;
    // An attempt whose turn is further off than this is refused at once (the
    // device is told how long to wait) rather than held; one held this long
    // without its turn is refused then.
    int MaxHoldMs = 60000;
    // Failures after which a device, or an address, is refused for LockMs.
    int DeviceLockFailures = 10;
    int AddressLockFailures = 60;
    int LockMs = 15 * 60 * 1000;
    // The failures of an address and a device, and of a secret's vouched
    // lane, are forgotten this long after the last.
    int ForgetMs = 15 * 60 * 1000;
    // Half of a secret's failures by devices never seen are forgotten every
    // this long.
    qint64 StrangerHalfLifeMs = qint64(6) * 3600 * 1000;
    // An address that failed a login counts as one that failed lately for
    // this long.
    qint64 AddressMemoryMs = qint64(24) * 3600 * 1000;
    // The checks of a secret for devices never seen on addresses that
    // failed lately: KnownBurst at once, then one more every KnownEveryMs.
    int KnownBurst = 5;
    qint64 KnownEveryMs = qint64(15) * 60 * 1000;
    // Attempts of devices never seen waiting for a turn of one secret; past
    // it the one whose turn would come last is refused.
    int MaxWaitingPerSecret = 64;
    // How long a pass vouches for its address and device (renewed by every
    // pass).
    qint64 VouchMs = qint64(90) * 24 * 3600 * 1000;
    // While a secret is guessed, the station hears of it at most this often.
    qint64 AlertEveryMs = qint64(5) * 60 * 1000;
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
    // Set by TLoginThrottle: the attempt of a device never seen waits for a
    // turn of its secret (Ticket), or holds one (Granted).
    quint64 Ticket = 0;
    bool Granted = false;
};

// What the station and the error log are told while a secret is guessed:
// never a guessed value.
struct TLoginGuessAlert {
    // The notification's "NotifyType": the stations show it among their
    // real-time messages; only the server sends it.
    static inline const QString kNotifyType = QStringLiteral("notifyLoginGuess");
    bool Shared = false;
    QString Account; // the login name, for a user's password
    int Failures = 0;
    int Addresses = 0;
    std::chrono::milliseconds Span{0};
    // The text for people.
    QString Text() const;
};

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // What becomes of a login attempt.
    struct TDecision {
        enum Kind {
            Go,     // run it now
            Hold,   // Claim it again at At
            Refuse, // answer Message, run nothing
            Retry,  // no room among its address's attempts: Admit again at At
        } What = Go;
        Clock::time_point At;
        QString Message;
        // The attempt's secret is being guessed, or its address failed
        // lately: its check goes behind the checks of quiet ones.
        bool Contested = false;
    };

    explicit TLoginThrottle(const TLoginThrottleOptions& options = {});

    // The turn of the attempt, taken now: later attempts of its address,
    // device and secret wait behind it. An attempt that is not refused
    // counts as a failure until Passed or Abandoned, which take the attempt
    // as Admit and Claim left it.
    TDecision Admit(TLoginAttempt& attempt, Clock::time_point now);
    // An attempt held by Admit or Claim, at its time: whether it runs now,
    // waits on, or is refused (its address or device refused meanwhile, its
    // place given to a better one, or held too long). A refused one counts
    // on until Abandoned.
    TDecision Claim(TLoginAttempt& attempt, Clock::time_point now);
    // The attempt's secret was wrong. knownSecret: the secret exists (a
    // user of that login name, or the download password set), so the
    // station is told when it is guessed; the alert to tell now, if any.
    std::optional<TLoginGuessAlert> Failed(TLoginAttempt& attempt, Clock::time_point now,
                                           bool knownSecret = true);
    // The attempt's secret was right: it vouches for the attempt's address
    // and device with that kind of secret.
    void Passed(TLoginAttempt& attempt, Clock::time_point now);
    // The attempt ran no check of its secret (refused first, or its device
    // went): it counts no more.
    void Abandoned(TLoginAttempt& attempt, Clock::time_point now);
    // The refusal of an address's or device's lock, for a registration of a
    // listener (a device refused its logins registers for nothing); empty
    // when none holds.
    QString LockRefusal(const QByteArray& host, const QString& deviceID,
                        Clock::time_point now) const;

    // What the throttle holds of an address, a device or a secret (for the
    // tests): the failures counted, and whether it is refused.
    struct TState {
        int Failures = 0;
        bool Locked = false;
        // How long the next attempt would wait now.
        std::chrono::milliseconds Wait{0};
        // Attempts waiting for a turn (a secret's stream).
        int Waiting = 0;
    };
    TState AddressState(const QByteArray& host, Clock::time_point now) const;
    TState DeviceState(const QByteArray& host, const QString& deviceID,
                       Clock::time_point now) const;
    // A secret's count of the devices never seen (vouched: theirs).
    TState AccountState(const QString& account, Clock::time_point now, bool vouched = false) const;
    TState SharedState(Clock::time_point now, bool vouched = false) const;
    // Whether a pass of the secret (the download password, or the user's
    // password of the login name) vouches for the address and device now.
    bool Vouches(const QByteArray& host, const QString& deviceID, bool shared,
                 Clock::time_point now, const QString& account = QString()) const;

    static QString LockedMessage(std::chrono::milliseconds left);
    static QString WaitMessage(std::chrono::milliseconds wait);
    // What a device never seen reads while its secret is guessed.
    static QString GuessedMessage(bool shared, std::chrono::milliseconds wait);

    // What must outlive a restart, one record a thing: its key, its counts,
    // and its times as durations from the moment the record was taken.
    struct TRecord {
        QString Key;
        double Failures = 0;
        double Budget = 0;
        qint64 WaitMs = 0; // until the next turn
        qint64 LockMs = 0; // until the lock ends
        qint64 AgeMs = 0;  // since the last failure, or the pass
    };
    // Every record now (the store's first write, and the tests).
    QList<TRecord> Records(Clock::time_point now) const;
    // What changed since the last call: records to write, keys to drop.
    struct TChanges {
        QList<TRecord> Write;
        QStringList Drop;
        bool IsEmpty() const { return Write.isEmpty() && Drop.isEmpty(); }
    };
    TChanges TakeChanges(Clock::time_point now);
    // Takes back what the records say, each elapsedMs after it was taken
    // (the time the server was away), at the start.
    void Restore(const QList<TRecord>& records, qint64 elapsedMs, Clock::time_point now);

private:
    struct Entry {
        int failures = 0;
        int pending = 0; // attempts that took their turn, not yet settled
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;
        Clock::time_point lockedUntil;
        bool everFailed = false;
    };
    // A secret's stream of checks for devices never seen.
    struct Stream {
        double failures = 0; // over the long window
        Clock::time_point decayedAt;
        int pending = 0; // checks granted, not yet settled
        Clock::time_point nextSlot;
        double budget = 0; // checks left for addresses that failed lately
        Clock::time_point budgetAt;
        bool budgetSet = false;
        // What each address asked of the stream lately.
        struct Asking {
            int waiting = 0;            // its attempts waiting now
            Clock::time_point since;    // its first attempt since its last turn
            Clock::time_point lastSeen; // its last attempt, or turn
            bool sinceSet = false;
        };
        QHash<QByteArray, Asking> hosts;
        std::vector<quint64> waiting;
        bool known = false; // the secret exists: kept and told
        // What the next alert tells.
        int alertFailures = 0;
        QSet<QByteArray> alertHosts;
        Clock::time_point alertSince;
        std::optional<Clock::time_point> lastAlert;
    };
    struct Ticket {
        QString stream;
        QByteArray host;
        Clock::time_point arrived;
        Clock::time_point notBefore;
        enum State { Waiting, Granted, Evicted } state = Waiting;
    };
    enum class Kind { Address, Device, VouchedSecret };

    // Forgets failures past ForgetMs; true when the entry holds nothing.
    bool settle(Entry& e, Kind kind, Clock::time_point now) const;
    std::chrono::milliseconds waitAfter(int failures, Kind kind) const;
    std::chrono::milliseconds streamWait(const Stream& s) const;
    // Failures that lock.
    int lockAfter(Kind kind) const;
    static int counted(const Entry& e, Kind kind);
    struct Keys {
        QString key;
        Kind kind;
    };
    static QList<Keys> keysOf(const TLoginAttempt& attempt);
    TState stateOf(const QString& key, Kind kind, Clock::time_point now) const;
    // A secret's state: its stream's, or its vouched lane's.
    TState secretState(const TLoginAttempt& attempt, Clock::time_point now, bool vouched) const;
    void prune(Clock::time_point now);
    bool vouches(const QString& key, Clock::time_point now) const;
    void vouch(const QString& key, Clock::time_point now);
    // Under the lock.
    void decay(Stream& s, Clock::time_point now) const;
    void refill(Stream& s, Clock::time_point now) const;
    bool failedLately(const QByteArray& host, Clock::time_point now) const;
    // The order of turns: lower first.
    struct Rank {
        bool failedLately;
        int waiting;
        Clock::time_point since;
        Clock::time_point arrived;
        bool operator<(const Rank& o) const;
    };
    // The address asks a turn of the stream now (a new attempt waiting).
    void ask(Stream& s, const QByteArray& host, Clock::time_point now);
    // One of the address's attempts waits no more (given its turn: took).
    void stopWaiting(Stream& s, const QByteArray& host, Clock::time_point now, bool took);
    Rank rankOf(const Stream& s, const Ticket& t, Clock::time_point now) const;
    // Gives the stream's due turns to the best waiting attempts.
    void grant(Stream& s, Clock::time_point now);
    // When the ticket may be granted at the soonest.
    Clock::time_point nextChance(const Stream& s, const Ticket& t, Clock::time_point now) const;
    bool contested(const Stream* s, const QByteArray& host, Clock::time_point now) const;
    void dropTicket(quint64 id, Clock::time_point now);
    void releaseTurns(TLoginAttempt& attempt, Clock::time_point now);
    void touch(const QString& key);
    static QString streamKey(const TLoginAttempt& attempt);
    std::optional<TRecord> recordOf(const QString& key, Clock::time_point now) const;

    TLoginThrottleOptions m_options;
    mutable QMutex m_lock;
    // "A:" + host as hex, "D:" + host as hex + "/" + device, "NV:" + account
    // or "SV:" (the vouched lanes)
    QHash<QString, Entry> m_entries;
    // "N:" + account or "S:"
    QHash<QString, Stream> m_streams;
    QHash<quint64, Ticket> m_tickets;
    quint64 m_nextTicket = 0;
    qsizetype m_pruneAbove = 0;
    // When a pass last vouched for a secret ("S" the download password, or
    // "U" + the login name's length + ":" + the login name) + host as hex +
    // "/" + device.
    QHash<QString, Clock::time_point> m_vouched;
    // Keys whose records changed since the last TakeChanges.
    QSet<QString> m_changed;
};
