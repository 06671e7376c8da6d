#!/usr/bin/env bash
# Runs the SDK client against GameRunner --mcp on the default project; skips
# (status 77) when Node.js or the installed client package is missing.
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
exec timeout 120 node "$here/playtest.mjs" "$@"
