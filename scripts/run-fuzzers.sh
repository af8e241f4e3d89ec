#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build over its committed corpus
# (<Name>_corpus beside its source) and its regression inputs; a crash input
# is kept in the build folder and fails the run.
#   run-fuzzers.sh BUILD SECONDS
# SECONDS bounds the whole stage: the programs run side by side, one per core,
# and each gets an equal share of the time (at least 10 s), so the stage stays
# near SECONDS however many targets there are.
set -euo pipefail
usage() {
  echo "usage: scripts/run-fuzzers.sh BUILD SECONDS"
  echo "Runs every fuzz program built in the folder BUILD over its corpus, side by side,"
  echo "in about SECONDS in all; a crash input is kept under BUILD/fuzz-work and fails the"
  echo "run. scripts/test.sh --fuzz SECONDS builds the programs and runs this."
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if (($# != 2)) || ! [[ "$2" =~ ^[0-9]+$ ]] || [ ! -d "$1" ]; then
  usage >&2
  exit 2
fi
b="$1"; budget="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
names=(); exes=(); srcs=()
while IFS= read -r -d '' src; do
  name="$(basename "$src" .cpp)"
  exe="$(find "$b" -type f -name "$name" -perm -u+x | head -1)"
  [ -n "$exe" ] || continue
  names+=("$name"); exes+=("$exe"); srcs+=("$src")
done < <(find "$root" -path "$root/build" -prune -o -name '*Fuzz.cpp' -print0 | sort -z)
n=${#names[@]}
if ((n == 0)); then echo "fuzz: no fuzz programs built"; exit 1; fi
jobs="$(nproc)"; ((jobs > n)) && jobs=$n
waves=$(( (n + jobs - 1) / jobs ))
secs=$(( budget / waves )); ((secs < 10)) && secs=10
echo "fuzz: $n programs, $jobs at a time, ${secs}s each"

run_one() {
  local name="$1" exe="$2" src="$3"
  local corpus work
  corpus="$(dirname "$src")/${name}_corpus"
  work="$b/fuzz-work/$name"; mkdir -p "$work/new" "$work/crashes"
  local dirs=("$work/new"); [ -d "$corpus" ] && dirs+=("$corpus")
  if "$exe" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$work/crashes/" "${dirs[@]}" > "$work/log.txt" 2>&1; then
    echo "== $name: ok"
  else
    echo "== $name FAILED; see $work/log.txt and $work/crashes"; tail -40 "$work/log.txt"; return 1
  fi
}

status=0; running=0
for ((i = 0; i < n; i++)); do
  if ((running >= jobs)); then
    wait -n || status=1; running=$((running - 1))
  fi
  run_one "${names[$i]}" "${exes[$i]}" "${srcs[$i]}" &
  running=$((running + 1))
done
while ((running > 0)); do wait -n || status=1; running=$((running - 1)); done
echo "fuzz: $([ $status -eq 0 ] && echo ok || echo FAILED)"
exit $status
