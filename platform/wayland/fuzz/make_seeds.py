#!/usr/bin/python3
"""Writes the Wayland backend's fuzz targets' starting inputs into seeds/<target>/ (see each target for its
layout): takes as a keyboard sends them, with the key names the settings store (evdev_keys), and the
clipboard's content as programs offer it (clipboard_formats).

    platform/wayland/fuzz/make_seeds.py

Inputs that once broke a reader are kept beside them by hand (named regress-*); this script leaves
those alone.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_A, KEY_SPACE, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_FN = 30, 57, 97, 42, 0x1D0


def key(code, value, keyboard=0):
    return bytes([0 << 2 | keyboard, code & 0xFF, code >> 8, value & 0xFF, 1 << 2 | keyboard, 0, 0, 0])


def dropped(keyboard=0):
    return bytes([2 << 2 | keyboard, 0, 0, 0])


def report(keyboard=0):
    return bytes([1 << 2 | keyboard, 0, 0, 0])


def name(text):
    return bytes([5 << 2]) + text.encode().ljust(3, b"\0")


def offer(format, how, data):
    return bytes([len(format)]) + format + bytes([how, len(data)]) + data


TEXT = "Grüße".encode()
CLIPBOARD = {
    "clipboard-text": offer(b"TARGETS", 0, b"") + offer(b"text/plain;charset=utf-8", 0, TEXT)
    + offer(b"UTF8_STRING", 0, TEXT) + offer(b"text/html", 0, b"<b>Gr</b>"),
    "clipboard-stalls": offer(b"image/png", 0, b"\x89PNG\r\n") + offer(b"text/uri-list", 2, b"file:///tmp/a")
    + offer(b"text/plain", 0, b"a"),
    "clipboard-repeats": offer(b"text/plain", 1, b"") + offer(b"text/plain", 0, b"x")
    + offer(b"application/x-qt-image", 0, b"q"),
}

KEYS = {
    "take": b"\x00" + key(KEY_RIGHTCTRL, 1) + key(KEY_A, 1) + key(KEY_A, 2) + key(KEY_A, 0) + key(KEY_RIGHTCTRL, 0),
    "held-at-unplug": b"\x01" + key(KEY_FN, 1) + key(KEY_SPACE, 1, 1) + key(KEY_LEFTSHIFT, 1, 1),
    "dropped": b"\x06" + key(KEY_A, 1) + dropped() + key(KEY_A, 0) + report() + key(KEY_SPACE, 1),
    "names": b"\x00" + name("fn") + name("esc") + name("f12") + name("→") + name(" A ") + name("alt"),
}

for target, seeds in (("evdev_keys", KEYS), ("clipboard_formats", CLIPBOARD)):
    for seed, content in seeds.items():
        with open(os.path.join(HERE, "seeds", target, seed), "wb") as out:
            out.write(content)
