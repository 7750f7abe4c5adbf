// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1String>
#include <QStringView>

#include <cstddef>

namespace tc {

// One row of a table that turns tor's keywords into values.
template <typename T> struct Keyword
{
    Keyword(const char *w, T v) : word(w), value(v) {}
    QLatin1String word;
    T value;
};

// word == key, ASCII compared inline; anything else goes to the general compare.
inline bool keywordEquals(QStringView word, QLatin1String key, Qt::CaseSensitivity cs)
{
    if (word.size() != key.size())
        return false;
    for (int i = 0; i < key.size(); ++i) {
        const ushort c = word[i].unicode();
        const ushort k = uchar(key[i].toLatin1());
        if (c == k)
            continue;
        if (c >= 128)
            return word.compare(key, cs) == 0;
        if (cs == Qt::CaseSensitive)
            return false;
        const auto lower = [](ushort u) { return u >= 'A' && u <= 'Z' ? ushort(u + 32) : u; };
        if (lower(c) != lower(k))
            return false;
    }
    return true;
}

// The value of word in table, otherwise when it is not there.
template <typename T, std::size_t N>
T keywordValue(const Keyword<T> (&table)[N], QStringView word, T otherwise,
               Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    for (const Keyword<T> &row : table) {
        if (keywordEquals(word, row.word, cs))
            return row.value;
    }
    return otherwise;
}

// The keyword of value in table, otherwise when it is not there.
template <typename T, std::size_t N>
QLatin1String keywordOf(const Keyword<T> (&table)[N], T value, QLatin1String otherwise)
{
    for (const Keyword<T> &row : table) {
        if (row.value == value)
            return row.word;
    }
    return otherwise;
}

} // namespace tc
