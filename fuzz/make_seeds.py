#!/usr/bin/env python3
"""Writes seed inputs for webcast_dispatch_fuzz: one byte selecting the method, then a payload.

Usage: make_seeds.py FIXTURE_DIR CORPUS_DIR. Seeds already present are left alone."""
import os
import re
import sys

# A method byte of the fuzz target is the index of the name in the dispatcher's table, read from its
# source so the two never drift apart. Every message type's name is one of its method names.
DISPATCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webcast", "src", "dispatch.cpp")
with open(DISPATCH, encoding="utf-8") as f:
    METHODS = {name: index for index, name in enumerate(re.findall(r'^\s*\{"(\w+)", &', f.read(), re.M))}
if len(METHODS) != 65:
    sys.exit(f"{DISPATCH}: expected 65 method names, found {len(METHODS)}")

fixtures, corpus = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".pb") or name.split(".")[0] not in METHODS:
        continue
    target = os.path.join(corpus, "seed-" + name)
    if os.path.exists(target):
        continue
    with open(os.path.join(fixtures, name), "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(bytes([METHODS[name.split(".")[0]]]) + data)
