// The verdict cache's file: reading, expiry and the atomic rewrite.

#include "VerdictCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrova::insight {

namespace {

constexpr int CacheVersion = 1;

std::optional<Verdict> VerdictFromName(std::string_view name) {
    if (name == "verified") return Verdict::Verified;
    if (name == "fake") return Verdict::Fake;
    return std::nullopt;
}

std::int64_t Lifetime(Verdict verdict) {
    return verdict == Verdict::Verified ? VerdictCache::VerifiedSeconds : VerdictCache::FakeSeconds;
}

}  // namespace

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

VerdictCache::VerdictCache(std::string directory, WarningFn warn)
    : directory_(std::move(directory)), warn_(std::move(warn)) {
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
        if (!document.is_object() || document.value("version", 0) != CacheVersion ||
            !document.contains("entries") || !document["entries"].is_array())
            throw std::runtime_error("not a verdict cache of this version");
        for (const nlohmann::json& entry : document["entries"]) {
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
            warn_("verdict cache " + path_ + " is damaged and is ignored (" + e.what() + ")");
    }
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
}

void VerdictCache::Save(std::int64_t now) {
    if (!dirty_ || path_.empty()) return;
    auto warn = [&](const std::string& what) {
        if (warn_) warn_("cannot write verdict cache " + path_ + ": " + what);
    };
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return warn(error.message());
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, cached] : entries_) {
        if (cached.expires <= now) continue;
        entries.push_back({{"engine", key.first},
                           {"ip", key.second},
                           {"verdict", VerdictName(cached.verdict)},
                           {"host", cached.host},
                           {"reason", cached.reason},
                           {"suffixes", cached.fingerprint},
                           {"expires", cached.expires}});
    }
    const nlohmann::json document = {{"version", CacheVersion}, {"entries", std::move(entries)}};
    // Invalid UTF-8 in a host or reason is replaced rather than failing the whole dump.
    const std::string text =
        document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    std::string temp = path_ + ".XXXXXX";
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
