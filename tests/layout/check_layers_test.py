#!/usr/bin/env python3
"""The folder-rule checker finds each kind of breach in a small tree, and
passes the includes the rules allow."""
import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers.py")
_loader = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(_loader)
_loader.loader.exec_module(check_layers)

# A minimal tree: one header per layer and one platform declaration.
TREE = {
    "platform/include/windows.h": "",
    "platform/include-ours/Vantor.h": "#include <windows.h>\n",
    "renderer/CTextureRenderer.h": "#include <windows.h>\n",
    "player/CMediaPlayer.h": '#include "renderer/CTextureRenderer.h"\n',
    "persistence/SaveBlock.h": '#include "player/CMediaPlayer.h"\n',
    "plugin/Channel.h": '#include "persistence/SaveBlock.h"\n#include <Vantor.h>\n',
    "app/main.cpp": '#include "plugin/Channel.h"\n#include <SDL.h>\n',
    "platform/dshow/graph.cpp": "#include <gst/gst.h>\n#include <windows.h>\n",
    "tests/support/Wait.h": "",
}

# (file, its text, the words the breach line must hold; None: no breach)
CASES = [
    ("player/Back.cpp", '#include "../plugin/Channel.h"\n', "a folder above its own"),
    ("persistence/Back.cpp", '#include "plugin/Channel.h"\n', "a folder above its own"),
    ("renderer/Back.cpp", '#include "player/CMediaPlayer.h"\n', "a folder above its own"),
    ("platform/dshow/Back.cpp", '#include "plugin/Channel.h"\n', "a folder above its own"),
    ("player/Gst.cpp", "#include <gst/gst.h>\n", "neither the standard library"),
    ("renderer/Posix.cpp", "#include <unistd.h>\n", "neither the standard library"),
    ("plugin/Sdl.cpp", "#include <SDL.h>\n", "neither the standard library"),
    ("platform/include/bad.h", "#include <glib.h>\n", "a platform declaration includes"),
    ("player/Missing.cpp", '#include "nowhere.h"\n', "is not a file of the project"),
    ("plugin/Down.cpp", '#include "player/CMediaPlayer.h"\n#include <vector>\n', None),
    ("renderer/Simd.cpp", "#include <immintrin.h>\n#include <windows.h>\n", None),
    ("player/Own.cpp", '#include "CMediaPlayer.h"\n#include <Vantor.h>\n', None),
    ("tests/player/Up.cpp", '#include "plugin/Channel.h"\n', "a folder above its own"),
    ("tests/renderer/Up.cpp", '#include "../../player/CMediaPlayer.h"\n',
     "a folder above its own"),
    ("tests/persistence/Channel.cpp", '#include "plugin/Channel.h"\n#include <gtest/gtest.h>\n',
     None),
    ("tests/player/Helper.cpp", '#include "tests/support/Wait.h"\n#include <gst/gst.h>\n', None),
]


class CheckLayersTest(unittest.TestCase):
    def tree(self, extra):
        root = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for rel, text in {**TREE, **extra}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    def test_the_base_tree_is_clean(self):
        self.assertEqual(check_layers.check(self.tree({})), [])

    def test_each_case(self):
        for rel, text, words in CASES:
            with self.subTest(rel=rel):
                breaches = check_layers.check(self.tree({rel: text}))
                if words is None:
                    self.assertEqual(breaches, [])
                else:
                    self.assertEqual(len(breaches), 1, breaches)
                    self.assertTrue(breaches[0].startswith(rel + ":"), breaches)
                    self.assertIn(words, breaches[0])


if __name__ == "__main__":
    unittest.main()
