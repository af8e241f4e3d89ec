# Sourced by the run_*browser_test.sh scripts: checks node, npm and chromium,
# installs the pinned playwright-core (npm ci) into the work folder, never
# into the sources, and copies the shared harness there beside it.
# Exits 77 (skipped) when node, chromium or the npm registry is missing,
# except in CI (CI=true), where a missing piece fails the test.
#   browser_setup <work folder>
browser_missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED (CI): $1"; exit 1
  fi
  echo "SKIPPED: $1"; exit 77
}
browser_setup() {
  local here work chromium
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  work="$1"
  chromium="${QUELLON_CHROMIUM:-/usr/bin/chromium}"
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    browser_missing "node and npm are needed for the browser test (scripts/install-deps.sh installs them)"
  fi
  if [ ! -x "$chromium" ]; then
    browser_missing "no chromium at $chromium (scripts/install-deps.sh installs it)"
  fi
  mkdir -p "$work"
  if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    if ! (cd "$work" && timeout 300 npm ci --no-audit --no-fund --loglevel=error); then
      rm -f "$work/package-lock.json"
      browser_missing "npm ci could not install playwright-core (is the npm registry reachable?)"
    fi
  fi
  cp "$here/browserHarness.mjs" "$work/"
}
