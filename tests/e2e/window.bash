# Sourced by each end-to-end suite tests/e2e/NAME.sh after it sets `suite=NAME`: finds the app,
# sets up the web view for Xvfb (test runs only, never the app) and runs NAME.py with the app's
# path. Without DISPLAY (tests/bed/xvfb.sh) the suite is skipped, or fails when CI is set.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
app=${KV_APP_BINARY:-$top/build/src/shell/kestravine}

if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${CI:-}" ]; then
    echo "$suite e2e: no DISPLAY (start the test bed)" >&2
    exit 1
  fi
  echo "$suite e2e: skipped, no DISPLAY"
  exit 0
fi
if [ ! -x "$app" ]; then
  echo "$suite e2e: $app is not built" >&2
  exit 1
fi

# The web view under Xvfb, as root without a sandbox helper.
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
if [ "$(id -u)" -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
export KV_E2E_OUT=${KV_E2E_OUT:-$(dirname "$app")/e2e}
