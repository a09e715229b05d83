// Fuzz target: the result lists' row store against a plain model of its rows.
//
// Input: a control byte, a text up to the first NUL, then operations of four bytes each (kind,
// a, b, c; see tests/core/RowStoreModel.h). The control byte's low two bits pick the row limit
// (the real one, 16, 48 or 200 bytes) so that rows outgrow it; the text, in a guarded buffer
// (a read past its end crashes), and a second fixed text are what rows view. After every
// operation the row it touched and the count must match the model, and a released text must be
// held by nothing in the store; at the end every row must match.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "../tests/core/RowStoreModel.h"
#include "FuzzSupport.h"

namespace {

using namespace kestrova;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::uint32_t limits[] = {ListRowStore::kMaxRowBytes, 16, 48, 200};
    const std::uint32_t limit = limits[data[0] & 3];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t nul = std::min(rest.find('\0'), rest.size());

    fuzz::Guard guard;
    auto text = std::make_shared<TextBuffer>(guard.Fill(rest.substr(0, nul)));
    auto fixed = std::make_shared<TextBuffer>();
    fixed->append("GET /index.html 200 66.249.66.1\nHEAD / 304 - - - - - - - - - - - -\n");
    std::vector<SharedText> texts = {text, fixed};

    std::vector<rowstore::Op> ops;
    const std::string_view bytes = nul < rest.size() ? rest.substr(nul + 1) : std::string_view();
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        rowstore::Op op;
        op.kind = rowstore::Op::Kind(std::uint8_t(bytes[at]) % rowstore::Op::KindCount);
        op.a = std::uint8_t(bytes[at + 1]);
        op.b = std::uint8_t(bytes[at + 2]) * 257u;
        op.c = std::uint8_t(bytes[at + 3]);
        ops.push_back(op);
    }
    rowstore::Run run(texts, limit);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::string diff = run.Apply(ops[i]);
        CHECK(diff.empty(), "operation " + std::to_string(i) + " " + rowstore::Describe(ops[i]) + ": " +
                                diff + "\n" + rowstore::Describe(ops));
    }
    const std::string diff = run.CompareAll();
    CHECK(diff.empty(), diff + "\n" + rowstore::Describe(ops));
    return 0;
}
