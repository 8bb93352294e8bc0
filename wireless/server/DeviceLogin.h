#pragma once
// Devices prove themselves before any call that reads or writes the book.
//
// A handheld that logs a user in ("UserLogin") and a tablet that gives the
// menu download password ("AuthDataSyn") get a token, and send it with every
// later call as "LoginToken" at the top level, from the same "DeviceID" and
// the same address: every token serves the address that earned it. A
// user's token speaks for that user only: a call that names another
// "UserLoginID" is refused, and a call that names none runs as the token's
// user. It lasts while the listener session the user logged in on stays
// registered, so a device that registers again logs in again. A tablet's
// token speaks for no user and lapses after an idle hour.
//
// One token per device and kind: a new login on a device ends the one before.
// Tokens live in the server's memory only; a restart of the program ends
// them all. The table each tablet fixed to its table stands at is kept in
// the book (DeviceFixedTable).
#include "CommonJService.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

// The POS site a device's login gave it, which the notifications of its
// calls name: the device's own, never one a request names.
struct TDeviceSite {
    QString PosSiteID;
    QString PosSiteName;
    QString DeviceType;
};

// The last login made on a listener session.
struct TSessionLogin {
    QString UserLoginID;
    TDeviceSite Site;
    // The table a self-ordering guest's login serves; empty while it named
    // none.
    QString TableID;
    // The address the login's token serves; empty for one that serves any.
    QByteArray Host;
};

// The outcome of the check of a call.
struct TDeviceProof {
    bool Passed = false;
    // Why the call was refused, for the server's error log (never a token).
    QString Refusal;
    // The user the call runs as; empty for a tablet's token.
    QString UserLoginID;
};

class TDeviceLogin {
public:
    // The top-level key of the token in requests, and the key of the
    // "DataValue" of the logins' replies that hands it over.
    static inline const QString kTokenKey = QStringLiteral("LoginToken");
    // What a refused device is told.
    static inline const QString kNotLoggedInMessage =
        QStringLiteral("设备尚未登录或登录已失效，请重新登录！");

    // A user's token for the device, bound to the listener session the user
    // logged in on and to the site the login gave the device; it ends the
    // device's earlier user token made on the same session, or on one no
    // longer registered. Empty, ending nothing, while the device holds a
    // user's token on another listener that is still registered: a device's
    // ID is no secret, and a login on another connection under it must not
    // log the device's waiter out (HeldOnOtherSession).
    //
    // A customer's token of a tablet fixed to its table (fixedTable: the
    // restaurant's tablets order at the table each is fixed to) serves the
    // table the device's customers named first, whichever token named it,
    // until a user logs in on the device (a waiter setting the tablet up at
    // another table); any other user's login releases the device's table.
    //
    // The token serves the address (its host bytes) it was logged in from
    // alone: one overheard on the Wi-Fi with the device's ID serves no other
    // program.
    static QString IssueUserToken(const QString& deviceID, const QString& sessionID,
                                  const QString& userLoginID, const TDeviceSite& site,
                                  bool fixedTable, const QByteArray& host);
    // What a login is refused with while the device is logged in on another
    // listener.
    static inline const QString kDeviceInUseMessage =
        QStringLiteral("该设备已在另一连接上登录，请在原连接上重新登录或断开后再试！");
    static bool HeldOnOtherSession(const QString& deviceID, const QString& sessionID);
    // A tablet's token for the device (no user) on the address (its host
    // bytes); it ends the device's earlier one.
    static QString IssueDeviceToken(const QString& deviceID, const QByteArray& host);

    // Whether the call, from the address (its host bytes), carries a token
    // of the device that grants the access: a tablet's, and a customer's,
    // serves the address that earned it alone. A user's token whose user is
    // no longer valid is refused; a passed call runs as the token's user
    // (bound to the calling thread here).
    static TDeviceProof Admit(const QJsonObject& request, TJAccess access, const QByteArray& host);

    // Whether the token is one the device holds and may use from the
    // address now (nothing is marked used).
    static bool HoldsOwnToken(const QString& token, const QString& deviceID,
                              const QByteArray& host);

    // What a tablet's login of a customer from the address is refused with
    // while it logs customers in faster than a tablet serves guests (a few
    // at once, then one a minute; an address's tablets together a few
    // dozen, then one every ten seconds), counting it when it may; empty
    // when it may. A program that proved the download password reads a
    // table's bill with every customer it logs in: so it reads few.
    static QString CustomerLoginRefusal(const QString& deviceID, const QByteArray& host);
    static inline const QString kCustomerLoginRateMessage =
        QStringLiteral("自助点餐登录太频繁，请%1秒后再试！");
    // The bounds of CustomerLoginRefusal: logins at once and one more each
    // period, for a device and for an address.
    struct TRateBound {
        int Burst = 3;
        std::chrono::milliseconds Every{60000};
    };
    static void SetCustomerLoginBounds(TRateBound device, TRateBound address);

    // What a login under the ID of a cashier station is refused with
    // (IsStationDevice): its orders would name the station's own site,
    // which that station leaves off its map, and while the station is away
    // they would print and be logged as the cashier's.
    static inline const QString kStationDeviceMessage =
        QStringLiteral("收银站点不能作为点菜设备登录，请与管理员联系！");
    // Whether the device is a cashier station's: one the book knows as a
    // station's (TPosSiteService::IsStationDevice: a program on that machine
    // logged in to the book with its site), whether it runs or not, or one
    // that proved itself and listens now. (The book's site types are no
    // proof: the site window saves a handheld's site as a cashier
    // computer's when its type is unknown.)
    static bool IsStationDevice(const QString& deviceID);
    // Ends the user tokens of the device (a station proved itself under its
    // ID: whatever logged in under it before its site became a station's
    // was no station).
    static void EndUserTokens(const QString& deviceID);

    // The table a self-ordering tablet's customer serves: the first table the
    // token's calls name binds it, and from then on only that one passes, so
    // the guests of one table read and order nothing of another. False for
    // another table, or for a token that is no longer held.
    static bool HoldsTable(const QString& token, const QString& tableID);

    // The table a customer's token serves, without binding one: empty while
    // none was named, and for any other token.
    static QString TableOf(const QString& token);

    // The table the tablet is fixed to, where the restaurant fixes tablets
    // to their tables; nothing while none is (never set up, or freed by a
    // user's login on it).
    static std::optional<QString> FixedTableOf(const QString& deviceID);
    // Takes the tables the book keeps the tablets fixed to (at the server's
    // start, after Reset); false, the reason in *error, when the book could
    // not be read (none is then fixed).
    static bool LoadFixedTables(QString* error);

    // The site of the token's login; empty for a tablet's token or none.
    static TDeviceSite SiteOf(const QString& token);

    // Whether a device logged a user in on the listener session (any case).
    static bool SessionLoggedIn(const QString& sessionID);
    // The POS site of the last login made on the listener session (any
    // case); nothing when none was.
    static std::optional<QString> SessionSite(const QString& sessionID);

    // The last login made on the listener session (any case); nothing when
    // none was.
    static std::optional<TSessionLogin> LoginOn(const QString& sessionID);
    // The user of the last login made on the listener session (any case);
    // nothing when none was.
    static std::optional<QString> SessionUser(const QString& sessionID);

    // Whether the user exists and is not void.
    static bool IsValidUser(const QString& userLoginID);

    // {"Success": false, "ErrMessage": kNotLoggedInMessage, "ErrType": "P"}:
    // "P" sends the device back to its login.
    static QJsonObject RefusalSO();

    // Ends every token, forgets the table each tablet stands at and the
    // customers' logins counted (a start of the server: the book may be
    // another); the bounds stay as set.
    static void Reset();

    // How long a tablet's token lasts unused.
    static void SetDeviceTokenIdle(std::chrono::milliseconds idle);
    // How many tokens of a kind the server keeps at most; past it the least
    // recently used goes.
    static constexpr int kMaxTokens = 10000;
};
