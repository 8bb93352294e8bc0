#include "ServerBase.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmBookGuard.h"
#include "qmLocalSite.h"
#include "qmSession.h"
#include "qmStationKey.h"
#include "qmUserLogin.h"

#include <exception>

bool ServerBase::InitWirelessServerEnv(TqmAppEnv& env, QString* error)
{
    const TJsonServerLog log = TJsonServerLog::InLogDir();
    auto fail = [&](const QString& message) {
        log.Error(message);
        if (error)
            *error = message;
        return false;
    };
    try {
        env.ReadAppConfig();
        // Everything the server does works on its own book.
        env.DefaultDatabaseInfo = env.WirelessDataBaseInfo;
    } catch (const std::exception& e) {
        return fail(QStringLiteral("点菜服务的配置无法读取：") + QString::fromUtf8(e.what()));
    }
    try {
        // A session of its own first: a book that cannot be opened says so
        // here, before any cached session of this thread is used. The server
        // works only in a book of its own version, and never upgrades one:
        // a book of another version is refused, naming both versions.
        const std::unique_ptr<TqmSession> book = TqmSession::NewSession(env.WirelessDataBaseInfo);
        TqmBookGuard::RefuseOtherVersion(*book);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("点菜服务的帐套无法打开（[WirelessDb]）：") +
                    QString::fromUtf8(e.what()));
    }
    try {
        TUserLoginService::LoadUserLoginsCache();
        LoadLocalSiteEnv(env);
        // The key the book's stations prove themselves with, there before
        // any of them registers.
        TStationKey::Key();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("点菜服务的帐套无法打开（[WirelessDb]）：") +
                    QString::fromUtf8(e.what()));
    }
    log.Debug(QStringLiteral("点菜服务的帐套：") + env.BookName + QStringLiteral("，站点：") +
              env.LocalPosSiteName);
    return true;
}
