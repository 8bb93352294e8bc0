#pragma once
// Device logins ("UserJService.TUserJService"): a handheld that holds a
// listener session logs a user in with the program version it runs, and gets
// the user, its POS site and the token of its later calls (TDeviceLogin);
// self-ordering tablets log in as the built-in dining customer. Also the list
// of waiters.
#include "CommonJService.h"

#include <QJsonObject>
#include <QString>
#include <optional>

class TUserLogin;

class TUserJService : public TJService {
public:
    static inline const QString kPackageName = QStringLiteral("UserJService.TUserJService");
    // This server's version and the lowest client version it accepts.
    static inline const QString kServerVersion = QStringLiteral("V5.0.2015.06.28");
    static inline const QString kMinClientVersion = QStringLiteral("V5.0.2015.06.28");

    static inline const QString kBadUserMessage = QStringLiteral("用户名或口令错误");
    static inline const QString kNoCustomerMessage = QStringLiteral("没有找到用户");
    // A device the book does not know gets a POS site of its own at its
    // first user's login, while the book holds fewer than MaxPosSites: a
    // program that knows one waiter's password must not fill the book with
    // sites, one per made-up device. Past it the login is refused so.
    static inline const QString kTooManySitesMessage =
        QStringLiteral("收银站点已达上限，请在电脑端删除不用的站点后再登录！");
    static int MaxPosSites();
    static void SetMaxPosSites(int sites);
    static inline const QString kCustomerUnprovedMessage =
        QStringLiteral("自助点餐需要先验证同步数据密码，请在设备上重新下载菜谱数据后再登录！");
    // A user's login that proves the device for the customer while its user
    // may not order and open tables himself.
    static inline const QString kCustomerVouchRightsMessage =
        QStringLiteral("抱歉，您没有点菜下单和开台的权限，不能在本设备上登录自助点餐！");
    // Where the restaurant fixes tablets to their tables ("DINING_TYPE"
    // "FIX"), a tablet's own proof (the download password) logs a customer
    // in only for the table the tablet is fixed to: a waiter fixes it by
    // logging in on the tablet and logging the customer in there, whose
    // first table named becomes the tablet's. Else the download password
    // alone, with a made-up device ID, would read any party's bill.
    static inline const QString kFixedTableUnsetMessage =
        QStringLiteral("本平板还没有固定餐台，请服务员在平板上登录并选定餐台后再使用自助点餐！");

    // "UserLogin": listener session, client version ("SoftVersion"), then
    // "LoginName" and "Password" ("IsShortPass": the password's short form).
    QJsonObject UserLogin(const QJsonObject& request);
    // "GetDiningCustomerUserLogin": the same checks of session and version,
    // then the device's proof, then the built-in dining customer. The
    // customer types no password, so the device vouches for it: only one
    // that holds a token of its own (the download password proved through
    // "AuthDataSyn", or a user logged in on it) gets the customer's token,
    // and nothing is written for a device without one. A user vouches only
    // where he may order and open tables himself: the customer does both at
    // its table without rights.
    QJsonObject GetDiningCustomerUserLogin(const QJsonObject& request);
    // "GetWaiters": EmployeeID, Code, Name of the live waiters.
    QJsonObject GetWaiters(const QJsonObject& request);

    // A version text as a number: every "V" (either case) and "." removed,
    // the digits left read as one number. Nothing for an empty text, any
    // other character, or a number too large.
    static std::optional<qint64> VersionNumber(const QString& version);
    // The refusal of a client version outside the accepted range.
    static QString VersionMismatchMessage(const QString& clientVersion);

    static void Register();

private:
    // The checks before the user: the listener session, "DataValue", a
    // cashier station's device ID and the client version. False with the
    // refusal in the reply.
    bool admitDevice(const QJsonObject& request, QJsonObject& reply) const;
    // The reply of a login that passed: the user, the device's POS site and
    // the device's token (a customer's serving the tablet's own table where
    // the restaurant fixes tablets to their tables).
    void loggedIn(const QJsonObject& request, const TUserLogin& user, QJsonObject& reply,
                  bool fixedTable = false) const;
};
