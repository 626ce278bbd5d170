/*
 * Pins the complete preset list, sixteen presets in a fixed order, as one JSON string that
 * presets_json must reproduce. The literal is cut into one piece per preset and the compiler joins
 * the adjacent pieces, so the opening bracket stands in the first piece, the closing bracket in
 * the last, and each piece after the first brings its own leading comma. Adding, removing or
 * moving a preset therefore means keeping those three marks right as well as the values.
 */
#include "intake/presets.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::intake {
namespace {

// The whole answer of get_presets, written out by hand from the preset
// tables: every value, key order and number form is pinned here.
const char* const k_golden =
    R"([{"id":"shopify","label":"For Shopify","maxWidth":2048,"maxHeight":2048,"format":"webp","quality":82,"targetKb":200,"renameSuffix":"product","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":["Shopify does not require compression; this preset is for consistent sizing and smaller files."]})"
    R"(,{"id":"etsy","label":"For Etsy","maxWidth":2000,"maxHeight":2000,"format":"jpeg","quality":90,"targetKb":900,"renameSuffix":"listing","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":["jpeg","png"],"notes":["Etsy accepts JPG, GIF, PNG, SVG and HEIC only."]})"
    R"(,{"id":"instagram","label":"For Instagram","maxWidth":1080,"maxHeight":1080,"format":"jpeg","quality":85,"targetKb":800,"renameSuffix":"post","sizingMode":"pad","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"pod","label":"Print on Demand","maxWidth":4500,"maxHeight":4500,"format":"jpeg","quality":95,"targetKb":99999,"renameSuffix":"pod","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"custom","label":"Custom","maxWidth":4096,"maxHeight":4096,"format":"jpeg","quality":82,"targetKb":99999,"renameSuffix":"","sizingMode":"pad","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"amazon","label":"For Amazon","maxWidth":2000,"maxHeight":2000,"format":"jpeg","quality":85,"targetKb":500,"renameSuffix":"amazon","sizingMode":"fit","recommendedMinWidth":1000,"recommendedMinHeight":1000,"allowedFormats":[],"notes":["Amazon MAIN images require a pure white background. Pravolin does not verify the product or background itself."]})"
    R"(,{"id":"woocommerce","label":"For WooCommerce","maxWidth":1200,"maxHeight":1200,"format":"webp","quality":82,"targetKb":300,"renameSuffix":"woo","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"ebay","label":"For eBay","maxWidth":1600,"maxHeight":1600,"format":"jpeg","quality":80,"targetKb":500,"renameSuffix":"ebay","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"google_shopping","label":"For Google Shopping","maxWidth":2000,"maxHeight":2000,"format":"jpeg","quality":80,"targetKb":500,"renameSuffix":"gshopping","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"facebook_meta","label":"For Facebook / Meta","maxWidth":1200,"maxHeight":1200,"format":"jpeg","quality":85,"targetKb":300,"renameSuffix":"meta","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"shopee","label":"For Shopee","maxWidth":1200,"maxHeight":1200,"format":"jpeg","quality":85,"targetKb":300,"renameSuffix":"shopee","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"tiktok","label":"For TikTok","maxWidth":1500,"maxHeight":1500,"format":"jpeg","quality":85,"targetKb":300,"renameSuffix":"tiktok","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"lazada","label":"For Lazada","maxWidth":1200,"maxHeight":1200,"format":"jpeg","quality":85,"targetKb":250,"renameSuffix":"lazada","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"mercado_libre","label":"For Mercado Libre","maxWidth":1200,"maxHeight":1200,"format":"jpeg","quality":85,"targetKb":300,"renameSuffix":"mercadolibre","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"pinterest","label":"For Pinterest","maxWidth":1000,"maxHeight":1500,"format":"jpeg","quality":80,"targetKb":200,"renameSuffix":"pinterest","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})"
    R"(,{"id":"walmart","label":"For Walmart","maxWidth":2200,"maxHeight":2200,"format":"jpeg","quality":85,"targetKb":500,"renameSuffix":"walmart","sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]}])";

// Each object carries the same thirteen keys even when there is nothing to say: custom has an
// empty renameSuffix, and presets without limits or remarks have zeros and empty lists. Etsy is
// the one row with allowedFormats filled, and Amazon the one with a minimum size, 1000 by 1000.
// The preset resolution tests expect the same Etsy formats and Amazon minimum, so a change to
// either has to be made in both places.
TEST(Presets, GetPresetsAnswersTheGoldenList) {
    // One differing character fails the comparison, and no trace names the preset, so the place
    // has to be found by setting the two printed strings side by side. The second check, which
    // compares two further calls, would catch state carried from one call to the next, for
    // instance a list that grows each time it is built.
    EXPECT_EQ(presets_json(), k_golden);
    // Built anew at each call, and always the same.
    EXPECT_EQ(presets_json(), presets_json());
}

}  // namespace
}  // namespace prv::intake
