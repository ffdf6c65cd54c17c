// Numbered.h - names with a number: "k0", "k1", ... for tests that make
// many fields or keys.
//
//     record->set(numbered("f", i), value);
#pragma once

#include <cstddef>
#include <string>

// Appended rather than `"k" + ...`, which GCC 12 warns about.
inline std::string numbered(const char* prefix, size_t i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}
