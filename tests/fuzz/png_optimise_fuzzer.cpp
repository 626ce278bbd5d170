// The lossless PNG optimiser, judged by libpng: whatever the input, when
// libpng can show it and the optimiser answers a file, libpng shows that
// file with exactly the same pixels. The chunk CRCs are recomputed first,
// or almost every mutant would only test the CRC check.

#include "fuzz/fuzz_target.h"

#include <vector>

#include "imaging/png/png_chunks.h"
#include "imaging/png/png_optimiser.h"
#include "imaging/png_test_support.h"
#include "util/byte_order.h"

namespace {

// Images larger than this are skipped: libpng's reference decode would
// make each run slow without reaching new code.
constexpr std::uint64_t k_max_pixels = std::uint64_t{1} << 20;

bool small_enough(const std::vector<std::uint8_t>& file) {
    if (file.size() < 33) return false;
    const std::uint64_t w = prv::util::load_be32(file.data() + 16);
    const std::uint64_t h = prv::util::load_be32(file.data() + 20);
    return w * h <= k_max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace prv::imaging::png;
    std::vector<std::uint8_t> input(data, data + size);
    prv::testing::fix_crcs(input);
    if (!small_enough(input)) return 0;
    auto out = optimise_png(input);
    if (!out) return 0;
    const auto before = prv::testing::decode_with_libpng(input);
    // A file libpng refuses shows nothing to keep; the optimiser may refuse
    // it or make something of it.
    if (!before.error.empty()) return 0;
    const auto after = prv::testing::decode_with_libpng(*out);
    if (!after.error.empty()) prv::fuzz::fuzz_failure("libpng refuses the optimised file");
    if (after.width != before.width || after.height != before.height) prv::fuzz::fuzz_failure("the size changed");
    if (after.samples != before.samples) prv::fuzz::fuzz_failure("the pixels changed");
    if (!optimise_png(*out)) prv::fuzz::fuzz_failure("the optimiser refuses its own output");
    return 0;
}
