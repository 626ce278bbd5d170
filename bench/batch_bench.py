#!/usr/bin/python3
"""A whole batch beside the peers, in one run: our batch (prv_batch_bench:
the dispatcher, the real compute pool and encoders) against vipsthumbnail,
sharp (npm) and cwebp, each with the same number of threads, over a corpus
of mixed formats and sizes, for fit 2048 x 2048 with WebP q75, JPEG q80 and
lossless PNG. Reports wall and CPU seconds, megapixels per CPU second, peak
memory, output bytes and (on a sample) butteraugli distance against a
Lanczos reference of the same size. The peers run at our compute threads'
nice value (5); each one's peak memory is read from its own processes
(GNU time), ours from the batch process's own high-water mark.

    /usr/bin/python3 bench/make_corpus.py
    /usr/bin/python3 bench/batch_bench.py --bench build/bench/prv_batch_bench
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

from bench_common import BENCH, fetch_backgrounds

CORPUS = BENCH / "corpus" / "batch"
TOOLS = BENCH / "tools"
BOX = 2048


def build_corpus():
    """Debian's backgrounds as JPEG, the 24 MP photo, and each of the other
    input formats made from them with Pillow: PNG with and without alpha,
    WebP, BMP and TIFF."""
    if CORPUS.exists() and any(CORPUS.iterdir()):
        return sorted(CORPUS.iterdir())
    CORPUS.mkdir(parents=True, exist_ok=True)
    photos = sorted(p for p in fetch_backgrounds().rglob("*.jpg"))
    big = BENCH / "corpus" / "photo_24mp.jpg"
    if big.exists():
        shutil.copy(big, CORPUS / big.name)
    for i, photo in enumerate(photos):
        with Image.open(photo) as image:
            image = image.convert("RGB")
            kind = i % 6
            stem = f"{i:02d}_{photo.stem}"
            if kind in (0, 1):
                shutil.copy(photo, CORPUS / f"{stem}.jpg")
            elif kind == 2:
                image.save(CORPUS / f"{stem}.png")
            elif kind == 3:
                mask = Image.new("L", image.size, 0)
                from PIL import ImageDraw
                ImageDraw.Draw(mask).ellipse((image.width // 8, image.height // 8,
                                              image.width * 7 // 8, image.height * 7 // 8), fill=255)
                cut = image.copy()
                cut.putalpha(mask)
                cut.save(CORPUS / f"{stem}.png")
            elif kind == 4:
                image.save(CORPUS / f"{stem}.webp", quality=90)
            else:
                image.save(CORPUS / (f"{stem}.bmp" if i % 12 == 5 else f"{stem}.tif"))
    return sorted(CORPUS.iterdir())


def fit(width, height):
    scale = min(BOX / width, BOX / height, 1.0)
    return max(1, round(width * scale)), max(1, round(height * scale))


def megapixels(files):
    total = 0
    for f in files:
        with Image.open(f) as image:
            total += image.width * image.height
    return total / 1e6


# Our compute threads run below normal priority (nice 5) so that a batch
# never slows the rest of the desktop. The peers run at the same nice value:
# on a loaded machine a tool at nice 0 would otherwise take about three times
# our share of each contended core, and the wall times would compare the
# priorities, not the tools.
NICE = ["nice", "-n", "5"]


def run_parallel(commands, jobs):
    """Runs the commands `jobs` at a time; answers wall seconds, CPU seconds
    and the peak memory in KiB of this tool's own processes: the largest one,
    and the sum of the `jobs` largest (an upper bound of the tool's peak with
    `jobs` processes at once)."""
    peaks = []

    # GNU time reports each tool's own peak: the rusage maximum of a child
    # forked from this runner would start at the runner's own size.
    def run(command):
        with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
            child = subprocess.Popen(NICE + ["/usr/bin/time", "-f", "%M", "-o", rss.name] + command,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                print("failed:", command, file=sys.stderr)
            text = rss.read().strip().splitlines()
            return usage, int(text[-1]) if text and text[-1].isdigit() else 0

    start = time.monotonic()
    cpu = 0.0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for usage, peak in pool.map(run, commands):
            cpu += usage.ru_utime + usage.ru_stime
            peaks.append(peak)
    wall = time.monotonic() - start
    peaks.sort(reverse=True)
    return wall, cpu, (peaks[0], sum(peaks[:jobs]))


def ensure_sharp():
    root = TOOLS / "sharp"
    if not (root / "node_modules" / "sharp").exists():
        root.mkdir(parents=True, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", str(root), "sharp@0.33"], check=True)
    return root


SHARP_SCRIPT = r"""
const sharp = require('sharp');
const [,, method, box, out, jobs, ...files] = process.argv;
sharp.concurrency(1);
const limit = Number(jobs);
let next = 0;
async function worker() {
  while (next < files.length) {
    const file = files[next++];
    const name = require('path').parse(file).name;
    let pipeline = sharp(file, { limitInputPixels: false }).rotate().resize(Number(box), Number(box), { fit: 'inside', withoutEnlargement: true });
    if (method === 'webp') await pipeline.webp({ quality: 75 }).toFile(`${out}/${name}.webp`);
    else if (method === 'jpeg') await pipeline.flatten({ background: '#ffffff' }).jpeg({ quality: 80 }).toFile(`${out}/${name}.jpg`);
    else await pipeline.png({ compressionLevel: 9 }).toFile(`${out}/${name}.png`);
  }
}
Promise.all(Array.from({ length: limit }, worker)).catch((e) => { console.error(e); process.exit(1); });
"""


def readable_by_peer(files, out):
    """The inputs as sharp and cwebp can read them: a BMP goes in as a PNG of
    the same pixels, written before any clock starts."""
    converted = out / "as-png"
    converted.mkdir(exist_ok=True)
    readable = []
    for f in files:
        if f.suffix == ".bmp":
            source = converted / (f.stem + ".png")
            with Image.open(f) as image:
                image.save(source)
            readable.append(source)
        else:
            readable.append(f)
    return readable


def peers(method, files, out, jobs, sharp_root, chosen):
    results = {}
    readable = readable_by_peer(files, out)
    ext = {"webp": "webp", "jpeg": "jpg", "png": "png"}[method]
    suffix = {"webp": "[Q=75,strip]", "jpeg": "[Q=80,strip]", "png": "[compression=9,strip]"}[method]
    if "vipsthumbnail" in chosen:
        folder = out / "vips"
        folder.mkdir()
        commands = [["env", "VIPS_CONCURRENCY=1", "vipsthumbnail", str(f), "--size", f"{BOX}x{BOX}>",
                     "-o", f"{folder}/%s.{ext}{suffix}"] for f in files]
        results["vipsthumbnail"] = run_parallel(commands, jobs) + (folder,)
    if sharp_root and "sharp" in chosen:
        folder = out / "sharp"
        folder.mkdir()
        script = out / "sharp.js"
        script.write_text(SHARP_SCRIPT)
        command = [["env", f"NODE_PATH={sharp_root}/node_modules", "node", str(script), method, str(BOX),
                    str(folder), str(jobs)] + [str(f) for f in readable]]
        results["sharp"] = run_parallel(command, 1) + (folder,)
    if method == "webp" and "cwebp" in chosen:
        folder = out / "cwebp"
        folder.mkdir()
        commands = []
        for f, source in zip(files, readable):
            with Image.open(f) as image:
                w, h = fit(image.width, image.height)
            commands.append(["cwebp", "-quiet", "-mt", "-q", "75", "-resize", str(w), str(h), str(source),
                             "-o", f"{folder}/{f.stem}.webp"])
        results["cwebp"] = run_parallel(commands, jobs) + (folder,)
    return results


def folder_bytes(folder):
    return sum(p.stat().st_size for p in Path(folder).iterdir() if p.is_file())


def butteraugli(reference, candidate, work):
    ref = work / "ref.png"
    cand = work / "cand.png"
    Image.open(reference).convert("RGB").save(ref)
    with Image.open(candidate) as image:
        if image.mode in ("RGBA", "LA"):
            flat = Image.new("RGB", image.size, (255, 255, 255))
            flat.paste(image, mask=image.getchannel("A"))
            image = flat
        image.convert("RGB").save(cand)
    out = subprocess.run(["butteraugli", str(ref), str(cand)], capture_output=True, text=True)
    try:
        return float(out.stdout.split()[0])
    except (ValueError, IndexError):
        return float("nan")


def main():
    global BOX
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--methods", default="webp,jpeg,png")
    parser.add_argument("--sample", type=int, default=4, help="photos scored with butteraugli")
    parser.add_argument("--score", default="", help="photos (file stems, comma-separated) scored with "
                        "butteraugli besides the sample, e.g. photo_24mp")
    parser.add_argument("--box", type=int, default=BOX, help="the box side every tool fits into")
    parser.add_argument("--peers", default="vipsthumbnail,sharp,cwebp",
                        help="the peers to run (comma-separated; empty: ours alone)")
    args = parser.parse_args()
    BOX = args.box

    files = build_corpus()
    mp = megapixels(files)
    print(f"{len(files)} photos, {mp:.1f} MP, {args.threads} threads each")
    sharp_root = None
    try:
        if "sharp" in args.peers.split(","):
            sharp_root = ensure_sharp()
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        print("sharp not available:", error, file=sys.stderr)
    have_butteraugli = shutil.which("butteraugli") is not None

    for method in args.methods.split(","):
        with tempfile.TemporaryDirectory(prefix="prv-batch-bench-") as tmp:
            out = Path(tmp)
            load = os.getloadavg()[0]
            ours = subprocess.run([args.bench, "--input", str(CORPUS), "--work", str(out / "ours"),
                                   "--method", method, "--threads", str(args.threads), "--box", str(BOX)],
                                  capture_output=True, text=True, check=True)
            report = json.loads(ours.stdout.strip().splitlines()[-1])
            rows = {"ours": (report["wall"], report["cpu"], (report["peak_kib"], report["peak_kib"]),
                             out / "ours" / "images" / "output")}
            rows.update(peers(method, files, out, args.threads, sharp_root, args.peers.split(",")))
            sample = files[:: max(1, len(files) // args.sample)][: args.sample]
            named = [f for f in files if f.stem in args.score.split(",") and f not in sample]
            sample += named
            print(f"\n{method} (load average {load:.1f} at the start): tool, wall s, CPU s, MP per CPU s, "
                  f"peak MiB (one process), peak MiB ({args.threads} largest processes), output bytes, "
                  f"butteraugli (mean of {len(sample)}), then each scored photo's")
            for tool, (wall, cpu, (peak, peak_together), folder) in rows.items():
                distance = ""
                each = []
                if have_butteraugli and method != "png":
                    scores = []
                    for source in sample:
                        outputs = [p for p in Path(folder).iterdir() if p.name.startswith(source.stem)]
                        if not outputs:
                            continue
                        with Image.open(outputs[0]) as o:
                            size = o.size
                        reference = out / "reference.png"
                        with Image.open(source) as s:
                            s.convert("RGB").resize(size, Image.LANCZOS).save(reference)
                        scores.append(butteraugli(reference, outputs[0], out))
                        each.append(f"{source.stem} {scores[-1]:.3f}")
                    distance = f"{sum(scores) / len(scores):.3f}" if scores else "n/a"
                print(f"{tool}, {wall:.2f}, {cpu:.2f}, {mp / cpu:.2f}, {peak / 1024:.0f}, "
                      f"{peak_together / 1024:.0f}, {folder_bytes(folder)}, {distance}, {'; '.join(each)}")


if __name__ == "__main__":
    main()
