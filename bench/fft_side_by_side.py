#!/usr/bin/env python3
"""The program's forward transform beside FFTW's and numpy's, at every length
from 1,024 to 131,072 points, in interleaved rounds.

Each round runs the C++ benchmarks once (the program's forward transform,
FFTW's real-to-complex plan and FFTW's complex plan, length by length, so
that the three of one length run side by side in time) and times numpy once
(numpy.fft.rfft and numpy.fft.fft of the float32 samples, each divided by N,
the forward transform's job), the two halves taking turns to go first. Every
round gives one ratio own / reference per length; the figures printed are the
medians over the rounds of those ratios, and the median times, which a busy
machine moves far less than a best or a mean. The load average is printed
with them.

    /usr/bin/python3 bench/fft_side_by_side.py build/bench/benchmarks [rounds]

Pin it to one processor with taskset -c N for steadier figures. numpy comes
from the system Python (Debian: python3-numpy); without it, and without FFTW
(libfftw3-dev when the benchmarks were built), those columns are left out.
"""
import json
import os
import statistics
import subprocess
import sys
import timeit

SIZES = tuple(1 << k for k in range(10, 18))
OWN = "BM_ComplexFFT_Forward"
CPP_REFS = ("BM_Fftw_R2C", "BM_Fftw_C2C")
NUMPY_REFS = ("numpy.rfft", "numpy.fft")
LABELS = {"BM_Fftw_R2C": "fftw r2c", "BM_Fftw_C2C": "fftw c2c", "numpy.rfft": "numpy rfft",
          "numpy.fft": "numpy fft"}


def cpp_round(binary):
    out = subprocess.run([binary, f"--benchmark_filter=^({OWN}|{'|'.join(CPP_REFS)})/",
                          "--benchmark_min_time=0.05", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            times[b["name"]] = b["real_time"] * scale
    return times


def numpy_round(np, inputs):
    times = {}
    for n, x in inputs.items():
        scale = np.float32(1.0 / n)
        number = max(1, 100000 // n)
        for name, job in (("numpy.rfft", lambda: np.fft.rfft(x) * scale),
                          ("numpy.fft", lambda: np.fft.fft(x) * scale)):
            times[f"{name}/{n}"] = statistics.median(timeit.repeat(job, number=number, repeat=5)) / number * 1e6
    return times


def load_average():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    try:
        import numpy as np
    except ImportError:
        np = None
        print("numpy is not installed: FFTW only")
    inputs = {}
    if np is not None:
        rng = np.random.default_rng(1)
        inputs = {n: rng.uniform(-1.0, 1.0, n).astype(np.float32) for n in SIZES}
    print(f"start: {load_average()}, {rounds} rounds")
    per_round = []
    for r in range(rounds):
        times = {}
        halves = [lambda: times.update(cpp_round(binary))]
        if np is not None:
            halves.append(lambda: times.update(numpy_round(np, inputs)))
        for half in (halves if r % 2 == 0 else halves[::-1]):
            half()
        per_round.append(times)
    print(f"end:   {load_average()}")

    refs = [ref for ref in CPP_REFS + NUMPY_REFS if f"{ref}/{SIZES[0]}" in per_round[0]]
    print("median times of one transform (us), then medians of the per-round ratios own / reference")
    head = f"{'N':>7} {'own':>9}" + "".join(f" {LABELS[ref]:>10}" for ref in refs)
    head += "".join(f" {'/' + LABELS[ref]:>11}" for ref in refs)
    print(head)
    for n in SIZES:
        own = [t[f"{OWN}/{n}"] for t in per_round]
        line = f"{n:>7} {statistics.median(own):9.2f}"
        for ref in refs:
            line += f" {statistics.median(t[f'{ref}/{n}'] for t in per_round):10.2f}"
        for ref in refs:
            line += f" {statistics.median(t[f'{OWN}/{n}'] / t[f'{ref}/{n}'] for t in per_round):11.3f}"
        print(line)


if __name__ == "__main__":
    main()
