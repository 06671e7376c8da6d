// Drives the engine's MCP test host with the official TypeScript SDK client:
// over standard input and output, over loopback HTTP with the token from
// mcp.json (also behind a crowd of silent connections), and through the
// stdio relay to the running HTTP host; then the game tool set on a slow
// stand-in game.
//
//   node client.mjs <MCPTestHost> <work folder> <MCPGameTestHost>
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [host, work, gameHost] = process.argv.slice(2);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const configPath = join(work, "config", "mcp.json");

function newClient() {
  return new Client({ name: "quarn-interop", version: "1.0.0" });
}

// The same checks on every transport: list, call each tool, progress, cancel.
async function exercise(client, leg, { liveProgress = true } = {}) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ["mcp.echo", "mcp.steps", "mcp.wait", "mcp.fail"], leg);
  for (const tool of tools) assert.equal(tool.inputSchema.type, "object", `${leg}: ${tool.name}`);

  const echo = await client.callTool({ name: "mcp.echo", arguments: { text: "héllo / wörld" } });
  assert.deepEqual(echo.structuredContent, { text: "héllo / wörld" }, leg);
  assert.equal(echo.content[0].text, "héllo / wörld", leg);

  const progress = [];
  const steps = await client.callTool({ name: "mcp.steps", arguments: { steps: 4 } }, undefined, {
    onprogress: (p) => progress.push(p.progress),
  });
  assert.deepEqual(steps.structuredContent, { pumps: 4 }, leg);
  // The relay hands on an event-stream answer only once it is complete, so
  // its progress arrives together with the reply, which the SDK handles first.
  // The SDK handles a reply at once but a notification a microtask later, and
  // drops progress that comes after its reply: when the last steps' progress
  // and the reply arrive in one read, the tail of the progress is lost.
  if (liveProgress) {
    assert.ok(progress.length > 0, `${leg}: no progress arrived`);
    assert.deepEqual(progress, [1, 2, 3, 4].slice(0, progress.length), `${leg}: progress`);
  }

  const failed = await client.callTool({ name: "mcp.fail", arguments: {} });
  assert.equal(failed.isError, true, leg);
  assert.equal(failed.content[0].text, "broken on purpose", leg);

  const abort = new AbortController();
  const waiting = client.callTool({ name: "mcp.wait", arguments: {} }, undefined, { signal: abort.signal });
  setTimeout(() => abort.abort("changed my mind"), 100);
  await assert.rejects(waiting, undefined, `${leg}: cancelled call`);
  // The server serves on after the cancellation.
  await client.ping();
  console.log(`${leg}: ok`);
}

async function stdioLeg() {
  const transport = new StdioClientTransport({ command: host, args: ["--stdio"], stderr: "inherit" });
  const client = newClient();
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "quarn-test-host");
  await exercise(client, "stdio");
  await client.close();
}

async function waitForConfig(child, path = configPath) {
  for (let i = 0; i < 500; ++i) {
    if (child.exitCode !== null) throw new Error(`the HTTP host ended with ${child.exitCode}`);
    try {
      return JSON.parse(readFileSync(path, "utf8"));
    } catch {
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  throw new Error("the HTTP host wrote no mcp.json");
}

// Many calls at once from one client, each on a connection of its own and
// more of them than the transport serves at once: every one is answered
// (the ones past the cap wait for the places that answers free).
const concurrentCallCount = 100;
async function concurrentCalls(client) {
  const outcomes = await Promise.allSettled(
    Array.from({ length: concurrentCallCount }, (_, i) => client.callTool({ name: "mcp.echo", arguments: { text: `call ${i}` } })),
  );
  outcomes.forEach((outcome, i) => {
    assert.equal(outcome.status, "fulfilled", `call ${i}: ${outcome.reason}`);
    assert.deepEqual(outcome.value.structuredContent, { text: `call ${i}` });
  });
  console.log(`http: all ${concurrentCallCount} concurrent calls answered`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Connections that never send a byte, opened in batches so the listen queue
// never overflows into the kernel's slow connect retries.
async function silentConnections(port, count) {
  const sockets = [];
  let ended = 0;
  for (let i = 0; i < count; i += 50) {
    const batch = Array.from({ length: Math.min(50, count - i) }, () =>
      new Promise((resolve, reject) => {
        const socket = connect(port, "127.0.0.1", () => resolve(socket));
        socket.on("error", reject);
        socket.on("data", () => {}); // a refusal's answer
        socket.on("close", () => ++ended);
      }),
    );
    sockets.push(...(await Promise.all(batch)));
  }
  return { sockets, ended: () => ended };
}

// Far more silent connections than the transport serves at once, on a host
// with a short head deadline: they hold places only that long. An agent
// behind them is served or refused with an HTTP status within it, never cut
// off, and once they are gone it gets in at once.
const headDeadline = 0.3;
// A kept-alive connection that the server closes to make room can meet a
// request already on its way; like a browser, send that request once more on
// a new connection when the old one closed before any byte of an answer.
async function fetchRetryingAClosedConnection(url, init) {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (error?.cause?.code !== "UND_ERR_SOCKET" || error.cause.socket?.bytesRead !== 0) throw error;
    return fetch(url, init);
  }
}

async function silentCrowd(config, headers) {
  const crowd = await silentConnections(Number(new URL(config.url).port), 200);
  const connectAndCall = async (text) => {
    const transport = new StreamableHTTPClientTransport(new URL(config.url), {
      requestInit: { headers },
      fetch: fetchRetryingAClosedConnection,
    });
    const client = newClient();
    await client.connect(transport);
    const echo = await client.callTool({ name: "mcp.echo", arguments: { text } });
    assert.deepEqual(echo.structuredContent, { text });
    await transport.terminateSession();
    await client.close();
  };
  let begin = performance.now();
  try {
    await connectAndCall("behind the crowd");
  } catch (error) {
    assert.equal(error?.code, 503, `behind the crowd: ${error}`);
  }
  let elapsed = performance.now() - begin;
  assert.ok(elapsed < (headDeadline + 1) * 1000, `an agent behind the crowd waited ${elapsed.toFixed(1)} ms`);

  for (let i = 0; i < 200 && crowd.ended() < 200; ++i) await sleep(10);
  assert.equal(crowd.ended(), 200, "every silent connection ended");
  begin = performance.now();
  await connectAndCall("past the crowd");
  elapsed = performance.now() - begin;
  assert.ok(elapsed < 100, `initialize and a call took ${elapsed.toFixed(1)} ms after 200 silent connections`);
  console.log(`http: behind 200 silent connections for ${headDeadline} s at most, then in at once (${elapsed.toFixed(1)} ms)`);
}

async function startHTTPHost(configPath, extra = []) {
  const child = spawn(host, ["--http", "0", "--config", configPath, ...extra], { stdio: ["pipe", "inherit", "inherit"] });
  return { child, config: await waitForConfig(child, configPath) };
}

async function httpLeg(config) {
  const connect = (token) =>
    new StreamableHTTPClientTransport(new URL(config.url), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
  const transport = connect(config.token);
  const client = newClient();
  await client.connect(transport);
  assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
  await exercise(client, "http");
  await concurrentCalls(client);
  await transport.terminateSession();
  await client.close();

  await assert.rejects(newClient().connect(connect("0".repeat(64))), undefined, "wrong token");
  console.log("http: wrong token refused");

  const crowded = await startHTTPHost(join(work, "crowded", "mcp.json"), ["--head-deadline", String(headDeadline)]);
  try {
    await silentCrowd(crowded.config, { Authorization: `Bearer ${crowded.config.token}` });
  } finally {
    crowded.child.stdin.end();
  }
}

async function relayLeg() {
  const transport = new StdioClientTransport({ command: host, args: ["--relay", configPath], stderr: "inherit" });
  const client = newClient();
  await client.connect(transport);
  await exercise(client, "relay", { liveProgress: false });
  await client.close();
}

// The game tool set on a stand-in game of 20 frames a second whose window
// holds the pointer elsewhere: the injected pointer comes back as the game
// gets it, and a step longer than the deadline says how far it got while the
// rest of its frames go on.
async function gameLeg() {
  const transport = new StdioClientTransport({
    command: gameHost,
    args: ["--frame-seconds", "0.05", "--step-deadline", "0.3"],
    stderr: "inherit",
  });
  const client = newClient();
  await client.connect(transport);
  const call = async (name, args = {}) => client.callTool({ name, arguments: args });
  for (const [step, mouse] of [
    [{ mouseTo: [200, 150] }, [200, 150]],
    [{ mouseBy: [5, -10] }, [205, 140]],
  ]) {
    await call("input.inject", { steps: [step] });
    const stepped = await call("play.step", { frames: 3 });
    assert.ok(!stepped.isError, `game: ${stepped.content?.[0]?.text}`);
    assert.deepEqual((await call("input.state")).structuredContent.mouse, mouse, `game: ${JSON.stringify(step)}`);
  }

  const before = (await call("play.state")).structuredContent.frames;
  const long = await call("play.step", { frames: 20 });
  assert.equal(long.isError, true, "game: 20 frames at 20 a second outlast a 0.3 s deadline");
  const text = long.content[0].text;
  const ran = /^Ran (\d+) of 20 steps in 0\.3 s; the other (\d+) go on/.exec(text);
  assert.ok(ran, `game: ${text}`);
  assert.ok(Number(ran[1]) > 0 && Number(ran[1]) < 20, `game: ${text}`);
  assert.equal(Number(ran[1]) + Number(ran[2]), 20, `game: ${text}`);
  let state = (await call("play.state")).structuredContent;
  assert.ok(state.pendingSteps > 0, `game: no steps pending after "${text}"`);
  for (let i = 0; i < 100 && state.pendingSteps > 0; ++i) {
    await sleep(50);
    state = (await call("play.state")).structuredContent;
  }
  assert.equal(state.pendingSteps, 0, "game: the rest of the steps ran");
  assert.equal(state.frames, before + 20, "game: every asked frame ran");
  await client.close();
  console.log(`game: the pointer came back, and a long step answered "${text}"`);
}

const httpHost = spawn(host, ["--http", "0", "--config", configPath], { stdio: ["pipe", "inherit", "inherit"] });
try {
  await stdioLeg();
  const config = await waitForConfig(httpHost);
  assert.equal(config.mcpServers["quarn-test-host"].headers.Authorization, `Bearer ${config.token}`);
  await httpLeg(config);
  await relayLeg();
} finally {
  httpHost.stdin.end();
}
await gameLeg();
