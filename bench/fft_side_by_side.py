#!/usr/bin/env python3
"""The program's forward and inverse transform, FFTW's and numpy's, side by
side in one run: rounds that each run the C++ benchmarks once and time numpy
once, so that all see the same machine load. numpy does the forward
transform's job (float32 real samples in, N complex bins out, divided by N)
with numpy.fft.fft, and with numpy.fft.rfft (half the bins) for reference.
Prints the best and the median round of each, in microseconds, and the
ratios of the best.

    /usr/bin/python3 bench/fft_side_by_side.py build/bench/benchmarks [rounds]

numpy comes from the system Python (Debian: python3-numpy); without it only
the C++ figures are printed.
"""
import json
import statistics
import subprocess
import sys
import timeit

SIZES = (8192, 131072)


def cpp_round(binary):
    out = subprocess.run([binary, "--benchmark_filter=ComplexFFT|Fftw", "--benchmark_format=json"],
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
        number = max(1, 200000 // n)
        for name, job in (("numpy.fft", lambda: np.fft.fft(x) * scale),
                          ("numpy.rfft", lambda: np.fft.rfft(x) * scale)):
            times[f"{name}/{n}"] = min(timeit.repeat(job, number=number, repeat=3)) / number * 1e6
    return times


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    try:
        import numpy as np
    except ImportError:
        np = None
        print("numpy is not installed: FFTW only")
    inputs = {}
    if np is not None:
        rng = np.random.default_rng(1)
        inputs = {n: rng.uniform(-1.0, 1.0, n).astype(np.float32) for n in SIZES}
    samples = {}
    for _ in range(rounds):
        for name, t in cpp_round(binary).items():
            samples.setdefault(name, []).append(t)
        if np is not None:
            for name, t in numpy_round(np, inputs).items():
                samples.setdefault(name, []).append(t)
    best = {name: min(v) for name, v in samples.items()}
    for name in sorted(samples):
        print(f"{name:<36} best {best[name]:9.2f} us  median {statistics.median(samples[name]):9.2f} us")
    for n in SIZES:
        own = best.get(f"BM_ComplexFFT_Forward/{n}")
        if own is None:
            continue
        line = f"forward {n:>6}:"
        for ref in ("BM_Fftw_TransformOnly", "numpy.fft", "numpy.rfft"):
            if f"{ref}/{n}" in best:
                line += f"  {ref} / own = {best[f'{ref}/{n}'] / own:5.2f}"
        print(line)


if __name__ == "__main__":
    main()
