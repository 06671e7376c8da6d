#!/usr/bin/env bash
# Runs the SDK client against the real player on a private X server; skips
# (status 77) when Node.js, the installed client package or Xvfb is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed, so the MCP SDK client cannot run"
  exit 77
fi
if [[ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]]; then
  echo "skipped: the MCP SDK client is not installed (run scripts/setup)"
  exit 77
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed, so the player has no display"
  exit 77
fi
exec timeout 150 xvfb-run -a env SDL_VIDEODRIVER=x11 node "$here/game.mjs" "$@"
