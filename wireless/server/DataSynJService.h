#pragma once
// The menu download of tablets and handhelds ("DataSynJService.TDataSynJService"):
// the download password, the summary of what changed, and the lists a device
// keeps a copy of (tables, users, table types, categories, dishes, set-meal
// parts, dish properties, ordering settings, units, cook notes, menu pages,
// pictures), pictures as raw bytes. "AuthDataSyn" hands a tablet the token of
// its later calls; the other methods need one (TDeviceLogin).
#include "CommonJService.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class TDataSynJService : public TJService {
public:
    static inline const QString kPackageName = QStringLiteral("DataSynJService.TDataSynJService");
    static inline const QString kCustomerNoUsersMessage =
        QStringLiteral("自助点餐设备不能下载操作员资料！");

    // "AuthDataSyn": "SynPassword" against the download password; refused
    // with the request to set one while the book has none.
    QJsonObject AuthDataSyn(const QJsonObject& request);
    // "GetDataSynContent": the summary (TDataSynService::GetDataSynContent).
    QJsonObject GetDataSynContent(const QJsonObject& request);
    QJsonObject GetDiningTable(const QJsonObject& request);
    // "GetUserLogin": the users for logins on the device while the server
    // cannot be reached. Never a password: "Password" is the book's salted
    // hash of the full password ("pbkdf2_sha256$iterations$salt$hash", salt
    // and hash in Base64, PBKDF2-HMAC-SHA256 of the UTF-8 password); empty
    // for a user without a password, who cannot log in. Nothing of the
    // 4-character short password leaves the server: a device checks a short
    // password only online, through "UserLogin" with "IsShortPass", and
    // offline takes the full password alone. Refused to the self-ordering
    // customer's token.
    QJsonObject GetUserLogin(const QJsonObject& request);
    QJsonObject GetDiningTableType(const QJsonObject& request);
    QJsonObject GetCategorys(const QJsonObject& request);
    // "CategoryID": the dishes of the category and all its subcategories.
    QJsonObject GetProductByCategoryID(const QJsonObject& request);
    QJsonObject GetProductAssembles(const QJsonObject& request);
    QJsonObject GetProductPropertys(const QJsonObject& request);
    QJsonObject GetSystting(const QJsonObject& request);
    QJsonObject GetUnits(const QJsonObject& request);
    QJsonObject GetCookNotes(const QJsonObject& request);
    // "GetMenuLayoutIDs": gives every top-level dish category without a page
    // of its kind its default page, then answers the IDs of the pages in
    // force (as numbers).
    QJsonObject GetMenuLayoutIDs(const QJsonObject& request);
    // "LayoutID" (a number or a text).
    QJsonObject GetMenuLayout(const QJsonObject& request);
    QJsonObject GetImageInfoList(const QJsonObject& request);
    // "GetImageData" ("calldataservice"): the stored bytes of "ImageID";
    // none for an unknown picture.
    QByteArray GetImageData(const QJsonObject& request);

    static void Register();
};
