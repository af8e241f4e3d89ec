#!/usr/bin/env bash
# Installs what is missing on Debian 12. Idempotent: asks apt only for
# packages that are missing, and says which before it starts.
#   scripts/install-deps.sh --run    what building and running the service needs
#   scripts/install-deps.sh --test   that and what the tests, the sanitizer and
#                                    fuzz builds and the benchmark need (the default)
#   scripts/install-deps.sh --list run|test
#                                    prints the set's packages, one a line, and
#                                    installs nothing
set -euo pipefail

# The product: compilers and CMake, the five libraries it links, the JDK of
# the Java bindings (part of libQLToolkit), Python (the build looks for it),
# and certutil for trusting the service's local root in a browser.
run_packages=(
  build-essential cmake ninja-build pkg-config python3
  libssl-dev openssl libjsoncpp-dev libcivetweb-dev libxml2-dev libboost-context-dev
  openjdk-17-jdk-headless
  libnss3-tools
)
# The tests check against outside implementations and peers (OpenSSL's
# command line, Python's cryptography with its vectors, slapd, the JDK's XML
# signature API, Chromium), the sanitizer and fuzz builds use clang, the
# benchmark Crypto++; unicode-data is the Unicode character database the
# table of characters refused in file names is checked against.
test_packages=(
  "${run_packages[@]}"
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev libcrypto++-dev
  clang libclang-rt-14-dev
  python3-cryptography python3-cryptography-vectors python3-pyasn1 python3-pyasn1-modules
  rhash curl valgrind unicode-data
  junit4 libhamcrest-java
  slapd ldap-utils
  chromium
)

set_name=test
list_only=0
case "${1:-}" in
  "" | --test) ;;
  --run) set_name=run ;;
  --list)
    list_only=1
    case "${2:-}" in
      run | test) set_name="$2" ;;
      *) echo "usage: $0 [--run | --test | --list run|test]" >&2; exit 2 ;;
    esac
    ;;
  -h | --help)
    sed -n '2,9s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *) echo "usage: $0 [--run | --test | --list run|test]" >&2; exit 2 ;;
esac

if [ "$set_name" = run ]; then
  packages=("${run_packages[@]}")
else
  packages=("${test_packages[@]}")
  # Node.js with npm drives the browser test; a machine may already have its
  # own build of Node (which bundles npm and conflicts with Debian's npm).
  if ((list_only)) || ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
fi

if ((list_only)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "install-deps: installing the ${set_name} set's missing packages: ${missing[*]}"
  echo "install-deps: apt-get update, then apt-get install (apt lists each package as it unpacks it)"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  echo "install-deps: done"
fi
