#!/usr/bin/env python3
"""Headless start-up benchmark: a headless preview of the sample database beside an empty process
(/bin/true), run in alternation. For each: the time from starting the process to its exit, and the
process's own peak resident size and peak address space, read when it exits (a launcher's memory,
which a child's resource usage would include, does not count).

Run: bench/headless_start.py build sample/Contacts.fp5
"""
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RUNS = 20
EMPTY = ["/bin/true"]

_libc = ctypes.CDLL(None, use_errno=True)
_PTRACE_TRACEME, _PTRACE_CONT, _PTRACE_SETOPTIONS = 0, 7, 0x4200
_PTRACE_O_TRACEEXIT, _PTRACE_EVENT_EXIT = 0x40, 6


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_memory(command):
    """(peak resident KiB, peak address space KiB) of the process, taken at its exit under ptrace."""
    child = os.fork()
    if child == 0:
        try:
            _libc.ptrace(_PTRACE_TRACEME, 0, None, None)
            quiet = os.open(os.devnull, os.O_WRONLY)
            os.dup2(quiet, 1)
            os.dup2(quiet, 2)
            os.execv(command[0], command)
        finally:
            os._exit(127)
    os.waitpid(child, 0)  # stopped at its exec
    _libc.ptrace(_PTRACE_SETOPTIONS, child, None, ctypes.c_void_p(_PTRACE_O_TRACEEXIT))
    _libc.ptrace(_PTRACE_CONT, child, None, None)
    peaks = None
    while True:
        _, status = os.waitpid(child, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            if peaks is None or os.WIFSIGNALED(status) or os.WEXITSTATUS(status) != 0:
                sys.exit(f"{command[0]} did not run through (status {status:#x})")
            return peaks
        forwarded = os.WSTOPSIG(status)
        if status >> 16 == _PTRACE_EVENT_EXIT:
            fields = dict(line.split(":", 1) for line in Path(f"/proc/{child}/status").read_text().splitlines())
            peaks = (int(fields["VmHWM"].split()[0]), int(fields["VmPeak"].split()[0]))
            forwarded = 0
        elif forwarded == signal.SIGTRAP:
            forwarded = 0
        _libc.ptrace(_PTRACE_CONT, child, None, ctypes.c_void_p(forwarded))


def report(name, times, peaks):
    resident, address_space = peaks
    print(f"{name}: min {min(times) * 1000:.1f} ms, median {statistics.median(times) * 1000:.1f} ms; "
          f"peak resident {resident / 1024:.1f} MiB, peak address space {address_space / 1024:.1f} MiB")


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    sample = Path(sys.argv[2] if len(sys.argv) > 2 else "sample/Contacts.fp5")
    with tempfile.TemporaryDirectory() as scratch:
        preview = [str(build / "app" / "morvelan-gui"), "--rescue-run", "--input", str(sample), "--report",
                   f"{scratch}/report.json", "--export-dir", f"{scratch}/out", "--preview-rows", "5"]
        seconds(preview)  # warms the page cache
        times = {"empty": [], "preview": []}
        for _ in range(RUNS):
            times["empty"].append(seconds(EMPTY))
            times["preview"].append(seconds(preview))
        peaks = {"empty": peak_memory(EMPTY), "preview": peak_memory(preview)}
    print(f"headless start, {RUNS} runs each in alternation, start to exit:")
    report("empty process (/bin/true)", times["empty"], peaks["empty"])
    report(f"preview of {sample.name}", times["preview"], peaks["preview"])


if __name__ == "__main__":
    main()
