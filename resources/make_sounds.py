#!/usr/bin/env python3
"""Writes the program's nine sounds into sounds/: short synthesized tones, 16-bit PCM mono.

The output is deterministic, so running it again reproduces the committed files byte for byte.
"""
import math
import os
import random
import struct
import wave

RATE = 22050
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sounds")


def envelope(i, n, attack=0.01, release=0.05):
    t = i / RATE
    rest = (n - i) / RATE
    return min(1.0, t / attack, rest / release)


def tone(freqs, seconds, shape="sine", volume=0.5, vibrato=0.0, noise=0.0, seed=1):
    """freqs: a start and end frequency (a glide) or one frequency."""
    rnd = random.Random(seed)
    start, end = (freqs, freqs) if isinstance(freqs, (int, float)) else freqs
    n = int(RATE * seconds)
    phase = 0.0
    out = []
    for i in range(n):
        f = start + (end - start) * i / n
        if vibrato:
            f *= 1.0 + 0.03 * math.sin(2 * math.pi * vibrato * i / RATE)
        phase += 2 * math.pi * f / RATE
        if shape == "square":
            v = 1.0 if math.sin(phase) >= 0 else -1.0
        elif shape == "saw":
            v = (phase / math.pi) % 2.0 - 1.0
        else:
            v = math.sin(phase)
        if noise:
            v = (1 - noise) * v + noise * (rnd.random() * 2 - 1)
        out.append(v * volume * envelope(i, n))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    with wave.open(os.path.join(HERE, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


SOUNDS = {
    # Login: a rising chime.
    "Hello.wav": tone(523.25, 0.18) + tone(659.25, 0.18) + tone(783.99, 0.25),
    # Shutdown: the chime falling.
    "GoodBy.wav": tone(783.99, 0.18) + tone(659.25, 0.18) + tone(523.25, 0.3),
    # Start of an input: one short high blip.
    "Yes.wav": tone(1046.5, 0.12, volume=0.4),
    # Before a question: a rising glide.
    "Q1.wav": tone((440, 740), 0.35),
    # Input error: two short square beeps.
    "Q2.wav": tone(600, 0.1, "square", 0.3) + silence(0.06) + tone(600, 0.1, "square", 0.3),
    # The other question sound: three lower beeps.
    "q2.wav": sum((tone(450, 0.08, volume=0.45) + silence(0.05) for _ in range(3)), []),
    # Before a question of the administrator: a low wavering "ooo".
    "ooo.wav": tone((196, 175), 0.6, vibrato=6.0, volume=0.6),
    # Refusal: a noisy growl.
    "roar.wav": tone((140, 90), 0.55, "saw", 0.6, noise=0.35, seed=7),
    # Missing right or failed login: a falling buzz.
    "badusr.wav": tone((330, 150), 0.5, "square", 0.3),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, samples in SOUNDS.items():
        assert len(samples) < RATE, name
        write(name, samples)
