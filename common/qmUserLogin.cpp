#include "qmUserLogin.h"

#include <QHash>
#include <QThread>

// ---- TPermissions

int TPermissions::Add(TPermissionPtr permission)
{
    m_index.Add(permission->PermissionId, permission.get());
    m_items.push_back(std::move(permission));
    return Count() - 1;
}

void TPermissions::Delete(int index)
{
    const TPermissionPtr& item = m_items.at(static_cast<size_t>(index));
    m_index.Remove(item->PermissionId);
    m_items.erase(m_items.begin() + index);
}

void TPermissions::Clear()
{
    m_index.Clear();
    m_items.clear();
}

bool TPermissions::HasPermission(const QString& permissionId) const
{
    return m_index.ValueOf(permissionId) != nullptr;
}

bool TPermissions::HasPermission(const QString& permissionId, TPermissionPoint point) const
{
    const TPermission* p = m_index.ValueOf(permissionId);
    return p && p->PermissionPointSet.Contains(point);
}

void TPermissions::Merge(const TPermissions& permissions)
{
    for (const TPermissionPtr& p : permissions.m_items)
        if (!HasPermission(p->PermissionId))
            Add(p);
}

// ---- TUserLoginsPermissions

TUserLoginsPermissions& TUserLoginsPermissions::GetCurrent()
{
    static TUserLoginsPermissions* instance = [] {
        auto* created = new TUserLoginsPermissions;
        created->ReLoadPermission();
        return created;
    }();
    return *instance;
}

void TUserLoginsPermissions::ReLoadPermission() {}

bool TUserLoginsPermissions::HasPermission(const QString& permissionId) const
{
    std::lock_guard lock(m_mutex);
    return m_isAdmin || m_permissions->HasPermission(permissionId);
}

bool TUserLoginsPermissions::IsAdmin() const
{
    std::lock_guard lock(m_mutex);
    return m_isAdmin;
}

QStringList TUserLoginsPermissions::PermissionIds() const
{
    std::lock_guard lock(m_mutex);
    QStringList ids;
    for (int i = 0; i < m_permissions->Count(); ++i)
        ids << m_permissions->Items(i)->PermissionId;
    return ids;
}

// ---- TUserLoginService: the thread bindings

namespace {
std::mutex g_currentUserLock;
QHash<QString, QString> g_currentUser; // thread id as decimal text -> UserLoginID

QString threadKey()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}
} // namespace

void TUserLoginService::SetCurrentUserLogin(const QString& userLoginID)
{
    std::lock_guard lock(g_currentUserLock);
    if (userLoginID.isEmpty())
        g_currentUser.remove(threadKey());
    else
        g_currentUser.insert(threadKey(), userLoginID);
}

QString TUserLoginService::GetCurrentUserLoginID()
{
    std::lock_guard lock(g_currentUserLock);
    return g_currentUser.value(threadKey());
}

TUserLogin* TUserLoginService::GetCurrentUserLogin()
{
    return nullptr;
}
