"""Writes built OBS pages as C++ string constants: each page's text as built, ending with one
CR LF after its closing tag, as the server sends it.

usage: embed_pages.py HEADER NAME=PATH...
"""
import sys

DELIMITER = "gantrove_page"


def constant(name: str, path: str) -> str:
    with open(path, encoding="utf-8") as file:
        text = file.read().rstrip() + "\r\n"
    if not text.startswith("<!doctype html>") or not text.endswith("</html>\r\n"):
        sys.exit(f"{path}: not a whole page")
    if f"){DELIMITER}\"" in text:
        sys.exit(f"{path}: holds the raw string's delimiter")
    # A raw string keeps every byte; the CR of the last line is written as an escape so that no
    # tool can lose it.
    body = text[:-2]
    return (f"inline constexpr std::string_view {name} =\n"
            f"    R\"{DELIMITER}({body}){DELIMITER}\" \"\\r\\n\";\n")


def main() -> None:
    header, pairs = sys.argv[1], sys.argv[2:]
    parts = ["// Generated from overlay_server/pages/ by embed_pages.py; do not edit.\n",
             "#pragma once\n\n#include <string_view>\n\n",
             "namespace gantrove::overlay::detail {\n\n"]
    for pair in pairs:
        name, path = pair.split("=", 1)
        parts.append(constant(name, path) + "\n")
    parts.append("}  // namespace gantrove::overlay::detail\n")
    text = "".join(parts)
    try:
        with open(header, encoding="utf-8") as file:
            if file.read() == text:
                return  # unchanged: nothing that includes it is rebuilt
    except FileNotFoundError:
        pass
    with open(header, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main()
