#!/usr/bin/env python3
"""Plays the real player on a private X server through its MCP tools and
checks that its resident memory stays flat: the title for a number of
frames, then the hub and the first zone, walked with the first leg of the
recorded playthrough. A phase starts once its map is there (the models a map
spawns load on first use), and after a warm-up it may grow by at most the
limit; the growth per frame is printed either way.

    player_soak.py <player> <leg input.json> <work folder>
        [--frames N] [--hub-frames N] [--title-warmup N] [--warmup N] [--zone-warmup N] [--limit-mb N] [--quality Q] [--size WxH]

Exits 77 (skipped) when Xvfb is not installed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time


class Player:
    """The player over MCP on standard input and output."""

    def __init__(self, command, env, log):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                    "clientInfo": {"name": "player-soak", "version": "1.0.0"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError(f"the player ended (status {self.process.poll()}) during {method}")
            message = json.loads(line)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def tool(self, name, arguments=None):
        result = self.request("tools/call", {"name": name, "arguments": arguments or {}})
        if result.get("isError"):
            raise RuntimeError(f"{name}: {result['content'][0].get('text')}")
        return result.get("structuredContent", {})

    def step(self, frames):
        """A slow machine may outlast the tool's deadline for a chunk: its
        steps go on, and the state says when the last of them has run."""
        while frames > 0:
            chunk = min(frames, 50)
            result = self.request("tools/call", {"name": "play.step", "arguments": {"frames": chunk}})
            if result.get("isError"):
                text = result["content"][0].get("text", "")
                if " go on " not in text:
                    raise RuntimeError(f"play.step: {text}")
                while self.tool("play.state").get("pendingSteps", 0) > 0:
                    pass
            frames -= chunk

    def resident_bytes(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        raise RuntimeError("no VmRSS line")

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_display():
    """An Xvfb on a free display number, which it writes to a pipe."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def wait_for(player, entity_name, frames):
    """Steps until an entity of that name exists, at most the given frames."""
    for _ in range(0, frames, 10):
        result = player.request("tools/call", {"name": "entity.find", "arguments": {"name": entity_name}})
        if json.loads(result["content"][0]["text"]).get("entities"):
            return
        player.step(10)
    raise RuntimeError(f"no entity named {entity_name} after {frames} frames")


def measure(player, name, frames, warmup, limit):
    """False as soon as the growth passes the limit, so a leak stops the run
    before it takes the machine's memory."""
    player.step(warmup)
    before = player.resident_bytes()
    started = time.monotonic()
    done = 0
    while done < frames:
        chunk = min(frames - done, 50)
        player.step(chunk)
        done += chunk
        growth = player.resident_bytes() - before
        if growth > limit * 2**20:
            break
    seconds = time.monotonic() - started
    print(f"{name}: {before / 2**20:.1f} MiB after {warmup} frames, {(before + growth) / 2**20:.1f} MiB after "
          f"{done} more: {growth / 2**20:+.1f} MiB, {growth / done / 1024:+.1f} KiB per frame "
          f"({done / seconds:.1f} frames a second)", flush=True)
    return growth <= limit * 2**20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("leg")
    parser.add_argument("work")
    parser.add_argument("--frames", type=int, default=500)
    parser.add_argument("--hub-frames", type=int, default=300)
    # Under the sanitizer the title's allocator pools fill for some 300
    # frames (an unsanitized player is flat from the first): only then is
    # growth a leak.
    parser.add_argument("--title-warmup", type=int, default=400)
    parser.add_argument("--warmup", type=int, default=100)
    parser.add_argument("--zone-warmup", type=int, default=500)
    parser.add_argument("--limit-mb", type=float, default=32)
    parser.add_argument("--quality", default="low")
    parser.add_argument("--size", default="640x360")
    args = parser.parse_args()
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed, so the player has no display")
        return 77

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "saves"))
    with open(args.leg) as f:
        leg = json.load(f)
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", ENGINE_AUDIO="off",
               ENGINE_MCP="stdio", ENGINE_QUALITY=args.quality, DUSKMERE_SAVE_DIR=os.path.join(args.work, "saves"),
               XDG_RUNTIME_DIR=args.work)
    # Leaks at exit are the unit tests' business; the quarantine would count
    # freed blocks as resident, and the allocation stacks the sanitizer keeps
    # would grow with every new path the walk takes.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:quarantine_size_mb=0:malloc_context_size=0"
    log_path = os.path.join(args.work, "player.log")
    try:
        with open(log_path, "w") as log:
            player = Player([args.player, "--size", args.size], env, log)
            try:
                player.tool("play.pause", {"paused": True})
                ok = measure(player, "title", args.frames, args.title_warmup, args.limit_mb)
                if ok:
                    # The leg starts at the title: two presses into a new
                    # game in the hub, then the walk towards the first zone.
                    player.tool("input.inject", {"steps": leg})
                    # The knight spawns when the game starts in the hub; the
                    # walk leaves for the first zone some 450 frames later.
                    wait_for(player, "Characters/chr_knight", 2000)
                    ok = measure(player, "hub", args.hub_frames, args.warmup, args.limit_mb)
                if ok:
                    # More of the zone's models load on first use some 400
                    # frames in, and again after 1100.
                    wait_for(player, "Duskmere zone1", 2000)
                    ok = measure(player, "zone 1", args.frames, args.zone_warmup, args.limit_mb)
            finally:
                player.close()
    except Exception as error:
        print(f"player soak: {error}", file=sys.stderr)
        with open(log_path) as log:
            sys.stderr.write(log.read()[-4000:])
        return 1
    finally:
        server.terminate()
        server.wait()
    if not ok:
        print(f"player soak: resident memory grew by more than {args.limit_mb:g} MiB", file=sys.stderr)
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
