#pragma once
// TqmHash: the map from text keys to objects that registries and lookups use
// everywhere. Keys compare without regard to letter case. Adding, finding and
// removing a key cost the same however many keys there are (a grid of 50,000
// dishes fills it on every keystroke of a search); GetObject(i) walks the keys
// in order, sorted once after a change when it is first asked.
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

// A key of the table: equal when CompareKeys finds it so, its hash taken
// over the folded characters as it goes, so finding a key copies nothing.
struct CaseBlindKey {
    QString text;
};
inline bool operator==(const CaseBlindKey& a, const CaseBlindKey& b)
{
    return CompareKeys(a.text, b.text) == 0;
}
inline size_t qHash(const CaseBlindKey& key, size_t seed = 0) noexcept
{
    size_t h = seed ^ size_t(0x9e3779b97f4a7c15ULL);
    const QString& t = key.text;
    for (qsizetype i = 0; i < t.size();) {
        char32_t c = t.at(i).unicode();
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            ++i;
        } else {
            if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(t.at(i), t.at(i + 1));
                i += 2;
            } else {
                ++i;
            }
            c = QChar::toCaseFolded(c);
        }
        h = (h ^ c) * size_t(0x100000001b3ULL);
    }
    return h;
}
} // namespace qmHashDetail

// The text as comparing without regard to case sees it: each character folded
// to its one case-less form (simple folding, character for character, so
// positions stay). Two texts fold alike exactly when they compare equal
// ignoring case, and a folded text holds a folded part where the text holds
// the part in any case.
inline QString TqmFoldCase(const QString& key)
{
    QString folded;
    folded.reserve(key.size());
    for (qsizetype i = 0; i < key.size();) {
        char32_t c = key.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(key.at(i), key.at(i + 1));
            i += 2;
        } else {
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            folded.append(QChar(QChar::highSurrogate(f)));
            folded.append(QChar(QChar::lowSurrogate(f)));
        } else {
            folded.append(QChar(char16_t(f)));
        }
    }
    return folded;
}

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
        const qmHashDetail::CaseBlindKey k{key};
        if (m_entries.contains(k)) {
            if (ignoreDuplicate)
                return;
            throw TqmException(QStringLiteral("Key 已经在哈希表存在，不能重复加入！"));
        }
        m_entries.insert(k, Entry{key, value});
        m_inOrder.clear();
    }

    void Remove(const QString& key)
    {
        const auto it = m_entries.constFind(qmHashDetail::CaseBlindKey{key});
        if (it == m_entries.cend())
            return;
        T* value = it->value;
        m_entries.erase(it);
        m_inOrder.clear();
        if (m_ownsObjects)
            delete value;
    }

    // Replaces the object of a present key; the replaced object is not freed.
    bool Modify(const QString& key, T* value)
    {
        const auto it = m_entries.find(qmHashDetail::CaseBlindKey{key});
        if (it == m_entries.end())
            return false;
        it->value = value;
        m_inOrder.clear();
        return true;
    }

    T* ValueOf(const QString& key) const
    {
        const auto it = m_entries.constFind(qmHashDetail::CaseBlindKey{key});
        return it == m_entries.cend() ? nullptr : it->value;
    }

    // A key mapped to no object reads as absent here.
    bool Exists(const QString& key, T*& value) const
    {
        value = ValueOf(key);
        return value != nullptr;
    }
    bool Exists(const QString& key) const
    {
        return m_entries.contains(qmHashDetail::CaseBlindKey{key});
    }

    void Clear()
    {
        QHash<qmHashDetail::CaseBlindKey, Entry> entries;
        entries.swap(m_entries);
        m_inOrder.clear();
        if (m_ownsObjects)
            for (const Entry& e : entries)
                delete e.value;
    }

    int Count() const { return static_cast<int>(m_entries.size()); }
    T* GetObject(int index) const { return inOrder().at(static_cast<size_t>(index)).value; }
    const QString& GetKey(int index) const { return inOrder().at(static_cast<size_t>(index)).key; }

    // Every key with its object in key order; the objects stay the map's.
    QList<Item> GetItems() const
    {
        QList<Item> result;
        result.reserve(Count());
        for (const Entry& e : inOrder())
            result.append(Item(e.key, e.value));
        return result;
    }

private:
    struct Entry {
        QString key; // as it was added
        T* value;
    };

    // The entries in key order, sorted again after any change.
    const std::vector<Entry>& inOrder() const
    {
        if (m_inOrder.size() != size_t(m_entries.size())) {
            m_inOrder.assign(m_entries.cbegin(), m_entries.cend());
            std::sort(m_inOrder.begin(), m_inOrder.end(), [](const Entry& a, const Entry& b) {
                return qmHashDetail::CompareKeys(a.key, b.key) < 0;
            });
        }
        return m_inOrder;
    }

    bool m_ownsObjects;
    QHash<qmHashDetail::CaseBlindKey, Entry> m_entries;
    mutable std::vector<Entry> m_inOrder;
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
