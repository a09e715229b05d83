#pragma once
// Files the insight window writes for other programs: tables as CSV for spreadsheets, and the
// fake crawler addresses as a deny list and as IIS IP-restriction entries. Everything in them
// may come from a log or a DNS answer, so nothing is trusted: CSV cells that a spreadsheet
// would run as a formula are neutralised, invalid UTF-8 is replaced, and only well-formed
// addresses reach a deny list. Qt-free.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Utf8.h"
#include "Verifier.h"

namespace kestrova::insight {

// One CSV cell. Text cells are neutralised: one that starts with '=', '+', '-', '@', a tab or
// a CR gets a leading '\'' ("-" and "-5" too). A number the program wrote itself goes in as a
// Number cell and is written as is.
struct CsvCell {
    std::string text;
    bool number = false;

    CsvCell() = default;
    CsvCell(std::string value) : text(std::move(value)) {}  // NOLINT: a text cell
    CsvCell(std::string_view value) : text(value) {}        // NOLINT
    CsvCell(const char* value) : text(value) {}             // NOLINT
    static CsvCell Number(std::int64_t value);
    static CsvCell Number(double value, int decimals);
};

// A whole CSV document: UTF-8 byte-order mark, RFC 4180 quoting (a cell holding ',', '"', CR
// or LF is quoted, its quotes doubled), CRLF after each row, invalid UTF-8 replaced by U+FFFD.
// Every cell of the string overload is text (neutralised as above).
std::string CsvDocument(const std::vector<std::vector<CsvCell>>& rows);
std::string CsvDocument(const std::vector<std::vector<std::string>>& rows);

// The text of one cell as CsvDocument writes it (neutralised, valid UTF-8, quoted if needed).
std::string CsvField(const CsvCell& cell);

// `text` with each ill-formed UTF-8 sequence replaced by U+FFFD: the core's repair.
using kestrova::ValidUtf8;

struct AddressList {
    std::string text;  // the file's content
    // Distinct c-ip values of fakes that are not well-formed public addresses, as the log holds
    // them (escape them before showing them).
    std::vector<std::string> rejected;
};

// The distinct fake addresses, canonical, one per line ("\n"), in listing order. A fake whose
// c-ip is not a well-formed IPv4/IPv6 address (garbage, a list, a zone id, control bytes) goes
// to `rejected`, never into the text.
AddressList FakeAddressList(const std::vector<VerifyResult>& results);

// The same addresses as an IIS <ipSecurity> snippet: an XML declaration, then
// <ipSecurity allowUnlisted="true"> with one <add ipAddress="..." allowed="false" /> per
// address, then </ipSecurity>; CRLF line ends are not used, "\n" is.
AddressList IisIpRestrictions(const std::vector<VerifyResult>& results);

}  // namespace kestrova::insight
