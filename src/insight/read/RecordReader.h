#pragma once
// The line reading of the insight library: the core's line scanner under NulRule::EndsLine.
// Unlike a load, which stops at the first NUL, a NUL here ends only the line it is in: IIS
// leaves runs of NUL bytes in a log after a crash and goes on writing behind them, and those
// later records must still be read. CR, LF and CR LF end a line as in a load. Lines and fields
// are views of the text; nothing is copied.

#include <cstddef>
#include <string>
#include <string_view>

#include "LineScanner.h"

namespace kestrova::insight {

class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}

    // The next line without its line break; false at the end of the text. `endedByNul` tells
    // that the line was cut short by a NUL (a run of NULs then counts as one break).
    bool Next(std::string_view& line, bool& endedByNul) {
        LineSpan span;
        if (!scanner_.Next(text_.data(), text_.size(), true, span)) return false;
        line = text_.substr(span.start, span.end - span.start);
        endedByNul = span.endedByNul;
        return true;
    }
    // Bytes of the text consumed so far.
    std::size_t Offset() const { return scanner_.offset(); }

  private:
    std::string_view text_;
    LineScanner scanner_{NulRule::EndsLine};
};

// A line without the byte-order mark that a concatenated file may carry at its start.
std::string_view WithoutByteOrderMark(std::string_view line);

// Cuts a record into its fields and returns how many fields it holds, all of them, of which
// the first `max` are stored in `fields`. Fields are separated by single spaces (two in a row
// make an empty field between them). A field that starts with a double quote and has a closing
// quote followed by a space or the end of the line is a quoted string, as IIS Advanced Logging
// writes every string field: it runs to that closing quote whatever spaces it holds, a doubled
// quote inside stands for one quote, and its value is without the quotes. Values are views of
// the line; only a quoted value that holds a doubled quote is written out, into `unquoted`
// (cleared first and sized once per record, so the views stay valid until the next call).
// A field that starts with a quote but is not closed so is a plain field, quote and all.
std::size_t CutFields(std::string_view line, std::string_view* fields, std::size_t max,
                      std::string& unquoted);

// How many fields CutFields finds in `line`, without cutting them.
std::size_t CountFields(std::string_view line);

// A field's value: "-" stands for an empty value.
inline std::string_view FieldValue(std::string_view field) {
    return field == "-" ? std::string_view{} : field;
}

}  // namespace kestrova::insight
