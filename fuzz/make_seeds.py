#!/usr/bin/env python3
"""Writes seed inputs for webcast_dispatch_fuzz: one byte selecting the method, then a payload.

Usage: make_seeds.py FIXTURE_DIR CORPUS_DIR. Seeds already present are left alone."""
import os
import sys

# Method bytes of the fuzz target (indexes into the dispatcher's name table).
METHODS = {
    "WebcastChatMessage": 1, "WebcastGiftMessage": 2, "WebcastLikeMessage": 3,
    "WebcastMemberMessage": 9, "WebcastSocialMessage": 10, "WebcastControlMessage": 18,
    "WebcastRoomUserSeqMessage": 40, "WebcastSubscriptionNotifyMessage": 59,
}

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
