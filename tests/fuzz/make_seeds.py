#!/usr/bin/python3
"""Writes the fuzz harnesses' seed corpora and the reproducers of faults
found in the imaging code, into seeds/<harness>/ and reproducers/<harness>/
beside this script. Small photos made with PIL, ImageMagick's convert and
hand-built PNG chunks; run again after changing it, and commit the files.

    /usr/bin/python3 tests/fuzz/make_seeds.py
"""

import io
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def photo(mode, size=(16, 12)):
    """A small gradient with a soft alpha edge where the mode has alpha."""
    w, h = size
    im = Image.new("RGBA", size)
    px = im.load()
    for y in range(h):
        for x in range(w):
            a = max(0, min(255, 255 - 32 * max(0, abs(x - w // 2) - 3)))
            px[x, y] = ((x * 16) % 256, (y * 21) % 256, (x * y * 5) % 256, a)
    return im.convert(mode)


def pil(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def magick(im, fmt, *options):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.png")
        dst = os.path.join(d, "out")
        im.save(src)
        subprocess.run(["convert", src, "-strip", *options, f"{fmt}:{dst}"], check=True)
        with open(dst, "rb") as f:
            return f.read()


def exif(orientation):
    e = Image.Exif()
    e[0x0112] = orientation
    return e.tobytes()


def icc(space=b"RGB ", size=256):
    """A small display profile header with an empty tag table."""
    head = struct.pack(">I4sI4s4s4s", size, b"none", 0x02100000, b"mntr", space, b"XYZ ")
    head = head.ljust(36, b"\0") + b"acsp"
    head = head.ljust(68, b"\0") + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D)
    head = head.ljust(128, b"\0") + struct.pack(">I", 0)
    return head + bytes((i * 37) & 0xFF for i in range(size - len(head)))


# --- PNG built chunk by chunk --------------------------------------------

def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, before=(), after=(), between=(), level=9):
    """A PNG of packed `rows` (one bytes object per row, no filter byte),
    deflated at `level`. `before` go after IHDR, `between` after the image
    data, `after` too."""
    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + b"".join(before)
            + chunk(b"IDAT", zlib.compress(raw, level)) + b"".join(between) + b"".join(after) + chunk(b"IEND"))


def palette_rows(width, height, depth):
    per_byte = 8 // depth
    rows = []
    for y in range(height):
        values = [(x + y) % (1 << depth) for x in range(width)]
        row = bytearray()
        for i in range(0, width, per_byte):
            b = 0
            for k, v in enumerate(values[i:i + per_byte]):
                b |= v << (8 - depth * (k + 1))
            row.append(b)
        rows.append(bytes(row))
    return rows


def grey_rows(width, height, depth):
    return palette_rows(width, height, depth) if depth < 8 else [bytes((x * 9 + y * 5) % 256 for x in range(width)) for y in range(height)]


def rgb_rows(width, height):
    return [bytes(v for x in range(width) for v in ((x * 16) % 256, (y * 20) % 256, 77)) for y in range(height)]


def many_colour_rows(width, height):
    """More colours than a palette holds, so that RGB stays RGB."""
    return [bytes(v for x in range(width) for v in ((x * 10) % 256, (y * 15) % 256, (x * y * 3) % 256)) for y in range(height)]


PLTE4 = chunk(b"PLTE", bytes(range(0, 48)))
PLTE5 = chunk(b"PLTE", bytes(range(100, 115)))


def png_optimise_files():
    seeds = {
        "rgb.png": png(16, 12, 8, 2, rgb_rows(16, 12)),
        "rgba.png": pil(photo("RGBA"), "PNG"),
        "rgba_interlaced.png": magick(photo("RGBA"), "png", "-interlace", "PNG"),
        "grey16.png": magick(photo("L"), "png", "-depth", "16", "-define", "png:color-type=0"),
        "grey2_key.png": png(16, 12, 2, 0, grey_rows(16, 12, 2), before=[chunk(b"tRNS", b"\0\1")]),
        "grey8_key.png": png(16, 12, 8, 0, grey_rows(16, 12, 8), before=[chunk(b"tRNS", b"\0\x09")]),
        "rgb_key.png": png(16, 12, 8, 2, rgb_rows(16, 12), before=[chunk(b"tRNS", b"\0\x10\0\x14\0\x4d")]),
        "palette2_trns.png": png(16, 12, 2, 3, palette_rows(16, 12, 2), before=[PLTE4, chunk(b"tRNS", b"\x00\x80")]),
        "palette8.png": pil(photo("RGB").convert("P"), "PNG"),
        "animated.png": pil(photo("RGBA"), "PNG", save_all=True, append_images=[photo("RGBA").rotate(90)]),
        "profile.png": pil(photo("RGB"), "PNG", icc_profile=icc()),
    }
    # Transparency chunks that libpng ignores, cuts or masks; the optimiser
    # once applied them as written and changed what the pixels show.
    rows2 = palette_rows(16, 12, 2)
    rows1 = palette_rows(16, 12, 1)
    reproducers = {
        "trns_before_plte.png": png(16, 12, 2, 3, rows2, before=[chunk(b"tRNS", b"\0\0\0"), PLTE4]),
        "trns_after_idat.png": png(16, 12, 2, 3, rows2, before=[PLTE4], between=[chunk(b"tRNS", b"\0\0")]),
        "trns_longer_than_palette.png": png(16, 12, 2, 3, rows2, before=[PLTE4, chunk(b"tRNS", b"\0" * 5)]),
        "trns_palette_cut_to_depth.png": png(16, 12, 1, 3, rows1, before=[PLTE5, chunk(b"tRNS", b"\0\0\0")]),
        "grey_key_high_bits.png": png(16, 12, 2, 0, grey_rows(16, 12, 2), before=[chunk(b"tRNS", b"\x80\xf1")]),
        "grey8_key_high_bits.png": png(16, 12, 8, 0, grey_rows(16, 12, 8), before=[chunk(b"tRNS", b"\x01\x09")]),
        # Stored uncompressed, with too many colours for a palette, so that
        # the optimiser rebuilds it as RGB with a key.
        "rgb_key_high_bits.png": png(24, 16, 8, 2, many_colour_rows(24, 16),
                                     before=[chunk(b"tRNS", b"\x80\x0a\x01\x0f\xff\x03")], level=0),
        "trns_cancelled_by_plte.png": png(16, 12, 8, 2, rgb_rows(16, 12),
                                          before=[chunk(b"tRNS", b"\0\x10\0\x14\0\x4d"), PLTE4]),
    }
    return seeds, reproducers


def decode_files():
    rgb = photo("RGB")
    rgba = photo("RGBA")
    seeds = {
        "baseline.jpg": pil(rgb, "JPEG", quality=90),
        "progressive.jpg": pil(rgb, "JPEG", quality=90, progressive=True),
        "grey.jpg": pil(photo("L"), "JPEG"),
        "cmyk.jpg": pil(photo("CMYK"), "JPEG"),
        "restarts.jpg": magick(rgb, "jpeg", "-define", "jpeg:restart-interval=1"),
        "oriented.jpg": pil(rgb, "JPEG", exif=exif(6)),
        "rgba.png": pil(rgba, "PNG"),
        "interlaced16.png": magick(rgb, "png", "-depth", "16", "-interlace", "PNG"),
        "palette.png": pil(rgba.convert("P"), "PNG"),
        "oriented.png": pil(rgb, "PNG", exif=exif(8)),
        "lossy.webp": pil(rgba, "WEBP", quality=50),
        "lossless.webp": pil(rgba, "WEBP", lossless=True, exif=exif(3)),
        "strips.tif": pil(rgb, "TIFF"),
        "lzw16.tif": magick(photo("RGB"), "tiff", "-depth", "16", "-compress", "lzw"),
        "palette.gif": pil(rgb.convert("P"), "GIF"),
        "rgb.bmp": pil(rgb, "BMP"),
        "rle8.bmp": magick(rgb.convert("P"), "bmp3", "-compress", "rle"),
    }
    baseline = pil(photo("RGB", (64, 48)), "JPEG", quality=90)
    sof = baseline.index(b"\xff\xc0")
    scan = baseline.index(b"\xff\xda")
    middle = scan + (len(baseline) - scan) // 2
    huge_sof = baseline[:sof + 5] + struct.pack(">HH", 10000, 10000) + baseline[sof + 9:]
    text_bomb = png(1, 1, 8, 2, [b"\x10\x20\x30"], before=[chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"\0" * (1 << 20), 9))])
    reproducers = {
        # Data cut short, then an end marker: libjpeg filled the rest grey.
        "jpeg_cut_then_end_marker.jpg": baseline[:middle] + b"\xff\xd9",
        # A 64 x 48 file whose header claims 10000 x 10000.
        "jpeg_header_claims_more.jpg": huge_sof,
        # 1 MB of compressed text in a 1 x 1 PNG, which was inflated in full.
        "png_text_bomb.png": text_bomb,
        # Tiled and planar cut-outs, once read through a premultiplying path
        # (also the corpus's only tiled and planar files).
        "tiff_tiled_cut_out.tif": magick(rgba, "tiff", "-define", "tiff:tile-geometry=16x16"),
        "tiff_planar_cut_out.tif": magick(rgba, "tiff", "-interlace", "plane"),
    }
    return seeds, reproducers


def metadata_files():
    rgb = photo("RGB")
    rgba = photo("RGBA")
    xmp = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
    seeds = {
        "exif_icc.jpg": pil(rgb, "JPEG", exif=exif(6), icc_profile=icc()),
        "exif_only.jpg": pil(rgb, "JPEG", exif=exif(1)),
        "grey_icc.jpg": pil(photo("L"), "JPEG", icc_profile=icc(b"GRAY")),
        "exif_icc.png": pil(rgb, "PNG", exif=exif(3), icc_profile=icc()),
        "exif_after_idat.png": png(16, 12, 8, 2, rgb_rows(16, 12), between=[chunk(b"eXIf", exif(6))]),
        "exif_icc.webp": pil(rgba, "WEBP", quality=60, exif=exif(6), icc_profile=icc()),
        "exif_xmp.webp": pil(rgb, "WEBP", lossless=True, exif=exif(2), xmp=xmp),
        "icc.tif": pil(rgb, "TIFF", icc_profile=icc()),
    }
    exif_segment = b"\xff\xe1" + struct.pack(">H", 16) + b"Exif\0\0" + b"II*\0\x08\0\0\0"
    fake_icc = b"\xff\xe2" + struct.pack(">H", 20) + b"ICC_PROFILE\0\x01\x01FAKE"
    # A fill byte, a reserved marker's segment and the Exif segment start
    # the file; the profile reader took the fill byte for a marker, read the
    # reserved marker as a length and jumped to offset 516, where a
    # comment's text holds a profile segment. Removing the Exif segment
    # moved that text, so stripping changed the profile it found.
    head = b"\xff\xd8\xff" + b"\xff\x02" + struct.pack(">H", 4) + b"\xaa\xbb" + exif_segment
    comment_text = b"\0" * (516 - (len(head) + 4)) + fake_icc + b"\0" * 8
    jpeg_fill_byte = head + b"\xff\xfe" + struct.pack(">H", len(comment_text) + 2) + comment_text + b"\xff\xd9"
    # A RIFF whose last chunk, EXIF, has an odd size and no pad byte, and a
    # profile chunk after the container's end: the reader stepped over the
    # missing pad into the trailing bytes, and after stripping found the
    # profile there.
    riff_body = b"WEBP" + b"VP8 " + struct.pack("<I", 5) + b"\x10\x20\x30\x40\x50\0" + b"EXIF" + struct.pack("<I", 3) + b"II*"
    webp_trailing = b"RIFF" + struct.pack("<I", len(riff_body)) + riff_body + b"ICCP" + struct.pack("<I", 4) + b"prof"
    reproducers = {
        "jpeg_fill_byte_then_reserved_marker.jpg": jpeg_fill_byte,
        "webp_profile_after_riff_end.webp": webp_trailing,
    }
    return seeds, reproducers


def write(folder, files):
    path = os.path.join(HERE, folder)
    shutil.rmtree(path, ignore_errors=True)
    if not files:
        return
    os.makedirs(path)
    for name, data in sorted(files.items()):
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def main():
    for harness, make in (("decode", decode_files), ("png_optimise", png_optimise_files), ("metadata", metadata_files)):
        seeds, reproducers = make()
        write(os.path.join("seeds", harness), seeds)
        write(os.path.join("reproducers", harness), reproducers)


if __name__ == "__main__":
    main()
