# Sourced by the runners: exits with the skip status 77 when Node.js or the
# installed MCP SDK client package is missing.
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed, so the MCP SDK client cannot run"
  exit 77
fi
if [[ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]]; then
  echo "skipped: the MCP SDK client is not installed (run scripts/setup)"
  exit 77
fi
