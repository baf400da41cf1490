#!/usr/bin/env python3
"""Plants each fault of tests/faults/rows.py in a scratch copy of the tree, builds, runs the
row's tests, and prints one line a row: caught by which tests, NOT CAUGHT, does not apply
(a snippet is not in its file exactly once) or does not build. Exits 1 when any row is not
caught, does not apply or does not build; 2 when the tests fail with no fault planted.

The scratch copy and its build stay in build-faults/ for the next run (incremental builds:
a file is rewritten there only when its bytes differ, so a file a row changed is always
compiled again). The tree is copied as it is, uncommitted changes included.

Usage: scripts/planted_faults.py [-j N] [--only REGEX] [--whole] [--no-fuzz] [--list]
  -j N        build and test jobs (default 4, at most 6: the machine is shared)
  --only RE   the rows whose name matches RE
  --whole     run every unit and widget test for each row, not only the row's own
  --no-fuzz   never run a row's fuzz target (they need clang and a build of their own)
  --list      print the rows and whether each applies, build nothing
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRATCH = os.path.join(ROOT, "build-faults")
TREE = os.path.join(SCRATCH, "tree")
BUILD = os.path.join(SCRATCH, "build")
FUZZ_BUILD = os.path.join(SCRATCH, "build-fuzz")
TEST_TIMEOUT = 300  # seconds a test may take; a planted fault can make one hang
MAX_JOBS = 6

sys.path.insert(0, os.path.join(ROOT, "tests", "faults"))
from rows import ROWS  # noqa: E402


def log(msg):
    print(msg, flush=True)


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         cwd=ROOT, check=True, capture_output=True).stdout
    return [p for p in out.decode().split("\0") if p and os.path.isfile(os.path.join(ROOT, p))]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sync_tree():
    """The scratch tree made the same as the work tree; only differing files are written."""
    files = tracked_files()
    wanted = set(files)
    for rel in files:
        src, dst = os.path.join(ROOT, rel), os.path.join(TREE, rel)
        data = read(src)
        if not os.path.isfile(dst) or read(dst) != data:
            write(dst, data)
            shutil.copymode(src, dst)
    for base, dirs, names in os.walk(TREE):
        for n in names:
            rel = os.path.relpath(os.path.join(base, n), TREE)
            if rel not in wanted:
                os.remove(os.path.join(base, n))


def occurrences(row):
    """For each edit of the row, how often its snippet is in the scratch tree's file."""
    path = os.path.join(TREE, row["file"])
    if not os.path.isfile(path):
        return None
    text = read(path).decode()
    return [text.count(find) for find, _ in row["edits"]]


def plant(row):
    path = os.path.join(TREE, row["file"])
    original = read(path)
    text = original.decode()
    for find, replace in row["edits"]:
        text = text.replace(find, replace, 1)
    write(path, text.encode())
    return original


def run(cmd, cwd, timeout=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"") + (e.stderr or b"")
        return -1, out.decode(errors="replace") if isinstance(out, bytes) else out


def configure(jobs):
    if os.path.isfile(os.path.join(BUILD, "CMakeCache.txt")):
        return True
    rc, out = run(["cmake", "-S", TREE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                   "-DSCRIVLET_BENCH=OFF", "-DSCRIVLET_WERROR=OFF"], ROOT)
    if rc != 0:
        log(out)
    return rc == 0


def build(jobs):
    rc, out = run(["cmake", "--build", BUILD, "-j", str(jobs), "--target", "core_tests", "widget_tests"], ROOT)
    return rc == 0, out


# "  12 - Suite.Name/a case, with blanks (Failed)" in ctest's list of failures.
FAILED_LINE = re.compile(r"^\s*\d+\s+-\s+(.+?)\s+\(([^()]*)\)\s*$", re.M)


def ctest(regex, jobs):
    """Runs the unit and widget tests matching regex; returns (ran, names of those that failed)."""
    cmd = ["ctest", "-j", str(jobs), "--timeout", str(TEST_TIMEOUT), "-LE", "e2e|packaging", "--no-tests=error"]
    if regex:
        cmd += ["-R", regex]
    rc, out = run(cmd, BUILD)
    failed = []
    if "The following tests FAILED" in out:
        failed = [m.group(1) for m in FAILED_LINE.finditer(out.split("The following tests FAILED", 1)[1])]
    if rc != 0 and not failed:
        return False, out  # nothing ran, or ctest itself failed
    return True, failed


def fuzz(target, seconds, jobs):
    """Builds fuzz_<target> from the scratch tree and runs it; True when it found a fault."""
    if not shutil.which("clang++"):
        return None, "clang++ is not installed"
    if not os.path.isfile(os.path.join(FUZZ_BUILD, "CMakeCache.txt")):
        rc, out = run(["cmake", "-S", os.path.join(TREE, "fuzz"), "-B", FUZZ_BUILD, "-DCMAKE_CXX_COMPILER=clang++",
                       "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], ROOT)
        if rc != 0:
            return None, out
    rc, out = run(["cmake", "--build", FUZZ_BUILD, "-j", str(jobs), "--target", "fuzz_" + target], ROOT)
    if rc != 0:
        return None, out
    seeds = os.path.join(TREE, "fuzz", "seeds", target)
    with tempfile.TemporaryDirectory() as corpus:
        cmd = [os.path.join(FUZZ_BUILD, "fuzz_" + target), "-max_total_time=%d" % seconds, "-detect_leaks=0",
               "-artifact_prefix=" + corpus + "/", corpus]
        if os.path.isdir(seeds):
            cmd.append(seeds)
        rc, out = run(cmd, FUZZ_BUILD, timeout=seconds + 120)
    return rc != 0, out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--only", default="")
    ap.add_argument("--whole", action="store_true")
    ap.add_argument("--no-fuzz", action="store_true")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    jobs = max(1, min(a.j, MAX_JOBS))
    rows = [r for r in ROWS if re.search(a.only, r["name"])]
    names = [r["name"] for r in ROWS]
    if len(set(names)) != len(names):
        sys.exit("tests/faults/rows.py: two rows share a name")
    if not rows:
        sys.exit("no row matches " + a.only)

    os.makedirs(TREE, exist_ok=True)
    sync_tree()
    width = max(len(r["name"]) for r in rows)
    applying = []
    results = []  # (row, verdict, detail)
    for r in rows:
        n = occurrences(r)
        if n is None:
            results.append((r, "does not apply", "%s is not in the tree" % r["file"]))
        elif any(k != 1 for k in n):
            bad = [(i + 1, k) for i, k in enumerate(n) if k != 1]
            results.append((r, "does not apply", "; ".join("edit %d's snippet is in %s %d times" % (i, r["file"], k)
                                                           for i, k in bad)))
        else:
            applying.append(r)
    if a.list:
        for r in rows:
            verdict = next((v + ": " + d for x, v, d in results if x is r), "applies")
            log("%-*s  %s  (%s)" % (width, r["name"], verdict, r["tests"] if not a.whole else "all"))
        return 0

    if applying:
        if not configure(jobs):
            sys.exit("the scratch tree does not configure")
        ok, out = build(jobs)
        if not ok:
            log(out[-4000:])
            sys.exit("the scratch tree does not build with no fault planted")
        # With no fault planted every test passes: else a row would be "caught" by a test
        # that fails anyway. (All of them: CMake's regular expressions take ten groups at
        # most, too few for the rows' regexes joined.)
        ran, failed = ctest("", jobs)
        if not ran or failed:
            log(failed if not ran else "failing with no fault planted: " + ", ".join(failed))
            return 2

    for r in applying:
        t0 = time.time()
        original = plant(r)
        try:
            ok, out = build(jobs)
            if not ok:
                errors = [l for l in out.splitlines() if "error" in l][:3]
                results.append((r, "does not build", " | ".join(errors)))
            else:
                ran, failed = ctest("" if a.whole else r["tests"], jobs)
                if not ran:
                    results.append((r, "does not apply", "its tests did not run: " + failed[-300:]))
                elif failed:
                    results.append((r, "caught", "by " + ", ".join(failed[:6]) +
                                    (" and %d more" % (len(failed) - 6) if len(failed) > 6 else "")))
                elif r.get("fuzz") and not a.no_fuzz:
                    target, secs = r["fuzz"]
                    found, out = fuzz(target, secs, jobs)
                    if found is None:
                        results.append((r, "NOT CAUGHT", "by its tests; fuzz_%s did not build: %s" % (target, out[-300:])))
                    elif found:
                        results.append((r, "caught", "by fuzz_%s in %d s" % (target, secs)))
                    else:
                        results.append((r, "NOT CAUGHT", "by its tests, nor by fuzz_%s in %d s" % (target, secs)))
                else:
                    results.append((r, "NOT CAUGHT", "by " + ("any test" if a.whole else r["tests"])))
        finally:
            write(os.path.join(TREE, r["file"]), original)
        log("%-*s  %-14s %s  [%.0f s]" % (width, r["name"], results[-1][1], results[-1][2], time.time() - t0))

    log("")
    order = {r["name"]: i for i, r in enumerate(rows)}
    results.sort(key=lambda x: order[x[0]["name"]])
    for r, verdict, detail in results:
        log("%-*s  %-14s %s" % (width, r["name"], verdict, detail))
    missed = [r for r, v, _ in results if v != "caught"]
    log("\n%d of %d rows caught" % (len(results) - len(missed), len(results)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
