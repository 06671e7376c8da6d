// Drives the real player with the official TypeScript SDK client: over
// standard input and output, and over loopback HTTP with the token read
// from mcp.json (and a wrong token refused).
//
//   node game.mjs <player> <work folder>
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [player, work] = process.argv.slice(2);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
// The player's save, settings and per-user files stay in the test's folder,
// never the user's own.
const privateFolders = { DUSKMERE_SAVE_DIR: join(work, "save"), ENGINE_USER_DATA_DIR: join(work, "user") };

function newClient() {
  return new Client({ name: "quarn-game-interop", version: "1.0.0" });
}

// Width and height from the IHDR chunk, after the signature is checked.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "PNG signature");
  assert.equal(bytes.toString("ascii", 12, 16), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function exercise(client, leg) {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 13, leg);
  assert.equal(tools[0].name, "play.state", leg);
  for (const tool of tools) assert.equal(tool.inputSchema.type, "object", `${leg}: ${tool.name}`);

  const paused = await client.callTool({ name: "play.pause", arguments: { paused: true } });
  assert.equal(paused.structuredContent.paused, true, leg);
  const before = paused.structuredContent.frames;
  const stepped = await client.callTool({ name: "play.step", arguments: { frames: 3 } });
  assert.ok(!stepped.isError, `${leg}: ${stepped.content?.[0]?.text}`);
  assert.equal(stepped.structuredContent.frames, before + 3, `${leg}: frames after 3 steps`);

  const injected = await client.callTool({ name: "input.inject", arguments: { steps: [{ key: "w", duration: 0.05 }] } });
  assert.ok(Math.abs(injected.structuredContent.seconds - 0.05) < 1e-9, leg);
  await client.callTool({ name: "play.step", arguments: { frames: 1 } });
  const input = await client.callTool({ name: "input.state", arguments: {} });
  assert.deepEqual(input.structuredContent.injectedKeys, ["w"], leg);

  // The injected pointer comes back as the game gets it, though the window
  // writes the real one before the tools run.
  await client.callTool({ name: "input.inject", arguments: { steps: [{ mouseTo: [200, 150] }] } });
  await client.callTool({ name: "play.step", arguments: { frames: 3 } });
  const pointer = await client.callTool({ name: "input.state", arguments: {} });
  assert.deepEqual(pointer.structuredContent.mouse, [200, 150], `${leg}: injected pointer`);

  const shot = await client.callTool({ name: "view.screenshot", arguments: { maxSize: 64 } });
  assert.ok(!shot.isError, `${leg}: ${shot.content?.[0]?.text}`);
  const image = shot.content.find((c) => c.type === "image");
  assert.equal(image.mimeType, "image/png", leg);
  const size = pngSize(Buffer.from(image.data, "base64"));
  assert.deepEqual(size, shot.structuredContent, leg);
  assert.ok(Math.max(size.width, size.height) === 64, `${leg}: ${JSON.stringify(size)}`);

  const found = await client.callTool({ name: "entity.find", arguments: {} });
  assert.ok(!found.isError, `${leg}: ${found.content?.[0]?.text}`);
  const named = found.structuredContent.entities.find((e) => e.name !== undefined);
  assert.ok(named, `${leg}: no named entity in the default scene`);
  const set = await client.callTool({
    name: "component.setField",
    arguments: { entity: named.entity, component: "Name", path: "value", value: "Renamed by the agent" },
  });
  assert.ok(!set.isError, `${leg}: ${set.content?.[0]?.text}`);
  const got = await client.callTool({ name: "entity.get", arguments: { entity: named.entity } });
  assert.equal(got.structuredContent.name, "Renamed by the agent", leg);
}

async function stdioLeg() {
  const transport = new StdioClientTransport({
    command: player,
    args: [],
    env: { ...process.env, ...privateFolders, ENGINE_MCP: "stdio" },
    stderr: "inherit",
  });
  const client = newClient();
  await client.connect(transport);
  await exercise(client, "stdio");
  await client.close();
}

async function waitForFile(path, child) {
  for (let i = 0; i < 600; i++) {
    if (existsSync(path)) {
      try {
        return JSON.parse(readFileSync(path, "utf8"));
      } catch {
        // still being written
      }
    }
    if (child.exitCode !== null) throw new Error(`the player ended with ${child.exitCode} before mcp.json`);
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no mcp.json within 30 s");
}

async function httpLeg() {
  const runtime = join(work, "runtime");
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const child = spawn(player, [], {
    env: { ...process.env, ...privateFolders, ENGINE_MCP: "http:0", XDG_RUNTIME_DIR: runtime },
    stdio: ["ignore", "ignore", "inherit"],
  });
  try {
    const config = await waitForFile(join(runtime, "quarn", "mcp.json"), child);
    assert.equal(config.token.length, 64);
    assert.equal(config.mcpServers["quarn-game"].headers.Authorization, `Bearer ${config.token}`);

    const wrong = await fetch(config.url, {
      method: "POST",
      headers: { Authorization: "Bearer " + "0".repeat(64), "Content-Type": "application/json", Accept: "application/json, text/event-stream" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
    });
    assert.equal(wrong.status, 401, "a wrong token is refused");

    const transport = new StreamableHTTPClientTransport(new URL(config.url), {
      requestInit: { headers: { Authorization: `Bearer ${config.token}` } },
    });
    const client = newClient();
    await client.connect(transport);
    await exercise(client, "http");
    await client.close();
  } finally {
    // The player must not outlive the display it runs on.
    const ended = child.exitCode !== null ? Promise.resolve() : new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await ended;
  }
}

await stdioLeg();
await httpLeg();
console.log("game interop: stdio and http legs passed");
