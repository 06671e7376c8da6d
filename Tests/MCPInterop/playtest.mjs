// Drives the headless playtest tool set of GameRunner --mcp with the official
// TypeScript SDK client on a copy of the start project: records a session
// with input, frames and two assertions, saves it, replays it through the
// tools and then through GameRunner --playtest; checks the error results.
//
//   node playtest.mjs <GameRunner> <start project folder> <work folder>
import { spawn, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [runner, sourceProject, work] = process.argv.slice(2);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
// A copy: opening the project writes its asset records beside it.
const project = join(work, "StartProject");
cpSync(sourceProject, project, { recursive: true });
const scene = join(project, "Assets", "Scenes", "Start.scene");
const folder = join(work, "playtests");
mkdirSync(folder, { recursive: true });
const env = { ...process.env, SDL_AUDIODRIVER: "dummy" };

const names = [
  "play.state", "play.step", "input.inject", "input.clear", "input.action", "input.gamepad", "input.actions",
  "scene.hierarchy", "entity.find", "entity.get", "playtest.start", "playtest.assert", "playtest.result",
  "playtest.save", "playtest.run",
];
const readOnly = new Set(["play.state", "input.actions", "scene.hierarchy", "entity.find", "entity.get", "playtest.result"]);

const client = new Client({ name: "quarn-playtest-interop", version: "1.0.0" });
await client.connect(new StdioClientTransport({
  command: runner,
  args: ["--scene", scene, "--mcp", "--folder", folder],
  env,
  stderr: "inherit",
}));

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name), names);
for (const tool of tools) {
  assert.equal(tool.inputSchema.type, "object", tool.name);
  assert.equal(tool.outputSchema.type, "object", tool.name);
  const a = tool.annotations;
  assert.equal(a.readOnlyHint, readOnly.has(tool.name), tool.name);
  assert.equal(a.idempotentHint, readOnly.has(tool.name), tool.name);
  assert.equal(a.destructiveHint, false, tool.name);
  assert.equal(a.openWorldHint, false, tool.name);
}

// Every call goes through the SDK, which checks structured content against
// the tool's output schema.
async function ok(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.ok(!result.isError, `${name}: ${result.content?.[0]?.text}`);
  return result.structuredContent;
}
async function failed(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} ${JSON.stringify(args)}`);
  return result.content[0].text;
}

const started = await ok("playtest.start", { record: true, actions: { jump: ["key.space"] } });
assert.equal(started.recording, true);
const pressed = await ok("input.action", { action: "jump" });
assert.equal(pressed.frame, 0, "input answers before any frame runs");
const stepped = await ok("play.step", { frames: 120 });
assert.equal(stepped.frame, 120);
assert.ok(Math.abs(stepped.time - 2.0) < 1e-9, `time ${stepped.time}`);

const fallen = await ok("playtest.assert", { entity: "Box", field: "position.y", max: 1, label: "the box has fallen" });
assert.equal(fallen.passed, true, fallen.message);
const standing = await ok("playtest.assert", { entity: "Box", field: "position.y", min: 3, label: "the box stays up" });
assert.equal(standing.passed, false);
const live = await ok("playtest.result");
assert.equal(live.passedCount, 1);
assert.equal(live.failedCount, 1);

const found = await ok("entity.find", { name: "box" });
assert.equal(found.entities.length, 1);
const box = await ok("entity.get", { entity: found.entities[0].entity });
assert.equal(box.name, "Box");
assert.equal(box.position.length, 3);
await ok("scene.hierarchy");
await ok("input.actions");

const saved = await ok("playtest.save", { path: "runs/first" });
const file = join(folder, "runs", "first.playtest.json");
assert.equal(saved.path, file);
assert.equal(saved.frames, 120);
assert.equal(saved.assertions, 2);

const replayed = await ok("playtest.run", { path: "runs/first.playtest.json" });
const summary = (checks) => checks.map(({ label, message, passed, frame }) => ({ label, message, passed, frame }));
assert.deepEqual(summary(replayed.checks), summary(live.checks));

// A name no tool has is refused as the running game refuses it; the tools'
// own failures are tool results.
await assert.rejects(client.callTool({ name: "Play.State", arguments: {} }), (error) => {
  assert.equal(error.code, -32602);
  assert.equal(error.message, "MCP error -32602: Unknown tool: Play.State");
  return true;
});
assert.match(await failed("entity.get", {}), /^Invalid arguments for 'entity\.get': ./);
assert.match(await failed("input.gamepad", { button: "South" }), /^Invalid arguments for 'input\.gamepad': ./);
assert.match(await failed("input.action", { action: "jump", down: 1 }), /^Invalid arguments for 'input\.action': ./);
assert.equal(await failed("play.step", { frames: -1 }), "play.step failed: `frames` must be between 0 and 100000");
assert.ok((await ok("playtest.result")).errors.includes("`frames` must be between 0 and 100000"));
assert.equal(await failed("entity.get", { entity: "x" }), "entity.get failed: No entity 'x' (see scene.hierarchy)");
assert.equal(await failed("playtest.run", {}), "playtest.run failed: Give `path` or `playtest`");
assert.equal(await failed("playtest.save", { path: "again" }), "playtest.save failed: Nothing recorded (playtest.start first)");
assert.equal(await failed("playtest.run", { path: "../../x" }),
  `playtest.run failed: \`path\` must stay inside the playtest folder (${folder})`);
await client.close();

// The saved playtest gates a run outside the tools: its failing check fails
// the run, and without that step it passes.
function replay(path) {
  return spawnSync(runner, ["--scene", scene, "--playtest", path], { env, encoding: "utf8" });
}
const failing = replay(file);
assert.equal(failing.status, 1, failing.stdout + failing.stderr);
assert.match(failing.stdout, /FAIL.*the box stays up/);
const playtest = JSON.parse(readFileSync(file, "utf8"));
playtest.steps = playtest.steps.filter((s) => s.assert?.label !== "the box stays up");
const fixed = join(folder, "runs", "fixed.playtest.json");
writeFileSync(fixed, JSON.stringify(playtest));
const passing = replay(fixed);
assert.equal(passing.status, 0, passing.stdout + passing.stderr);

// Closing standard input ends the runner with 0 once it has answered.
const child = spawn(runner, ["--scene", scene, "--mcp", "--folder", folder], { env, stdio: ["pipe", "pipe", "inherit"] });
let output = "";
child.stdout.on("data", (d) => (output += d));
const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
child.stdin.end(
  [
    { jsonrpc: "2.0", id: 1, method: "initialize", params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "raw", version: "1" } } },
    { jsonrpc: "2.0", method: "notifications/initialized" },
    { jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "play.step", arguments: { frames: 3 } } },
  ].map((m) => JSON.stringify(m)).join("\n") + "\n",
);
assert.equal(await exited, 0);
const answers = output.trim().split("\n").map((line) => JSON.parse(line));
assert.equal(answers.length, 2, output);
assert.equal(answers[1].result.structuredContent.frame, 3);

console.log("playtest interop: recorded, saved, replayed and gated");
