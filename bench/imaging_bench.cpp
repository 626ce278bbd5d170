// Decode and resize timings for one large photo. Usage:
//   imaging_bench [--photo=path.jpg] [benchmark flags]
// Without --photo a 6000 x 4000 photo is made in memory (see make_corpus.py
// for the corpus the runner uses).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/png/png_writer.h"
#include "imaging/sizing.h"

namespace {

using prv::imaging::DecodedPhoto;
using prv::imaging::Image;

// Holds the encoded file, not pixels. main fills it before any benchmark runs, and it must not
// change after the first call of decoded().
std::vector<std::uint8_t> g_photo;

// Decodes g_photo on the first call and returns that same image from then on, so it must not be
// called before main has filled g_photo. A failed decode ends the process with exit code 1.
const Image& decoded() {
    static DecodedPhoto photo = [] {
        auto d = prv::imaging::decode_source(g_photo);
        if (!d) {
            std::fprintf(stderr, "decode failed: %s\n", d.error().message.c_str());
            std::exit(1);
        }
        return std::move(*d);
    }();
    return photo.image;
}

void decode_photo(benchmark::State& state) {
    for (auto _ : state) {
        auto d = prv::imaging::decode_source(g_photo);
        benchmark::DoNotOptimize(d);
    }
    // The timed loop is over, so this call of decoded() does not count towards the result. A photo
    // of 6000 x 4000 gives 24.
    state.counters["megapixels"] = decoded().width() * double(decoded().height()) / 1e6;
}

void fit_box(benchmark::State& state) {
    const auto box = static_cast<std::uint32_t>(state.range(0));
    // Fetched before the loop so that the decode stays out of the resize timing.
    const Image& photo = decoded();
    Image out;
    for (auto _ : state) {
        out = prv::imaging::resize_to_fit_box(photo, box, box);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_w"] = out.width();
    state.counters["out_h"] = out.height();
}

BENCHMARK(decode_photo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(fit_box)->Arg(2048)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A stand-in photo when no corpus file is given: smooth shapes plus noise,
// written as PNG (our own encoder) and decoded once.
std::vector<std::uint8_t> synthetic_photo() {
    Image img(6000, 4000, 3, prv::imaging::SampleType::u8);
    // The fixed seed gives the same noise, and so the same photo, on every run.
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < img.height(); ++y) {
        std::uint8_t* p = img.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < img.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give noise from 0 to 15. Added to the ramp it can pass 255, and
            // the mask then wraps it: at x = 5999 the ramp is 254, so noise of 15 makes 269,
            // stored as 13.
            const int n = static_cast<int>(state >> 28);
            p[3 * x] = static_cast<std::uint8_t>((x * 255 / 6000 + n) & 0xff);
            p[3 * x + 1] = static_cast<std::uint8_t>((y * 255 / 4000 + n) & 0xff);
            p[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) >> 4) & 0xff);
        }
    }
    auto png = prv::imaging::png::write_png(img);
    return png ? std::move(*png) : std::vector<std::uint8_t>{};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--photo=", 8) == 0) {
            std::ifstream in(argv[i] + 8, std::ios::binary);
            g_photo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (g_photo.empty()) {
                std::fprintf(stderr, "cannot read %s\n", argv[i] + 8);
                return 1;
            }
        } else {
            // Everything else, argv[0] included, is passed on to the benchmark library, which
            // never sees --photo.
            rest.push_back(argv[i]);
        }
    }
    if (g_photo.empty()) g_photo = synthetic_photo();
    int rest_argc = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_argc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
