#!/usr/bin/env python3
"""End-to-end tests of several channels in one host: `vantor play MEDIA...`,
`vantor save PROJECT MEDIA...` and `vantor open` of such a project, on the
coloured clip of vantor_play_test.py (top half red, green, blue, white in
seconds 1 to 4, bottom half grey) and a second clip of another size and
rate whose top half is yellow and bottom half cyan.

Each channel's snapshot is decoded with ffmpeg and compared with the colours
its own clip has at that time.

Environment: VANTOR (the program), TEST_WORK_DIR (scratch directory).
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantor_play_test as play  # noqa: E402
from vantor_play_test import (HEIGHT, TOLERANCE, WIDTH, WORK, decode_rgb,  # noqa: E402
                              make_clip, mean_colour, run_vantor)

OTHER_SIZE = (96, 72)
OTHER_TOP, OTHER_BOTTOM = (255, 255, 0), (0, 255, 255)
COLOURS_TOP = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255),
               "white": (255, 255, 255)}
GREY = (128, 128, 128)


def make_other_clip():
    """96x72 at 25 fps, 3 s: yellow over cyan."""
    path = os.path.join(WORK, "yellow-over-cyan-96x72-25.mp4")
    if os.path.exists(path):
        return path
    os.makedirs(WORK, exist_ok=True)
    w, h = OTHER_SIZE
    fd, partial = tempfile.mkstemp(suffix=".mp4", dir=WORK)
    os.close(fd)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c=0x{bytes(OTHER_TOP).hex()}:s={w}x{h}:r=25:d=3,"
                    f"drawbox=x=0:y={h // 2}:w={w}:h={h // 2}:color=0x{bytes(OTHER_BOTTOM).hex()}"
                    ":t=fill",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", partial],
                   check=True, timeout=60)
    os.replace(partial, path)
    return path


def halves(path):
    w, h, raw = decode_rgb(path)
    top = mean_colour(w, raw, w // 8, h // 8, w - w // 8, h // 2 - h // 8)
    bottom = mean_colour(w, raw, w // 8, h // 2 + h // 8, w - w // 8, h - h // 8)
    return (w, h), top, bottom


def close(a, b):
    return all(abs(x - y) <= TOLERANCE for x, y in zip(a, b))


def final_lines(stdout):
    """The last progress line of each channel: {N: line}."""
    return {int(m.group(1)): m.group(0)
            for m in re.finditer(r"^\[(\d+)\]\s+\d+\.\d+ / .*$", stdout, re.M)}


class ChannelsTest(unittest.TestCase):
    def setUp(self):
        self.colours = make_clip()
        self.other = make_other_clip()
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + "-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.dir, name)

    def vantor(self, *args, expect_status=0, timeout=90):
        result = run_vantor(*args, "--base-dir", self.out("base"), timeout=timeout)
        self.assertEqual(result.returncode, expect_status,
                         f"vantor {' '.join(args)}\nstdout:\n{result.stdout}\n"
                         f"stderr:\n{result.stderr}")
        return result

    def assertShows(self, path, size, top, bottom):
        self.assertTrue(os.path.exists(path), f"{path} was not written")
        got_size, got_top, got_bottom = halves(path)
        name = os.path.basename(path)
        self.assertEqual(got_size, size, name)
        self.assertTrue(close(got_top, top), f"{name}: top half {got_top}, expected {top}")
        self.assertTrue(close(got_bottom, bottom),
                        f"{name}: bottom half {got_bottom}, expected {bottom}")

    def test_several_media_each_show_their_own_picture(self):
        # Three channels, the coloured clip twice: each has its own graph and
        # texture, and each channel's snapshot is its own clip at that time.
        result = self.vantor("play", self.colours, self.other, self.colours, "--no-sound",
                             "--snapshot-at", f"1500:{self.out('mid.png')}",
                             "--snapshot", self.out("end.png"), "--tick-stats")
        colours = ((WIDTH, HEIGHT), COLOURS_TOP["green"], GREY)
        other = (OTHER_SIZE, OTHER_TOP, OTHER_BOTTOM)
        for n, (size, top, bottom) in enumerate([colours, other, colours]):
            self.assertShows(self.out(f"mid-{n}.png"), size, top, bottom)
        # Played once, each to its own end: the coloured clip is white there.
        self.assertShows(self.out("end-0.png"), (WIDTH, HEIGHT), COLOURS_TOP["white"], GREY)
        self.assertShows(self.out("end-1.png"), *other)
        self.assertShows(self.out("end-2.png"), (WIDTH, HEIGHT), COLOURS_TOP["white"], GREY)
        self.assertFalse(os.path.exists(self.out("end.png")))
        lines = final_lines(result.stdout)
        self.assertEqual(sorted(lines), [0, 1, 2], result.stdout)
        for n, line in lines.items():
            uploaded = int(re.search(r"uploaded (\d+)", line).group(1))
            # 4 s at 30 fps and 3 s at 25 fps, a few frames let go at most.
            self.assertGreater(uploaded, 100 if n != 1 else 60, line)
            self.assertIn("stopped", line)
        self.assertRegex(result.stdout, r"host ticks: \d+  mean [\d.]+ ms  longest [\d.]+ ms")

    def test_one_channel_failing_leaves_the_others_playing(self):
        missing = self.out("missing.mp4")
        result = self.vantor("play", self.colours, missing, self.other, "--no-sound",
                             "--seek", "2000", "--frames", "40",
                             "--snapshot", self.out("s.png"), expect_status=1)
        self.assertIn(f"vantor: {missing} did not open", result.stderr)
        self.assertShows(self.out("s-0.png"), (WIDTH, HEIGHT), COLOURS_TOP["blue"], GREY)
        self.assertShows(self.out("s-2.png"), OTHER_SIZE, OTHER_TOP, OTHER_BOTTOM)
        self.assertFalse(os.path.exists(self.out("s-1.png")))
        self.assertIn(f"no snapshot written to {self.out('s-1.png')}: its media did not open",
                      result.stderr)
        lines = final_lines(result.stdout)
        self.assertIn("uploaded 0", lines[1])
        for n in (0, 2):
            self.assertGreater(int(re.search(r"uploaded (\d+)", lines[n]).group(1)), 10,
                               lines[n])

    def test_project_of_several_channels_saved_and_opened(self):
        os.makedirs(self.out("media"))
        shutil.copyfile(self.colours, self.out("media/colours.mp4"))
        shutil.copyfile(self.other, self.out("media/other.mp4"))
        project = self.out("show.vntp")
        self.vantor("save", project, self.out("media/colours.mp4"), self.out("media/other.mp4"),
                    "--no-sound", "--loop")
        info = run_vantor("info", project)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("channels: 2", info.stdout)
        self.assertEqual(info.stdout.count("(media texture)"), 2, info.stdout)
        names = re.findall(r"file name:\s+(\S+)", info.stdout)
        self.assertEqual(names, ["colours.mp4", "other.mp4"], info.stdout)
        # The media travel inside: gone from where they were, the project plays
        # both from its movie cache, each channel its own clip.
        shutil.rmtree(self.out("media"))
        result = self.vantor("open", project, "--snapshot-at", f"2500:{self.out('at.png')}",
                             "--seconds", "3.5")
        self.assertShows(self.out("at-0.png"), (WIDTH, HEIGHT), COLOURS_TOP["blue"], GREY)
        self.assertShows(self.out("at-1.png"), OTHER_SIZE, OTHER_TOP, OTHER_BOTTOM)
        lines = final_lines(result.stdout)
        self.assertEqual(sorted(lines), [0, 1], result.stdout)
        for line in lines.values():
            self.assertIn("loop", line)  # each channel kept its saved settings

        # Saving never leaves a channel out: one MEDIA that does not open, and
        # nothing is written.
        refused = self.out("refused.vntp")
        failed = self.vantor("save", refused, self.colours, self.out("missing.mp4"),
                             expect_status=1)
        self.assertRegex(failed.stderr, r"missing\.mp4 did not open: .*; nothing saved")
        self.assertFalse(os.path.exists(refused))

        # A channel whose media is gone says so; the other plays on.
        os.makedirs(self.out("kept"))
        shutil.copyfile(self.colours, self.out("kept/colours.mp4"))
        shutil.copyfile(self.other, self.out("kept/other.mp4"))
        self.vantor("save", project, self.out("kept/colours.mp4"), self.out("kept/other.mp4"),
                    "--no-embed", "--no-sound")
        os.remove(self.out("kept/colours.mp4"))
        partial = self.vantor("open", project, "--frames", "30", "--snapshot", self.out("p.png"),
                              expect_status=1)
        self.assertIn(f"channel 0 of {project}", partial.stderr)
        self.assertIn("did not open", partial.stderr)
        self.assertShows(self.out("p-1.png"), OTHER_SIZE, OTHER_TOP, OTHER_BOTTOM)
        self.assertFalse(os.path.exists(self.out("p-0.png")))

class GridWindowTest(play.WindowTest):
    """--window with several channels on a virtual X display: a grid, each
    channel's picture in its own cell, in the order named."""

    def test_window_shows_a_grid(self):
        env = play.vantor_env({"DISPLAY": self.display})
        env.pop("WAYLAND_DISPLAY", None)
        other = make_other_clip()
        # Both loop over a second in which their pictures stand still.
        proc = subprocess.Popen(
            [play.VANTOR, "play", self.clip, other, "--window", "--loop", "--no-sound",
             "--start", "1000", "--end", "1900", "--seconds", "8", "--base-dir", self.dir],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True)
        reader.start()
        try:
            deadline = time.monotonic() + 10
            shown = False
            while not shown and time.monotonic() < deadline:
                try:
                    shown = "window: showing the video" in lines.get(
                        timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    break
            self.assertTrue(shown, "the window never showed the video")
            time.sleep(1.0)
            shot = os.path.join(self.dir, "screen.png")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                            "640x480", "-i", self.display + ".0+0,0", "-frames:v", "1", shot],
                           check=True, timeout=30, env=env)
        finally:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            reader.join(timeout=5)
            proc.stdout.close()
            proc.stderr.close()
        w, h, raw = decode_rgb(shot)

        def box(colour):
            xs, ys = [], []
            for y in range(h):
                for x in range(w):
                    p = (y * w + x) * 3
                    if close(raw[p:p + 3], colour):
                        xs.append(x)
                        ys.append(y)
            return (min(xs), min(ys), max(xs), max(ys), len(xs)) if xs else None

        green, yellow, cyan = (box(COLOURS_TOP["green"]), box(OTHER_TOP), box(OTHER_BOTTOM))
        for name, found in (("green", green), ("yellow", yellow), ("cyan", cyan)):
            self.assertIsNotNone(found, f"no {name} on the screen")
        # Two cells side by side, the first channel's on the left, each of
        # them filled (the window is never smaller than the first video).
        self.assertLess(green[2], yellow[0] + 2, (green, yellow))
        self.assertLess(abs(green[1] - yellow[1]), 4, (green, yellow))
        self.assertGreaterEqual(green[4], WIDTH * HEIGHT // 2 * 0.8, green)
        self.assertGreaterEqual(yellow[4], WIDTH * HEIGHT // 2 * 0.8, yellow)
        self.assertLess(yellow[3], cyan[1] + 2, (yellow, cyan))


if __name__ == "__main__":
    unittest.main()
