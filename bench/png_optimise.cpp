// Optimises one PNG file with the program's optimiser, for the PNG bench:
//   prv_png_optimise [--level light|strong] [--filter auto|sum|entropy|bigrams|none] IN OUT
// One file per process, so the bench runs it exactly like the peer tools.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/png/png_optimiser.h"

namespace {

// Returns the exit code as well as printing, so main can end with it directly. Code 2 marks a bad
// command line, while 1 marks a failure to read, optimise or write.
int usage() {
    std::fputs("usage: prv_png_optimise [--level light|strong] [--filter auto|sum|entropy|bigrams|none] IN OUT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace prv::imaging::png;
    // A switch that is not given leaves the default from OptimiseOptions in place.
    OptimiseOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A switch in last place has no value and falls through to the file names, so "IN OUT
        // --level" collects three names and ends in the usage text.
        if (arg == "--level" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "light") options.level = OptimiseLevel::light;
            else if (v == "strong") options.level = OptimiseLevel::strong;
            else return usage();
        } else if (arg == "--filter" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "sum") options.filter = RowFilter::adaptive_sum;
            else if (v == "entropy") options.filter = RowFilter::adaptive_entropy;
            else if (v == "none") options.filter = RowFilter::none;
            else if (v == "bigrams") options.filter = RowFilter::adaptive_bigrams;
            else if (v == "auto") options.filter = RowFilter::automatic;
            else return usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return usage();

    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", files[0].c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole result is held in memory before OUT is opened, so a failed optimisation leaves an
    // existing OUT as it was.
    auto out = optimise_png(bytes, options);
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", files[0].c_str(), out.error().message.c_str());
        return 1;
    }
    std::ofstream os(files[1], std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
    // An OUT that could not be opened turns the write into a no-op and shows here as exit code 1.
    return os ? 0 : 1;
}
