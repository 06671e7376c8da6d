#!/usr/bin/env bash
# Runs the SDK client against GameRunner --mcp on the start project; skips
# (status 77) when Node.js or the installed client package is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/require-sdk.sh"
exec timeout 120 node "$here/playtest.mjs" "$@"
