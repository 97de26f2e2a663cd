#!/usr/bin/python3
"""Regenerates the cross-check fixtures of the webcast decoder with an independent encoder.

Compiles webcast/schema/webcast.proto with Debian's protoc for python3-protobuf, fills every field of
every message type from fixed seeds (extreme integers, non-ASCII text, empty records, several list
elements, several map keys, unknown fields inside records that declare none), serialises each message
with the protobuf library and writes, per type and seed, the encoded bytes (<Type>.<seed>.pb) and a
canonical dump of the message (<Type>.<seed>.txt). The C++ tests decode every .pb and must print
exactly the .txt.

Usage: webcast/tools/crosscheck.py [OUT_DIR]   (default: webcast/tests/fixtures/crosscheck)
Needs the Debian packages protobuf-compiler and python3-protobuf (run with /usr/bin/python3).
"""
import importlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "schema", "webcast.proto")
DEFAULT_OUT = os.path.join(HERE, "..", "tests", "fixtures", "crosscheck")
SEEDS = (1, 2)
MAX_DEPTH = {1: 3, 2: 2}  # nesting filled per seed; deeper records are present but empty

INT32 = [-2**31, 2**31 - 1, -1, 1, 300, -300]
INT64 = [-2**63, 2**63 - 1, -1, 1, 2**32 + 5, -(2**40)]
TEXTS = ["Zoë", "主播 🎁 gift", "ñandú", 'quote " and \\ backslash', "nul\x00byte", "x" * 130, "Ω≈ç√", "é"]
# Content of a record that declares no fields: well-formed unknown fields of every wire type (a group in
# seed 1), which the decoder must check and drop.
UNKNOWN_CONTENT = {
    1: b"\x08\x96\x01" + b"\x11" + bytes(range(8)) + b"\x1a\x03abc" + b"\x25\xff\xff\xff\xff"
       + b"\x2b\x08\x01\x2c",
    2: b"\xf8\x07\x00" + b"\x0a\x00",
}


def load_schema(workdir):
    subprocess.run(["protoc", "--proto_path=" + os.path.dirname(SCHEMA), "--python_out=" + workdir,
                    os.path.basename(SCHEMA)], check=True)
    sys.path.insert(0, workdir)
    return importlib.import_module("webcast_pb2")


def is_map(field):
    return field.message_type is not None and field.message_type.GetOptions().map_entry


def holds_nothing(field):
    """A field of a record type that declares no fields: a list of them keeps only its count, a map of
    them only its keys."""
    return field.message_type is not None and not field.message_type.fields


def scalar_value(field, rng, seed):
    t = field.type
    FD = field.__class__
    if t == FD.TYPE_INT32:
        return INT32[0] if seed == 1 and rng.random() < 0.5 else rng.choice(INT32)
    if t == FD.TYPE_INT64:
        return INT64[1] if seed == 1 and rng.random() < 0.5 else rng.choice(INT64)
    if t == FD.TYPE_BOOL:
        return True
    if t == FD.TYPE_STRING:
        return rng.choice(TEXTS)
    if t == FD.TYPE_BYTES:
        return bytes([0, 255, 128]) + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 30)))
    raise SystemExit(f"unsupported field type {t} in {field.full_name}")


def fill(msg, rng, seed, depth):
    if not msg.DESCRIPTOR.fields:
        msg.MergeFromString(UNKNOWN_CONTENT[seed])
    for field in msg.DESCRIPTOR.fields:
        repeated = field.label == field.LABEL_REPEATED
        if is_map(field):
            target = getattr(msg, field.name)
            key_field = field.message_type.fields_by_name["key"]
            keys = ["", "b", "é", "a"] if key_field.type == key_field.TYPE_STRING else [-5, 7, -(2**63), 0]
            for key in keys[: 2 + (seed % 2)]:
                entry = target[key]
                if depth < MAX_DEPTH[seed]:
                    fill(entry, rng, seed, depth + 1)
        elif field.message_type is not None:
            if repeated:
                target = getattr(msg, field.name)
                count = 2 if depth < 2 else 1
                for i in range(count):
                    element = target.add()
                    if depth < MAX_DEPTH[seed] and not (i == 1 and seed == 2):
                        fill(element, rng, seed, depth + 1)  # seed 2 leaves its second element empty
            else:
                sub = getattr(msg, field.name)
                sub.SetInParent()  # present even when left empty
                if depth < MAX_DEPTH[seed]:
                    fill(sub, rng, seed, depth + 1)
        elif repeated:
            getattr(msg, field.name).extend(scalar_value(field, rng, seed) for _ in range(3))
        else:
            setattr(msg, field.name, scalar_value(field, rng, seed))


def quoted(data):
    out = ['"']
    for c in data:
        out.append(chr(c) if 0x20 <= c < 0x7F and c not in (0x22, 0x5C) else "\\x%02x" % c)
    out.append('"')
    return "".join(out)


def value_text(field, v):
    FD = field.__class__
    if field.type == FD.TYPE_BOOL:
        return "true" if v else "false"
    if field.type == FD.TYPE_STRING:
        return quoted(v.encode("utf-8"))
    if field.type == FD.TYPE_BYTES:
        return quoted(v)
    return str(v)


def dump(msg, indent, out):
    pad = "  " * indent
    for field in msg.DESCRIPTOR.fields:
        name = field.name
        v = getattr(msg, name)
        if is_map(field):
            key_field = field.message_type.fields_by_name["key"]
            value_field = field.message_type.fields_by_name["value"]
            if key_field.type == key_field.TYPE_STRING:
                keys = sorted(v.keys(), key=lambda k: k.encode("utf-8"))
            else:
                keys = sorted(v.keys())
            out.append(f"{pad}{name}#: {len(keys)}")
            for k in keys:
                if holds_nothing(value_field):
                    out.append(f"{pad}{name}[{value_text(key_field, k)}]")
                    continue
                out.append(f"{pad}{name}[{value_text(key_field, k)}] {{")
                dump(v[k], indent + 1, out)
                out.append(f"{pad}}}")
        elif field.label == field.LABEL_REPEATED and holds_nothing(field):
            out.append(f"{pad}{name}#: {len(v)}")
        elif field.label == field.LABEL_REPEATED:
            out.append(f"{pad}{name}#: {len(v)}")
            for i, element in enumerate(v):
                if field.message_type is not None:
                    out.append(f"{pad}{name}[{i}] {{")
                    dump(element, indent + 1, out)
                    out.append(f"{pad}}}")
                else:
                    out.append(f"{pad}{name}[{i}]: {value_text(field, element)}")
        elif field.message_type is not None:
            if msg.HasField(name):
                out.append(f"{pad}{name} {{")
                dump(v, indent + 1, out)
                out.append(f"{pad}}}")
            else:
                out.append(f"{pad}{name}: absent")
        else:
            out.append(f"{pad}{name}: {value_text(field, v)}")


def main():
    out_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
    work = tempfile.mkdtemp(prefix="gantrove-crosscheck-")
    try:
        pb2 = load_schema(work)
        if os.path.isdir(out_dir):
            for f in os.listdir(out_dir):
                if f.endswith((".pb", ".txt")):
                    os.remove(os.path.join(out_dir, f))
        os.makedirs(out_dir, exist_ok=True)
        count = 0
        for name, descriptor in pb2.DESCRIPTOR.message_types_by_name.items():
            cls = getattr(pb2, name)
            for seed in SEEDS:
                rng = random.Random(zlib.crc32(name.encode()) * 10 + seed)
                msg = cls()
                fill(msg, rng, seed, 0)
                data = msg.SerializeToString(deterministic=True)  # reproducible bytes (maps sorted)
                again = cls()
                again.ParseFromString(data)
                assert again == msg, name
                lines = []
                dump(msg, 0, lines)
                base = os.path.join(out_dir, f"{name}.{seed}")
                with open(base + ".pb", "wb") as f:
                    f.write(data)
                with open(base + ".txt", "w", encoding="utf-8") as f:
                    f.write("".join(line + "\n" for line in lines))
                count += 1
        print(f"wrote {count} fixtures to {out_dir}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
