#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests and runs them.
# `scripts/test.sh --help` prints the modes with their durations and disk use.
usage() {
  cat <<'USAGE'
usage: scripts/test.sh [--default | --asan | --tsan | --fuzz SECONDS | --help]

  (no option)   the test build with the test hooks, every test      build/test
  --default     the default configuration, no test hooks, so the    build/default
                product side of every hook site runs; optimised as
                scripts/run.sh builds the service (-O3)
  --asan        the test build with the hooks under AddressSanitizer build/asan
                and UBSan, built with clang; every test but a few
                long ones that --default runs (once_tests below)
  --tsan        the service's concurrency tests under ThreadSanitizer build/tsan
                (clang, test hooks): only the programs they need are
                built (service, web toolkit and platform tests, the
                service itself), and ctest runs the tests named in
                TSAN_TESTS below; a race the sanitizer reports in the
                test program or in the service it starts fails the test.
                Not a CI stage.
  --fuzz S      every libFuzzer target side by side, about S seconds build/asan
                in all, linked from the --asan build's objects
  --help        this text; installs and builds nothing

Each mode first installs what is missing (scripts/install-deps.sh --test).
Build jobs: CMAKE_BUILD_PARALLEL_LEVEL (default: every core); tests run as
many at once. Durations of build and tests together, as CI's runs recorded
them (.ci/run prints each stage's): CI=true, so line tables only (-g1) and
warnings as errors, a fresh clone, no compiler cache (CCACHE_DISABLE=1),
on one 6-core machine with nothing else running: the whole machine
(commit 3196927), and two cores pinned with taskset -c 0,1 (commit
a4874bc, the same code; a few minutes of a 2-core build ran on other
cores). The mode without option is not a CI stage: it builds the same
objects as --default (at -O2, with -g outside CI) and runs the tests that
need the hooks too, so expect at least --default's time. A
loaded machine takes longer (on 2 cores while a 6-core run shared the
machine, commit c285844, whose --asan stage still ran every test, took
1,503 s for --default and 1,946 s for --asan); a compiler cache that
holds the objects, less. Disk: with full debug
information (-g, as outside CI); CI's line tables only (-g1) take about a
quarter.

  mode        6 cores     2 cores     disk
  (none)      not run     not run     ~1.2 GB
  --default   502 s       956 s       ~1.2 GB
  --asan      576 s       1,042 s     ~1.5 GB
  --fuzz 120  150 s       274 s       (in build/asan)
  (CI also: dependencies 1 s when installed; one quick benchmark pass of
  the --default build 119 s on 6 cores, 131 s on 2. Whole CI run: 1,348 s
  on 6 cores, 2,404 s on 2.)
The test programs compile their own code at -Og (gcc; clang's sanitizer
build keeps -O0) and parse GoogleTest and the standard headers once per
test program (7 precompiled headers). On 2 cores the fuzz stage runs its
41 programs two at a time for the 10 s each gets at least, so it takes
longer than the 120 s it asks for.

The first install of the test set adds its own time (see README.md).

TSAN_TESTS, the tests --tsan runs: those where threads of the service meet,
picked by name (a ctest regular expression):
  over HTTPS    outside waits beside normal requests (OutsideWaits,
                OutsideShareFull), concurrent pages and keep-alive
                connections (SignedDataOverHttps.Concurrent*,
                *.EightKeepAlive*), connection deadlines and the stop
                that ends them (ConnectionDeadlines*, RequestDeadline),
                the relay's waits and the stops that end them
                (RelayOverHttps), a renewal's confirmation wait beside a
                password change and under a stop (SetsOverHttps.*During*),
                the operation stack (OperationStack)
  in-process    handlers of concurrent requests (SigningEnvelope.
                HandlersOfConcurrent*, SignOperationsSelection), the
                switch onto a worker's operation stack, many operations
                on one worker among them (OperationStackSwitch), the web
                toolkit's lock and its outside waits (InterfaceTest.
                AnEntryPointWaits*, *TwoThreadsCalling*, TimeServer.AWait*,
                QLWToolkitCA.*During*, QLWPQLToolkit.WrappersNest*), the
                main-thread loop (AppLoop, SavePanelTest.AWorker*)
A test named like these is picked up by --tsan without further change.
Left out: the 3 MiB signature beside another request (SignedDataOverHttps.
LargeDocument*): under the sanitizer its answer takes longer than the test
client's 10 s read time-out.
USAGE
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-normal}"
"$root/scripts/install-deps.sh" --test
# The JDK the XML signature tests validate with: Debian's 17, found through
# its package's files, so another installed JDK is never picked.
javac_path="$(dpkg -L openjdk-17-jdk-headless | grep '/bin/javac$' | head -n1)"
export JAVA_HOME="${javac_path%/bin/javac}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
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
# Long tests that CI runs in the --default stage only: what they check is
# the files a save leaves when killed or failed at each of its steps, the
# entities and outside resources never read, the documented requests
# answered as shown, the page in the browser, and the CMP update's
# acceptance rules, row after row over code that shorter tests run under
# the sanitizers too. Under AddressSanitizer they took some 390 s of the
# stage's test time (a fork per step is slow there). run.sh's stops
# (ScriptsRunStatus, about a minute) run scripts with stand-ins and none of
# the sanitized code, so they too run once.
once_tests='^(CertManage\.(ASaveKilledAtAnyStepLeavesASetTheOldOrTheNewPasswordOpens'
once_tests+='|AfterAnySaveOnePasswordOpensEveryKeyAndWhatChangedIsInTheRecoveryCopy'
once_tests+='|AnImportFailingAtAnyStepLeavesTheSetAsItWasKeyManagementPairIncluded)'
once_tests+='|XmlDsig\.OutsideResourcesAndEntityBombsAreNeverRead|CmpUpdate\.KupAcceptanceRules'
once_tests+='|service_browser_sign|service_operations_doc_replay|ScriptsRunStatus)$'
# The concurrency tests of the ThreadSanitizer mode (see TSAN_TESTS above).
tsan_tests='^(OutsideWaits|OutsideShareFull|ConnectionDeadlines|ConnectionDeadlinesOnStop|RequestDeadline|RelayOverHttps|OperationStack|OperationStackSwitch|SignOperationsSelection|AppLoop)\.'
tsan_tests+='|\.(Concurrent|EightKeepAlive|HandlersOfConcurrent|AnEntryPointWaits|TwoThreadsCalling|AWaitOnTheServer|WrappersNest|AWorkerHands)'
tsan_tests+='|^SetsOverHttps\..*During|^QLWToolkitCA\..*During'
case "$mode" in
  normal | --default)
    # The default configuration is optimised as the service scripts/run.sh
    # builds (-O3), so CI sees the warnings of that optimisation level too.
    if [ "$mode" = normal ]; then
      b="$root/build/test"; hooks=ON; opt=-O2
    else
      b="$root/build/default"; hooks=OFF; opt=-O3
    fi
    cmake -S "$root" -B "$b" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLON_TEST_HOOKS=$hooks -DQUELLON_WERROR=$werror \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt $(dbg) -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt $(dbg) -DNDEBUG"
    cmake --build "$b" -j "$jobs"
    ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 600
    ;;
  --asan)
    configure_asan
    cmake --build "$b" -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 900 -E "$once_tests"
    ;;
  --tsan)
    b="$root/build/tsan"
    CC=clang CXX=clang++ cmake -S "$root" -B "$b" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
          -DCMAKE_CXX_FLAGS_DEBUG="$(dbg)" -DCMAKE_C_FLAGS_DEBUG="$(dbg)" \
          -DQUELLON_TEST_HOOKS=ON -DQUELLON_TSAN=ON -DQUELLON_BENCH=OFF -DQUELLON_WERROR=$werror
    cmake --build "$b" -j "$jobs" --target service_tests qlwebtoolkit_tests platform_tests TavroLocalServer
    # A program that raced exits 66 after its reports, so the test fails
    # (a service a test starts then fails its stop's check) and still runs
    # to its end; second_deadlock_stack names both lock orders. The
    # suppressions are races in libraries we do not build.
    TSAN_OPTIONS="suppressions=$root/scripts/tsan-suppressions.txt:second_deadlock_stack=1:history_size=4" \
      ctest --test-dir "$b" --output-on-failure -j "$jobs" --timeout 900 -R "$tsan_tests"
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
  *) usage >&2; exit 2 ;;
esac
