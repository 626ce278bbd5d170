#!/usr/bin/python3
"""Decode and resize bench: our JPEG decode and Lanczos3 fit-in-box beside
Pillow's LANCZOS resize (same kernel, same support) and vipsthumbnail, all on
one pinned core in the same run.

    /usr/bin/python3 bench/resize_bench.py --bench BUILD/bench/imaging_bench [--cpu K] [--repeat N]

The photo is bench/corpus/photo_24mp.jpg, made by make_corpus.py when
missing. Times are the best of N runs (Google Benchmark's mean for ours).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO = os.path.join(HERE, "corpus", "photo_24mp.jpg")
BOXES = (2048, 1000)


def pin(cpu):
    os.sched_setaffinity(0, {cpu})


def ours(bench, cpu):
    out = subprocess.run(
        ["taskset", "-c", str(cpu), bench, "--photo=" + PHOTO, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/min_time")[0]
        results[name] = {"ms": b["real_time"], "size": (int(b.get("out_w", 0)), int(b.get("out_h", 0)))}
    return results


def best_of(repeat, fn):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def pillow(sizes, repeat):
    def decode():
        with Image.open(PHOTO) as im:
            im.load()
    results = {"decode_photo": best_of(repeat, decode)}
    with Image.open(PHOTO) as im:
        im.load()
        for box, size in sizes.items():
            results[box] = best_of(repeat, lambda: im.resize(size, Image.LANCZOS))
            assert im.resize(size, Image.LANCZOS).size == size
    return results


def vips(repeat, cpu):
    env = dict(os.environ, VIPS_CONCURRENCY="1")
    results = {}
    with tempfile.TemporaryDirectory(prefix="resize-bench-") as tmp:
        for box in BOXES:
            target = os.path.join(tmp, "out.v")
            cmd = ["taskset", "-c", str(cpu), "vipsthumbnail", PHOTO, "--size", f"{box}x{box}", "-o", target]
            results[box] = best_of(repeat, lambda: subprocess.run(cmd, check=True, env=env))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="path of imaging_bench")
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    if not os.path.exists(PHOTO):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py")], check=True)

    mine = ours(args.bench, args.cpu)
    sizes = {box: mine[f"fit_box/{box}"]["size"] for box in BOXES}
    pin(args.cpu)
    pil = pillow(sizes, args.repeat)
    vip = vips(args.repeat, args.cpu)

    print(f"photo: {PHOTO} (one core, cpu {args.cpu})")
    print(f"{'step':<28}{'ours ms':>10}{'Pillow ms':>11}{'Pillow/ours':>13}{'vipsthumbnail ms':>18}")
    d = mine["decode_photo"]["ms"]
    print(f"{'decode 24 MP JPEG':<28}{d:>10.1f}{pil['decode_photo']:>11.1f}{pil['decode_photo'] / d:>13.2f}{'':>18}")
    for box in BOXES:
        m = mine[f"fit_box/{box}"]["ms"]
        w, h = sizes[box]
        label = f"fit into {box}x{box} ({w}x{h})"
        print(f"{label:<28}{m:>10.1f}{pil[box]:>11.1f}{pil[box] / m:>13.2f}{vip[box]:>18.1f}")
    print("vipsthumbnail times include its own decode (with shrink-on-load) and a write in its native .v format.")


if __name__ == "__main__":
    main()
