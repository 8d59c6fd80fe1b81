#!/usr/bin/env python3
"""End-to-end tests of projects in the host application: `vantor save`,
`vantor open` and `vantor info PROJECT`, on the coloured clip of
vantor_play_test.py (its top half is red, green, blue, white in seconds 1 to 4).

Environment: VANTOR (the program), TEST_WORK_DIR (scratch directory).
"""
import filecmp
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantor_play_test import WORK, halves, make_clip, near, run_vantor  # noqa: E402


class ProjectTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + "-")
        os.makedirs(self.path("media"))
        self.media = self.path("media", "colours.mp4")
        shutil.copyfile(make_clip(), self.media)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def vantor(self, *args, cwd=None, expect_status=0, timeout=60):
        saved = os.getcwd()
        os.chdir(cwd or self.dir)
        try:
            result = run_vantor(*args, timeout=timeout)
        finally:
            os.chdir(saved)
        self.assertEqual(result.returncode, expect_status,
                         f"vantor {' '.join(args)}\nstdout:\n{result.stdout}\n"
                         f"stderr:\n{result.stderr}")
        return result

    def test_saved_project_plays_its_embedded_copy_elsewhere(self):
        os.makedirs(self.path("project"))
        saved = self.vantor("save", "project/show.vntp", "media/colours.mp4", "--rate", "1.0",
                            "--no-sound", "--base-dir", self.path("base-save"))
        self.assertIn("embedded:       yes", saved.stdout)
        self.assertIn("file name:      colours.mp4", saved.stdout)
        original = self.path("original.mp4")
        shutil.move(self.media, original)  # the media is gone from where it was

        os.makedirs(self.path("elsewhere"))
        shutil.move(self.path("project", "show.vntp"), self.path("elsewhere", "show.vntp"))
        base = self.path("base-open")
        snapshot = self.path("at-2200.png")
        played = self.vantor("open", "show.vntp", "--base-dir", base, "--snapshot-at",
                             f"2200:{snapshot}", cwd=self.path("elsewhere"),
                             timeout=90)
        extracted = os.path.join(base, "cache", "movies", "colours.mp4")
        self.assertTrue(filecmp.cmp(extracted, original, shallow=False),
                        "the cache holds the embedded clip byte for byte")
        self.assertIn(extracted, played.stderr + played.stdout)
        _, top, bottom = halves(snapshot)
        self.assertTrue(near(top, "blue"), f"top half at 2.2 s: {top}")
        self.assertTrue(near(bottom, "grey"), f"bottom half: {bottom}")

    def test_project_without_the_media_keeps_a_relative_name(self):
        os.makedirs(self.path("show", "project"))
        os.makedirs(self.path("show", "media"))
        shutil.move(self.media, self.path("show", "media", "colours.mp4"))
        self.vantor("save", "show/project/p.vntp", "show/media/colours.mp4", "--no-embed",
                    "--loop", "--paused", "--start", "1500", "--base-dir", self.path("base"))
        info = self.vantor("info", "show/project/p.vntp")
        for line in ["file name:      ../media/colours.mp4", "embedded:       no",
                     "include media:  no", "looping:        yes", "play on load:   no",
                     "start:          1500 ms"]:
            self.assertIn(line, info.stdout)
        # The project and its media move together: the name still leads there.
        shutil.move(self.path("show"), self.path("moved"))
        self.vantor("open", "moved/project/p.vntp", "--base-dir", self.path("base"),
                    "--frames", "20", "--quiet")
        self.assertFalse(os.path.exists(self.path("base", "cache", "movies")),
                         "nothing is extracted for a project without its media")

    def test_project_that_does_not_load(self):
        bad = self.path("bad.vntp")
        with open(bad, "wb") as f:
            f.write(b"VNTPROJ\x1a\x01\x00\x00\x00\x05\x00\x00\x00")  # five records promised
        result = self.vantor("open", bad, "--base-dir", self.path("base"), expect_status=1)
        self.assertIn("truncated record header", result.stderr)
        info = self.vantor("info", bad, expect_status=1)
        self.assertIn("truncated record header", info.stderr)


if __name__ == "__main__":
    unittest.main()
