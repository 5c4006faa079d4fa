#!/usr/bin/env bash
# Fuzzing with libFuzzer (clang-16, installed by scripts/setup.sh).
#   scripts/fuzz.sh build                  configures and builds every fuzz target
#   scripts/fuzz.sh run <name> [seconds]   builds, then runs one target (default 600 s)
#   scripts/fuzz.sh list                   names of the targets
# The fuzz build lives in $TW_FUZZ_BUILD_DIR, else <build>/fuzz. New inputs
# found by a run stay in its work folder there; a failing input is written
# to its artifacts folder there: keep it in tests/fuzz/regressions/<name>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz_build="${TW_FUZZ_BUILD_DIR:-${TW_BUILD_DIR:-$root/build}/fuzz}"

targets() {
  sed -n 's/^tw_fuzz_target(\([A-Za-z0-9_]*\).*/\1/p' "$root/tests/fuzz/targets.cmake"
}

build() {
  cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DTARNWICK_FUZZ_BUILD=ON -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fuzz_build" --target tw_fuzz_targets --parallel "${TW_JOBS:-$(nproc)}"
}

run() {
  local name="$1" seconds="${2:-600}"
  local bin="$fuzz_build/${name}_fuzz"
  # Under CTest the build is a step of its own; elsewhere it is brought up to date here.
  [ -n "${TW_FUZZ_FROM_CTEST:-}" ] || build
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: no target $name (known: $(targets | tr '\n' ' '))" >&2
    exit 2
  fi
  local work="$fuzz_build/work/$name" artifacts="$fuzz_build/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  local seeds=("$root/tests/fuzz/corpus/$name")
  [ -d "$root/tests/fuzz/regressions/$name" ] && seeds+=("$root/tests/fuzz/regressions/$name")
  # New inputs go to the first folder: the work folder, never the sources.
  # The target's own console lines are muted (-close_fd_mask=2); libFuzzer's
  # and the sanitizers' reports still show.
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" || {
    status=$?
    echo "fuzz.sh: $name failed; the input is in $artifacts/ (keep it in tests/fuzz/regressions/$name/)" >&2
    exit "$status"
  }
}

case "${1:-}" in
  build) build ;;
  run) shift; [ $# -ge 1 ] || { echo "usage: $0 run <name> [seconds]" >&2; exit 2; }; run "$@" ;;
  list) targets ;;
  *) echo "usage: $0 build | run <name> [seconds] | list" >&2; exit 2 ;;
esac
