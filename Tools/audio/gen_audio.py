#!/usr/bin/env python3
"""Synthesises every Duskmere sound: the one-shots, loops and stingers the
game plays, the music of the title, the fights and each map, and each map's
ambience. Everything is made here from oscillators, noise and envelopes, so
the sounds are ours and free for any use (CC0 1.0).

Each sound is rendered as 16-bit mono PCM at 22050 Hz and encoded with
oggenc (vorbis-tools) at a fixed quality and a fixed stream serial, with its
".meta" sidecar holding an identity derived from its asset path, so a rerun
writes the same bytes. Numbered variants end in "_" and two digits.

Music and ambience names of the maps come from the levels file of the output
project when it has one; stale ".ogg" files and sidecars in the three sound
folders are removed.

usage: gen_audio.py [--out <Assets folder>] [--levels <levels.json>]
"""
import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import zlib

RATE = 22050
QUALITY = {"sfx": "1", "music": "0", "amb": "-1"}
TAU = 2 * math.pi
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ASSETS = os.path.normpath(
    os.path.join(HERE, "..", "..", "Sources", "DuskmerePlayer", "DefaultProject", "Assets"))

# Each map's music and ambience when the project has no levels file yet.
MAP_TRACKS = {
    "hub": ("music_hub", "amb_wind"),
    "zone1": ("music_moss", "amb_forest"),
    "zone2": ("music_tide", "amb_water"),
    "zone3": ("music_stone", "amb_cave"),
    "boss": ("music_boss", "amb_rumble"),
}


# ---------------------------------------------------------------- basics

class Rng:
    """xorshift64*, seeded from a name, so each sound has its own stream."""

    def __init__(self, name):
        self.s = (zlib.crc32(name.encode()) * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        s = self.s
        s ^= s >> 12
        s ^= (s << 25) & 0xFFFFFFFFFFFFFFFF
        s ^= s >> 27
        self.s = s
        return ((s * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) >> 11

    def uniform(self, lo=0.0, hi=1.0):
        return lo + (hi - lo) * (self.next() / float(1 << 53))

    def choice(self, items):
        return items[self.next() % len(items)]


def n_of(seconds):
    return int(round(seconds * RATE))


def silence(seconds):
    return [0.0] * n_of(seconds)


def noise(rng, count):
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def osc(wave, f0, f1, seconds, rng=None, vibrato=0.0, vib_rate=5.0):
    """An oscillator gliding exponentially from f0 to f1 Hz."""
    count = n_of(seconds)
    out = [0.0] * count
    phase = 0.0
    ratio = math.log(f1 / f0) / max(count - 1, 1)
    for i in range(count):
        f = f0 * math.exp(ratio * i)
        if vibrato:
            f *= 1.0 + vibrato * math.sin(TAU * vib_rate * i / RATE)
        phase += f / RATE
        phase -= math.floor(phase)
        if wave == "sine":
            v = math.sin(TAU * phase)
        elif wave == "tri":
            v = 4.0 * abs(phase - 0.5) - 1.0
        elif wave == "saw":
            v = 2.0 * phase - 1.0
        elif wave == "square":
            v = 1.0 if phase < 0.5 else -1.0
        elif wave == "pulse":
            v = 1.0 if phase < 0.25 else -1.0
        else:
            raise ValueError(wave)
        out[i] = v
    return out


def env(x, attack, decay, curve=4.0, sustain=0.0):
    """Linear attack over `attack` s, then an exponential fall to `sustain`
    reached at the end of the sound."""
    count = len(x)
    a = max(n_of(attack), 1)
    rest = max(count - a, 1)
    for i in range(count):
        if i < a:
            g = i / a
        else:
            t = (i - a) / rest
            g = sustain + (1.0 - sustain) * math.exp(-curve * t) * (1.0 - t)
        x[i] *= g
    return x


def decay(x, seconds):
    """An exponential decay with time constant `seconds` and a short fade-in."""
    k = math.exp(-1.0 / (seconds * RATE))
    g = 1.0
    fade = n_of(0.002)
    for i in range(len(x)):
        x[i] *= g * (min(1.0, i / fade) if fade else 1.0)
        g *= k
    return x


def lowpass(x, cutoff, passes=1):
    for _ in range(passes):
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        y = 0.0
        for i in range(len(x)):
            y += a * (x[i] - y)
            x[i] = y
    return x


def highpass(x, cutoff):
    a = math.exp(-TAU * cutoff / RATE)
    prev_x = prev_y = 0.0
    for i in range(len(x)):
        y = a * (prev_y + x[i] - prev_x)
        prev_x = x[i]
        prev_y = y
        x[i] = y
    return x


def bandpass(x, f0, f1=None, q=2.0, wrap=False):
    """A state-variable band-pass whose centre glides from f0 to f1; with
    `wrap` it runs twice and keeps the second pass, so a loop joins."""
    f1 = f0 if f1 is None else f1
    count = len(x)
    low = band = 0.0
    damp = 1.0 / q
    out = [0.0] * count
    fixed = 2.0 * math.sin(math.pi * min(f0, RATE / 6) / RATE)
    glide = math.log(f1 / f0) / max(count - 1, 1)
    for _ in range(2 if wrap else 1):
        for i in range(count):
            c = fixed if f1 == f0 else 2.0 * math.sin(math.pi * min(f0 * math.exp(glide * i), RATE / 6) / RATE)
            high = x[i] - low - damp * band
            band += c * high
            low += c * band
            out[i] = band
    return out


def mix(dst, src, at=0.0, gain=1.0, wrap=False):
    start = n_of(at)
    count = len(dst)
    for i, v in enumerate(src):
        j = start + i
        if j >= count:
            if not wrap:
                break
            j %= count
        dst[j] += v * gain
    return dst


def scale(x, gain):
    return [v * gain for v in x]


def normalize(x, peak):
    top = max((abs(v) for v in x), default=0.0)
    return scale(x, peak / top) if top > 0 else x


def edges(x, fade_in=0.002, fade_out=0.01):
    """Fades both ends so a one-shot neither clicks in nor out."""
    a = n_of(fade_in)
    b = n_of(fade_out)
    count = len(x)
    for i in range(min(a, count)):
        x[i] *= i / a
    for i in range(min(b, count)):
        x[count - 1 - i] *= i / b
    return x


def drive(x, amount):
    k = math.tanh(amount)
    return [math.tanh(v * amount) / k for v in x]


def pluck(rng, freq, seconds, damping=0.996):
    """A plucked string (a delay line averaged on each pass)."""
    period = max(int(RATE / freq), 2)
    line = [rng.uniform(-1, 1) for _ in range(period)]
    out = [0.0] * n_of(seconds)
    for i in range(len(out)):
        j = i % period
        v = line[j]
        line[j] = damping * 0.5 * (v + line[(j + 1) % period])
        out[i] = v
    return out


def bell(freq, seconds, partials=((1, 1.0), (2.76, 0.4), (5.4, 0.2)), tau=None):
    out = [0.0] * n_of(seconds)
    for ratio, amp in partials:
        mix(out, decay(osc("sine", freq * ratio, freq * ratio, seconds), (tau or seconds / 4) / ratio ** 0.5), 0, amp)
    return out


# ---------------------------------------------------------------- building blocks

def blip(wave, f0, f1, seconds, curve=5.0):
    return env(osc(wave, f0, f1, seconds), 0.003, seconds, curve)


def whoosh(rng, seconds, f0, f1, q=1.5):
    x = bandpass(noise(rng, n_of(seconds)), f0, f1, q)
    return env(x, seconds * 0.35, seconds, 3.0)


def thud(rng, seconds, f0=110, f1=45, click=0.3):
    body = env(osc("sine", f0, f1, seconds), 0.002, seconds, 6.0)
    hit = decay(lowpass(noise(rng, n_of(seconds)), 1800), 0.012)
    return mix(body, hit, 0, click)


def crunch(rng, seconds, cutoff, tau):
    return decay(lowpass(noise(rng, n_of(seconds)), cutoff, 2), tau)


def clang(freq, seconds):
    return bell(freq, seconds, ((1, 1.0), (1.52, 0.6), (2.41, 0.45), (3.9, 0.25)), tau=seconds / 5)


def arpeggio(freqs, step, note, wave="square", gain=1.0, tail=0.0):
    out = silence(step * (len(freqs) - 1) + note + tail)
    for k, f in enumerate(freqs):
        mix(out, env(osc(wave, f, f, note), 0.004, note, 4.0), k * step, gain)
    return out


def hz(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12.0)


# Semitones from A4 of a few named notes.
C4, D4, E4, F4, G4, A4, B4 = -9, -7, -5, -4, -2, 0, 2
C5, E5, G5, C6 = 3, 7, 10, 15


# ---------------------------------------------------------------- one-shots

def sfx_recipes():
    """name -> function(rng, variant index) giving the samples."""
    r = {}

    def ui_confirm(rng, v):
        out = silence(0.16)
        mix(out, blip("pulse", 660, 660, 0.06), 0, 0.6)
        mix(out, blip("pulse", 990, 990, 0.09), 0.06, 0.6)
        return lowpass(out, 5000)
    r["sfx_ui_confirm"] = ui_confirm
    r["sfx_ui_back"] = lambda rng, v: lowpass(blip("pulse", 620, 400, 0.12), 4000)
    r["sfx_ui_move"] = lambda rng, v: lowpass(blip("tri", 1200, 1150, 0.05, 8), 6000)

    def ui_buy(rng, v):
        out = silence(0.34)
        mix(out, blip("square", hz(B4 + 12), hz(B4 + 12), 0.08), 0, 0.5)
        mix(out, blip("square", hz(E5 + 12), hz(E5 + 12), 0.26, 4), 0.08, 0.5)
        return lowpass(out, 6000)
    r["sfx_ui_buy"] = ui_buy

    def ui_error(rng, v):
        out = silence(0.26)
        mix(out, blip("square", 150, 140, 0.1, 2), 0, 0.6)
        mix(out, blip("square", 150, 130, 0.12, 2), 0.13, 0.6)
        return lowpass(out, 1800)
    r["sfx_ui_error"] = ui_error
    r["sfx_puzzle_solved"] = lambda rng, v: mix(
        arpeggio([hz(n) for n in (C5, E5, G5, C6)], 0.1, 0.5, "tri", 0.6),
        bell(hz(C6 + 12), 0.5), 0.3, 0.2)
    r["sfx_item_get"] = lambda rng, v: lowpass(mix(
        arpeggio([hz(n) for n in (G4, C5, E5, G5, C6)], 0.09, 0.55, "square", 0.35),
        env(osc("tri", hz(C6), hz(C6), 0.6, vibrato=0.006), 0.02, 0.6, 2.5), 0.4, 0.5), 5000)

    r["sfx_shard_pickup"] = lambda rng, v: mix(bell(1568, 0.3), bell(2093, 0.25), 0.04, 0.6)

    def heart(rng, v):
        out = silence(0.5)
        mix(out, env(osc("tri", 523, 523, 0.18, vibrato=0.01), 0.01, 0.18, 3), 0, 0.6)
        mix(out, env(osc("tri", 784, 784, 0.34, vibrato=0.01), 0.01, 0.34, 3), 0.14, 0.6)
        return out
    r["sfx_heart_pickup"] = heart
    r["sfx_lumen_blip"] = lambda rng, v: env(
        osc("sine", (720, 820, 910)[v], (760, 880, 980)[v], 0.1, vibrato=0.02, vib_rate=30), 0.008, 0.1, 3)
    r["sfx_checkpoint"] = lambda rng, v: mix(mix(
        bell(hz(C5), 0.9), bell(hz(G5), 0.85), 0.05, 0.7), bell(hz(E5 + 12), 0.8), 0.1, 0.4)

    def door_open(rng, v):
        grind = lowpass(noise(rng, n_of(0.8)), 600, 2)
        grind = [g * (0.6 + 0.4 * math.sin(TAU * 9 * i / RATE)) for i, g in enumerate(grind)]
        out = env(grind, 0.08, 0.8, 2)
        return mix(out, thud(rng, 0.3, 80, 40), 0.45, 0.6)
    r["sfx_door_open"] = door_open
    r["sfx_arena_close"] = lambda rng, v: mix(thud(rng, 0.7, 90, 35, 0.5), clang(320, 0.6), 0.01, 0.35)

    def low_health(rng, v):
        out = silence(0.5)
        mix(out, thud(rng, 0.18, 70, 45, 0.05), 0, 1.0)
        mix(out, thud(rng, 0.2, 65, 40, 0.05), 0.2, 0.8)
        return out
    r["sfx_low_health"] = low_health

    def hurt(rng, v):
        f = (230, 200)[v]
        voice = lowpass(env(osc("saw", f, f * 0.6, 0.25, vibrato=0.03, vib_rate=22), 0.005, 0.25, 3), 1500)
        return mix(voice, crunch(rng, 0.25, 3000, 0.03), 0, 0.4)
    r["sfx_player_hurt"] = hurt
    r["sfx_player_death"] = lambda rng, v: mix(
        lowpass(env(osc("saw", 330, 70, 0.95, vibrato=0.02, vib_rate=7), 0.01, 0.95, 2), 1400),
        thud(rng, 0.4, 90, 40), 0.5, 0.5)
    r["sfx_dash"] = lambda rng, v: whoosh(rng, 0.25, 500, 2500, 1.2)
    r["sfx_sword_swing"] = lambda rng, v: whoosh(rng, 0.2, (1800, 2100, 1600)[v], (700, 800, 600)[v], 2.0)
    r["sfx_sword_swing_heavy"] = lambda rng, v: whoosh(rng, 0.36, 1200, 350, 1.6)
    r["sfx_sword_hit"] = lambda rng, v: mix(
        crunch(rng, 0.2, 4000, 0.03), clang((1250, 1400, 1120)[v], 0.2), 0, 0.35)
    r["sfx_shield_throw"] = lambda rng, v: mix(whoosh(rng, 0.3, 600, 1800, 1.5), clang(700, 0.12), 0, 0.2)
    r["sfx_shield_catch"] = lambda rng, v: mix(clang(640, 0.2), crunch(rng, 0.1, 3000, 0.015), 0, 0.5)
    r["sfx_shield_hit"] = lambda rng, v: mix(clang(880, 0.3), crunch(rng, 0.1, 5000, 0.01), 0, 0.4)
    r["sfx_grapple_fire"] = lambda rng, v: mix(
        blip("saw", 300, 1400, 0.3, 2), whoosh(rng, 0.3, 800, 3000), 0, 0.5)
    r["sfx_grapple_fail"] = lambda rng, v: mix(
        thud(rng, 0.15, 200, 120), lowpass(blip("saw", 500, 160, 0.3, 3), 2000), 0.05, 0.5)
    r["sfx_grapple_latch"] = lambda rng, v: mix(thud(rng, 0.2, 160, 70, 0.6), clang(520, 0.15), 0, 0.3)
    r["sfx_fall"] = lambda rng, v: env(osc("sine", 1100, 220, 1.0, vibrato=0.01, vib_rate=6), 0.02, 1.0, 1.5)
    r["sfx_fall_splash"] = lambda rng, v: mix(
        env(bandpass(noise(rng, n_of(0.7)), 2500, 600, 0.8), 0.005, 0.7, 4), thud(rng, 0.3, 120, 50, 0), 0, 0.5)
    r["sfx_footstep_stone"] = lambda rng, v: mix(
        decay(highpass(noise(rng, n_of(0.09)), (1800, 2100, 1600, 1950)[v]), 0.012),
        thud(rng, 0.09, (150, 140, 160, 135)[v], 70, 0), 0, 0.6)
    r["sfx_footstep_grass"] = lambda rng, v: env(
        bandpass(noise(rng, n_of(0.13)), (3000, 3400, 2700, 3200)[v], 1800, 1.0), 0.01, 0.13, 4)
    r["sfx_clink"] = lambda rng, v: clang((2200, 2500)[v], 0.15)

    def pot_break(rng, v):
        out = mix(silence(0.45), thud(rng, 0.15, 180, 90, 0.4), 0, 0.8)
        for k in range(7):
            mix(out, clang(rng.uniform(1500, 3200), 0.12), rng.uniform(0.0, 0.25), rng.uniform(0.2, 0.5))
        return mix(out, crunch(rng, 0.35, 5000, 0.06), 0, 0.5)
    r["sfx_pot_break"] = pot_break
    r["sfx_switch_on"] = lambda rng, v: mix(crunch(rng, 0.05, 6000, 0.004), blip("tri", 440, 880, 0.22, 3), 0.02, 0.6)
    r["sfx_switch_off"] = lambda rng, v: mix(crunch(rng, 0.05, 6000, 0.004), blip("tri", 700, 350, 0.22, 3), 0.02, 0.6)
    r["sfx_plate_press"] = lambda rng, v: mix(thud(rng, 0.22, 130, 60, 0.4), crunch(rng, 0.1, 1500, 0.02), 0, 0.4)
    r["sfx_timer_tick"] = lambda rng, v: mix(decay(highpass(noise(rng, n_of(0.06)), 3000), 0.004), bell(2600, 0.06), 0, 0.3)

    def enemy_death(rng, v):
        pop = blip("sine", (500, 560)[v], 120, 0.4, 3)
        return mix(pop, crunch(rng, 0.3, 2500, 0.05), 0, 0.5)
    r["sfx_enemy_death"] = enemy_death
    r["sfx_slime_hop"] = lambda rng, v: env(
        osc("sine", (180, 210)[v], (380, 420)[v], 0.2, vibrato=0.08, vib_rate=25), 0.005, 0.2, 3)
    r["sfx_slime_split"] = lambda rng, v: mix(
        env(osc("sine", 300, 90, 0.35, vibrato=0.1, vib_rate=30), 0.005, 0.35, 3),
        env(bandpass(noise(rng, n_of(0.35)), 900, 300, 1.0), 0.005, 0.35, 5), 0, 0.6)
    r["sfx_wisp_chirp"] = lambda rng, v: env(osc("sine", 2200, 3300, 0.15, vibrato=0.04, vib_rate=40), 0.01, 0.15, 3)
    r["sfx_wisp_swoop"] = lambda rng, v: mix(
        env(osc("sine", 1800, 500, 0.4), 0.1, 0.4, 2), whoosh(rng, 0.4, 3000, 900), 0, 0.4)
    r["sfx_archer_fire"] = lambda rng, v: mix(
        lowpass(pluck(rng, 196, 0.3, 0.99), 3000), whoosh(rng, 0.2, 2500, 1500), 0.03, 0.3)

    def rattle(rng, v):
        out = silence(0.42)
        for k in range(9):
            mix(out, decay(bandpass(noise(rng, n_of(0.04)), rng.uniform(1200, 2400), None, 6), 0.006),
                k * 0.04 + rng.uniform(0, 0.01), 1.0)
        return out
    r["sfx_archer_rattle"] = rattle
    r["sfx_archer_burrow"] = lambda rng, v: env(lowpass(noise(rng, n_of(0.5)), 500, 2), 0.1, 0.5, 2)
    r["sfx_sentinel_wake"] = lambda rng, v: mix(
        lowpass(env(osc("saw", 55, 110, 1.0), 0.4, 1.0, 1.5), 600), bell(220, 1.0), 0.5, 0.3)
    r["sfx_sentinel_step"] = lambda rng, v: thud(rng, 0.3, (75, 70)[v], 35, 0.5)
    r["sfx_sentinel_slam"] = lambda rng, v: mix(
        thud(rng, 0.8, 70, 28, 0.8), crunch(rng, 0.6, 2000, 0.12), 0, 0.6)

    def roar(rng, seconds, f0, f1, grit):
        voice = osc("saw", f0, f1, seconds, vibrato=0.05, vib_rate=11)
        voice = mix(voice, noise(rng, len(voice)), 0, grit)
        formant = mix(bandpass(voice, 500, 350, 3.0), bandpass(voice, 1200, 900, 4.0), 0, 0.5)
        return env(drive(formant, 2.0), seconds * 0.2, seconds, 2.0)
    r["sfx_wyrm_emerge"] = lambda rng, v: mix(
        env(lowpass(noise(rng, n_of(1.0)), 250, 2), 0.5, 1.0, 1.5), thud(rng, 0.5, 80, 30, 0.8), 0.5, 0.8)
    r["sfx_wyrm_roar"] = lambda rng, v: roar(rng, 1.0, 95, 70, 0.4)
    r["sfx_wyrm_hurt"] = lambda rng, v: roar(rng, 0.5, 260, 180, 0.3)
    r["sfx_wyrm_shockwave"] = lambda rng, v: mix(
        thud(rng, 0.9, 60, 25, 1.0), whoosh(rng, 0.9, 300, 3000, 1.0), 0.05, 0.5)
    r["sfx_wyrm_death"] = lambda rng, v: mix(roar(rng, 1.0, 140, 45, 0.5), thud(rng, 0.5, 60, 25, 0.8), 0.5, 0.6)
    return r


# How many numbered variants a one-shot has (one means a single plain file).
VARIANTS = {
    "sfx_footstep_stone": 4, "sfx_footstep_grass": 4, "sfx_sword_swing": 3, "sfx_sword_hit": 3,
    "sfx_lumen_blip": 3, "sfx_player_hurt": 2, "sfx_clink": 2, "sfx_pot_break": 2, "sfx_enemy_death": 2,
    "sfx_slime_hop": 2, "sfx_sentinel_step": 2,
}

# Peak level of each one-shot family, so quiet and loud sounds keep their order.
PEAKS = {"sfx_ui": 0.5, "sfx_footstep": 0.55, "sfx_wyrm": 0.85, "sfx_sentinel": 0.8}


def peak_of(name):
    for prefix, peak in PEAKS.items():
        if name.startswith(prefix):
            return peak
    return 0.7


# ---------------------------------------------------------------- loops

def seamless(x, seconds):
    """Folds a rendering longer than the loop back onto its start."""
    count = n_of(seconds)
    out = [0.0] * count
    for i, v in enumerate(x):
        out[i % count] += v
    return out


def loop_recipes():
    r = {}

    def shield_spin(rng):
        # Whirring: band-passed noise pulsed 12 times a second.
        base = bandpass(noise(rng, n_of(1.0)), 1400, None, 2.0, wrap=True)
        return [b * (0.55 + 0.45 * math.sin(TAU * 12 * i / RATE)) for i, b in enumerate(base)]
    r["sfx_shield_spin"] = shield_spin

    def wyrm_rumble(rng):
        base = bandpass(noise(rng, n_of(2.0)), 70, None, 1.5, wrap=True)
        return [b * (0.7 + 0.3 * math.sin(TAU * 1.5 * i / RATE)) for i, b in enumerate(base)]
    r["sfx_wyrm_rumble"] = wyrm_rumble

    def wyrm_breath(rng):
        hiss = bandpass(noise(rng, n_of(1.5)), 2500, None, 0.8, wrap=True)
        roarish = bandpass(noise(rng, n_of(1.5)), 400, None, 2.0, wrap=True)
        return [(h + 0.6 * g) * (0.75 + 0.25 * math.sin(TAU * 2 * i / RATE)) for i, (h, g) in
                enumerate(zip(hiss, roarish))]
    r["sfx_wyrm_breath"] = wyrm_breath
    return r


# ---------------------------------------------------------------- stingers and music

# Scales as semitone steps from the root.
MAJOR = (0, 2, 4, 5, 7, 9, 11)
MINOR = (0, 2, 3, 5, 7, 8, 10)
DORIAN = (0, 2, 3, 5, 7, 9, 10)
PHRYGIAN = (0, 1, 3, 5, 7, 8, 10)


def degree(scale, root, step):
    octave, index = divmod(step, len(scale))
    return root + 12 * octave + scale[index]


def note(wave, freq, seconds, attack, curve, cutoff=None, vibrato=0.0):
    x = env(osc(wave, freq, freq, seconds, vibrato=vibrato), attack, seconds, curve)
    return lowpass(x, cutoff) if cutoff else x


def kick(rng):
    return thud(rng, 0.25, 120, 40, 0.2)


def hat(rng):
    return decay(highpass(noise(rng, n_of(0.05)), 6000), 0.01)


def snare(rng):
    return mix(decay(bandpass(noise(rng, n_of(0.18)), 1800, None, 0.7), 0.04),
               env(osc("tri", 190, 150, 0.1), 0.001, 0.1, 5), 0, 0.5)


# Each track: root (semitones from A4), scale, beats a minute, bars, chord
# degrees per bar, and its layers.
MUSIC = {
    "title": dict(root=-9, scale=MAJOR, bpm=72, bars=4, chords=(0, 5, 3, 4),
                  pad="tri", arp="sine", arp_rate=2, bass=False, drums=None),
    "hub": dict(root=-7, scale=MAJOR, bpm=84, bars=4, chords=(0, 3, 5, 4),
                pad="tri", arp="tri", arp_rate=2, bass=True, drums=None),
    "moss": dict(root=-5, scale=DORIAN, bpm=90, bars=4, chords=(0, 6, 3, 0),
                 pad="tri", arp="pulse", arp_rate=4, bass=True, drums="soft"),
    "tide": dict(root=-10, scale=MINOR, bpm=76, bars=4, chords=(0, 5, 2, 6),
                 pad="sine", arp="sine", arp_rate=3, bass=True, drums=None),
    "stone": dict(root=-12, scale=PHRYGIAN, bpm=80, bars=4, chords=(0, 1, 0, 6),
                  pad="saw", arp="tri", arp_rate=2, bass=True, drums="soft"),
    "arena": dict(root=-11, scale=MINOR, bpm=140, bars=8, chords=(0, 0, 5, 5, 3, 3, 4, 4),
                  pad="saw", arp="square", arp_rate=4, bass=True, drums="drive"),
    "boss": dict(root=-14, scale=PHRYGIAN, bpm=150, bars=8, chords=(0, 0, 1, 1, 5, 5, 4, 6),
                 pad="saw", arp="square", arp_rate=4, bass=True, drums="drive"),
}

# The music names of the game's flows and fights, and their styles.
FIXED_MUSIC = {"mus_title": "title", "mus_arena": "arena", "mus_boss": "boss"}
MAP_MUSIC_STYLE = {"hub": "hub", "zone1": "moss", "zone2": "tide", "zone3": "stone", "boss": "boss"}


def render_music(style, rng):
    t = MUSIC[style]
    beat = 60.0 / t["bpm"]
    bar = 4 * beat
    length = t["bars"] * bar
    out = silence(length)
    scale_ = t["scale"]
    root = t["root"]
    for b, chord in enumerate(t["chords"]):
        at = b * bar
        tones = [degree(scale_, root, chord + k) for k in (0, 2, 4)]
        # Pad: the chord held over the bar, tails wrapping into the next.
        for semis in tones:
            mix(out, note(t["pad"], hz(semis - 12), bar * 1.15, bar * 0.25, 2.0, 1200, 0.003),
                at, 0.10, wrap=True)
        if t["bass"]:
            for k in range(4 if t["drums"] == "drive" else 2):
                step = bar / (4 if t["drums"] == "drive" else 2)
                mix(out, note("tri", hz(tones[0] - 24), step * 0.9, 0.005, 3.0, 700), at + k * step, 0.30,
                    wrap=True)
        # Arpeggio over the chord and the octave, in a pattern drawn once per bar.
        per_beat = t["arp_rate"]
        step = beat / per_beat
        pool = tones + [tones[0] + 12, tones[1] + 12]
        for k in range(4 * per_beat):
            semis = pool[rng.next() % len(pool)] if k % 2 else pool[(k // 2) % len(pool)]
            mix(out, note(t["arp"], hz(semis), step * 1.8, 0.004, 5.0, 3500), at + k * step, 0.09, wrap=True)
        # A lead line on the bar's second half in the calmer pieces.
        if t["drums"] != "drive":
            lead = degree(scale_, root + 12, chord + rng.choice((0, 2, 4, 7)))
            mix(out, note("sine", hz(lead), bar * 0.45, 0.05, 2.0, None, 0.006), at + bar * 0.5, 0.12, wrap=True)
        if t["drums"]:
            for k in range(4):
                if t["drums"] == "drive" or k % 2 == 0:
                    mix(out, kick(rng), at + k * beat, 0.35, wrap=True)
                if t["drums"] == "drive" and k % 2 == 1:
                    mix(out, snare(rng), at + k * beat, 0.25, wrap=True)
                mix(out, hat(rng), at + k * beat + beat / 2, 0.12, wrap=True)
    return normalize(out, 0.6)


def render_stinger(name, rng):
    if name == "stg_arena_clear":
        out = arpeggio([hz(n) for n in (C4, E4, G4, C5, E5)], 0.08, 1.4, "square", 0.25, 0.4)
        mix(out, note("tri", hz(C5), 1.4, 0.02, 3.0, 3000), 0.32, 0.4)
        mix(out, note("tri", hz(G4), 1.4, 0.02, 3.0, 3000), 0.32, 0.3)
        return normalize(lowpass(out, 5000), 0.65)
    out = silence(3.6)
    for k, (semis, at) in enumerate(((G4, 0), (C5, 0.25), (E5, 0.5), (G5, 0.75))):
        mix(out, note("square", hz(semis), 0.3, 0.005, 3.0, 4000), at, 0.2)
    for semis in (C4, G4, C5, E5, G5):
        mix(out, note("saw", hz(semis), 2.6, 0.03, 2.5, 2500, 0.004), 1.0, 0.12)
    mix(out, bell(hz(C6), 2.0), 1.0, 0.3)
    mix(out, kick(rng), 1.0, 0.4)
    return normalize(out, 0.7)


# ---------------------------------------------------------------- ambience

AMB_SECONDS = 8.0
MAP_AMB_STYLE = {"hub": "wind", "zone1": "forest", "zone2": "water", "zone3": "cave", "boss": "rumble"}
FIXED_AMB = {"amb_courtyard": "courtyard"}


def slow(i, cycles, phase=0.0):
    """A sine completing whole cycles over the loop, so it joins."""
    return math.sin(TAU * (cycles * i / n_of(AMB_SECONDS) + phase))


def render_ambience(style, rng):
    count = n_of(AMB_SECONDS)
    if style in ("wind", "courtyard"):
        air = bandpass(noise(rng, count), 500, None, 1.2, wrap=True)
        whistle = bandpass(noise(rng, count), 1100, None, 8.0, wrap=True)
        out = [a * (0.6 + 0.4 * slow(i, 2)) + w * (0.3 + 0.3 * slow(i, 3, 0.3)) for i, (a, w) in
               enumerate(zip(air, whistle))]
        if style == "courtyard":
            # A calmer air with a far bird now and then.
            out = scale(out, 0.5)
            for k in range(5):
                mix(out, scale(env(osc("sine", 2600, 3400, 0.12, vibrato=0.03, vib_rate=35), 0.01, 0.12, 3), 0.5),
                    rng.uniform(0, AMB_SECONDS), 1.0, wrap=True)
        return normalize(out, 0.4)
    if style == "forest":
        leaves = bandpass(noise(rng, count), 2500, None, 0.7, wrap=True)
        out = [v * (0.25 + 0.15 * slow(i, 2)) for i, v in enumerate(leaves)]
        for k in range(10):
            f = rng.uniform(2200, 3800)
            chirp = silence(0.3)
            for j in range(1 + rng.next() % 3):
                mix(chirp, env(osc("sine", f, f * rng.uniform(1.1, 1.4), 0.08, vibrato=0.02, vib_rate=40),
                               0.005, 0.08, 3), j * 0.1, 1.0)
            mix(out, chirp, rng.uniform(0, AMB_SECONDS), 0.5, wrap=True)
        return normalize(out, 0.4)
    if style == "water":
        wash = bandpass(noise(rng, count), 700, None, 0.6, wrap=True)
        out = [v * (0.35 + 0.3 * max(0.0, slow(i, 2))) ** 2 * 2 for i, v in enumerate(wash)]
        for k in range(14):
            f = rng.uniform(700, 1600)
            mix(out, env(osc("sine", f, f * 1.8, 0.06), 0.002, 0.06, 4), rng.uniform(0, AMB_SECONDS), 0.25,
                wrap=True)
        return normalize(out, 0.4)
    if style == "cave":
        drone = bandpass(noise(rng, count), 120, None, 3.0, wrap=True)
        out = [v * (0.5 + 0.2 * slow(i, 1)) for i, v in enumerate(drone)]
        for k in range(6):
            f = rng.uniform(900, 1500)
            drip = bell(f, 0.6, ((1, 1.0), (2.1, 0.3)), tau=0.08)
            mix(out, drip, rng.uniform(0, AMB_SECONDS), 0.6, wrap=True)
        return normalize(out, 0.4)
    if style == "rumble":
        low = bandpass(noise(rng, count), 55, None, 2.0, wrap=True)
        mid = bandpass(noise(rng, count), 260, None, 1.5, wrap=True)
        out = [a * (0.7 + 0.3 * slow(i, 1)) + 0.3 * m * (0.5 + 0.5 * slow(i, 3)) for i, (a, m) in
               enumerate(zip(low, mid))]
        return normalize(out, 0.45)
    raise ValueError(style)


# ---------------------------------------------------------------- output

def asset_id(path):
    """A stable identity for an asset path: 32 hexadecimal digits."""
    return hashlib.sha256(("Duskmere/" + path).encode()).hexdigest()[:32]


def sidecar_text(path):
    return '{\n  "id" : "%s",\n  "version" : 1\n}\n' % asset_id(path)


def pcm16(samples):
    out = bytearray(2 * len(samples))
    for i, v in enumerate(samples):
        s = int(round(max(-1.0, min(1.0, v)) * 32767))
        out[2 * i] = s & 0xFF
        out[2 * i + 1] = (s >> 8) & 0xFF
    return bytes(out)


def encode(samples, folder, destination):
    serial = str(zlib.crc32(os.path.basename(destination).encode()) & 0x7FFFFFFF)
    tmp = destination + ".tmp"
    try:
        subprocess.run(["oggenc", "-Q", "-r", "-B", "16", "-C", "1", "-R", str(RATE), "--raw-endianness", "0",
                        "-q", QUALITY[folder], "-s", serial, "-o", tmp, "-"],
                       input=pcm16(samples), check=True)
        os.replace(tmp, destination)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def map_tracks(levels_path):
    """(music name, style) and (ambience name, style) of every map."""
    tracks = dict(MAP_TRACKS)
    if levels_path and os.path.exists(levels_path):
        with open(levels_path, encoding="utf-8") as f:
            maps = json.load(f).get("maps", {})
        for key, info in maps.items():
            if key in MAP_MUSIC_STYLE:
                tracks[key] = (info.get("music") or tracks[key][0], info.get("ambience") or tracks[key][1])
    music = {name: MAP_MUSIC_STYLE[key] for key, (name, _) in tracks.items() if name}
    amb = {name: MAP_AMB_STYLE[key] for key, (_, name) in tracks.items() if name}
    return music, amb


def plan(levels_path):
    """Every file to write: (folder, name, function giving the samples)."""
    items = []
    for name, recipe in sorted(sfx_recipes().items()):
        count = VARIANTS.get(name, 1)
        for v in range(count):
            full = name if count == 1 else "%s_%02d" % (name, v + 1)
            items.append(("sfx", full, lambda n=full, r=recipe, v=v, base=name:
                          normalize(edges(r(Rng(n), v)), peak_of(base))))
    for name, recipe in sorted(loop_recipes().items()):
        items.append(("sfx", name, lambda n=name, r=recipe: normalize(r(Rng(n)), peak_of(n))))
    map_music, map_amb = map_tracks(levels_path)
    music = dict(map_music)
    music.update(FIXED_MUSIC)
    for name, style in sorted(music.items()):
        items.append(("music", name, lambda n=name, s=style: render_music(s, Rng(n))))
    for name in ("stg_arena_clear", "stg_victory"):
        items.append(("music", name, lambda n=name: edges(render_stinger(n, Rng(n)), 0.002, 0.05)))
    amb = dict(map_amb)
    amb.update(FIXED_AMB)
    for name, style in sorted(amb.items()):
        items.append(("amb", name, lambda n=name, s=style: render_ambience(s, Rng(n))))
    return items


def main():
    parser = argparse.ArgumentParser(description="Synthesises Duskmere's sounds.")
    parser.add_argument("--out", default=DEFAULT_ASSETS, help="the project's Assets folder")
    parser.add_argument("--levels", help="the levels file naming each map's music and ambience "
                                         "(default: Data/levels/levels.json under --out)")
    parser.add_argument("--only", help="write only the sounds whose names contain this text")
    args = parser.parse_args()
    levels = args.levels or os.path.join(args.out, "Data", "levels", "levels.json")
    items = plan(levels)
    written = set()
    for folder, name, render in items:
        directory = os.path.join(args.out, "Audio", folder)
        os.makedirs(directory, exist_ok=True)
        written.add((folder, name + ".ogg"))
        written.add((folder, name + ".ogg.meta"))
        if args.only and args.only not in name:
            continue
        path = "Audio/%s/%s.ogg" % (folder, name)
        encode(render(), folder, os.path.join(directory, name + ".ogg"))
        with open(os.path.join(directory, name + ".ogg.meta"), "w", encoding="utf-8", newline="\n") as f:
            f.write(sidecar_text(path))
    if not args.only:
        for folder in ("sfx", "music", "amb"):
            directory = os.path.join(args.out, "Audio", folder)
            for entry in sorted(os.listdir(directory)):
                if (entry.endswith(".ogg") or entry.endswith(".ogg.meta")) and (folder, entry) not in written:
                    os.remove(os.path.join(directory, entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
