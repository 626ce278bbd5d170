#!/usr/bin/python3
"""Folder scan bench: our folder scan over a tree of 20,000 files, five
levels deep, beside `find TREE -type f | wc -l` on the same tree, in the same
run: wall time, CPU time and peak memory of each process.

    cmake --build build -j6 --target prv_scan_folder
    /usr/bin/python3 bench/scan_bench.py --scanner build/bench/prv_scan_folder [--repeat 7] [--cpu 3]

The tree (bench/corpus/scan-tree/, git-ignored) is made on first use with
Pillow: 12,000 photos (JPEG with and without a 60 kB EXIF block, PNG with and
without alpha, WebP, BMP, a few TIFFs, GIFs) and 8,000 other files (text,
sidecars, documents, videos), spread over 1,365 folders. To keep the tree
small on disk, a photo larger than 128 KiB holds its template's first
128 KiB and then a hole up to the template's full size: the scan never reads
that far into a JPEG, PNG, WebP or BMP (it reads 64 bytes and the header),
and TIFFs, which it reads whole, are written whole.

Beside them runs the bare system calls that any scan reading each file's
start must make (list, stat, open, fstat, read 4 KiB, close), as a floor.
The scan runs twice: with the command's budgets (10,000 entries, 5,000
files: it stops early and says so) and with budgets larger than the tree, so
that it visits every file find visits. Both run warm (the tree is scanned
once before timing) and the best of --repeat runs is kept.
"""

import argparse
import io
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

from bench_common import BENCH

TREE = BENCH / "corpus" / "scan-tree"
STAMP = TREE / ".complete"
HEAD_BYTES = 128 * 1024
TOTAL_FILES = 20_000
PHOTOS = 12_000
BRANCHING = 4
DEPTH = 5


def photo_pixels(width, height, seed, alpha=False):
    random.seed(seed)
    gradient = Image.linear_gradient("L").resize((width, height))
    noise = Image.effect_noise((width, height), 40)
    r = Image.merge("RGB", (gradient, noise, gradient.rotate(90).resize((width, height))))
    if alpha:
        mask = Image.radial_gradient("L").resize((width, height))
        r.putalpha(mask)
    return r


def encoded(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, format=fmt, **options)
    return out.getvalue()


def with_exif_block(jpeg, size=60_000):
    # A camera-like APP1 segment (EXIF with a thumbnail) in front of the
    # frame header, so the header lies beyond the first few kilobytes.
    payload = b"Exif\0\0II*\0\x08\0\0\0\0\0" + bytes(size - 16)
    return jpeg[:2] + b"\xff\xe1" + (len(payload) + 2).to_bytes(2, "big") + payload + jpeg[2:]


def templates():
    big = photo_pixels(3000, 2000, 1)
    small = photo_pixels(800, 600, 2)
    cutout = photo_pixels(1600, 1200, 3, alpha=True)
    jpeg = encoded(big, "JPEG", quality=90)
    return {
        "photos": [
            (".jpg", jpeg, 30),
            (".JPG", with_exif_block(jpeg), 25),
            (".jpeg", encoded(small, "JPEG", quality=85), 10),
            (".png", encoded(small, "PNG"), 10),
            (".png", encoded(cutout, "PNG"), 8),
            (".webp", encoded(big, "WEBP", quality=80), 10),
            (".bmp", encoded(small, "BMP"), 3),
            (".tif", encoded(photo_pixels(320, 240, 4), "TIFF", compression="tiff_lzw"), 1),
            (".gif", encoded(small.convert("P"), "GIF"), 3),
        ],
        "others": [
            (".txt", b"notes about the shoot\n" * 100, 25),
            (".xmp", b"<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>\n" * 40, 25),
            (".json", b'{"sku": "A-100", "price": 12.5}\n' * 30, 15),
            (".pdf", b"%PDF-1.7\n" + os.urandom(300_000), 15),
            (".mov", b"\0\0\0\x14ftypqt  " + os.urandom(200_000), 10),
            ("", b"\0\0\0\x01Bud1" + bytes(6000), 10),  # .DS_Store-like files
        ],
    }


def pick(weighted, rng):
    total = sum(w for *_, w in weighted)
    x = rng.uniform(0, total)
    for item in weighted:
        x -= item[-1]
        if x <= 0:
            return item
    return weighted[-1]


def write_file(path, data):
    with open(path, "wb") as f:
        if len(data) > HEAD_BYTES and not path.suffix.lower().startswith(".tif"):
            f.write(data[:HEAD_BYTES])
            f.truncate(len(data))
        else:
            f.write(data)


def build_tree():
    if STAMP.exists():
        return
    if TREE.exists():
        shutil.rmtree(TREE)
    print("building the scan tree (once)...", file=sys.stderr)
    kinds = templates()
    folders = [TREE]
    level = [TREE]
    for depth in range(DEPTH):
        level = [parent / f"{'shoot' if depth == 0 else 'set'}-{depth + 1}-{i}" for parent in level
                 for i in range(BRANCHING)]
        folders.extend(level)
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20_000)
    for n in range(TOTAL_FILES):
        folder = folders[n % len(folders)]
        extension, data, _ = pick(kinds["photos"] if n % 5 < 3 else kinds["others"], rng)
        stem = f"IMG_{n:05d}" if n % 5 < 3 else f"file-{n:05d}"
        write_file(folder / (stem + extension), data)
    STAMP.touch()


def run(command, cpu):
    """Wall seconds, CPU seconds, peak resident kB and standard output. The
    peak comes from GNU time, which measures the child alone (the forking
    Python's own pages would otherwise count)."""
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                   stdout=subprocess.PIPE)
        out = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"{command} failed")
        rss = int(report.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss, out.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scanner", required=True, help="path of prv_scan_folder")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=None, help="pin every process to this core")
    args = parser.parse_args()
    build_tree()
    tree = str(TREE)

    find = ["sh", "-c", f"find '{tree}' -type f | wc -l"]
    everything = [args.scanner, "--entry-limit", "1000000", "--file-limit", "1000000", tree]
    command = [args.scanner, tree]
    floor = [args.scanner, "--system-calls-only", tree]
    for warm in (find, everything):
        run(warm, args.cpu)

    rows = []
    for name, cmd in (("find -type f | wc -l", find), ("system calls only, every file", floor),
                      ("scan, every file", everything), ("scan, command budgets", command)):
        runs = [run(cmd, args.cpu) for _ in range(args.repeat)]
        best = min(runs, key=lambda r: r[0])
        # Ours also reports the scan's own time, without the process start.
        inside = [json.loads(r[3])["seconds"] for r in runs] if cmd is not find else None
        rows.append((name, best, statistics.median(r[0] for r in runs), min(inside) if inside else None))

    find_wall = rows[0][1][0]
    print(f"tree: {tree} ({int(rows[0][1][3])} files), best of {args.repeat}")
    print("| run | wall s | median wall s | CPU s | peak RSS MiB | wall / find | scan alone s | scan alone / find |")
    print("|---|---|---|---|---|---|---|---|")
    for name, (wall, cpu, rss, _), median, inside in rows:
        alone = f"{inside:.3f} | {inside / find_wall:.2f}" if inside is not None else " | "
        print(f"| {name} | {wall:.3f} | {median:.3f} | {cpu:.3f} | {rss / 1024:.1f} | {wall / find_wall:.2f} | {alone} |")
    for name, best, *_ in rows[1:]:
        print(f"{name}: {best[3].strip()}")


if __name__ == "__main__":
    main()
