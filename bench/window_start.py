#!/usr/bin/env python3
"""Window start-up benchmark: from starting the process to the page's ready signal (the page has
run its start-up and set its title), and the sizes of the shipped executable and its window layer.

Run on a display, e.g. app/tests/window/run-under-xvfb.sh bench/window_start.py build
Aim: ready within 0.8 s under Xvfb.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RUNS = 10


def time_to_ready(program, env):
    start = time.perf_counter()
    child = subprocess.Popen([program, "--report-ready", "--quit-when-ready"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = child.stdout.readline()
    ready = time.perf_counter() - start
    child.wait(30)
    if line != "PAGE-READY\n":
        sys.exit(f"the page did not report ready (exit {child.returncode})")
    return ready


def stripped_size(path, scratch):
    subprocess.run(["strip", "-o", str(scratch), str(path)], check=True)
    return scratch.stat().st_size


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    tested = build / "app" / "morvelan-gui-test"
    shipped = [build / "app" / "morvelan-gui", build / "lib" / "morvelan" / "morvelan-window.so"]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        time_to_ready(str(tested), env)  # warms the page cache and WebKit's data folder
        times = [time_to_ready(str(tested), env) for _ in range(RUNS)]
        sizes = [(path, path.stat().st_size, stripped_size(path, Path(home) / "stripped")) for path in shipped]
    print(f"process start to page ready, {RUNS} runs: min {min(times):.3f} s, "
          f"median {statistics.median(times):.3f} s, max {max(times):.3f} s (aim: within 0.8 s)")
    for path, size, stripped in sizes:
        print(f"shipped {path}: {size:,} bytes, stripped {stripped:,} bytes")


if __name__ == "__main__":
    main()
