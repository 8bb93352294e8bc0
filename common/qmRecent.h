#pragma once
// The values made last from their keys, the latest first: for the handful of
// keys a window uses over and over (a number format, a list's statement),
// where comparing a few keys costs less than a look-up by hash. Not shared
// between threads: keep one per thread.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <class Key, class Value, std::size_t Kept>
class TqmRecent {
public:
    // The value of the key, made by make(key) when it is not among the kept.
    template <class Make>
    const Value& Get(const Key& key, Make&& make)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->first == key) {
                std::rotate(m_items.begin(), it, it + 1);
                return m_items.front().second;
            }
        Value value = make(key);
        if (m_items.size() == Kept)
            m_items.pop_back();
        m_items.insert(m_items.begin(), {key, std::move(value)});
        return m_items.front().second;
    }

private:
    std::vector<std::pair<Key, Value>> m_items;
};
