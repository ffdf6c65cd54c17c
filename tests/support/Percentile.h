// Percentile.h - the mean and the percentiles of a set of errors (pixel
// against pixel, coverage against the exact one), as the accuracy tests
// and benchmarks report them.
//
//     const testsupport::Spread<int> s(std::move(diffs));   // sorts them
//     s.mean, s.percentile(0.999), s.max()
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace testsupport {

template <class T>
struct Spread {
    std::vector<T> sorted;
    double mean = 0;

    explicit Spread(std::vector<T> values) : sorted(std::move(values)) {
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (const T& v : sorted) sum += double(v);
        if (!sorted.empty()) mean = sum / double(sorted.size());
    }

    bool empty() const { return sorted.empty(); }
    T max() const { return sorted.empty() ? T() : sorted.back(); }
    // By the nearest rank: the smallest value that a share `q` (0 < q <= 1)
    // of all do not exceed; T() for none.
    T percentile(double q) const {
        if (sorted.empty()) return T();
        const size_t rank = size_t(std::ceil(q * double(sorted.size())));
        return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
    }
};

}  // namespace testsupport
