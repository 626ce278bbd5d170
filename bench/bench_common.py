"""Shared by the bench runners: the bench folder, the photo corpus taken from
Debian's mate-backgrounds package, and the CPU time of finished child
processes."""

import resource
import subprocess
from pathlib import Path

BENCH = Path(__file__).resolve().parent
DEBS = BENCH / "corpus" / "debs"


def fetch_backgrounds():
    """The unpacked mate-backgrounds package (downloaded with apt-get and
    unpacked on first use; bench/corpus/ is git-ignored)."""
    root = DEBS / "mate-backgrounds"
    if root.exists():
        return root
    DEBS.mkdir(parents=True, exist_ok=True)
    subprocess.run(["apt-get", "download", "mate-backgrounds"], cwd=DEBS, check=True,
                   stdout=subprocess.DEVNULL)
    deb = sorted(DEBS.glob("mate-backgrounds_*.deb"))[-1]
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def child_cpu():
    """User plus system CPU seconds of every waited-for child so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
