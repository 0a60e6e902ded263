#!/usr/bin/python3
"""Writes the store files' fuzz target's starting inputs into seeds/: the stores' golden files (the files
the stores write, as their tests keep them), each behind the byte that picks its reader.

    core/stores/fuzz/make_seeds.py

Inputs that once broke a reader are kept beside them by hand (named regress-*); this script leaves
those alone.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")

# The reader byte of each golden file (see store_files_fuzz.cpp).
SEEDS = {
    "sessions": (0, "sessions.golden.json"),
    "keystrokes": (1, "keystrokes.golden.json"),
    "transcripts": (2, "transcripts.golden.json"),
    "vocabulary": (3, "vocabulary.golden.json"),
    "recording-meta": (4, "meta.golden.json"),
    "recording-activity": (4, "activity.golden.jsonl"),
}

for name, (reader, golden) in SEEDS.items():
    with open(os.path.join(DATA, golden), "rb") as source:
        content = source.read()
    with open(os.path.join(HERE, "seeds", name), "wb") as out:
        out.write(bytes([reader]) + content)
