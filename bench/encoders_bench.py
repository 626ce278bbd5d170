#!/usr/bin/python3
"""Encoder bench: our WebP (q75) and JPEG (q80) encoders beside cwebp -q 75 and
cjpeg -quality 80 -optimize -progressive, on the same pixels, one core each.

    /usr/bin/python3 bench/encoders_bench.py --encoder BUILD/bench/prv_encoder_bench [--repeat N] [--cpu K]

Every corpus photo is decoded and fitted into 2048 x 2048 by our code, which
writes the fitted pixels as PPM (and PAM when the photo has alpha) for the
peers, and times its own encodes in-process (best of N, thread CPU time).
cwebp's times are the ones it reports itself with -v (best of N): its read
time (PPM parse plus the import into YUV, which our time holds too) plus its
encode time, and its encode time alone; cjpeg is timed
as a whole process (user + system CPU, best of N), which includes reading
the PPM. Every process is pinned to one core. Beside the JPEG byte ratio
stands each JPEG's PSNR against the fitted pixels (RGB, 8-bit), since the two
encoders' quantisation tables differ at the same quality number.

The corpus is rebuilt on first use (git-ignored): the photos of Debian's
mate-backgrounds package, plus the PNG cut-outs with alpha of the PNG bench
when present.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_common import BENCH, child_cpu, fetch_backgrounds

def corpus():
    photos = sorted(fetch_backgrounds().rglob("*.jpg"))
    photos += sorted((BENCH / "corpus" / "png" / "cutout").glob("*.png"))
    return photos


def run_pinned(cpu, args, **kwargs):
    return subprocess.run(args, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}), **kwargs)


def cwebp(cpu, repeat, source, out):
    """Best encode time and best read + encode time that cwebp reports; its
    read time holds the PPM parse and the import into YUV, which our encode
    time holds too (without the parse)."""
    encode = read_encode = math.inf
    for _ in range(repeat):
        done = run_pinned(cpu, ["cwebp", "-v", "-q", "75", str(source), "-o", str(out)],
                          capture_output=True, text=True, check=True)
        read = float(re.search(r"Time to read input: ([0-9.]+)s", done.stderr).group(1))
        enc = float(re.search(r"Time to encode picture: ([0-9.]+)s", done.stderr).group(1))
        encode = min(encode, enc)
        read_encode = min(read_encode, read + enc)
    return encode, read_encode, out.stat().st_size


def cjpeg(cpu, repeat, source, out):
    best = math.inf
    for _ in range(repeat):
        before = child_cpu()
        with open(out, "wb") as sink:
            run_pinned(cpu, ["cjpeg", "-quality", "80", "-optimize", "-progressive", str(source)],
                       stdout=sink, check=True)
        best = min(best, child_cpu() - before)
    return best, out.stat().st_size


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--encoder", required=True, help="path of prv_encoder_bench")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()

    rows = []
    with tempfile.TemporaryDirectory(prefix="encoder-bench-") as tmp:
        for index, photo in enumerate(corpus()):
            work = Path(tmp) / str(index)
            done = run_pinned(args.cpu, [args.encoder, "--repeat", str(args.repeat), str(photo), str(work)],
                              capture_output=True, text=True)
            if done.returncode != 0:
                print(f"skipped {photo.name}: {done.stderr.strip()}", file=sys.stderr)
                continue
            ours = json.loads(done.stdout)
            pixels = work / ("pixels.pam" if ours["alpha"] else "pixels.ppm")
            cwebp_encode, cwebp_time, cwebp_bytes = cwebp(args.cpu, args.repeat, pixels, work / "cwebp.webp")
            cjpeg_time, cjpeg_bytes = cjpeg(args.cpu, args.repeat, work / "pixels.ppm", work / "cjpeg.jpg")
            psnr = {name: float(subprocess.run([args.encoder, "--psnr", str(work / "pixels.png"), str(work / name)],
                                               capture_output=True, text=True, check=True).stdout)
                    for name in ("ours.jpg", "cjpeg.jpg")}
            rows.append({
                "name": photo.name, "size": f'{ours["width"]}x{ours["height"]}',
                "webp_time": ours["webp_cpu"] / cwebp_time, "webp_bytes": ours["webp_bytes"] / cwebp_bytes,
                "webp_encode_time": ours["webp_cpu"] / cwebp_encode, "cwebp_encode": cwebp_encode,
                "jpeg_time": ours["jpeg_cpu"] / cjpeg_time, "jpeg_bytes": ours["jpeg_bytes"] / cjpeg_bytes,
                "ours": ours, "cwebp": (cwebp_time, cwebp_bytes), "cjpeg": (cjpeg_time, cjpeg_bytes),
                "psnr_ours": psnr["ours.jpg"], "psnr_cjpeg": psnr["cjpeg.jpg"],
            })

    if not rows:
        print("no photos measured", file=sys.stderr)
        return 1
    print("| photo | fitted | WebP time ours/cwebp (import+encode) | WebP time ours/cwebp (encode only) "
          "| WebP bytes ours/cwebp | JPEG time ours/cjpeg | JPEG bytes ours/cjpeg | JPEG PSNR ours / cjpeg (dB) |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f'| {r["name"]} | {r["size"]} | {r["webp_time"]:.2f} | {r["webp_encode_time"]:.2f} | '
              f'{r["webp_bytes"]:.3f} | {r["jpeg_time"]:.2f} | {r["jpeg_bytes"]:.3f} | '
              f'{r["psnr_ours"]:.2f} / {r["psnr_cjpeg"]:.2f} |')
    total = lambda key, pick: sum(pick(r) for r in rows)
    print(f'| **all {len(rows)} (totals)** | | '
          f'{total(0, lambda r: r["ours"]["webp_cpu"]) / total(0, lambda r: r["cwebp"][0]):.2f} | '
          f'{total(0, lambda r: r["ours"]["webp_cpu"]) / total(0, lambda r: r["cwebp_encode"]):.2f} | '
          f'{total(0, lambda r: r["ours"]["webp_bytes"]) / total(0, lambda r: r["cwebp"][1]):.3f} | '
          f'{total(0, lambda r: r["ours"]["jpeg_cpu"]) / total(0, lambda r: r["cjpeg"][0]):.2f} | '
          f'{total(0, lambda r: r["ours"]["jpeg_bytes"]) / total(0, lambda r: r["cjpeg"][1]):.3f} | '
          f'{sum(r["psnr_ours"] for r in rows) / len(rows):.2f} / {sum(r["psnr_cjpeg"] for r in rows) / len(rows):.2f} (mean) |')
    print(f'| **geometric mean** | | {geomean([r["webp_time"] for r in rows]):.2f} | '
          f'{geomean([r["webp_encode_time"] for r in rows]):.2f} | '
          f'{geomean([r["webp_bytes"] for r in rows]):.3f} | {geomean([r["jpeg_time"] for r in rows]):.2f} | '
          f'{geomean([r["jpeg_bytes"] for r in rows]):.3f} | |')
    return 0


if __name__ == "__main__":
    sys.exit(main())
