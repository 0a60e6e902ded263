#!/usr/bin/python3
"""Writes the tier archive fuzz target's starting inputs into seeds/tier_archive/ (see tier_archive_fuzz.cpp for the
layout): tiers as the packer makes them, described entry by entry, and one real tar.gz file.

    core/models/fuzz/make_seeds.py

Inputs that once broke a reader are kept beside them by hand (named regress-*); this script leaves
those alone.
"""
import gzip
import io
import os
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
FILE, FOLDER, SYMLINK, HARDLINK, FIFO, SPARSE = range(6)


def counted(data):
    return bytes([len(data)]) + data


def entry(kind, name, *rest):
    return bytes([kind]) + counted(name) + b"".join(rest)


CONFIG = b'{"model_type":"qwen3","hidden_size":64}'
TOKENIZER = b'{"tokenizer_class":"TokenizersBackend"}'

DESCRIBED = {
    "archive-tier": [entry(FOLDER, b"flash-2.0/"), entry(FILE, b"flash-2.0/config.json", counted(CONFIG)),
                     entry(FILE, b"flash-2.0/tokenizer_config.json", counted(TOKENIZER))],
    "archive-flat": [entry(FILE, b"config.json", counted(CONFIG)), entry(FILE, b".hidden", counted(b"x"))],
    "archive-links": [entry(FOLDER, b"m/"), entry(SYMLINK, b"m/up", counted(b"../../..")),
                      entry(HARDLINK, b"m/h", counted(b"m/up"))],
    "archive-odd": [entry(FILE, b"../escape", counted(b"x")), entry(FIFO, b"m/fifo"),
                    entry(SPARSE, b"m/big", b"\x01\x00", counted(b"head"))],
}

for name, entries in DESCRIBED.items():
    with open(os.path.join(HERE, "seeds", "tier_archive", name), "wb") as out:
        out.write(b"\x00\x00" + b"".join(entries))

raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
    for path, content in ((b"flash/config.json", CONFIG), (b"flash/tokenizer_config.json", TOKENIZER)):
        info = tarfile.TarInfo(path.decode())
        info.size = len(content)
        info.mtime = 1700000000
        tar.addfile(info, io.BytesIO(content))
with open(os.path.join(HERE, "seeds", "tier_archive", "archive-raw"), "wb") as out:
    out.write(b"\x01" + gzip.compress(raw.getvalue(), mtime=0))
