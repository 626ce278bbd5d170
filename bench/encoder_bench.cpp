// Encodes one photo with the program's WebP and JPEG encoders, for the
// encoder bench:
//   prv_encoder_bench [--box N] [--repeat N] [--webp-quality Q] [--jpeg-quality Q] IN WORKDIR
//   prv_encoder_bench --psnr REFERENCE OTHER
// The photo is decoded and fitted into the box as the encoders do it; the
// fitted pixels are written to WORKDIR/pixels.ppm (alpha composited over
// white, what the JPEG encoder sees) and, for a photo with alpha,
// WORKDIR/pixels.pam, so the peer tools encode exactly the same pixels.
// Our encodings go to WORKDIR/ours.webp and WORKDIR/ours.jpg. One JSON line
// on standard output gives the sizes and the best-of-N encoding times
// (thread CPU time and wall time, in seconds) of each encoder. The fitted
// pixels are also kept losslessly in WORKDIR/pixels.png, so that --psnr can
// measure any encoding of them: it prints the PSNR in dB over the RGB
// samples (alpha composited over white on both sides).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/image.h"
#include "imaging/lossy_compressor.h"
#include "imaging/png/png_writer.h"
#include "imaging/webp_compressor.h"

namespace {

using prv::imaging::Image;

int usage() {
    std::fputs("usage: prv_encoder_bench [--box N] [--repeat N] [--webp-quality Q] [--jpeg-quality Q] IN WORKDIR\n",
               stderr);
    return 2;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The RGBA pixels of the fitted photo as a binary PPM (alpha composited
// over white) or a PAM with alpha.
std::vector<std::uint8_t> netpbm(const Image& rgba, bool with_alpha) {
    const std::string header =
        with_alpha ? "P7\nWIDTH " + std::to_string(rgba.width()) + "\nHEIGHT " + std::to_string(rgba.height()) +
                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                   : "P6\n" + std::to_string(rgba.width()) + " " + std::to_string(rgba.height()) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.reserve(out.size() + static_cast<std::size_t>(rgba.width()) * rgba.height() * (with_alpha ? 4 : 3));
    const std::uint8_t* p = rgba.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(rgba.width()) * rgba.height(); ++i, p += 4) {
        if (with_alpha) {
            out.insert(out.end(), p, p + 4);
        } else {
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>((p[c] * a + 255u * (255u - a) + 127u) / 255u));
        }
    }
    return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream is(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}

// The photo in `path` as RGB with alpha composited over white.
prv::Result<Image> rgb_over_white(const std::filesystem::path& path) {
    auto decoded = prv::imaging::decode_source(read_file(path));
    if (!decoded) return prv::fail(decoded.error());
    const Image rgba = prv::imaging::to_rgba8(decoded->image);
    Image rgb(rgba.width(), rgba.height(), 3, prv::imaging::SampleType::u8);
    const std::uint8_t* p = rgba.data();
    std::uint8_t* q = rgb.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(rgba.width()) * rgba.height(); ++i, p += 4, q += 3) {
        for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((p[c] * p[3] + 255u * (255u - p[3]) + 127u) / 255u);
    }
    return rgb;
}

int psnr(const std::filesystem::path& reference, const std::filesystem::path& other) {
    auto a = rgb_over_white(reference);
    auto b = rgb_over_white(other);
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) {
        std::fputs("cannot compare the two photos\n", stderr);
        return 1;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a->size_bytes(); ++i) {
        const double d = static_cast<double>(a->data()[i]) - static_cast<double>(b->data()[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a->size_bytes());
    std::printf("%.4f\n", mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

struct Timing {
    double cpu = 1e300;
    double wall = 1e300;
};

template <typename F>
Timing best_of(int repeat, F&& f) {
    Timing best;
    for (int i = 0; i < repeat; ++i) {
        const double c0 = thread_cpu_seconds(), w0 = wall_seconds();
        f();
        best.cpu = std::min(best.cpu, thread_cpu_seconds() - c0);
        best.wall = std::min(best.wall, wall_seconds() - w0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace prv::imaging;
    std::uint32_t box = 2048;
    int repeat = 3;
    float webp_q = 75.0f;
    float jpeg_q = 80.0f;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--box" && i + 1 < argc) {
            box = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--webp-quality" && i + 1 < argc) {
            webp_q = std::stof(argv[++i]);
        } else if (arg == "--jpeg-quality" && i + 1 < argc) {
            jpeg_q = std::stof(argv[++i]);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() == 3 && files[0] == "--psnr") return psnr(files[1], files[2]);
    if (files.size() != 2) return usage();
    const std::filesystem::path in = files[0], work = files[1];

    const std::vector<std::uint8_t> source = read_file(in);
    auto decoded = decode_source(source);
    if (!decoded) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), decoded.error().message.c_str());
        return 1;
    }
    const Image fitted = fit_in_box(std::move(decoded->image), box, box);
    const Image rgba = to_rgba8(fitted);
    const bool alpha = has_transparent_pixel(rgba);
    std::filesystem::create_directories(work);
    auto lossless = png::write_png(rgba);
    if (!lossless || !write_file(work / "pixels.png", *lossless) || !write_file(work / "pixels.ppm", netpbm(rgba, false)) ||
        (alpha && !write_file(work / "pixels.pam", netpbm(rgba, true)))) {
        std::fprintf(stderr, "cannot write to %s\n", work.c_str());
        return 1;
    }

    // The WebP step as the per-photo encoder runs it after the resize:
    // encode, then the alpha header fix-up.
    std::vector<std::uint8_t> webp;
    std::string failure;
    const Timing webp_time = best_of(repeat, [&] {
        auto encoded = encode_webp(fitted, {.quality = webp_q});
        if (!encoded) {
            failure = encoded.error().message;
            return;
        }
        webp = ensure_vp8x_for_alpha(*encoded, fitted.width(), fitted.height());
    });
    std::vector<std::uint8_t> jpeg;
    const Timing jpeg_time = best_of(repeat, [&] {
        auto encoded = encode_jpeg(fitted, {.quality = jpeg_library_quality(jpeg_q)});
        if (!encoded) {
            failure = encoded.error().message;
            return;
        }
        jpeg = std::move(*encoded);
    });
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), failure.c_str());
        return 1;
    }
    write_file(work / "ours.webp", webp);
    write_file(work / "ours.jpg", jpeg);
    std::printf(
        "{\"width\":%u,\"height\":%u,\"alpha\":%s,\"webp_bytes\":%zu,\"webp_cpu\":%.6f,\"webp_wall\":%.6f,"
        "\"jpeg_bytes\":%zu,\"jpeg_cpu\":%.6f,\"jpeg_wall\":%.6f}\n",
        fitted.width(), fitted.height(), alpha ? "true" : "false", webp.size(), webp_time.cpu, webp_time.wall,
        jpeg.size(), jpeg_time.cpu, jpeg_time.wall);
    return 0;
}
