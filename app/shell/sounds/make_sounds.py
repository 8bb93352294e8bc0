#!/usr/bin/env python3
"""Writes the six feedback sounds of the front desk as small WAV files.

The sounds are synthesised here (sine tones with short fades), so the program
ships nothing recorded elsewhere. Run it from this folder; the output is the
same on every run: 16-bit mono PCM at 22050 Hz.
"""
import math
import struct
import wave

RATE = 22050


def tone(freq, ms, volume=0.5, decay=0.0):
    """A sine tone with 3 ms fades at both ends, optionally dying away."""
    count = int(RATE * ms / 1000)
    fade = max(1, int(RATE * 0.003))
    out = []
    for i in range(count):
        env = min(1.0, i / fade, (count - 1 - i) / fade)
        if decay:
            env *= math.exp(-decay * i / RATE)
        out.append(volume * env * math.sin(2 * math.pi * freq * i / RATE))
    return out


def silence(ms):
    return [0.0] * int(RATE * ms / 1000)


def chord(freqs, ms, volume=0.45, decay=0.0):
    parts = [tone(f, ms, volume / len(freqs), decay) for f in freqs]
    return [sum(s) for s in zip(*parts)]


SOUNDS = {
    # A short tick, like a key.
    "WAV_CLICK": tone(2200, 18, 0.6, decay=220),
    # Two rising notes: done.
    "WAV_OK": tone(880, 90, 0.5) + tone(1320, 140, 0.5, decay=8),
    # A low double buzz: refused.
    "WAV_ERROR": chord([196, 233], 160, 0.7) + silence(50) + chord([196, 233], 220, 0.7, decay=6),
    # A three-note chime: a message came in.
    "WAV_NOTIFY": tone(1047, 110, 0.45, decay=10) + tone(1319, 110, 0.45, decay=10)
    + tone(1568, 260, 0.45, decay=7),
    # Rising fifth: the station is connected.
    "WAV_NOTIFY_ONLINE": tone(659, 120, 0.5, decay=6) + tone(988, 220, 0.5, decay=6),
    # Falling fifth: the station lost its connection.
    "WAV_NOTIFY_OFFLINE": tone(988, 120, 0.5, decay=6) + tone(659, 260, 0.5, decay=5),
}


def write(name, samples):
    with wave.open(name + ".wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767))
                               for s in samples))


if __name__ == "__main__":
    for sound_name, sound in SOUNDS.items():
        write(sound_name, sound)
