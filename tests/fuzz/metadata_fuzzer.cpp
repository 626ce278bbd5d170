// Metadata stripping and colour profile extraction over any bytes. Stripping
// only ever removes EXIF: it never grows a file, leaves bytes it cannot
// parse alone, is done after one pass, and never changes the colour profile
// a photo carries.

#include "fuzz/fuzz_target.h"

#include <span>

#include "imaging/icc_profile.h"
#include "imaging/metadata_strip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace prv::imaging;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto profile = extract_icc_profile(bytes);

    const StrippedBytes kept = strip_metadata_checked(bytes, false);
    if (kept.outcome != StripOutcome::not_asked || !std::equal(kept.bytes.begin(), kept.bytes.end(), bytes.begin(), bytes.end())) {
        prv::fuzz::fuzz_failure("bytes changed without being asked");
    }
    const StrippedBytes stripped = strip_metadata_checked(bytes, true);
    if (stripped.bytes.size() > size) prv::fuzz::fuzz_failure("stripping grew the file");
    const bool same = std::equal(stripped.bytes.begin(), stripped.bytes.end(), bytes.begin(), bytes.end());
    if (stripped.outcome == StripOutcome::removed && same) prv::fuzz::fuzz_failure("removed, yet unchanged");
    if (stripped.outcome != StripOutcome::removed && !same) prv::fuzz::fuzz_failure("changed, yet nothing removed");

    const StrippedBytes twice = strip_metadata_checked(stripped.bytes, true);
    if (twice.outcome == StripOutcome::removed || twice.bytes != stripped.bytes) {
        prv::fuzz::fuzz_failure("a second pass found more to strip");
    }
    if (extract_icc_profile(stripped.bytes) != profile) prv::fuzz::fuzz_failure("stripping changed the colour profile");
    return 0;
}
