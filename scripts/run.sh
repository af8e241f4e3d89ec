#!/usr/bin/env bash
# Installs what is missing, builds the product and starts the service on
# https://127.0.0.1:15018 (QUELLON_LISTEN changes the address). Once the
# service listens it says where, with the TLS root of the home folder the
# service uses, and that Ctrl-C stops it. It exits with the service's status.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: scripts/run.sh
Installs the Debian packages the service needs that are missing
(scripts/install-deps.sh --run), builds it in build/release and starts it
on https://127.0.0.1:15018 (QUELLON_LISTEN changes the address; README.md,
"Settings", lists the other QUELLON_* variables). Once the service
listens it prints the address and the TLS root certificate under the home
folder the service uses. It runs in the foreground: Ctrl-C or SIGTERM
stops it, and run.sh exits with the service's status (0 after a clean
stop). CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
  -h, --help   print this and do nothing else
EOF
}
case "${1:-}" in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUELLON_TESTS=OFF -DQUELLON_BENCH=OFF
cmake --build "$root/build/release"

listen="${QUELLON_LISTEN:-127.0.0.1:15018}"
port="${listen##*:}"
host="${listen%:*}"
host="${host#[}"
host="${host%]}"
case "$host" in *:*) url="https://[$host]:$port" ;; *) url="https://$host:$port" ;; esac
service="$root/build/release/service/TavroLocalServer"
# The service's home is QUELLON_HOME, else the home of the user's entry in
# the password database, which is not always $HOME (sudo may keep the
# caller's, a container may set another): ask the service.
if ! home="$("$service" --home)"; then
  echo "run.sh: the service finds no home folder for this user (set QUELLON_HOME)" >&2
  exit 1
fi
tls="$home/Library/Quellon/tls"
# The service listens on loopback only (it refuses any other address), and
# the script knocks on nothing else.
case "$host" in 127.*|::1) loopback=yes ;; *) loopback=no ;; esac
listens() { [ "$loopback" = yes ] && (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

if listens; then
  echo "run.sh: something already listens on $url (another copy of the service?)" >&2
  exit 1
fi
"$service" &
server=$!
# Ctrl-C reaches the service too; SIGTERM is what stops it in every case.
# A stop can come before the service listens (a first start makes the TLS
# identity first): run.sh then waits for the service as after any stop and
# does not say that it could not start.
stopping=no
trap 'stopping=yes; kill -TERM "$server" 2>/dev/null || true' INT TERM
listening=no
tries=0
while [ "$stopping" = no ] && [ "$tries" -lt 600 ]; do
  tries=$((tries + 1))
  if ! kill -0 "$server" 2>/dev/null; then
    [ "$stopping" = yes ] && break
    wait "$server" || true
    echo "run.sh: the service did not start (see its message above)" >&2
    exit 1
  fi
  if listens; then
    echo "Quellon listens on $url (its TLS root certificate: $tls/root.crt)."
    echo "Press Ctrl-C to stop it."
    listening=yes
    break
  fi
  # A sleep that Ctrl-C ends fails; the trap has stopped the service then.
  sleep 0.1 || true
done
[ "$listening" = yes ] || [ "$stopping" = yes ] ||
  echo "run.sh: the service does not listen on $url after 60 s; still waiting for it" >&2
# The service's own exit status is run.sh's. A wait on it that the trap
# interrupts returns 128 + the signal's number, and when the service ends
# at that moment (Ctrl-C reaches both) bash can lose its status; so wait
# only once it has ended. The trap runs within a second of a SIGTERM.
while kill -0 "$server" 2>/dev/null; do
  sleep 1 || true
done
status=0
wait "$server" || status=$?
exit "$status"
