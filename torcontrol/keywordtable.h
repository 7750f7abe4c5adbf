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

// The value of word in table, otherwise when it is not there.
template <typename T, std::size_t N>
T keywordValue(const Keyword<T> (&table)[N], QStringView word, T otherwise,
               Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    for (const Keyword<T> &row : table) {
        if (row.word.size() == word.size() && word.compare(row.word, cs) == 0)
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
