// CSV writing with formula neutralisation and UTF-8 repair, and the two deny-list formats built
// from the fake verdicts (see Exports.h).
#include "Exports.h"

#include <cstdio>
#include <optional>
#include <set>

#include "Address.h"
#include "VerifyReport.h"

namespace kestrova::insight {

namespace {

bool NeedsNeutralising(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

std::string XmlAttribute(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The distinct canonical fake addresses in listing order, and the rejected c-ip values.
std::vector<std::string> FakeAddresses(const std::vector<VerifyResult>& results,
                                       std::vector<std::string>& rejected) {
    std::vector<std::string> addresses;
    std::set<std::string> listed, refused;
    for (const VerifyResult& r : ListingOrder(results)) {
        if (r.verdict != Verdict::Fake) continue;
        const std::optional<Address> address = ParseAddress(r.ip);
        if (!address || !NonPublicKind(*address).empty()) {
            if (refused.insert(r.ip).second) rejected.push_back(r.ip);
            continue;
        }
        std::string text = address->ToString();
        if (listed.insert(text).second) addresses.push_back(std::move(text));
    }
    return addresses;
}

}  // namespace

CsvCell CsvCell::Number(std::int64_t value) {
    CsvCell cell(std::to_string(value));
    cell.number = true;
    return cell;
}

CsvCell CsvCell::Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    CsvCell cell{std::string(text)};
    cell.number = true;
    return cell;
}

std::string CsvField(const CsvCell& cell) {
    std::string text = ValidUtf8(cell.text);
    if (!cell.number && NeedsNeutralising(text)) text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvDocument(const std::vector<std::vector<CsvCell>>& rows) {
    std::string out = "\xEF\xBB\xBF";
    for (const std::vector<CsvCell>& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ',';
            out += CsvField(row[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string CsvDocument(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<CsvCell>> cells;
    cells.reserve(rows.size());
    for (const std::vector<std::string>& row : rows) cells.emplace_back(row.begin(), row.end());
    return CsvDocument(cells);
}

AddressList FakeAddressList(const std::vector<VerifyResult>& results) {
    AddressList list;
    for (const std::string& address : FakeAddresses(results, list.rejected))
        list.text += address + "\n";
    return list;
}

AddressList IisIpRestrictions(const std::vector<VerifyResult>& results) {
    AddressList list;
    list.text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipSecurity allowUnlisted=\"true\">\n";
    for (const std::string& address : FakeAddresses(results, list.rejected))
        list.text += "    <add ipAddress=\"" + XmlAttribute(address) + "\" allowed=\"false\" />\n";
    list.text += "</ipSecurity>\n";
    return list;
}

}  // namespace kestrova::insight
