#!/usr/bin/env bash
# Fuzzes the file readers with libFuzzer (clang), under AddressSanitizer and
# UndefinedBehaviorSanitizer. Not part of CI (the tests only replay the
# corpora).
#
#   bash scripts/fuzz.sh TARGET SECONDS    one target, e.g. fuzz_read_soundingfile 600
#   bash scripts/fuzz.sh readers SECONDS   every reader-level target, FUZZ_JOBS at a time
#
# The reader-level targets (fuzz_read_*) read and check one file alone and
# run thousands of inputs a second; the window-level ones (fuzz_soundingfile,
# fuzz_proton_rawfile, fuzz_proton_setup, fuzz_config_file, fuzz_lastconfig)
# go through the main window's own command for depth; fuzz_write_settings_list
# saves the settings list and loads it again until it must hold. Each
# target starts from the seed corpus of its reader,
# tests/fuzz/corpus/fuzz_<reader> (tests/fuzz/targets.txt lists them).
#
# Environment:
#   FUZZ_RUNS=N       ends each target after N inputs (SECONDS still bounds it)
#   FUZZ_SEED=N       libFuzzer's random seed, for the same inputs from run to
#                     run (when comparing speeds)
#   FUZZ_JOBS=N       targets at once in "readers" mode (default 4; the
#                     machine may be shared, and every fuzzer runs at nice 19)
#   FUZZ_BUILD_JOBS=N compile jobs of the build (default 4, for the same reason)
#   FUZZ_BUILD_DIR    build folder (default build-fuzz)
#   FUZZ_CXX          another clang++ (default clang++-14)
#   FUZZ_MAX_LEN=N    the largest input libFuzzer makes, instead of the
#                     target's own (max_len below)
#
# Everything a run produces stays in the build folder: new inputs that add
# coverage in fuzz-work/TARGET, inputs that crash, trip a sanitizer or a
# check, leak, run too long or use too much memory in findings/TARGET
# (crash-*, leak-*, timeout-*, oom-*, slow-unit-*), libFuzzer's output in
# logs/TARGET.log.
# Once the reader is mended, copy a finding into the reader's seed corpus,
# where the corpus replay of the tests keeps it from coming back.
#
# Needs clang-14 with its runtime libraries (Debian: clang-14,
# libclang-rt-14-dev); CI does not fuzz, so scripts/deps.sh leaves them out
# and this script says so when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET|readers SECONDS" >&2
  exit 2
fi
# The targets and the reader whose seed corpus each starts from, from the
# table the build reads too.
declare -A corpus_of=()
all=()
while read -r name _ reader; do
  corpus_of[$name]=$reader
  all+=("$name")
done < <(grep -E '^[a-z]' tests/fuzz/targets.txt)
if [ "$1" = readers ]; then
  targets=()
  for t in "${all[@]}"; do [[ $t == fuzz_read_* ]] && targets+=("$t"); done
elif [ -n "${corpus_of[$1]:-}" ]; then
  targets=("$1")
else
  echo "no fuzz target $1; the targets (tests/fuzz/targets.txt) are:" >&2
  printf '  %s\n' "${all[@]}" >&2
  echo "and readers, for every fuzz_read_* target" >&2
  exit 2
fi
seconds=$2
for t in "${targets[@]}"; do
  if [ ! -d "tests/fuzz/corpus/fuzz_${corpus_of[$t]}" ]; then
    echo "no seed corpus tests/fuzz/corpus/fuzz_${corpus_of[$t]} for $t" >&2
    exit 2
  fi
done

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CXX_FUZZ=${FUZZ_CXX:-clang++-14}
if ! command -v "$CXX_FUZZ" >/dev/null; then
  echo "fuzzing needs $CXX_FUZZ: apt-get install clang-14 libclang-rt-14-dev (Debian packages)" >&2
  exit 2
fi
rtdir=$("$CXX_FUZZ" -print-runtime-dir)
for lib in fuzzer asan ubsan_standalone; do
  if [ ! -f "$rtdir/libclang_rt.$lib-$(uname -m).a" ]; then
    echo "fuzzing needs the runtime libraries of $CXX_FUZZ (libclang_rt.$lib, not in $rtdir):" \
         "apt-get install libclang-rt-14-dev (Debian package)" >&2
    exit 2
  fi
done

# The largest input libFuzzer makes. Without it libFuzzer never goes past the
# largest seed. Each is above the largest seed of the reader and above a real
# file of the size the reader meets in the field, yet small enough that the
# reader-level targets keep their speed:
# - settings texts (LastConfig.bin, "*.cfg", the list): the program writes
#   about 1 KB of keys, a folder path of up to 4 KB and a 512-byte comment;
#   16 KB leaves room for hand-made files with long comments and paths;
# - "Proton.Mrp" is 772 bytes, anything after that is ignored: 2 KB;
# - "BrovaBin.Mrs" and ".Pro": real files run to hundreds of kilobytes of
#   samples, which only make each input slower; 64 KB holds a header and a
#   moment record of 1300 points per block, or a ".Pro" stack of four
#   receivers with 900 samples per signal, and reaches every count check.
#
# libFuzzer's length control (-len_control, 100 by default) lets inputs grow
# past the largest seed only after long runs without new coverage, a few
# bytes at a time: with it, a run of 690,860 inputs had its length limit at
# 6,650 bytes against a max_len of 16 KB. The limits above are already
# chosen to keep the targets fast, so the mutations may use them at once
# (-len_control=0).
max_len_of() {
  case $1 in
    settings_list|config_file|lastconfig) echo 16384 ;;
    proton_setup) echo 2048 ;;
    soundingfile|proton_rawfile|viewer_rawfile) echo 65536 ;;
    *) echo "no max_len for the reader $1" >&2; exit 2 ;;
  esac
}
for t in "${targets[@]}"; do
  reader=${corpus_of[$t]}
  max_len=${FUZZ_MAX_LEN:-$(max_len_of "$reader")}
  largest=$(find "tests/fuzz/corpus/fuzz_$reader" -type f -printf '%s\n' | sort -n | tail -1)
  if [ "$largest" -ge "$max_len" ]; then
    echo "max_len $max_len of $t is not above its largest seed ($largest bytes)" >&2
    exit 2
  fi
done
SAN="-fsanitize=address,undefined -fno-sanitize-recover=all"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Everything gets coverage instrumentation; the targets link libFuzzer.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=Fuzz "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS_FUZZ="-O2 -g -fno-omit-frame-pointer $SAN -fsanitize=fuzzer-no-link" \
      -DCMAKE_EXE_LINKER_FLAGS_FUZZ="$SAN" \
      -DQUILLSTANE_FUZZ=ON -DQUILLSTANE_BENCH=OFF >/dev/null
nice -n 19 cmake --build "$BUILD_DIR" -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
# detect_stack_use_after_return stays off: its fake stacks make the
# sanitizer's own bookkeeping grow with every input (1.6 to 7.6 KB per input
# measured, the program itself keeping nothing), so that a run of ten million
# inputs would end as an out-of-memory finding, and they slow some readers
# fourfold. The sanitizer pass of the tests (scripts/sanitize.sh) replays
# every corpus with it on, findings added to the corpus included. With it off,
# a reader-level run stays flat at about half a gigabyte, well inside
# rss_limit_mb.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target: libFuzzer's output to its log, a summary line at the end.
run() {
  local t=$1 reader=${corpus_of[$1]}
  local work="$BUILD_DIR/fuzz-work/$t" findings="$BUILD_DIR/findings/$t" log="$BUILD_DIR/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local runs=() max_len
  [ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
  [ -n "${FUZZ_SEED:-}" ] && runs+=(-seed="$FUZZ_SEED")
  max_len=${FUZZ_MAX_LEN:-$(max_len_of "$reader")}
  local status=0
  # An input that needs more than 10 s is kept as a slow-unit finding (the
  # corpus replay allows 300 s for a whole corpus); the run itself stops on
  # inputs past 60 s, so that a stall of a shared machine, where a fuzzer
  # at nice 19 may wait seconds for a processor, does not pass for a hang.
  # The fuzzer's own processor time (user and system), so that its speed
  # reads as inputs per processor second, which a busy machine changes less
  # than inputs per second of the clock.
  local cpu TIMEFORMAT='%U %S'
  cpu=$( { time nice -n 19 "$BUILD_DIR/tests/fuzz/$t" -max_total_time="$seconds" "${runs[@]}" -max_len="$max_len" -len_control=0 -timeout=60 \
       -report_slow_units=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/" -print_final_stats=1 "$work" "tests/fuzz/corpus/fuzz_$reader" \
       >"$log" 2>&1 ; } 2>&1 ) || status=$?
  cpu=$(echo "$cpu" | tail -1 | awk '{print $1 + $2}')
  local last stats
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  stats=$(grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
          awk '{printf "%s %s  ", $1, $2}' | sed 's/stat:://g')
  local rate
  rate=$(grep -E 'stat::number_of_executed_units' "$log" | awk -v c="$cpu" '{if (c > 0) printf "%d", $2 / c}')
  stats="${stats}cpu_seconds: $cpu  inputs_per_cpu_second: ${rate:-?}  "
  echo "$t: ${stats}${last}$([ $status -ne 0 ] && echo "  FAILED (exit $status, see $log and $findings)")"
  echo $status >"$BUILD_DIR/logs/$t.status"
  return $status
}

if [ ${#targets[@]} -eq 1 ]; then
  run "${targets[0]}"
  exit
fi
jobs_max=${FUZZ_JOBS:-4}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  rm -f "$BUILD_DIR/logs/$t.status"
  run "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$BUILD_DIR/logs/$t.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
