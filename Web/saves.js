// Saves of a web player, kept in the browser's local storage: the files of
// the module's "/saves" folder, each under "quarn-save:" + its name, as
// base64. Restored before the player starts, stored when the page hides
// and after every write the game flushes with QuarnSaves.store().
"use strict";
(function (root) {
  const prefix = "quarn-save:";
  const folder = "/saves";

  function storage() {
    try { return root.localStorage || null; } catch (_) { return null; }
  }
  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  // A save's name is one plain file name; anything else is never used as a path.
  function plainName(name) {
    return typeof name === "string" && name.length > 0 && name !== "." && name !== ".." && !/[\/\\\0]/.test(name);
  }

  const QuarnSaves = {
    names() {
      const s = storage();
      const names = [];
      if (!s) return names;
      for (let i = 0; i < s.length; i++) {
        const key = s.key(i);
        if (key && key.startsWith(prefix) && plainName(key.slice(prefix.length))) names.push(key.slice(prefix.length));
      }
      return names.sort();
    },
    // Writes every stored save into the module's file system.
    restore(FS) {
      const s = storage();
      try { FS.mkdir(folder); } catch (_) { /* there already */ }
      if (!s) return;
      for (const name of this.names()) {
        try { FS.writeFile(folder + "/" + name, fromBase64(s.getItem(prefix + name))); } catch (_) { /* a damaged entry is passed over */ }
      }
    },
    // Stores the module's saves; a full storage keeps the saves stored before.
    store(FS) {
      const s = storage();
      if (!s || !FS) return;
      let entries = [];
      try { entries = FS.readdir(folder); } catch (_) { return; }
      for (const name of entries) {
        if (!plainName(name)) continue;
        try {
          const stat = FS.stat(folder + "/" + name);
          if (!FS.isFile(stat.mode)) continue;
          s.setItem(prefix + name, toBase64(FS.readFile(folder + "/" + name)));
        } catch (error) {
          console.warn("Couldn't keep the save " + name + ": " + error);
        }
      }
    },
    remove(name) {
      const s = storage();
      if (s && plainName(name)) s.removeItem(prefix + name);
    },
  };
  root.QuarnSaves = QuarnSaves;
})(typeof window !== "undefined" ? window : globalThis);
