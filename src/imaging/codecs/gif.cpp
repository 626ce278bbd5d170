/*
 * Decodes the first image of a GIF held in memory into RGBA through giflib. Opening ties the
 * library to the bytes and reads the screen size, which is all the size query needs. The decoder
 * then walks the records, remembering a transparent colour index on the way, until an image
 * appears, and paints it onto a canvas of the screen's size. Later images are never reached.
 */
#include "imaging/codecs/gif.h"

#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "imaging/codecs/codec_common.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Gif";

struct Memory {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// offset never passes the size, so the subtraction cannot wrap. At the end of the data fewer bytes
// than asked are returned, which giflib takes as a read error.
int mem_read(GifFileType* gif, GifByteType* out, int length) {
    auto* m = static_cast<Memory*>(gif->UserData);
    if (length <= 0) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), m->bytes.size() - m->offset);
    std::memcpy(out, m->bytes.data() + m->offset, n);
    m->offset += n;
    return static_cast<int>(n);
}

// Owns the giflib handle and closes it on every return path. The handle keeps a pointer to memory,
// so a Decoder must stay where it is once opened.
struct Decoder {
    Memory memory;
    GifFileType* gif = nullptr;
    ~Decoder() {
        if (gif != nullptr) {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    }
};

Error gif_error(int code) {
    const char* text = GifErrorString(code);
    return format_error(k_format, text != nullptr ? text : "unknown error");
}

Result<void> open(Decoder& d, std::span<const std::uint8_t> bytes) {
    d.memory.bytes = bytes;
    int error = 0;
    d.gif = DGifOpen(&d.memory, mem_read, &error);
    if (d.gif == nullptr) return fail(gif_error(error));
    if (d.gif->SWidth <= 0 || d.gif->SHeight <= 0) return fail(format_error(k_format, "invalid screen size"));
    return {};
}

}  // namespace

Result<Dimensions> gif_dimensions(std::span<const std::uint8_t> bytes) {
    Decoder d;
    if (auto ok = open(d, bytes); !ok) return fail(ok.error());
    return Dimensions{static_cast<std::uint32_t>(d.gif->SWidth), static_cast<std::uint32_t>(d.gif->SHeight)};
}

Result<DecodedPhoto> gif_decode(std::span<const std::uint8_t> bytes) {
    Decoder d;
    if (auto ok = open(d, bytes); !ok) return fail(ok.error());
    const auto w = static_cast<std::uint32_t>(d.gif->SWidth);
    const auto h = static_cast<std::uint32_t>(d.gif->SHeight);
    if (auto ok = check_before_allocation(w, h, 4, 1, w); !ok) return fail(ok.error());

    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(d.gif, &record) == GIF_ERROR) return fail(gif_error(d.gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail(format_error(k_format, "no image in file"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(d.gif, &code, &ext) == GIF_ERROR) return fail(gif_error(d.gif->Error));
            while (ext != nullptr) {
                // Byte 0 of a sub-block is its length; bit 0 of the flags in byte 1 says that the
                // index in byte 4 is transparent.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 0x01)) transparent = ext[4];
                if (DGifGetExtensionNext(d.gif, &ext) == GIF_ERROR) return fail(gif_error(d.gif->Error));
                // Clearing the code keeps further sub-blocks from being read as graphics control
                // data.
                code = 0;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(d.gif) == GIF_ERROR) return fail(gif_error(d.gif->Error));
        const GifImageDesc& desc = d.gif->Image;
        // The frame's own colour table takes precedence over the screen's; either may be absent.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : d.gif->SColorMap;
        if (map == nullptr) return fail(format_error(k_format, "no colour table"));
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535) {
            return fail(format_error(k_format, "invalid frame size"));
        }

        DecodedPhoto photo;
        photo.image = Image(w, h, 4, SampleType::u8);
        // A cleared canvas is fully transparent, so whatever the frame does not cover or skips
        // stays so.
        std::memset(photo.image.data(), 0, photo.image.size_bytes());
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        const int fw = desc.Width, fh = desc.Height;
        // Interlaced frames arrive in four passes of rows.
        static const int starts[] = {0, 4, 2, 1};
        // A 10-row interlaced frame arrives as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        static const int steps[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? starts[pass] : 0;
            const int step = desc.Interlace ? steps[pass] : 1;
            for (int fy = start; fy < fh; fy += step) {
                // Lines come in stream order, so one outside the canvas must still be read before
                // it is skipped.
                if (DGifGetLine(d.gif, line.data(), fw) == GIF_ERROR) return fail(gif_error(d.gif->Error));
                const long long y = static_cast<long long>(desc.Top) + fy;
                if (y < 0 || y >= h) continue;
                std::uint8_t* row = photo.image.row<std::uint8_t>(static_cast<std::uint32_t>(y));
                for (int fx = 0; fx < fw; ++fx) {
                    const long long x = static_cast<long long>(desc.Left) + fx;
                    if (x < 0 || x >= w) continue;
                    const int index = line[fx];
                    // A pixel whose index is past the colour table is left transparent instead of
                    // reading beyond the table.
                    if (index == transparent || index >= map->ColorCount) continue;
                    std::uint8_t* px = row + x * 4;
                    px[0] = map->Colors[index].Red;
                    px[1] = map->Colors[index].Green;
                    px[2] = map->Colors[index].Blue;
                    px[3] = 255;
                }
            }
        }
        return photo;
    }
}

}  // namespace prv::imaging::codecs
