#pragma once
// What ordering tablets ask before they download the menu data: whether the
// download password is right, and what changed since their last download.
//
// Every save of a table that tablets hold raises that table's mark in
// DataSyn (TCommonService::UpdataDataSyn) in the save's own transaction; the
// mark's row version changes on every raise. A tablet keeps the summary of
// its last download and fetches again the tables whose version text differs.
#include <QJsonObject>
#include <QString>

class TDataSynService {
public:
    // The answer the wireless server gives a tablet whose password is refused.
    static inline const QString AuthRefusedMessage =
        QStringLiteral("验证同步密码错误，请与管理员联系！");

    // The answer while the book has no download password: a book without
    // one gives its menu, tables and users to no device.
    static inline const QString NoPasswordMessage =
        QStringLiteral("还没有设置无线端同步数据密码，不能下载菜谱数据，请先在\"收银设置-电子菜谱"
                       "设置\"中设置同步数据密码！");

    // Whether the book has a download password (setting
    // "DINING_MENU"/"DOWN_PASSWORD" of the shared site); blanks alone are
    // none.
    static bool HasDownPassword();
    // Whether the password is the download password, letter case counting;
    // while none is set, no password is. Compared in constant time, and
    // never logged.
    static bool AuthDataSyn(const QString& password);

    // The summary tablets compare:
    //   "Category": the live top-level dish categories (integer);
    //   "ProductImage": the live dishes with a picture (integer);
    //   "DbID": the book's identifier (text);
    //   "DataSyn": one member per table mark, named after the table, whose
    //   value is its row version as 8 bytes, each two upper-case hex digits
    //   and a comma ("00,00,00,00,00,01,2F,A3,").
    // Database errors are raised.
    static QJsonObject GetDataSynContent();
};
