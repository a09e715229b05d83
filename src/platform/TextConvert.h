#pragma once
// The core keeps text as UTF-8; Qt shows QString. Convert only at the edge, the way the core
// decodes UTF-16: a surrogate without its partner is kept in the generalized form (WTF-8,
// three bytes ED A0..BF xx), so text typed into a box compares with the log's text code unit
// for code unit. On screen each such sequence shows as one U+FFFD.

#include <QString>
#include <string>
#include <string_view>

namespace kestrova {

// UTF-16 to UTF-8, lone surrogates kept as WTF-8 (Qt's own conversion makes them '?').
std::string Utf8(const QString& text);

// UTF-8 (as the core holds it) to UTF-16 for the screen: a lone surrogate kept as WTF-8 becomes
// one U+FFFD (Qt's own conversion makes three); any other ill-formed byte as Qt decodes it.
QString Q(std::string_view text);

}  // namespace kestrova
