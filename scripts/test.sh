#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests and runs them.
#   scripts/test.sh            the normal test build (build/test)
#   scripts/test.sh --asan     the same under AddressSanitizer and UBSan (build/asan)
#   scripts/test.sh --fuzz S   libFuzzer targets side by side, about S seconds in all (build/fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-normal}"
"$root/scripts/install-deps.sh"
# The JDK the XML signature tests validate with: Debian's 17, found through
# its package's files, so another installed JDK is never picked.
javac_path="$(dpkg -L openjdk-17-jdk-headless | grep '/bin/javac$' | head -n1)"
export JAVA_HOME="${javac_path%/bin/javac}"
jobs="$(nproc)"
launcher=()
# Compiler cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
py=(-DPython3_EXECUTABLE=/usr/bin/python3)
case "$mode" in
  normal)
    b="$root/build/test"
    cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLON_TEST_HOOKS=ON "${launcher[@]}" "${py[@]}"
    cmake --build "$b" -j "$jobs"
    ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 600
    ;;
  --asan)
    b="$root/build/asan"
    cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
          -DQUELLON_TEST_HOOKS=ON -DQUELLON_SANITIZE=ON -DQUELLON_BENCH=OFF "${launcher[@]}" "${py[@]}"
    cmake --build "$b" -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 900 -LE slow
    ;;
  --fuzz)
    secs="${2:-60}"
    b="$root/build/fuzz"
    CC=clang CXX=clang++ cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
          -DQUELLON_FUZZ=ON -DQUELLON_TESTS=OFF -DQUELLON_BENCH=OFF "${launcher[@]}" "${py[@]}"
    if ! grep -q '^fuzzers:' <(ninja -C "$b" -t targets all 2>/dev/null | sed 's/: .*/:/'); then
      echo "fuzz: no fuzz targets yet"; exit 0
    fi
    cmake --build "$b" -j "$jobs" --target fuzzers
    "$root/scripts/run-fuzzers.sh" "$b" "$secs"
    ;;
  *) echo "usage: $0 [--asan | --fuzz SECONDS]" >&2; exit 2 ;;
esac
