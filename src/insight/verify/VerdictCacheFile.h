#pragma once
// The verdict cache's file format, apart from what the cache keeps and for how long
// (VerdictCache.h): the escaping of a field, the header line, the checksum and the atomic
// rewrite.
//
// The file: a header line "kestrova-verdicts TAB VERSION TAB CHECKSUM TAB COUNT", then COUNT
// entry lines "engine TAB ip TAB verdict TAB expires TAB suffixes TAB host TAB code TAB no-method
// TAB detail TAB names TAB answered" (the reason's fields; `names` joined by line breaks). In a
// field the bytes below 0x20 and the backslash are written \xHH, so that a field holds no tab
// and no line break. Plain lines read fast and in little memory whatever the number of entries.
//
// The checksum (64-bit FNV-1a over every byte after the header line) finds damage: a file cut
// short by a crash, a changed byte, an edit that left the checksum as it was. It is no seal: it
// has no key, so whoever can write the user's cache directory can write entries with a checksum
// that matches, and such a file is read like one the program wrote. The cache is as trustworthy
// as that directory.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "VerdictReason.h"

namespace kestrova::insight {

enum class Verdict { Verified, Fake, Unverifiable };

std::string_view VerdictName(Verdict verdict);  // "verified", "fake", "unverifiable"
// The order verdicts are listed in: fake 0, unverifiable 1, verified 2.
int VerdictRank(Verdict verdict);

struct CachedVerdict {
    Verdict verdict = Verdict::Unverifiable;
    std::string host;
    VerdictReason reason;      // its code and facts; the texts are made from them
    std::string fingerprint;   // of the engine's suffixes when the verdict was made
    std::int64_t expires = 0;  // seconds since the epoch
};

// The entries by (engine token, canonical address).
using CacheEntries = std::map<std::pair<std::string, std::string>, CachedVerdict>;

inline constexpr int CacheFormatVersion = 3;

// The checksum a cache file carries for the bytes of its entry lines: "fnv1a64:" and 16 hex
// digits of their 64-bit FNV-1a hash.
std::string CacheChecksum(std::string_view entriesText);

// The whole text of a cache file holding `entries`.
std::string CacheFileText(const CacheEntries& entries);

// Thrown by ParseCacheFile when its `stop` says so.
struct CacheReadStopped {};

// The entries of a cache file's text. Throws std::runtime_error saying what is wrong (another
// version, a bad header, a checksum that does not match, an entry that cannot be read): a file
// is used whole or not at all. `stop` is asked now and then (a full cache is about 9 MB).
CacheEntries ParseCacheFile(std::string_view text, const std::function<bool()>& stop);


}  // namespace kestrova::insight
