#!/usr/bin/python3
"""The road a seller takes: `handle_images` called through the browser host's
bridge exactly as the front end calls it (POST /ipc/handle_images with the
launch token, each photo by path, the options of a marketplace preset), on a
corpus of real photos from Debian's packages, beside sharp, cwebp and
vipsthumbnail on the same files at 4 in flight, interleaved in one run, for
fit 2048 x 2048 with WebP q75, JPEG q80 and lossless PNG.

Two rows of ours per method: "per photo", the front end's own way (one call
per photo, each awaited before the next, machine mode asked on the first
only), and "one call", every photo in one call. Each runs in a fresh host
with its own data folder; wall time is from the first call to the last
answer, CPU seconds and peak memory (VmHWM) are the host process's own, the
first-progress time is from the first call to the first
"compression_progress" event on the host's event stream.

    /usr/bin/python3 bench/make_corpus.py
    cmake --build build -j8 --target pravolin-browser-host
    /usr/bin/python3 bench/seller_bench.py --host build/src/pravolin-browser-host

`--rounds N` repeats the interleaved rows and reports medians; `--before HOST`
runs another build's host in the same rounds, for a change's own effect;
`--thousand` adds the peak-memory check of one call with 1,000 photos;
`--per-photo-bytes` lists the photos whose WebP is furthest above sharp's.
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlparse, parse_qs

from PIL import Image

import batch_bench
from bench_common import BENCH, fetch_debian_package

CORPUS = BENCH / "corpus" / "seller"
BOX = 2048
QUALITY = {"webp": 75, "jpeg": 80, "png": 75}
# Pictures of these packages join the batch bench's corpus (its JPEG, PNG
# with and without alpha, WebP, BMP and TIFF made from mate-backgrounds, and
# the 24 MP photo), each in its own format.
PACKAGES = ["mate-backgrounds", "gnome-backgrounds", "ukui-wallpapers"]
MIN_SIDE = 64


def build_corpus():
    if CORPUS.exists() and any(CORPUS.iterdir()):
        return sorted(CORPUS.iterdir())
    CORPUS.mkdir(parents=True, exist_ok=True)
    for f in batch_bench.build_corpus():
        shutil.copy(f, CORPUS / f.name)
    taken = {f.name for f in CORPUS.iterdir()}
    for package in PACKAGES:
        root = fetch_debian_package(package)
        for picture in sorted(root.rglob("*")):
            if picture.suffix.lower() not in (".jpg", ".jpeg", ".png", ".webp") or not picture.is_file():
                continue
            with Image.open(picture) as image:
                if min(image.size) < MIN_SIDE:
                    continue
            name = f"{package.split('-')[0]}_{picture.name}"
            if name not in taken:
                shutil.copy(picture, CORPUS / name)
                taken.add(name)
    return sorted(CORPUS.iterdir())


class Host:
    """A browser host in a data folder of its own, its event stream read on
    a thread of this runner."""

    def __init__(self, binary):
        self.home = Path(tempfile.mkdtemp(prefix="prv-seller-host-"))
        env = dict(os.environ, XDG_DATA_HOME=str(self.home / "data"), HOME=str(self.home))
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        url = urlparse(self.process.stdout.readline().strip())
        self.port = url.port
        self.token = parse_qs(url.query)["token"][0]
        self.output = self.home / "data" / "com.pravolin.app" / "images" / "output"
        self.first_progress = None
        self.progress_events = 0
        self._listening = threading.Event()
        threading.Thread(target=self._read_events, daemon=True).start()
        self._listening.wait(10)

    def _headers(self):
        return {"X-Pravolin-Token": self.token, "Host": f"127.0.0.1:{self.port}", "Content-Type": "application/json"}

    def _read_events(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("GET", "/events", headers=self._headers())
        response = connection.getresponse()
        self._listening.set()
        while True:
            line = response.fp.readline()
            if not line:
                return
            if line.strip() == b"event: compression_progress":
                self.progress_events += 1
                if self.first_progress is None:
                    self.first_progress = time.monotonic()

    def call(self, command, args):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3600)
        connection.request("POST", f"/ipc/{command}", body=json.dumps(args), headers=self._headers())
        envelope = json.loads(connection.getresponse().read())
        connection.close()
        if not envelope.get("ok"):
            raise RuntimeError(f"{command} rejected: {envelope.get('error')}")
        return envelope["value"]

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def peak_kib(self):
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        shutil.rmtree(self.home, ignore_errors=True)


def preset_options(method):
    """What the front end sends for a marketplace preset of this format
    (runCompressOptions: not the custom preset, so no quality preservation
    and no format forced)."""
    return {"quality": QUALITY[method], "maxWidth": BOX, "maxHeight": BOX, "format": method,
            "cropToFill": False, "sizingMode": "fit", "formatExplicitlyRequested": False, "emitMachineMode": True}


def run_ours(binary, method, files, road):
    host = Host(binary)
    try:
        images = [{"data": "", "filename": f.name, "path": str(f)} for f in files]
        options = preset_options(method)
        cpu_before = host.cpu_seconds()
        start = time.monotonic()
        results = []
        if road == "per photo":
            for i, image in enumerate(images):
                results += host.call("handle_images", {"images": [image], "options": dict(options, emitMachineMode=i == 0)})
        else:
            results = host.call("handle_images", {"images": images, "options": options})
        wall = time.monotonic() - start
        cpu = host.cpu_seconds() - cpu_before
        failed = [r["originalPath"] for r in results if r.get("error")]
        if failed:
            print(f"  {len(failed)} photos failed: {failed[:3]}", file=sys.stderr)
        first = (host.first_progress - start) if host.first_progress else float("nan")
        out = Path(tempfile.mkdtemp(prefix="prv-seller-out-"))
        shutil.copytree(host.output, out, dirs_exist_ok=True)
        return {"wall": wall, "cpu": cpu, "peak_kib": host.peak_kib(), "first": first, "folder": out,
                "results": len(results)}
    finally:
        host.stop()


def stem_of_output(name):
    stem = name.rsplit(".", 1)[0]
    return stem[: -len("_compressed")] if stem.endswith("_compressed") else stem


def per_photo_bytes(ours, peer):
    """Each photo's output bytes, ours against a peer's, by source stem."""
    mine = {stem_of_output(p.name): p.stat().st_size for p in Path(ours).iterdir()}
    theirs = {p.stem: p.stat().st_size for p in Path(peer).iterdir() if p.is_file()}
    return sorted(((mine[s] - theirs[s], s, mine[s], theirs[s]) for s in mine if s in theirs), reverse=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True, help="the pravolin-browser-host executable")
    parser.add_argument("--before", default="", help="another build's browser host, run beside ours in the same "
                        "rounds (its rows are named \"before\")")
    parser.add_argument("--methods", default="webp,jpeg,png")
    parser.add_argument("--roads", default="per photo,one call")
    parser.add_argument("--peers", default="sharp,cwebp,vipsthumbnail")
    parser.add_argument("--jobs", type=int, default=4, help="photos in flight for the peers")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--thousand", action="store_true", help="also one call with 1,000 photos (peak memory)")
    parser.add_argument("--per-photo-bytes", type=int, default=0, help="list this many photos, WebP ours - sharp")
    args = parser.parse_args()
    batch_bench.BOX = BOX

    files = build_corpus()
    mp = batch_bench.megapixels(files)
    print(f"{len(files)} photos, {mp:.1f} MP, {sum(f.stat().st_size for f in files):,} bytes; box {BOX}")
    peers = [p for p in args.peers.split(",") if p]
    sharp_root = batch_bench.ensure_sharp() if "sharp" in peers else None
    roads = [r for r in args.roads.split(",") if r]

    for method in [m for m in args.methods.split(",") if m]:
        rows = {}
        folders = {}
        with tempfile.TemporaryDirectory(prefix="prv-seller-peers-") as tmp:
            for round_index in range(args.rounds):
                load = os.getloadavg()[0]
                builds = [("ours", args.host)] + ([("before", args.before)] if args.before else [])
                for road in roads:
                    for label, binary in builds:
                        run = run_ours(binary, method, files, road)
                        row = f"{label}, {road}"
                        rows.setdefault(row, []).append(
                            (run["wall"], run["cpu"], run["peak_kib"], batch_bench.folder_bytes(run["folder"]), run["first"]))
                        if folders.get(row):
                            shutil.rmtree(folders[row], ignore_errors=True)
                        folders[row] = run["folder"]
                out = Path(tmp) / f"round{round_index}"
                out.mkdir()
                for tool, (wall, cpu, (peak, together), folder) in batch_bench.peers(
                        method, files, out, args.jobs, sharp_root, peers).items():
                    rows.setdefault(tool, []).append((wall, cpu, together, batch_bench.folder_bytes(folder), float("nan")))
                    folders[tool] = folder
                print(f"  {method} round {round_index + 1} done (load average {load:.1f} at its start)")

            print(f"\n{method}: tool, wall s, CPU s, MP per CPU s, peak MiB, output bytes, first progress s "
                  f"(medians of {args.rounds})")
            for tool, runs in rows.items():
                wall, cpu, peak, size, first = (statistics.median(v) for v in zip(*runs))
                print(f"{tool}, {wall:.2f}, {cpu:.2f}, {mp / cpu:.2f}, {peak / 1024:.0f}, {int(size):,}, "
                      f"{'' if first != first else f'{first:.2f}'}")
            if method == "webp" and args.per_photo_bytes and "sharp" in folders:
                ours = folders.get("ours, per photo") or folders.get("ours, one call")
                print(f"\nphotos whose WebP is furthest above sharp's: stem, ours, sharp, difference")
                for diff, stem, mine, theirs in per_photo_bytes(ours, folders["sharp"])[: args.per_photo_bytes]:
                    print(f"{stem}, {mine:,}, {theirs:,}, {diff:+,}")
        for tool, folder in folders.items():
            if tool.startswith(("ours", "before")):
                shutil.rmtree(folder, ignore_errors=True)

    if args.thousand:
        many = (files * (1000 // len(files) + 1))[:1000]
        run = run_ours(args.host, "webp", many, "one call")
        shutil.rmtree(run["folder"], ignore_errors=True)
        print(f"\n1,000 photos in one call (WebP): {run['results']} results, wall {run['wall']:.1f} s, "
              f"CPU {run['cpu']:.1f} s, peak {run['peak_kib'] / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
