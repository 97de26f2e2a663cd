#!/usr/bin/env python3
"""Generates the C++ message structs, decoders and canonical dumps from webcast/schema/webcast.proto.

Usage: gen_webcast.py SCHEMA OUT_DIR
Writes OUT_DIR/webcast/messages.hpp, OUT_DIR/messages.cpp, OUT_DIR/webcast/dump.hpp, OUT_DIR/dump.cpp.
Standard library only.
"""
import os
import re
import sys

SCALARS = {
    "int32": ("std::int32_t", " = 0", "read_int32"),
    "int64": ("std::int64_t", " = 0", "read_int64"),
    "bool": ("bool", " = false", "read_bool"),
    "string": ("std::string", "", "read_string"),
    "bytes": ("Bytes", "", "read_bytes"),
}
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())

FIELD_RE = re.compile(r"^\s+(?:(repeated)\s+)?(?:map<(\w+),\s*(\w+)>|(\w+))\s+(\w+)\s*=\s*(\d+);\s*$")


class Field:
    def __init__(self, label, key, value, type_, name, number):
        self.repeated = label == "repeated"
        self.map_key = key
        self.type = value if key else type_
        self.name = name
        self.number = int(number)
        self.member = name + "_" if name in CPP_KEYWORDS else name
        self.empty_value = False  # set by parse(): the record type declares no fields

    @property
    def kind(self):
        # A record without fields keeps nothing: a list of them only its count, a map only its keys.
        if self.map_key:
            return "key_set" if self.empty_value else "map"
        if self.type in SCALARS:
            return "repeated_scalar" if self.repeated else "scalar"
        if self.repeated:
            return "count" if self.empty_value else "repeated_record"
        return "record"


class Message:
    def __init__(self, name, event):
        self.name = name
        self.event = event
        self.fields = []


def parse(path):
    messages, current, event = [], None, None
    for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
        stripped = line.strip()
        m = re.match(r"^//\s*event:\s*(\w+)\s*$", stripped)
        if m:
            event = m.group(1)
            continue
        if not stripped or stripped.startswith("//") or stripped.startswith("syntax") or stripped.startswith("package"):
            continue
        m = re.match(r"^message\s+(\w+)\s*\{$", stripped)
        if m:
            current = Message(m.group(1), event)
            event = None
            messages.append(current)
            continue
        if stripped == "}":
            current = None
            continue
        m = FIELD_RE.match(line)
        if not m or current is None:
            sys.exit(f"{path}:{lineno}: cannot read: {line.rstrip()}")
        current.fields.append(Field(*m.groups()))
    names = {m.name for m in messages}
    empty = {m.name for m in messages if not m.fields}
    for msg in messages:
        numbers = set()
        for f in msg.fields:
            if f.number in numbers:
                sys.exit(f"{msg.name}: field number {f.number} used twice")
            numbers.add(f.number)
            if f.type not in SCALARS and f.type not in names:
                sys.exit(f"{msg.name}.{f.name}: unknown type {f.type}")
            if f.map_key and f.map_key not in ("string", "int64"):
                sys.exit(f"{msg.name}.{f.name}: map keys must be string or int64")
            if f.map_key and f.type in SCALARS:
                sys.exit(f"{msg.name}.{f.name}: map values must be records")
            f.empty_value = f.type in empty
            if f.kind == "key_set" and f.map_key != "int64":
                sys.exit(f"{msg.name}.{f.name}: maps of records without fields need int64 keys")
    return messages


def order(messages):
    """Definition order: every record type comes before the types that hold it, as far as the schema has
    no cycle (a record that holds itself, directly or through others, sees a declaration only)."""
    by_name = {m.name: m for m in messages}
    done, out = set(), []

    def visit(m, stack):
        if m.name in done:
            return
        stack.add(m.name)
        for f in m.fields:
            if f.type in by_name and f.type != m.name and f.type not in stack:
                visit(by_name[f.type], stack)
        stack.discard(m.name)
        done.add(m.name)
        out.append(m)

    for m in messages:
        visit(m, set())
    return out


def cpp_type(f):
    if f.kind == "map":
        key = "std::string" if f.map_key == "string" else "std::int64_t"
        return f"std::map<{key}, {f.type}>", ""
    if f.kind == "scalar":
        t, init, _ = SCALARS[f.type]
        return t, init
    if f.kind == "repeated_scalar":
        return f"std::vector<{SCALARS[f.type][0]}>", ""
    if f.kind == "repeated_record":
        return f"std::vector<{f.type}>", ""
    if f.kind == "count":
        return "std::uint64_t", " = 0"
    if f.kind == "key_set":
        return "std::set<std::int64_t>", ""
    return f"Box<{f.type}>", ""


def reader_call(f):
    m = f"m.{f.member}"
    if f.kind == "scalar":
        return f"wire::{SCALARS[f.type][2]}(r, wt, {m})"
    if f.kind == "repeated_scalar":
        if f.type == "string":
            return f"wire::read_repeated_string(r, wt, {m})"
        if f.type == "bytes":
            return f"wire::read_repeated_bytes(r, wt, {m})"
        if f.type in ("int32", "int64"):
            return f"wire::read_repeated_int(r, wt, {m})"
        sys.exit(f"repeated {f.type} is not supported")
    if f.kind == "repeated_record":
        return f"wire::read_repeated_record(r, wt, {m}, budget)"
    if f.kind == "map":
        return f"wire::read_{f.map_key}_map(r, wt, {m}, budget)"
    if f.kind == "count":
        return f"wire::read_empty_record_count(r, wt, {m}, budget)"
    if f.kind == "key_set":
        return f"wire::merge_battle_map_entry(r, wt, {m}, budget)"
    return f"wire::read_record(r, wt, {m}, budget)"


HEADER_NOTE = "// Generated by webcast/tools/gen_webcast.py from webcast/schema/webcast.proto. Do not edit.\n"


def gen_header(messages):
    o = [HEADER_NOTE, "#pragma once\n",
         "#include <cstdint>\n#include <map>\n#include <set>\n#include <span>\n#include <string>\n"
         "#include <string_view>\n#include <vector>\n\n",
         '#include "webcast/box.hpp"\n#include "webcast/wire.hpp"\n\n',
         "namespace gantrove::webcast {\n\n",
         "struct LiveClientEvent;\nusing EventList = std::vector<LiveClientEvent>;\n\n"]
    for m in messages:
        o.append(f"struct {m.name};\n")
    o.append("\n")
    for m in order(messages):
        o.append(f"struct {m.name} {{\n")
        for f in m.fields:
            t, init = cpp_type(f)
            note = f"  // {f.number}" + (f' "{f.name}"' if f.member != f.name else "")
            o.append(f"  {t} {f.member}{init};{note}\n")
        o.append("\n  // Merges one length-delimited occurrence of a field of this type into the record; budget is the\n")
        o.append("  // nesting budget of the level the field stands at.\n")
        o.append(f"  static bool decode(std::uint8_t wire_type, {m.name}& record, wire::Reader& input, std::uint32_t budget);\n")
        o.append("  // Decodes one occurrence into a fresh record and appends it to the list only on success.\n")
        o.append(f"  static bool decode(std::uint8_t wire_type, std::vector<{m.name}>& list, wire::Reader& input,\n")
        o.append("                     std::uint32_t budget);\n")
        if m.event:
            o.append("\n  // Decodes one payload into the event list of this message (a Raw event on any fault).\n")
            o.append("  static EventList decode_event(std::span<const std::uint8_t> payload, std::string_view method);\n")
        o.append(f"\n  bool operator==(const {m.name}&) const = default;\n}};\n\n")
    for m in messages:
        o.append(f"bool merge_body({m.name}& m, wire::Reader& r, const std::uint8_t* end, std::uint32_t budget);\n")
    if any(m.name == "Image" for m in messages):
        o.append("\n// The list operation of repeated Image fields (the same as Image::decode on a list).\n")
        o.append("bool merge_repeated_image(std::uint8_t wire_type, std::vector<Image>& list, wire::Reader& input,\n")
        o.append("                          std::uint32_t budget);\n")
    o.append("\n}  // namespace gantrove::webcast\n")
    return "".join(o)


def gen_source(messages):
    o = [HEADER_NOTE, '#include "webcast/messages.hpp"\n\n#include "webcast/events.hpp"\n\n',
         "namespace gantrove::webcast {\n"]
    for m in messages:
        used = "r, end, budget" if m.fields else ""
        o.append(f"\nbool merge_body({m.name}& m, wire::Reader& r, const std::uint8_t* end, std::uint32_t budget) {{\n")
        if not m.fields:
            o.append("  (void)m;\n")
        o.append("  while (r.p < end) {\n")
        o.append("    std::uint32_t field = 0;\n    std::uint8_t wt = 0;\n")
        o.append("    if (!r.key(field, wt)) [[unlikely]]\n      return false;\n")
        if m.fields:
            o.append("    switch (field) {\n")
            for f in m.fields:
                o.append(f"      case {f.number}:\n")
                o.append(f"        if (!{reader_call(f)}) [[unlikely]]\n")
                o.append(f'          return r.context("{m.name}", "{f.name}");\n')
                o.append("        break;\n")
            o.append("      default:\n        if (!r.skip(wt, field, budget)) [[unlikely]]\n          return false;\n")
            o.append("    }\n")
        else:
            o.append("    if (!r.skip(wt, field, budget)) [[unlikely]]\n      return false;\n")
        o.append("  }\n  return true;\n}\n")
    for m in messages:
        o.append(f"\nbool {m.name}::decode(std::uint8_t wire_type, {m.name}& record, wire::Reader& input, std::uint32_t budget) {{\n")
        o.append("  return wire::read_record_into(input, wire_type, record, budget);\n}\n")
        o.append(f"\nbool {m.name}::decode(std::uint8_t wire_type, std::vector<{m.name}>& list, wire::Reader& input,\n")
        o.append("                   std::uint32_t budget) {\n")
        o.append("  return wire::read_repeated_record(input, wire_type, list, budget);\n}\n")
        if m.name == "Image":
            o.append("\nbool merge_repeated_image(std::uint8_t wire_type, std::vector<Image>& list, wire::Reader& input,\n")
            o.append("                          std::uint32_t budget) {\n")
            o.append("  return Image::decode(wire_type, list, input, budget);\n}\n")
    for m in messages:
        if m.event:
            o.append(f"\nEventList {m.name}::decode_event(std::span<const std::uint8_t> payload, std::string_view method) {{\n")
            o.append(f"  return detail::decode_event_as<event::{m.event}>(payload, method);\n}}\n")
    o.append("\n}  // namespace gantrove::webcast\n")
    return "".join(o)


def gen_dump_header(messages):
    o = [HEADER_NOTE, "#pragma once\n",
         "// Canonical text dumps of decoded records, compared against the independent encoder's dumps.\n\n",
         "#include <cstdint>\n#include <span>\n#include <string>\n#include <string_view>\n\n",
         '#include "webcast/messages.hpp"\n\n',
         "namespace gantrove::webcast::dump {\n\n"]
    for m in messages:
        o.append(f"void fields(const {m.name}& m, std::string& out, int indent);\n")
    o.append("\n// Decodes the payload as the named type (a top-level message) and dumps it; a fault gives\n")
    o.append('// "fault: " and its text. Returns false for a type name the schema does not have.\n')
    o.append("bool decode_and_dump(std::string_view type, std::span<const std::uint8_t> payload, std::string& out);\n\n")
    o.append("}  // namespace gantrove::webcast::dump\n")
    return "".join(o)


def gen_dump_source(messages):
    o = [HEADER_NOTE, '#include "webcast/dump.hpp"\n\n#include <cstdio>\n\n',
         "namespace gantrove::webcast::dump {\nnamespace {\n\n",
         """void pad(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent) * 2, ' '); }

void quoted(std::string& out, const unsigned char* p, std::size_t n) {
  out += '"';
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\\\') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\\\x%02x", c);
      out += buf;
    }
  }
  out += '"';
}

void value(std::string& out, std::int64_t v) { out += std::to_string(v); }
void value(std::string& out, std::int32_t v) { out += std::to_string(v); }
void value(std::string& out, bool v) { out += v ? "true" : "false"; }
void value(std::string& out, const std::string& v) {
  quoted(out, reinterpret_cast<const unsigned char*>(v.data()), v.size());
}
void value(std::string& out, const Bytes& v) { quoted(out, v.data(), v.size()); }

template <class T>
void scalar(std::string& out, int indent, const char* name, const T& v) {
  pad(out, indent);
  out += name;
  out += ": ";
  value(out, v);
  out += '\\n';
}

template <class T>
void scalars(std::string& out, int indent, const char* name, const std::vector<T>& v) {
  pad(out, indent);
  out += name;
  out += "#: " + std::to_string(v.size()) + "\\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    pad(out, indent);
    out += name;
    out += "[" + std::to_string(i) + "]: ";
    value(out, v[i]);
    out += '\\n';
  }
}

template <class T>
void open_record(std::string& out, int indent, const std::string& label, const T& rec) {
  pad(out, indent);
  out += label + " {\\n";
  fields(rec, out, indent + 1);
  pad(out, indent);
  out += "}\\n";
}

template <class T>
void record(std::string& out, int indent, const char* name, const Box<T>& v) {
  if (!v) {
    pad(out, indent);
    out += name;
    out += ": absent\\n";
    return;
  }
  open_record(out, indent, name, *v);
}

template <class T>
void records(std::string& out, int indent, const char* name, const std::vector<T>& v) {
  pad(out, indent);
  out += name;
  out += "#: " + std::to_string(v.size()) + "\\n";
  for (std::size_t i = 0; i < v.size(); ++i)
    open_record(out, indent, std::string(name) + "[" + std::to_string(i) + "]", v[i]);
}

template <class K, class T>
void map(std::string& out, int indent, const char* name, const std::map<K, T>& v) {
  pad(out, indent);
  out += name;
  out += "#: " + std::to_string(v.size()) + "\\n";
  for (const auto& [key, rec] : v) {
    std::string label = std::string(name) + "[";
    value(label, key);
    label += "]";
    open_record(out, indent, label, rec);
  }
}

void count(std::string& out, int indent, const char* name, std::uint64_t n) {
  pad(out, indent);
  out += name;
  out += "#: " + std::to_string(n) + "\\n";
}

template <class K>
void keys(std::string& out, int indent, const char* name, const std::set<K>& v) {
  count(out, indent, name, v.size());
  for (const auto& key : v) {
    pad(out, indent);
    out += name;
    out += "[";
    value(out, key);
    out += "]\\n";
  }
}

template <class T>
void top(std::span<const std::uint8_t> payload, std::string& out) {
  auto result = decode_message<T>(payload);
  if (!result) {
    out += "fault: " + result.fault().text() + "\\n";
    return;
  }
  fields(result.value(), out, 0);
}

}  // namespace
"""]
    for m in messages:
        arg = "m" if m.fields else "/*m*/"
        o.append(f"\nvoid fields(const {m.name}& {arg}, std::string& out, int indent) {{\n")
        if not m.fields:
            o.append("  (void)out;\n  (void)indent;\n")
        for f in m.fields:
            fn = {"scalar": "scalar", "repeated_scalar": "scalars", "record": "record",
                  "repeated_record": "records", "map": "map", "count": "count", "key_set": "keys"}[f.kind]
            o.append(f'  {fn}(out, indent, "{f.name}", m.{f.member});\n')
        o.append("}\n")
    o.append("\nbool decode_and_dump(std::string_view type, std::span<const std::uint8_t> payload, std::string& out) {\n")
    for m in messages:
        o.append(f'  if (type == "{m.name}") return top<{m.name}>(payload, out), true;\n')
    o.append("  return false;\n}\n\n}  // namespace gantrove::webcast::dump\n")
    return "".join(o)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    schema, out = sys.argv[1], sys.argv[2]
    messages = parse(schema)
    write(os.path.join(out, "webcast", "messages.hpp"), gen_header(messages))
    write(os.path.join(out, "messages.cpp"), gen_source(messages))
    write(os.path.join(out, "webcast", "dump.hpp"), gen_dump_header(messages))
    write(os.path.join(out, "dump.cpp"), gen_dump_source(messages))


if __name__ == "__main__":
    main()
