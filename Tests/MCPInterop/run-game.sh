#!/usr/bin/env bash
# Runs the SDK client against the real player on a private X server; skips
# (status 77) when Node.js, the installed client package or Xvfb is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/require-sdk.sh"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed, so the player has no display"
  exit 77
fi
exec timeout 150 xvfb-run -a env SDL_VIDEODRIVER=x11 node "$here/game.mjs" "$@"
