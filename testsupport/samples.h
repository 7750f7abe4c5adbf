// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

// The median of measured samples: the middle one, or the mean of the middle
// two of an even count; 0 when there are none. Takes any container whose
// iterators std::sort accepts (std::vector, QList, QVector).
template <typename Samples> double median(Samples samples)
{
    const auto n = samples.size();
    if (n == 0)
        return 0;
    std::sort(samples.begin(), samples.end());
    const double upper = samples[n / 2];
    return n % 2 ? upper : (samples[n / 2 - 1] + upper) / 2;
}
