"""Shared by the bench runners: the bench folder, the photo corpora taken
from Debian's packages (mate-backgrounds and others), and the CPU time of
finished child processes."""

import resource
import subprocess
from pathlib import Path

BENCH = Path(__file__).resolve().parent
DEBS = BENCH / "corpus" / "debs"


def fetch_debian_package(name):
    """A Debian package's files, unpacked (downloaded with apt-get and
    unpacked on first use; bench/corpus/ is git-ignored)."""
    root = DEBS / name
    if root.exists():
        return root
    DEBS.mkdir(parents=True, exist_ok=True)
    if not list(DEBS.glob(f"{name}_*.deb")):
        subprocess.run(["apt-get", "download", name], cwd=DEBS, check=True, stdout=subprocess.DEVNULL)
    deb = sorted(DEBS.glob(f"{name}_*.deb"))[-1]
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def fetch_backgrounds():
    """The unpacked mate-backgrounds package."""
    return fetch_debian_package("mate-backgrounds")


def child_cpu():
    """User plus system CPU seconds of every waited-for child so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
