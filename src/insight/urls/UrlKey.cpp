// The URL keys of the crawl against a list (see UrlKey.h).
#include "UrlKey.h"

#include <array>

#include "TextRules.h"

namespace kestrova::insight {

namespace {

enum class Part { Path, Query };

// Whether a decoded byte stays escaped in that part: it would split the URL differently.
bool StaysEscaped(unsigned char c, Part part) {
    if (c == '%' || c == '#') return true;
    if (part == Part::Path) return c == '/' || c == '?';
    return c == '&' || c == '=' || c == '+';
}

void AppendEscape(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}

void AppendDecoded(std::string& out, std::string_view text, Part part) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' || c == ' ') {
            out += ' ';
            continue;
        }
        if (c == '#' || (c == '?' && part == Part::Path)) {  // in a decoded cs-uri-stem
            AppendEscape(out, static_cast<unsigned char>(c));
            continue;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low < 0) {  // a '%' that starts no escape
            AppendEscape(out, '%');
            continue;
        }
        i += 2;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte == ' ' || (byte == '+' && part == Part::Path))
            out += ' ';
        else if (StaysEscaped(byte, part))
            AppendEscape(out, byte);
        else
            out += static_cast<char>(byte);
    }
}

// The decoded path without the name of a default document at its end.
void DropDefaultDocument(std::string& path) {
    static constexpr std::array<std::string_view, 6> kDefaults = {
        "default.htm", "default.asp", "index.htm", "index.html", "iisstart.htm", "default.aspx"};
    const std::size_t slash = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(slash + 1);
    for (const std::string_view name : kDefaults) {
        if (EqualsFolded(last, name)) {
            path.resize(slash + 1);
            return;
        }
    }
}

std::string KeyOf(std::string_view path, std::string_view query) {
    std::string key;
    key.reserve(path.size() + query.size() + 2);
    if (path.empty() || path[0] != '/') key += '/';
    AppendDecoded(key, path, Part::Path);
    DropDefaultDocument(key);
    if (!query.empty()) {
        key += '?';
        AppendDecoded(key, query, Part::Query);
    }
    return key;
}

// The path and the query of a URL of a list: scheme and authority and the fragment dropped.
void Split(std::string_view url, std::string_view& path, std::string_view& query) {
    url = url.substr(0, url.find('#'));
    // "scheme://authority": the scheme is letters, digits, '+', '-', '.' before "://".
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos && scheme > 0 &&
        url.substr(0, scheme).find_first_of("/?") == std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const std::size_t end = url.find_first_of("/?");
        url.remove_prefix(end == std::string_view::npos ? url.size() : end);
    } else if (url.substr(0, 2) == "//") {  // scheme-relative
        url.remove_prefix(2);
        const std::size_t end = url.find_first_of("/?");
        url.remove_prefix(end == std::string_view::npos ? url.size() : end);
    }
    const std::size_t mark = url.find('?');
    path = url.substr(0, mark);
    query = mark == std::string_view::npos ? std::string_view{} : url.substr(mark + 1);
}

}  // namespace

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string UrlKey(std::string_view url) {
    std::string_view path, query;
    Split(url, path, query);
    return KeyOf(path, query);
}

std::string LoggedUrlKey(std::string_view stem, std::string_view query) {
    return KeyOf(stem, query);
}

std::string PathAndQuery(std::string_view url) {
    std::string_view path, query;
    Split(url, path, query);
    return LoggedPathAndQuery(path, query);
}

std::string LoggedPathAndQuery(std::string_view stem, std::string_view query) {
    std::string out;
    if (stem.empty() || stem[0] != '/') out += '/';
    out += stem;
    if (!query.empty()) {
        out += '?';
        out += query;
    }
    return out;
}

}  // namespace kestrova::insight
