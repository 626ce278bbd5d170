/*
 * Builds the preset list afresh at each call, first as a table of common values and then with
 * extra rules and notes for a few entries. Callers own the vector they get, so changing it affects
 * no one else. The JSON answer is written from the same list.
 */
#include "intake/presets.h"

namespace prv::intake {

namespace {

// One marketplace's row: the fields every preset sets.
model::Preset row(const char* id, const char* label, std::uint32_t width, std::uint32_t height, const char* format,
                  std::uint8_t quality, std::uint32_t target_kb, const char* rename_suffix, const char* sizing_mode) {
    // Fields not assigned here, such as the notes and recommended minimums, keep the defaults of
    // `model::Preset`.
    model::Preset p;
    p.id = id;
    p.label = label;
    p.maxWidth = width;
    p.maxHeight = height;
    p.format = format;
    p.quality = quality;
    p.targetKb = target_kb;
    p.renameSuffix = rename_suffix;
    p.sizingMode = sizing_mode;
    return p;
}

}  // namespace

std::vector<model::Preset> builtin_presets() {
    // Columns follow the parameters of `row`: shopify is a 2048 x 2048 box, webp, quality 82,
    // target 200, suffix "product", mode "fit". Neighbouring numbers are all plain integers, so
    // swapping two of them still compiles.
    std::vector<model::Preset> presets = {
        row("shopify", "For Shopify", 2048, 2048, "webp", 82, 200, "product", "fit"),
        row("etsy", "For Etsy", 2000, 2000, "jpeg", 90, 900, "listing", "fit"),
        row("instagram", "For Instagram", 1080, 1080, "jpeg", 85, 800, "post", "pad"),
        row("pod", "Print on Demand", 4500, 4500, "jpeg", 95, 99999, "pod", "fit"),
        row("custom", "Custom", 4096, 4096, "jpeg", 82, 99999, "", "pad"),
        row("amazon", "For Amazon", 2000, 2000, "jpeg", 85, 500, "amazon", "fit"),
        row("woocommerce", "For WooCommerce", 1200, 1200, "webp", 82, 300, "woo", "fit"),
        row("ebay", "For eBay", 1600, 1600, "jpeg", 80, 500, "ebay", "fit"),
        row("google_shopping", "For Google Shopping", 2000, 2000, "jpeg", 80, 500, "gshopping", "fit"),
        row("facebook_meta", "For Facebook / Meta", 1200, 1200, "jpeg", 85, 300, "meta", "fit"),
        row("shopee", "For Shopee", 1200, 1200, "jpeg", 85, 300, "shopee", "fit"),
        row("tiktok", "For TikTok", 1500, 1500, "jpeg", 85, 300, "tiktok", "fit"),
        row("lazada", "For Lazada", 1200, 1200, "jpeg", 85, 250, "lazada", "fit"),
        row("mercado_libre", "For Mercado Libre", 1200, 1200, "jpeg", 85, 300, "mercadolibre", "fit"),
        row("pinterest", "For Pinterest", 1000, 1500, "jpeg", 80, 200, "pinterest", "fit"),
        row("walmart", "For Walmart", 2200, 2200, "jpeg", 85, 500, "walmart", "fit"),
    };
    // These positions must match the table above. Inserting or moving a row before amazon would
    // put its minimum size and note on another preset. The references hold only while the vector
    // does not grow.
    model::Preset& shopify = presets[0];
    model::Preset& etsy = presets[1];
    model::Preset& amazon = presets[5];
    shopify.notes = {"Shopify does not require compression; this preset is for consistent sizing and smaller files."};
    etsy.allowedFormats = {"jpeg", "png"};
    etsy.notes = {"Etsy accepts JPG, GIF, PNG, SVG and HEIC only."};
    // Both sides are set because `resolve_preset` ignores a minimum with a zero side.
    amazon.recommendedMinWidth = 1000;
    amazon.recommendedMinHeight = 1000;
    amazon.notes = {
        "Amazon MAIN images require a pure white background. Pravolin does not verify the product or background "
        "itself."};
    return presets;
}

std::string presets_json() { return model::to_json(builtin_presets()); }

}  // namespace prv::intake
