// Reads an exported web site as its loader does, under Node: "player.json",
// the engine manifest and every file they name, the pack against its size
// and header hash, then runs the module's glue with the pack written into
// its file system and the loader's arguments. Prints "site: ok" and the
// player's output; exits 1 naming the first problem.
//   node --no-experimental-fetch check-site.mjs <site> [extra player arguments...]
import { readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import vm from "node:vm";

const [siteArgument, ...extra] = process.argv.slice(2);
const site = resolve(siteArgument ?? ".");
function fail(message) {
  console.error("site: " + message);
  process.exit(1);
}
function readJSON(path) {
  try { return JSON.parse(readFileSync(join(site, path), "utf8")); } catch (error) { fail(path + ": " + error.message); }
}
function plainPath(path) {
  return typeof path === "string" && path.length > 0 && !path.startsWith("/") &&
    path.split("/").every((part) => part !== "" && part !== "." && part !== "..");
}

const config = readJSON("player.json");
for (const key of ["wasm", "pack", "packName", "engine"])
  if (!plainPath(config[key])) fail("player.json: \"" + key + "\" isn't a path in the site");
if (!Array.isArray(config.args)) fail("player.json: \"args\" isn't an array");
for (const page of ["index.html", "loader.js", "saves.js"]) readFileSync(join(site, page));

const manifest = readJSON(config.engine);
if (!Array.isArray(manifest.files)) fail(config.engine + ": no \"files\" array");
const sorted = [...manifest.files].sort();
if (manifest.files.some((file, i) => file !== sorted[i] || !plainPath(file))) fail(config.engine + ": paths not sorted");
for (const file of manifest.files) readFileSync(join(site, "engine", file));

const pack = readFileSync(join(site, config.pack));
if (config.packSize !== undefined && config.packSize !== pack.length) fail("packSize " + config.packSize + " but the pack holds " + pack.length);
if (config.packHash !== undefined && pack.subarray(32, 48).toString("latin1") !== config.packHash) fail("packHash isn't the header's");
const wasmPath = join(site, config.wasm);
if (config.wasmSize !== undefined && config.wasmSize !== statSync(wasmPath).size) fail("wasmSize isn't the module's size");
console.log("site: ok");

// The glue, as the page's <script> runs it: its top-level names are globals.
const gluePath = wasmPath.replace(/\.wasm$/, ".js");
const packName = config.packName;
globalThis.require = createRequire(gluePath);
globalThis.__dirname = dirname(gluePath);
globalThis.__filename = gluePath;
globalThis.Module = {
  arguments: [...config.args, ...extra, "--pack", "/" + packName],
  preRun: [() => {
    const FS = globalThis.Module.FS || globalThis.FS;
    FS.writeFile("/" + packName, pack);
    for (const file of manifest.files) {
      let at = "";
      for (const part of ("engine/" + file).split("/").slice(0, -1)) {
        at += "/" + part;
        try { FS.mkdir(at); } catch (_) { /* there already */ }
      }
      FS.writeFile("/engine/" + file, readFileSync(join(site, "engine", file)));
    }
  }],
};
vm.runInThisContext(readFileSync(gluePath, "utf8"), { filename: gluePath });
