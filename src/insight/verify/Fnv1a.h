#pragma once
// 64-bit FNV-1a: the fingerprint of a suffix table and the checksum of the verdict cache's
// file. A hash that finds accidental change, not a deliberate one.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrova::insight {

inline constexpr std::uint64_t Fnv1aOffset = 0xcbf29ce484222325ULL;

// The hash of `bytes` continued from `hash` (Fnv1aOffset to start one).
constexpr std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = Fnv1aOffset) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A hash as 16 lower-case hex digits.
inline std::string Fnv1aHex(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace kestrova::insight
