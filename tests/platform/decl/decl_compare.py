#!/usr/bin/env python3
"""Compares the declaration tables of two objects of decl_check.cpp: one
built against the project's declarations, one against the Windows SDK's.
Prints every difference; those listed in the exceptions file (name and
reason) are reported but do not fail the check. Exit 0 when nothing else
differs.
Usage: decl_compare.py <objdump> <project.o> <sdk-objdump> <sdk.o> <exceptions.txt>"""
import re
import subprocess
import sys

ENTRY = 96
NAME = 88


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def sections(objdump, obj):
    """Every section's bytes, from one `objdump -s`."""
    out, name, data = {}, None, bytearray()
    for line in run([objdump, "-s", obj]).splitlines():
        m = re.match(r"^Contents of section (.+):$", line)
        if m:
            if name is not None:
                out[name] = bytes(data)
            name, data = m.group(1), bytearray()
            continue
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if name is not None and m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    if name is not None:
        out[name] = bytes(data)
    return out


def symbols(objdump, obj):
    """name -> (section name, offset), for ELF and COFF objects."""
    headers = run([objdump, "-h", obj])
    by_index = {}
    for m in re.finditer(r"^\s*(\d+)\s+(\S+)\s+[0-9a-f]+", headers, flags=re.M):
        by_index[int(m.group(1)) + 1] = m.group(2)
    out = {}
    for line in run([objdump, "-t", obj]).splitlines():
        m = re.match(r"^\[\s*\d+\]\(sec\s+(-?\d+)\).*\(nx \d+\) 0x([0-9a-f]+) (\S+)$", line)
        if m:  # COFF
            sec = by_index.get(int(m.group(1)))
            if sec:
                out.setdefault(m.group(3), (sec, int(m.group(2), 16)))
            continue
        m = re.match(r"^([0-9a-f]+) .*\s(\S+)\t[0-9a-f]+\s+(\S+)$", line)
        if m:  # ELF
            out.setdefault(m.group(3), (m.group(2), int(m.group(1), 16)))
    return out


def table(objdump, obj):
    secs = sections(objdump, obj)
    syms = symbols(objdump, obj)
    raw = secs.get(".mtdecl")
    if raw is None:
        sys.exit(f"{obj}: no .mtdecl section")
    values = {}
    for i in range(0, len(raw) - ENTRY + 1, ENTRY):
        name = raw[i:i + NAME].split(b"\0", 1)[0].decode()
        value = int.from_bytes(raw[i + NAME:i + ENTRY], "little")
        if name.startswith("guid "):
            g = name[5:]
            if g not in syms:
                value = "undefined"
            else:
                sec, off = syms[g]
                b = secs.get(sec, b"")[off:off + 16]
                value = "{%08X-%04X-%04X-%s-%s}" % (int.from_bytes(b[0:4], "little"),
                                                    int.from_bytes(b[4:6], "little"),
                                                    int.from_bytes(b[6:8], "little"),
                                                    b[8:10].hex().upper(), b[10:16].hex().upper()) \
                    if len(b) == 16 else "unreadable"
        elif value >= 1 << 63:
            value -= 1 << 64
        values[name] = value
    return values


def main():
    objdump, ours, sdk_objdump, sdk, exceptions_file = sys.argv[1:6]
    exceptions = {}
    for line in open(exceptions_file):
        line = line.strip()
        if line and not line.startswith("#"):
            name, _, reason = line.partition("  ")
            exceptions[name.strip()] = reason.strip()
    a, b = table(objdump, ours), table(sdk_objdump, sdk)
    failed = 0
    for name in sorted(set(a) | set(b)):
        va, vb = a.get(name, "missing"), b.get(name, "missing")
        if va == vb:
            if name in exceptions:
                print(f"stale exception (values agree now): {name}")
                failed += 1
            continue
        fmt = lambda v: f"{v} (0x{v & 0xFFFFFFFFFFFFFFFF:X})" if isinstance(v, int) else v
        if name in exceptions:
            print(f"known difference: {name}: project {fmt(va)}, SDK {fmt(vb)} -- {exceptions[name]}")
        else:
            print(f"DIFFERS: {name}: project {fmt(va)}, SDK {fmt(vb)}")
            failed += 1
    print(f"{len(a)} declarations compared, {failed} unexplained differences")
    return 1 if failed else 0


sys.exit(main())
