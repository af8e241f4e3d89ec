#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests and runs them.
#   scripts/test.sh            the normal test build with the test hooks: every test (build/test)
#   scripts/test.sh --default  the default configuration, as `cmake -S . -B build` makes it:
#                              no test hooks, so the product side of every hook site runs (build/default)
#   scripts/test.sh --asan     the test build with the hooks under AddressSanitizer and UBSan, built
#                              with clang (build/asan)
#   scripts/test.sh --fuzz S   libFuzzer targets side by side, about S seconds in all; they are
#                              linked from the objects of the --asan build (build/asan)
# In CI (CI=true) warnings are errors and the builds keep line tables only
# (-g1), which is enough for stack traces and much cheaper to compile and
# link.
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
common=(-G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 "${launcher[@]}")
if [ "${CI:-}" = true ]; then
  werror=ON; g1=1
else
  werror=OFF; g1=0
fi
# Debug information flags of a build type: -g, or -g1 in CI.
dbg() { if ((g1)); then echo "-g1"; else echo "-g"; fi; }
# The sanitizer build: clang, whose sanitizer builds compile in about half
# of gcc's time, with the libFuzzer coverage hooks in the product code, so
# the fuzz programs need only be linked from the same objects.
configure_asan() {
  b="$root/build/asan"
  CC=clang CXX=clang++ cmake -S "$root" -B "$b" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
        -DCMAKE_CXX_FLAGS_DEBUG="$(dbg)" -DCMAKE_C_FLAGS_DEBUG="$(dbg)" \
        -DQUELLON_TEST_HOOKS=ON -DQUELLON_SANITIZE=ON -DQUELLON_FUZZ=ON -DQUELLON_BENCH=OFF -DQUELLON_WERROR=$werror
}
case "$mode" in
  normal | --default)
    if [ "$mode" = normal ]; then
      b="$root/build/test"; hooks=ON
    else
      b="$root/build/default"; hooks=OFF
    fi
    cmake -S "$root" -B "$b" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLON_TEST_HOOKS=$hooks -DQUELLON_WERROR=$werror \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(dbg) -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $(dbg) -DNDEBUG"
    cmake --build "$b" -j "$jobs"
    ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 600
    ;;
  --asan)
    configure_asan
    cmake --build "$b" -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 900 -LE slow
    ;;
  --fuzz)
    secs="${2:-60}"
    configure_asan
    if ! grep -q '^fuzzers:' <(ninja -C "$b" -t targets all 2>/dev/null | sed 's/: .*/:/'); then
      echo "fuzz: no fuzz targets yet"; exit 0
    fi
    cmake --build "$b" -j "$jobs" --target fuzzers
    "$root/scripts/run-fuzzers.sh" "$b" "$secs"
    ;;
  *) echo "usage: $0 [--default | --asan | --fuzz SECONDS]" >&2; exit 2 ;;
esac
