/*
 * Checks that resolve_preset answers when both sides of the box are given, takes the allowed
 * formats and the minimum size from the preset with the given id, and takes the sizing from the
 * options alone. The first test runs a table of boxes and ids through it; the second compares its
 * sizing_options with a direct call to imaging::build_sizing_options on the same values. An id
 * that matches no preset is no failure: the answer is still there, without a format list.
 */
#include "intake/preset_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace prv::intake {
namespace {

model::CompressOptions box(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
    model::CompressOptions options;
    options.maxWidth = width;
    options.maxHeight = height;
    return options;
}

TEST(PresetResolution, WhatIsTakenFromThePresetAndWhatFromTheOptions) {
    using Formats = std::optional<std::vector<std::string>>;
    const struct {
        const char* name;
        model::CompressOptions options;
        std::optional<std::string> preset_id;
        bool resolved;
        // Has three states: nullopt when no preset matched, an empty list when one matched but
        // names no formats, and a filled list when it restricts them.
        Formats allowed;
        bool check_min_size;
        // Compared just in rows with check_min_size set, so the zeros in the other rows assert
        // nothing.
        std::uint32_t min_width, min_height;
    } cases[] = {
        {"no height: nothing, whatever the preset", box(2000, std::nullopt), "etsy", false, {}, false, 0, 0},
        {"no width", box(std::nullopt, 2000), std::nullopt, false, {}, false, 0, 0},
        {"no preset id", box(2000, 2000), std::nullopt, true, std::nullopt, false, 0, 0},
        {"etsy restricts the formats", box(2000, 2000), "etsy", true, Formats{{"jpeg", "png"}}, false, 0, 0},
        {"amazon checks the minimum", box(2000, 2000), "amazon", true, Formats{std::vector<std::string>{}}, true, 1000, 1000},
        {"another preset: found, nothing to check", box(2000, 2000), "shopify", true, Formats{std::vector<std::string>{}}, false, 0, 0},
        {"ids are compared exactly: capital letter", box(2000, 2000), "Etsy", true, std::nullopt, false, 0, 0},
        {"ids are compared exactly: leading blank", box(2000, 2000), " etsy", true, std::nullopt, false, 0, 0},
        {"the empty id matches nothing", box(2000, 2000), "", true, std::nullopt, false, 0, 0},
        {"a zero box still resolves", box(0, 0), "amazon", true, Formats{std::vector<std::string>{}}, true, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checks = resolve_preset(c.options, c.preset_id);
        // A mismatch here ends the whole test, not just this row; the line below then skips the
        // rows that rightly have no answer to dereference.
        ASSERT_EQ(checks.has_value(), c.resolved);
        if (!checks) continue;
        EXPECT_EQ(checks->allowed_formats, c.allowed);
        EXPECT_EQ(checks->check_min_size, c.check_min_size);
        if (c.check_min_size) {
            EXPECT_EQ(checks->min_width, c.min_width);
            EXPECT_EQ(checks->min_height, c.min_height);
        }
    }
}

TEST(PresetResolution, TheSizingComesFromTheOptionsOnly) {
    model::CompressOptions options = box(4000, 4000);
    options.format = "jpeg";
    options.sizingMode = "crop";
    options.paddingColor = "transparent";
    options.allowEnlarge = true;
    // Pinterest's own box is 1000 x 1500, fit, jpeg: none of that counts.
    const auto checks = resolve_preset(options, "pinterest");
    ASSERT_TRUE(checks.has_value());
    EXPECT_EQ(checks->sizing_options,
              imaging::build_sizing_options("crop", false, 4000, 4000, true, "transparent", "jpeg"));
    EXPECT_EQ(checks->sizing_options.max_width, 4000u);
    EXPECT_EQ(checks->sizing_options.mode, imaging::SizingMode::crop);

    // Without a mode, cropToFill picks crop; absent flags count as false.
    model::CompressOptions plain = box(300, 200);
    plain.cropToFill = std::nullopt;
    plain.allowEnlarge = std::nullopt;
    // The absent mode is passed on as absent, and the format expected is the default of
    // CompressOptions, webp_lossy.
    EXPECT_EQ(resolve_preset(plain, std::nullopt)->sizing_options,
              imaging::build_sizing_options(std::nullopt, false, 300, 200, false, std::nullopt, "webp_lossy"));
    plain.cropToFill = true;
    EXPECT_EQ(resolve_preset(plain, std::nullopt)->sizing_options.mode, imaging::SizingMode::crop);
}

}  // namespace
}  // namespace prv::intake
