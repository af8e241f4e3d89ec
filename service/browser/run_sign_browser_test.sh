#!/usr/bin/env bash
# Runs the browser signing test, which drives examples/sign.html, against
# the built service, with the openssl-made certificate store of
# webtoolkit/testdata/make_npki.py.
#   run_sign_browser_test.sh <work folder> <TavroLocalServer> [python3]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$1"; server="$2"; python="${3:-python3}"
source "$here/browser_test_setup.sh"
browser_setup "$work"
# The fixtures are made again only when their script has changed.
script="$here/../../webtoolkit/testdata/make_npki.py"
fixtures="$work/npki"
if ! cmp -s "$script" "$fixtures/make_npki.py"; then
  rm -rf "$fixtures" "$fixtures.new"
  if ! "$python" "$script" "$fixtures.new" || ! cp "$script" "$fixtures.new/"; then
    echo "FAILED: make_npki.py could not make the certificate store (python3-cryptography and openssl are needed)"
    exit 1
  fi
  mv "$fixtures.new" "$fixtures"
fi
command -v openssl >/dev/null || { echo "FAILED: the openssl CLI is needed"; exit 1; }
cp "$here/sign.browser.mjs" "$work/"
exec node "$work/sign.browser.mjs" "$server" "$fixtures" "$here/../../examples"
