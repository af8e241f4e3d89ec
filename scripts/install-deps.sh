#!/usr/bin/env bash
# Installs what the build, the service and the tests need on Debian 12.
# Idempotent: asks apt only for packages that are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev openssl libjsoncpp-dev libcivetweb-dev libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcrypto++-dev
  clang libclang-rt-14-dev
  python3 python3-cryptography python3-cryptography-vectors python3-pyasn1 python3-pyasn1-modules
  rhash curl libnss3-tools valgrind
  openjdk-17-jdk-headless junit4 libhamcrest-java
  slapd ldap-utils
  chromium
)
# Node.js with npm drives the browser test; a machine may already have its
# own build of Node (which bundles npm and conflicts with Debian's npm).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
