// Filtering rows and undoing Paeth rows in place, against the filters as the
// PNG format defines them (the Paeth predictor by its distances, ties to a
// then b), written out here byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/png/detail/raw_image.h"

namespace prv::imaging::png::detail {
namespace {

int textbook_paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// One row filtered with `filter`; a missing row above reads as zeros.
void textbook_filter(int filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                     std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above ? above[i] : 0;
        const int c = above && i >= bpp ? above[i - bpp] : 0;
        const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? textbook_paeth(a, b, c) : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// The rows (each `n` bytes of `bpp`-byte pixels) Paeth-filtered, each after
// its filter byte, as they come out of the inflater.
std::vector<std::uint8_t> paeth_filtered(const std::vector<std::uint8_t>& rows, std::size_t n, std::size_t bpp) {
    const std::size_t height = rows.size() / n;
    std::vector<std::uint8_t> out(height * (n + 1));
    for (std::size_t y = 0; y < height; ++y) {
        out[y * (n + 1)] = 4;
        textbook_filter(4, &rows[y * n], y > 0 ? &rows[(y - 1) * n] : nullptr, n, bpp, &out[y * (n + 1) + 1]);
    }
    return out;
}

// Every filter on pixels of 1 to 8 bytes, over row lengths around the
// 16-byte steps and their tails.
TEST(PngRowFilters, EachFilterMatchesItsDefinition) {
    std::mt19937 random(7);
    for (const std::size_t bpp : {1, 2, 3, 4, 6, 8}) {
        for (const std::size_t pixels : {1, 2, 5, 16, 17, 33, 100}) {
            const std::size_t n = pixels * bpp;
            std::vector<std::uint8_t> above(n);
            std::vector<std::uint8_t> row(n);
            for (auto& v : above) v = static_cast<std::uint8_t>(random());
            for (auto& v : row) v = static_cast<std::uint8_t>(random());
            for (int filter = 0; filter <= 4; ++filter) {
                SCOPED_TRACE(::testing::Message() << "filter " << filter << ", " << bpp << "-byte pixels, " << pixels);
                std::vector<std::uint8_t> expected(n);
                std::vector<std::uint8_t> got(n);
                textbook_filter(filter, row.data(), above.data(), n, bpp, expected.data());
                filter_row(filter, row.data(), above.data(), n, bpp, got.data());
                EXPECT_EQ(got, expected);
            }
        }
    }
}

// Every (a, b, c) the predictor can meet, in every channel of RGB and RGBA
// rows, which are undone a whole pixel at a time: filtered as defined, and
// undone. Rows come in bands of two: at each odd pixel of a band's lower
// row, c and b are the two pixels above and a the pixel to the left.
TEST(PngRowFilters, PaethForEveryPredictorInput) {
    constexpr std::uint32_t k_triples = 1u << 24;  // a << 16 | b << 8 | c
    constexpr std::uint32_t k_pairs = 256;         // pixel pairs per row
    constexpr std::uint32_t k_bands = 128;         // bands per image
    for (const ColourType colour : {ColourType::rgb, ColourType::rgba}) {
        const std::size_t bpp = static_cast<std::size_t>(channel_count(colour));
        SCOPED_TRACE(bpp);
        const std::size_t n = 2 * k_pairs * bpp;
        std::uint32_t next = 0;
        while (next < k_triples) {
            std::vector<std::uint8_t> rows(2 * k_bands * n);
            std::vector<std::uint32_t> placed(k_bands * k_pairs * bpp);  // each odd pixel's triple
            for (std::uint32_t band = 0; band < k_bands; ++band) {
                std::uint8_t* above = &rows[2 * band * n];
                std::uint8_t* below = above + n;
                for (std::uint32_t pair = 0; pair < k_pairs; ++pair) {
                    for (std::size_t ch = 0; ch < bpp; ++ch) {
                        const std::uint32_t t = next < k_triples ? next++ : 0;
                        placed[(band * k_pairs + pair) * bpp + ch] = t;
                        const std::size_t left = 2 * pair * bpp + ch;
                        above[left] = static_cast<std::uint8_t>(t);
                        above[left + bpp] = static_cast<std::uint8_t>(t >> 8);
                        below[left] = static_cast<std::uint8_t>(t >> 16);
                        below[left + bpp] = static_cast<std::uint8_t>(t * 37 + 11);
                    }
                }
            }
            std::vector<std::uint8_t> filtered = paeth_filtered(rows, n, bpp);
            const std::vector<std::uint8_t> zeros(n);  // the missing row above the first
            for (std::size_t y = 0; y < 2 * k_bands; ++y) {
                std::vector<std::uint8_t> ours(n);
                filter_row(4, &rows[y * n], y > 0 ? &rows[(y - 1) * n] : zeros.data(), n, bpp, ours.data());
                ASSERT_TRUE(std::equal(ours.begin(), ours.end(), filtered.begin() + y * (n + 1) + 1)) << "filtering row " << y;
            }
            const Header header{2 * k_pairs, 2 * k_bands, 8, colour, false};
            auto undone = unfilter_rows(header, filtered);
            ASSERT_TRUE(undone.has_value()) << undone.error().message;
            for (std::size_t y = 0; y < 2 * k_bands; ++y) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (filtered[y * (n + 1) + 1 + i] == rows[y * n + i]) continue;
                    const std::uint32_t t = placed[((y / 2) * k_pairs + i / (2 * bpp)) * bpp + i % bpp];
                    FAIL() << "row " << y << " byte " << i << ": " << int{filtered[y * (n + 1) + 1 + i]} << " instead of "
                           << int{rows[y * n + i]} << " (band's a, b, c: " << (t >> 16) << ", " << ((t >> 8) & 0xFF)
                           << ", " << (t & 0xFF) << ")";
                }
            }
        }
    }
}

// The sum rule's score against its definition, over lengths around the
// 16-byte steps and past the point where the vector lanes are emptied,
// with every byte value (0x80 and 0x7f included).
TEST(PngRowFilters, SumScoreMatchesItsDefinition) {
    std::mt19937 random(11);
    for (const std::size_t n : {0, 1, 15, 16, 17, 255, 8176, 8192, 8193, 40000}) {
        for (const int pattern : {0, 1, 2}) {
            std::vector<std::uint8_t> row(n);
            for (std::size_t i = 0; i < n; ++i) {
                row[i] = pattern == 0 ? static_cast<std::uint8_t>(random()) : pattern == 1 ? 0x80 : static_cast<std::uint8_t>(i);
            }
            std::uint64_t expected = 0;
            for (const std::uint8_t v : row) expected += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(v)));
            SCOPED_TRACE(std::to_string(n) + " bytes, pattern " + std::to_string(pattern));
            EXPECT_EQ(row_sum_score(row.data(), n), expected);
        }
    }
}

}  // namespace
}  // namespace prv::imaging::png::detail
