#pragma once
// The crawler catalogue: every crawler the insight knows, in the order it is listed (the main
// window's five engines first, in its drop-down's order, then the other search engines, the AI
// crawlers and the SEO tools), and the row "other" for whatever else calls itself a crawler.
// Everything about a crawler lives in its row: a stable id for scripts and file names, the name
// shown, its category, the user-agent tokens that claim it, how its operator says a visit can
// be verified (verification methods and host-name domains), and where the operator publishes
// its address ranges. The first five rows take their names and first tokens from the core's
// CrawlerTable, which the main window's crawler search uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "CrawlerTable.h"

namespace kestrova::insight {

enum class Category : std::uint8_t { Search, Ai, Seo, Other };

// "search", "ai", "seo", "other".
std::string_view CategoryName(Category category);

// Verification methods, combined as bits; none is 0.
//   Fcrdns   the PTR name must be under the domains and resolve back to the address
//   Reverse  the operator publishes the reverse lookup only: a name under the domains whose
//            forward lookup has no record is unverifiable, not fake
//   Ranges   the operator publishes its crawlers' address ranges (a file per row)
enum Method : std::uint8_t { MethodNone = 0, Fcrdns = 1, Reverse = 2, Ranges = 4 };

// "fcrdns", "reverse", "ranges" joined with "+", or "none".
std::string MethodText(unsigned methods);

struct CatalogueRow {
    std::string_view id;    // ASCII, stable: JSON, ranges file names, --ranges ID=FILE
    std::string_view name;  // UTF-8, shown to the user
    Category category;
    // ASCII; a user agent holds a token when it contains it ASCII case-insensitively, '+' and
    // ' ' counting as equal (IIS writes a user agent's spaces as '+').
    std::array<std::string_view, 4> tokens;
    unsigned methods;
    // Lowercase host-name domains under which the operator names its crawlers. With a none
    // method, a forward-confirmed name under them still verifies (never fakes).
    std::array<std::string_view, 3> domains;
    std::string_view rangesUrl;  // where the operator publishes its ranges; empty when unknown
    std::string_view page;       // the operator's page the row follows
    // Markers of the mobile crawler in the user agent (containment, case as the crawlers write
    // them); rows with none are not split into mobile and PC.
    std::array<std::string_view, 3> mobileMarkers;

    std::size_t TokenCount() const;
    std::size_t DomainCount() const;
    bool SplitsDevices() const { return !mobileMarkers[0].empty(); }
};

inline constexpr std::size_t CatalogueSize = 24;
inline constexpr std::size_t OtherRow = CatalogueSize - 1;  // 其他爬虫

// The rows, in catalogue order.
const std::array<CatalogueRow, CatalogueSize>& Catalogue();

// The first token of a row (the one the main window searches for the first five).
inline std::string_view FirstToken(std::size_t row) { return Catalogue()[row].tokens[0]; }
// The display name of a row; empty for a row past the catalogue.
std::string_view RowName(std::size_t row);
// The id of a row; "?" past the catalogue.
std::string_view RowId(std::size_t row);

// The row whose id is `id` (exactly), or CatalogueSize.
std::size_t RowById(std::string_view id);
// The row named by `word`: its id, its display name or one of its tokens (ASCII
// case-insensitive for ids and tokens), or CatalogueSize.
std::size_t RowByWord(std::string_view word);

// The catalogue row of a row of the core's CrawlerTable.
std::size_t RowOfCrawlerTable(std::size_t tableRow);

// The rows whose methods include Ranges, in catalogue order: what a ranges file is kept for.
std::vector<std::size_t> RangesRows();

// Whether `text` holds `token`: ASCII case-insensitive containment with '+' and ' ' equal.
bool HoldsToken(std::string_view text, std::string_view token);

}  // namespace kestrova::insight
