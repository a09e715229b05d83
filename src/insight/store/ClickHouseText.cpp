// Quoting and TabSeparated escaping for ClickHouse (see ClickHouseText.h).
#include "ClickHouseText.h"

namespace kestrova::insight {

std::string SqlQuote(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

void AppendTsvField(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: out += c;
        }
    }
}

std::vector<std::optional<std::string>> SplitTsvRow(std::string_view line) {
    std::vector<std::optional<std::string>> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view raw =
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (raw == "\\N") {
            fields.emplace_back(std::nullopt);
        } else {
            std::string field;
            field.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != '\\' || i + 1 == raw.size()) {
                    field += raw[i];
                    continue;
                }
                const char next = raw[++i];
                switch (next) {
                    case 't': field += '\t'; break;
                    case 'n': field += '\n'; break;
                    case 'r': field += '\r'; break;
                    case '0': field += '\0'; break;
                    case 'b': field += '\b'; break;
                    case 'f': field += '\f'; break;
                    case 'a': field += '\a'; break;
                    case 'v': field += '\v'; break;
                    default: field += next;  // \\, \', and anything else stands for itself
                }
            }
            fields.emplace_back(std::move(field));
        }
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace kestrova::insight
