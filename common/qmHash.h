#pragma once
// TqmHash: the map from text keys to objects that registries and lookups use
// everywhere. Keys compare without regard to letter case and are kept sorted,
// so lookups are binary searches and GetObject(i) walks them in key order.
// TqmIntHash: text keys (letter case counts) to integers, -1 meaning absent.
#include "qmException.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <algorithm>
#include <vector>

namespace qmHashDetail {
inline int CompareKeys(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}
} // namespace qmHashDetail

template <class T>
class TqmHash {
public:
    using Item = QPair<QString, T*>;

    explicit TqmHash(bool ownsObjects = false)
        : m_ownsObjects(ownsObjects)
    {
    }
    ~TqmHash() { Clear(); }
    TqmHash(const TqmHash&) = delete;
    TqmHash& operator=(const TqmHash&) = delete;

    bool OwnsObjects() const { return m_ownsObjects; }

    // Adds Key with Value when the key is absent. A present key (in any letter
    // case) keeps its first object with ignoreDuplicate, and is an error without.
    void Add(const QString& key, T* value, bool ignoreDuplicate = false)
    {
        const size_t i = lowerIndex(key);
        if (i < m_items.size() && qmHashDetail::CompareKeys(m_items[i].key, key) == 0) {
            if (ignoreDuplicate)
                return;
            throw TqmException(QStringLiteral("Key 已经在哈希表存在，不能重复加入！"));
        }
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i), Entry{key, value});
    }

    void Remove(const QString& key)
    {
        const size_t i = indexOf(key);
        if (i == m_items.size())
            return;
        T* value = m_items[i].value;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        if (m_ownsObjects)
            delete value;
    }

    // Replaces the object of a present key; the replaced object is not freed.
    bool Modify(const QString& key, T* value)
    {
        const size_t i = indexOf(key);
        if (i == m_items.size())
            return false;
        m_items[i].value = value;
        return true;
    }

    T* ValueOf(const QString& key) const
    {
        const size_t i = indexOf(key);
        return i == m_items.size() ? nullptr : m_items[i].value;
    }

    // A key mapped to no object reads as absent here.
    bool Exists(const QString& key, T*& value) const
    {
        value = ValueOf(key);
        return value != nullptr;
    }

    bool Exists(const QString& key) const { return indexOf(key) != m_items.size(); }

    void Clear()
    {
        std::vector<Entry> items;
        items.swap(m_items);
        if (m_ownsObjects)
            for (Entry& e : items)
                delete e.value;
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    T* GetObject(int index) const { return m_items.at(static_cast<size_t>(index)).value; }
    const QString& GetKey(int index) const { return m_items.at(static_cast<size_t>(index)).key; }

    // Every key with its object in key order; the objects stay the map's.
    QList<Item> GetItems() const
    {
        QList<Item> result;
        result.reserve(Count());
        for (const Entry& e : m_items)
            result.append(Item(e.key, e.value));
        return result;
    }

private:
    struct Entry {
        QString key;
        T* value;
    };

    size_t lowerIndex(const QString& key) const
    {
        auto it = std::lower_bound(m_items.cbegin(), m_items.cend(), key,
                                   [](const Entry& e, const QString& k) {
                                       return qmHashDetail::CompareKeys(e.key, k) < 0;
                                   });
        return static_cast<size_t>(it - m_items.cbegin());
    }
    // The position of the key, or the end when absent.
    size_t indexOf(const QString& key) const
    {
        const size_t i = lowerIndex(key);
        return (i < m_items.size() && qmHashDetail::CompareKeys(m_items[i].key, key) == 0)
                   ? i
                   : m_items.size();
    }

    bool m_ownsObjects;
    std::vector<Entry> m_items;
};

class TqmIntHash {
public:
    void Add(const QString& key, int value) { m_items.insert(key, value); }
    void Remove(const QString& key) { m_items.remove(key); }
    bool Modify(const QString& key, int value)
    {
        auto it = m_items.find(key);
        if (it == m_items.end())
            return false;
        *it = value;
        return true;
    }
    int ValueOf(const QString& key) const { return m_items.value(key, -1); }
    // A key stored with -1 reads as absent.
    bool Exists(const QString& key, int& value) const
    {
        value = ValueOf(key);
        return value != -1;
    }
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }

private:
    QHash<QString, int> m_items;
};
