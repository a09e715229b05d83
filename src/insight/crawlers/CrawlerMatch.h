#pragma once
// Which crawler a user agent belongs to: the first catalogue row whose token it holds (ASCII
// case-insensitively, '+' and ' ' equal); failing that, the row "other" when one of its product
// names calls itself a crawler (OtherName). Most lines of a log are no crawler's: HoldsCandidate
// settles them with one pass over the line for every token and the crawler words at once.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"

namespace kestrova::insight {

class CrawlerMatcher {
  public:
    CrawlerMatcher();

    // The catalogue row of the first row whose token `text` holds, or -1 (never OtherRow).
    // `readable` as for HoldsCandidate.
    int EngineOf(std::string_view text, std::size_t readable = 0) const;
    // True when `text` holds any catalogue token or one of the words "bot", "spider", "crawl":
    // every user agent that EngineOf or OtherName accepts passes, most others do not.
    // `readable`: how many bytes from text.data() may be read, when the text is part of a
    // longer one (a line of a log); the pass then reads past the text's end instead of copying
    // its last bytes.
    bool HoldsCandidate(std::string_view text, std::size_t readable = 0) const;

  private:
    struct Needle {
        std::string upper;  // folded: upper case, ' ' as '+'
        int row;            // catalogue row, or -1 for a crawler word
    };
    // The last three bytes that some needles share (upper case letters), and those needles:
    // the pass looks for these endings only, then compares the needles that end there.
    struct Ending {
        std::array<unsigned char, 3> bytes;
        std::vector<std::size_t> needles;  // crawler words first
    };

    // Calls hit(ending, position of its first byte) for each ending found, in text order, until
    // it returns true; returns whether one did.
    template <typename Hit>
    bool Scan(std::string_view text, std::size_t readable, const Hit& hit) const;
    bool EndsAt(const unsigned char* text, std::size_t q, const Needle& needle) const;

    std::vector<Needle> needles_;
    std::vector<Ending> endings_;
    std::array<std::array<unsigned char, 3>, 8> lowerEndings_{};  // the first eight, lower case
};

// The product name by which a user agent calls itself a crawler, without its version, or
// empty: a product token ("Name/1.0" or "Name") whose name ends in "bot", "spider" or
// "crawler", or holds "crawl" (ASCII case-insensitive). Tokens stand between spaces ('+' in
// IIS logs) outside comments; inside a comment "( ... )" an element between ';' counts when it
// is one word with a version ("Name/1.0"), or one bare word in a comment that says
// "compatible". A name is letters, digits, '-', '_' and '.', not a URL. So
// "Mozilla/5.0 (compatible; FooBot/1.0; +http://foo.example/bot)" is "FooBot", and a phone such
// as "(Linux; Android 10; CUBOT X30)" or a browser is nothing.
std::string_view OtherName(std::string_view userAgent);

}  // namespace kestrova::insight
