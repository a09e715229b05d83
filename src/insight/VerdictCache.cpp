// The verdict cache's file: reading, expiry and the atomic rewrite.

#include "VerdictCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace kestrova::insight {

namespace {

// The canonical text of the entries: nlohmann's compact dump (object keys sorted), invalid
// UTF-8 in a host or reason replaced. Reading the file and dumping its entries again gives the
// same text, so the checksum can be checked.
std::string EntriesText(const nlohmann::json& entries) {
    return entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Verdict> VerdictFromName(std::string_view name) {
    if (name == "verified") return Verdict::Verified;
    if (name == "fake") return Verdict::Fake;
    return std::nullopt;
}

std::int64_t Lifetime(Verdict verdict) {
    return verdict == Verdict::Verified ? VerdictCache::VerifiedSeconds : VerdictCache::FakeSeconds;
}

}  // namespace

std::string CacheChecksum(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("fnv1a64:") + hex;
}

std::string_view VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified:
            return "verified";
        case Verdict::Fake:
            return "fake";
        case Verdict::Unverifiable:
            break;
    }
    return "unverifiable";
}

std::string VerdictCache::DefaultDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kestrova";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kestrova";
    return {};
}

VerdictCache::VerdictCache(std::string directory, WarningFn warn, std::size_t capacity)
    : directory_(std::move(directory)), warn_(std::move(warn)), capacity_(capacity) {
    if (!directory_.empty()) path_ = directory_ + "/verdicts.json";
    Load();
}

void VerdictCache::Load() {
    if (path_.empty()) {
        if (warn_)
            warn_(
                "no cache directory (neither XDG_CACHE_HOME nor HOME is set): verdicts are not "
                "remembered");
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        if (error && warn_) warn_("cannot read verdict cache " + path_ + ": " + error.message());
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        if (warn_) warn_("cannot read verdict cache " + path_ + ": " + std::strerror(errno));
        return;
    }
    try {
        const nlohmann::json document = nlohmann::json::parse(text.str());
        if (!document.is_object() || !document.contains("version"))
            throw std::runtime_error("not a verdict cache");
        const nlohmann::json& version = document["version"];
        if (!version.is_number_integer() || version.get<std::int64_t>() != FormatVersion)
            throw std::runtime_error("written by another version (" + version.dump() + ")");
        if (!document.contains("entries") || !document["entries"].is_array() ||
            !document.contains("checksum") || !document["checksum"].is_string())
            throw std::runtime_error("no entries or no checksum");
        const nlohmann::json& entries = document["entries"];
        if (document["checksum"].get<std::string>() != CacheChecksum(EntriesText(entries)))
            throw std::runtime_error("checksum does not match its entries");
        for (const nlohmann::json& entry : entries) {
            const std::optional<Verdict> verdict =
                VerdictFromName(entry.at("verdict").get<std::string>());
            if (!verdict) throw std::runtime_error("unknown verdict");
            CachedVerdict cached;
            cached.verdict = *verdict;
            cached.host = entry.at("host").get<std::string>();
            cached.reason = entry.at("reason").get<std::string>();
            cached.fingerprint = entry.at("suffixes").get<std::string>();
            cached.expires = entry.at("expires").get<std::int64_t>();
            entries_[{entry.at("engine").get<std::string>(), entry.at("ip").get<std::string>()}] =
                std::move(cached);
        }
    } catch (const std::exception& e) {
        entries_.clear();
        dirty_ = true;  // rewritten on the next save
        if (warn_)
            warn_("verdict cache " + path_ + " is ignored and will be rewritten (" + e.what() +
                  ")");
    }
    if (entries_.size() > capacity_) DropBeyondCapacity();
}

void VerdictCache::DropBeyondCapacity() {
    if (entries_.size() <= capacity_) return;
    using Entry = decltype(entries_)::iterator;
    std::vector<Entry> order;
    order.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) order.push_back(it);
    const std::size_t drop = entries_.size() - capacity_;
    // The entries that expire first go; among equals, the first by key.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop), order.end(),
                     [](const Entry& a, const Entry& b) {
                         if (a->second.expires != b->second.expires)
                             return a->second.expires < b->second.expires;
                         return a->first < b->first;
                     });
    for (std::size_t i = 0; i < drop; ++i) entries_.erase(order[i]);
    dirty_ = true;
}

std::optional<CachedVerdict> VerdictCache::Find(std::string_view token, std::string_view address,
                                                std::string_view fingerprint,
                                                std::int64_t now) const {
    const auto found = entries_.find({std::string(token), std::string(address)});
    if (found == entries_.end()) return std::nullopt;
    const CachedVerdict& cached = found->second;
    // An entry that would outlive its lifetime was written under a clock set ahead: ignore it.
    if (cached.expires <= now || cached.expires > now + Lifetime(cached.verdict))
        return std::nullopt;
    if (cached.fingerprint != fingerprint) return std::nullopt;
    return cached;
}

void VerdictCache::Store(std::string_view token, std::string_view address, Verdict verdict,
                         std::string host, std::string reason, std::string fingerprint,
                         std::int64_t now) {
    if (verdict == Verdict::Unverifiable || path_.empty()) return;
    entries_[{std::string(token), std::string(address)}] =
        CachedVerdict{verdict, std::move(host), std::move(reason), std::move(fingerprint),
                      now + Lifetime(verdict)};
    dirty_ = true;
    // Some room beyond the capacity, so that the trimming runs once per many stores.
    if (entries_.size() > capacity_ + capacity_ / 16 + 1) DropBeyondCapacity();
}

void VerdictCache::Save(std::int64_t now) {
    if (!dirty_ || path_.empty()) return;
    auto warn = [&](const std::string& what) {
        if (warn_) warn_("cannot write verdict cache " + path_ + ": " + what);
    };
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return warn(error.message());
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expires <= now ? entries_.erase(it) : std::next(it);
    DropBeyondCapacity();
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, cached] : entries_) {
        entries.push_back({{"engine", key.first},
                           {"ip", key.second},
                           {"verdict", VerdictName(cached.verdict)},
                           {"host", cached.host},
                           {"reason", cached.reason},
                           {"suffixes", cached.fingerprint},
                           {"expires", cached.expires}});
    }
    const std::string entriesText = EntriesText(entries);
    const std::string text = "{\"version\":" + std::to_string(FormatVersion) + ",\"checksum\":\"" +
                             CacheChecksum(entriesText) + "\",\"entries\":" + entriesText + "}\n";

    // A name of this process's own: another process saving at the same time has its own.
    std::string temp = path_ + "." + std::to_string(getpid()) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return warn(std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const int savedErrno = errno;
    const bool ok = written == text.size() && fsync(fd) == 0;
    close(fd);
    if (!ok) {
        unlink(temp.c_str());
        return warn(std::strerror(savedErrno != 0 ? savedErrno : EIO));
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        const int renameErrno = errno;
        unlink(temp.c_str());
        return warn(std::strerror(renameErrno));
    }
    dirty_ = false;
}

}  // namespace kestrova::insight
