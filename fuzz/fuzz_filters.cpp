// Fuzz target: the keyword and crawler filters against the plain rule, line by line.
//
// Input: a control byte, then a keyword, a 0xFF byte, and the text of a log (a second keyword
// may stand between two 0xFF bytes before the text). The text is cut into a line list; every
// line is asked in increasing order, as the keyword search does, and the keyword scanner must
// answer exactly what UpperCase + Pos give on the line alone. The scanner is reset for the
// second keyword at a line picked by the control byte, as the search does when the keyword box
// changes during its pass. Every line is also put to FoldedFinder, and each line's user-agent
// field (piece 9) to the crawler test, with the keyword and with each crawler's token, against
// SplitToList + UpperCase + Pos. The lines that match are kept in a match list, which must
// give them back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "KeywordScanner.h"
#include "LogLines.h"
#include "MatchList.h"
#include "TextRules.h"
#include "Unit_Veltro_Function.h"

namespace {

using namespace kestrova;
using fuzz::Shown;

bool NaiveContains(std::string_view keyword, std::string_view line) {
    return Pos(UpperCase(keyword), UpperCase(line)) > 0;
}

// The user agent of a line as the crawler search takes it, or nothing for a line of fewer
// than ten pieces.
std::optional<std::string_view> NaiveUserAgent(std::string_view line) {
    const PieceList pieces = SplitToList(line, ' ');
    if (pieces.size() < 10) return std::nullopt;
    return pieces[9];
}

void CheckCrawler(std::string_view line, std::string_view token) {
    std::string_view piece;
    const bool found = PieceAt(line, 9, piece);
    const std::optional<std::string_view> want = NaiveUserAgent(line);
    CHECK(found == want.has_value(), "PieceAt 9 of " + Shown(line) + " found " + std::to_string(found));
    if (!found) return;
    CHECK(piece == *want, "PieceAt 9 of " + Shown(line) + " gave " + Shown(piece));
    const FoldedFinder finder(token);
    CHECK(finder.containedIn(piece) == NaiveContains(token, piece),
          "crawler token " + Shown(token) + " in " + Shown(piece) + ": " +
              std::to_string(finder.containedIn(piece)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = rest.find('\xFF');
    if (cut == std::string_view::npos) return 0;
    const std::string_view first = rest.substr(0, cut);
    rest.remove_prefix(cut + 1);
    std::string_view second = first;
    bool switches = false;
    if (const std::size_t again = rest.find('\xFF'); again != std::string_view::npos && (control & 0x80)) {
        second = rest.substr(0, again);
        rest.remove_prefix(again + 1);
        switches = true;
    }
    const std::size_t switchAt = control & 0x3F;

    TLogLines store;
    fuzz::Guard guard;
    store.SetText(guard.Fill(rest));
    const std::int64_t count = store.Count();

    KeywordScanner scanner;
    TMatchList matches;
    std::vector<std::string> wanted;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view line = store.Line(i);
        const std::string_view keyword =
            switches && static_cast<std::size_t>(i) >= switchAt ? second : first;
        const SharedText& text = store.Text();
        if (!scanner.IsFor(text, keyword)) scanner.Reset(text, keyword);
        const bool want = NaiveContains(keyword, line);
        const bool got = scanner.Matches(line);
        CHECK(got == want, "keyword " + Shown(keyword) + " in line " + std::to_string(i) + " " +
                               Shown(line) + ": scanner says " + std::to_string(got));
        CHECK(FoldedFinder(keyword).containedIn(line) == want,
              "FoldedFinder " + Shown(keyword) + " in " + Shown(line));
        if (got) {
            matches.Add(text, line);
            wanted.emplace_back(line);
        }

        CheckCrawler(line, first);
        for (const std::string_view token :
             {"Baiduspider", "Googlebot", "Sogou+web+spider", "bingbot", "360Spider"})
            CheckCrawler(line, token);
    }

    // The match list outlives the line list it was filled from.
    store.Clear();
    CHECK(matches.Count() == static_cast<std::int64_t>(wanted.size()),
          "match list holds " + std::to_string(matches.Count()));
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        const std::string_view entry = matches[static_cast<std::int64_t>(k)];
        CHECK(entry == wanted[k], "match " + std::to_string(k) + " reads " + Shown(entry));
    }

    // A scanner asked for every third line only, from a fresh start: the lines it skips must
    // not change its answers.
    TLogLines again;
    fuzz::Guard guardAgain;
    again.SetText(guardAgain.Fill(rest));
    KeywordScanner sparse;
    sparse.Reset(again.Text(), first);
    for (std::int64_t i = control % 3; i < again.Count(); i += 3) {
        const std::string_view line = again.Line(i);
        CHECK(sparse.Matches(line) == NaiveContains(first, line),
              "sparse scan, keyword " + Shown(first) + " in line " + std::to_string(i) + " " + Shown(line));
    }
    return 0;
}
