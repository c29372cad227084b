#!/usr/bin/env bash
# End-to-end tests of the desktop shell: WebKitWebDriver drives the real window under the test
# bed's X display. Needs DISPLAY (tests/bed/xvfb.sh); without it the suite is skipped, or fails
# when CI is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
app=${KV_APP_BINARY:-$top/build/src/shell/kestravine}

if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${CI:-}" ]; then
    echo "shell e2e: no DISPLAY (start the test bed)" >&2
    exit 1
  fi
  echo "shell e2e: skipped, no DISPLAY"
  exit 0
fi
if [ ! -x "$app" ]; then
  echo "shell e2e: $app is not built" >&2
  exit 1
fi

# The web view under Xvfb, as root without a sandbox helper. Test runs only.
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
if [ "$(id -u)" -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
export KV_E2E_OUT=${KV_E2E_OUT:-$(dirname "$app")/e2e}
exec python3 "$top/tests/e2e/shell_e2e.py" "$app"
