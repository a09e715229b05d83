// Columns of the text reports (see TextColumns.h).
#include "TextColumns.h"

namespace kestrova::insight {

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    for (std::size_t w = DisplayWidth(text); w < width; ++w) out.push_back(' ');
}

}  // namespace kestrova::insight
