#pragma once
// The text that goes to and comes from a ClickHouse server: the one quoting function for a
// value placed in a statement, and the TabSeparated escaping of the rows sent and read. Both
// take any bytes (NUL, line breaks, bytes that are not UTF-8): ClickHouse strings are bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::insight {

// `value` as a ClickHouse string literal: in single quotes, with a backslash before a quote or
// a backslash, and every byte outside printable ASCII written as \xHH, so that the statement
// itself is plain ASCII whatever the value holds.
std::string SqlQuote(std::string_view value);

// Appends `value` as a TabSeparated field: backslash, tab, line feed, carriage return, NUL,
// backspace and form feed escaped by a backslash, other bytes as they are.
void AppendTsvField(std::string& out, std::string_view value);
// A NULL of a Nullable column.
inline void AppendTsvNull(std::string& out) {
    out += "\\N";
}

// One row of TabSeparated output: its fields unescaped; a field that is \N is none.
std::vector<std::optional<std::string>> SplitTsvRow(std::string_view line);

}  // namespace kestrova::insight
