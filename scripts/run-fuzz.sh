#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with Clang and runs each for a bounded time, all at
# once. Any crash, sanitizer report or failed check ends the run with a non-zero exit code;
# the input that caused it is left in build-fuzz/artifacts/ and its log is printed.
#   FUZZ_SECONDS   how long each target runs (default 60)
#   FUZZ_TARGETS   which targets (default: all of them)
#   JOBS           parallel build jobs (default: the number of processors)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/steps.sh"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
targets=(${FUZZ_TARGETS:-fill_fuzzer project_fuzzer key_script_fuzzer command_line_fuzzer extended_fuzzer})

step "packages" "$root/scripts/deps.sh"
# Clang and its runtime libraries (libFuzzer, the sanitizers) are needed only here. Both
# names are Debian's defaults, which depend on the versioned packages of one release of the
# compiler, so the runtime always matches the clang that is installed.
missing=()
for p in clang libclang-rt-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  step "apt-get update" apt-get -o DPkg::Lock::Timeout=600 update -qq
  step "install ${missing[*]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

. "$root/scripts/compiler-launcher.sh"
step "configure build-fuzz/" cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DVIEWER_FUZZ=ON "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIEWER_BUILD_TESTS=OFF -DVIEWER_BUILD_BENCH=OFF -DVIEWER_WITH_SDL=OFF
step "build the fuzz targets" cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "${targets[@]}"; do
  seeds="$root/fuzz/seeds/${target%_fuzzer}"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  # The seeds go in with the corpus of earlier runs; new finds stay out of the source tree.
  "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -max_len=512 \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$build/logs/$target.log" 2>&1 </dev/null &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || true)"
    echo "$target: no failure in ${seconds} s (${runs:-?} inputs)"
  else
    failed=$((failed + 1))
    echo "$target: FAILED; its log:"
    tail -n 60 "$build/logs/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
