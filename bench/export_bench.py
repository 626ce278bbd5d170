#!/usr/bin/env python3
"""Times the staged export of 500 results of 300 KB each into an empty folder
on the same disk, beside `cp` of the same files followed by `sync`.

Our export checks each staged file, reads it, writes it through a new
temporary file (recorded in the ledger of temporary files first) that it
flushes to the device, moves it into place without overwriting, reads it
back for its SHA-256 and writes a batch manifest; `cp` plus one `sync` at
the end is what a user would do by hand.

With --in-flight, each given limit of photos in flight (PHOTOS:THREADS:MIB) is
timed as well, to show what preparing and flushing photos side by side buys
and where a smaller limit (fewer temporary files left by a kill) starts to
cost.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def make_staging(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        # JPEG-shaped (the writer checks the signature) and incompressible.
        body = b"\xff\xd8" + os.urandom(size - 4) + b"\xff\xd9"
        with open(os.path.join(folder, f"photo{i:04d}_compressed.jpg"), "wb") as out:
            out.write(body)


def drop_written():
    subprocess.run(["sync"], check=True)


def time_ours(worker, staging, root, limit=None):
    dest = tempfile.mkdtemp(dir=root, prefix="ours-")
    data = tempfile.mkdtemp(dir=root, prefix="data-")
    drop_written()
    start = time.perf_counter()
    command = [worker, staging, dest, data] + (list(limit) if limit else [])
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    wall = time.perf_counter() - start
    inner, count = done.stdout.split()
    shutil.rmtree(dest)
    shutil.rmtree(data)
    return wall, float(inner), int(count)


def time_cp(staging, root):
    dest = tempfile.mkdtemp(dir=root, prefix="cp-")
    files = sorted(os.path.join(staging, name) for name in os.listdir(staging))
    drop_written()
    start = time.perf_counter()
    subprocess.run(["cp", *files, dest], check=True)
    subprocess.run(["sync"], check=True)
    wall = time.perf_counter() - start
    shutil.rmtree(dest)
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--worker", default="build/bench/prv_export_staged")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "corpus", "export"),
                        help="a folder on the disk to measure (git-ignored corpus folder by default)")
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--size", type=int, default=300 * 1024)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--in-flight", default="",
                        help="comma-separated PHOTOS:THREADS:MIB limits to time too, e.g. 1:1:64,16:16:64,64:16:256")
    args = parser.parse_args()
    limits = [tuple(item.split(":")) for item in args.in_flight.split(",") if item]

    os.makedirs(args.root, exist_ok=True)
    staging = os.path.join(args.root, "staging")
    shutil.rmtree(staging, ignore_errors=True)
    make_staging(staging, args.count, args.size)

    ours, cps = [], []
    by_limit = {limit: [] for limit in limits}
    for _ in range(args.repeat):
        wall, inner, count = time_ours(args.worker, staging, args.root)
        if count != args.count:
            sys.exit(f"the export saved {count} files, not {args.count}")
        ours.append(wall)
        cps.append(time_cp(staging, args.root))
        # Interleaved with the default runs, so that a busy spell of the
        # machine weighs on every limit alike.
        for limit in limits:
            by_limit[limit].append(time_ours(args.worker, staging, args.root, limit)[0])
    best_ours, best_cp = min(ours), min(cps)
    print(f"{args.count} files of {args.size // 1024} KB, best of {args.repeat}")
    print(f"| staged export | cp + sync | export / (cp + sync) |")
    print(f"|---|---|---|")
    print(f"| {best_ours:.3f} s | {best_cp:.3f} s | {best_ours / best_cp:.2f} |")
    if limits:
        print()
        print("| photos in flight | threads | MiB in flight | staged export | export / (cp + sync) |")
        print("|---|---|---|---|---|")
        for limit in limits:
            best = min(by_limit[limit])
            print(f"| {limit[0]} | {limit[1]} | {limit[2]} | {best:.3f} s | {best / best_cp:.2f} |")
    shutil.rmtree(staging)


if __name__ == "__main__":
    main()
