#!/usr/bin/env python3
"""Writes decl_list.h: the structures, members, GUIDs, HRESULTs, enum and
numeric constants that the project's own SDK-like headers (platform/include)
declare, as X-macro entries for the declaration check. Run it again after
adding declarations there; names that the Windows SDK headers do not declare
(the project's own additions) go into NOT_IN_SDK below.
Usage: gen_decl_list.py <platform/include> > decl_list.h"""
import os
import re
import sys

# Declared by the project but not by mingw-w64's headers (or declared there
# under another spelling); they cannot be compared.
NOT_IN_SDK = set()
NOT_IN_SDK_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "not_in_sdk.txt")
if os.path.exists(NOT_IN_SDK_FILE):
    for line in open(NOT_IN_SDK_FILE):
        line = line.split("#", 1)[0].strip()
        if line:
            NOT_IN_SDK.add(line)

SKIP_FILES = {"initguid.h"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def members(body):
    """Top-level member names of a struct body, descending into anonymous
    unions and structs (their members are reached directly)."""
    out = []
    depth = 0
    stmt = ""
    for ch in body:
        if ch == "{":
            depth += 1
            stmt = ""
            continue
        if ch == "}":
            depth -= 1
            stmt = ""
            continue
        if ch == ";":
            s = stmt.strip()
            stmt = ""
            if not s or "(" in s or s.startswith("#"):
                continue
            if s.startswith("}"):
                continue
            for part in s.split(","):
                part = part.strip()
                m = re.search(r"([A-Za-z_][A-Za-z0-9_]*)\s*(\[[^\]]*\])?\s*(:\s*\d+)?$", part)
                if not m or m.group(3):
                    continue
                name = m.group(1)
                if name in ("struct", "union") or re.match(r"^(u|s)$", name):
                    continue
                out.append(name)
            continue
        stmt += ch
    return out


def main():
    inc = sys.argv[1]
    sizes, offsets, guids, values = [], [], [], []
    for fn in sorted(os.listdir(inc)):
        if not fn.endswith(".h") or fn in SKIP_FILES:
            continue
        text = strip_comments(open(os.path.join(inc, fn)).read())
        # Structures: typedef struct TAG { ... } NAME ...;
        for m in re.finditer(r"typedef\s+(struct|union)\s+(\w+)?\s*\{", text):
            start = m.end()
            depth, i = 1, start
            while depth and i < len(text):
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            body = text[start:i - 1]
            tail = re.match(r"\s*(\w+)", text[i:])
            if not tail:
                continue
            name = tail.group(1)
            if name in NOT_IN_SDK:
                continue
            sizes.append(name)
            for mem in members(body):
                if f"{name}.{mem}" not in NOT_IN_SDK:
                    offsets.append((name, mem))
        # Enumerations.
        for m in re.finditer(r"enum\s+(\w+)?\s*(:\s*\w+\s*)?\{([^}]*)\}", text):
            for item in m.group(3).split(","):
                item = item.strip()
                n = re.match(r"(\w+)", item)
                if n and n.group(1) not in NOT_IN_SDK:
                    values.append(n.group(1))
        for m in re.finditer(r"DEFINE_GUID\(\s*(\w+)", text):
            if m.group(1) not in NOT_IN_SDK and m.group(1) != "name":
                guids.append(m.group(1))
        # Object-like macros with a value: numbers and HRESULTs.
        for m in re.finditer(r"^#define\s+(\w+)\s+(.+)$", text, flags=re.M):
            name, value = m.group(1), m.group(2).strip()
            if name in NOT_IN_SDK or name.startswith("_") or "(" in name:
                continue
            if re.match(r"^\(?\(?(HRESULT|DWORD|LONG)?\)?\s*-?(0x[0-9A-Fa-f]+|\d+)[uUlL]*\)?$", value) or \
               re.match(r"^\(\(HRESULT\)", value) or value.startswith(("MAKE_HRESULT", "MAKE_D3DHRESULT",
                                                                        "MAKE_D3DSTATUS")):
                values.append(name)
    print("// Written by gen_decl_list.py from platform/include; do not edit by hand.")
    for s in sizes:
        print(f"DECL_SIZE({s})")
    for s, mem in offsets:
        print(f"DECL_OFFSET({s}, {mem})")
    for g in dict.fromkeys(guids):
        print(f"DECL_GUID({g})")
    for v in dict.fromkeys(values):
        print(f"DECL_VALUE({v})")


main()
