// Starts the exported game: reads "player.json", fetches the engine's files
// and the pack, writes them into the module's file system and runs the
// module's glue with the player's arguments. Page options: ?scene=<path>
// starts that scene, ?args=a,b adds arguments.
"use strict";
(async function () {
  const status = document.getElementById("status");
  const show = (text) => { if (status) status.textContent = text; };

  async function fetchOk(url, as) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ": " + response.status + " " + response.statusText);
    return as === "json" ? response.json() : new Uint8Array(await response.arrayBuffer());
  }
  // Paths from the site's own files, kept inside the module's folders.
  function plainPath(path) {
    return typeof path === "string" && path.length > 0 && !path.startsWith("/") &&
      path.split("/").every((part) => part !== "" && part !== "." && part !== "..");
  }
  function makeParents(FS, path) {
    let at = "";
    for (const part of path.split("/").slice(1, -1)) {
      at += "/" + part;
      try { FS.mkdir(at); } catch (_) { /* there already */ }
    }
  }

  try {
    const config = await fetchOk("player.json", "json");
    const page = new URLSearchParams(location.search);
    const args = Array.isArray(config.args) ? config.args.filter((a) => typeof a === "string") : [];
    if (page.get("args")) args.push(...page.get("args").split(",").filter((a) => a.length > 0));
    if (page.get("scene")) args.push("--scene", page.get("scene"));
    const packName = plainPath(config.packName) && !config.packName.includes("/") ? config.packName : "game.pack";

    show("Loading the game…");
    const manifest = await fetchOk(config.engine, "json");
    const engineFiles = (Array.isArray(manifest.files) ? manifest.files : []).filter(plainPath);
    const [pack, ...resources] = await Promise.all([
      fetchOk(config.pack),
      ...engineFiles.map((file) => fetchOk("engine/" + file)),
    ]);
    if (typeof config.packSize === "number" && pack.length !== config.packSize)
      throw new Error(config.pack + " holds " + pack.length + " bytes, not " + config.packSize + ": reload the page");

    document.title = packName.replace(/\.pack$/, "");
    const canvas = document.getElementById("game");
    let FS = null;
    window.Module = {
      canvas,
      arguments: [...args, "--pack", "/" + packName],
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      preRun: [() => {
        FS = window.Module.FS || window.FS;
        FS.writeFile("/" + packName, pack);
        engineFiles.forEach((file, i) => {
          makeParents(FS, "/engine/" + file);
          FS.writeFile("/engine/" + file, resources[i]);
        });
        if (window.QuarnSaves) window.QuarnSaves.restore(FS);
      }],
      onRuntimeInitialized: () => {
        // The engine draws through WebGPU once it has a web renderer.
        show("This web build has no renderer yet");
      },
      onAbort: (what) => show("The game stopped: " + what),
    };
    addEventListener("pagehide", () => { if (window.QuarnSaves && FS) window.QuarnSaves.store(FS); });

    const glue = document.createElement("script");
    glue.src = config.wasm.replace(/\.wasm$/, ".js");
    glue.onerror = () => show("Couldn't load " + glue.src);
    document.body.appendChild(glue);
  } catch (error) {
    show("The game couldn't start: " + error.message);
  }
})();
