#!/usr/bin/env python3
"""Checks that the project's folders depend one way.

    app -> plugin -> persistence -> player -> renderer -> platform

A file may include from its own folder and from the folders below it, never
from one above. The module's folders (plugin, persistence, player, renderer)
include only the C++ standard library, compiler intrinsics, the platform's
declarations (platform/include, platform/include-ours) and each other,
downward: no GStreamer, GLib, SDL, POSIX or other system header. The
platform's declaration headers include no third-party header, and nothing
under platform/ includes the module's headers.

The module's tests keep to their folder's rank (tests/player may include the
player and what is below it); the tests of persistence reach the channel's
save and load through the channel, and rank with plugin.

Usage: check-layers.py [ROOT]   (default: the repository holding this script)
Prints one line per breach and exits 1 when there is any, else 0.
"""
import os
import re
import sys

# Lower rank: lower layer. A file may include files of its rank or lower.
RANKS = {"platform": 0, "renderer": 1, "player": 2, "persistence": 3, "plugin": 4, "app": 5}
MODULE = {"renderer", "player", "persistence", "plugin"}
DECLARATIONS = ("platform/include", "platform/include-ours")
SOURCES = (".h", ".hpp", ".cpp", ".c")

STD_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
INTRINSICS = {"immintrin.h", "emmintrin.h", "tmmintrin.h", "smmintrin.h", "x86intrin.h",
              "arm_neon.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


# The module's test folders and the layer whose rank each keeps to.
TEST_LAYERS = {"tests/renderer": "renderer", "tests/player": "player",
               "tests/persistence": "plugin", "tests/plugin": "plugin"}


def layer_of(rel):
    """The layer of a path relative to the root, or None outside the layers."""
    top = rel.split("/", 1)[0]
    return top if top in RANKS else None


def test_layer_of(rel):
    """The layer whose rank a test file keeps to, or None."""
    for folder, layer in TEST_LAYERS.items():
        if rel.startswith(folder + "/"):
            return layer
    return None


def tracked_sources(root):
    for folder in (*RANKS, *TEST_LAYERS):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if not d.startswith("build")]
            for name in filenames:
                if name.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def resolve_quoted(root, rel, target):
    """Where a quoted include lands: beside the file, then from the root,
    then in a declaration folder; None when it is nowhere."""
    here = os.path.dirname(rel)
    for base in (here, "", *DECLARATIONS, "renderer"):
        cand = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, cand)):
            return cand.replace(os.sep, "/")
    return None


def is_declaration(root, target):
    return any(os.path.isfile(os.path.join(root, d, target)) for d in DECLARATIONS)


def check(root):
    breaches = []
    for rel in sorted(tracked_sources(root)):
        test_layer = test_layer_of(rel)
        layer = test_layer or layer_of(rel)
        in_declarations = rel.startswith(tuple(d + "/" for d in DECLARATIONS))
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                where = f"{rel}:{lineno}: "
                if kind == '"':
                    dest = resolve_quoted(root, rel, target)
                    if dest is None and test_layer is not None:
                        continue  # a test helper found through its library's include path
                    if dest is None:
                        breaches.append(where + f'"{target}" is not a file of the project')
                        continue
                    dest_layer = layer_of(dest)
                    if dest_layer is None:
                        # A test's own helpers are no layer's.
                        if test_layer is None:
                            breaches.append(where + f'"{target}" is outside the layered folders')
                    elif RANKS[dest_layer] > RANKS[layer]:
                        breaches.append(where + f"{layer}/ includes {dest} from {dest_layer}/, "
                                        "a folder above its own")
                    continue
                # An angle include; tests include what they need.
                if test_layer is None and (layer in MODULE or in_declarations):
                    if target in STD_HEADERS or target in INTRINSICS:
                        continue
                    if is_declaration(root, target):
                        continue
                    what = "a module folder" if layer in MODULE else "a platform declaration"
                    breaches.append(where + f"{what} includes <{target}>, which is neither the "
                                    "standard library nor a platform declaration")
    return breaches


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    breaches = check(root)
    for b in breaches:
        print(b)
    if breaches:
        print(f"check-layers: {len(breaches)} include(s) against the folder rules")
        return 1
    print("check-layers: every include goes downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
