#!/usr/bin/env python3
"""What `vantor` says when media does not open: one line after "did not open"
with the reason (the graph's detail or the host's words, the result code's
name and the platform's text for it), for each cause; and no output of a run
with a password in the URL shows the password.

The servers are the tests' own on 127.0.0.1 (tests/support/canned_http_server.py);
the media files are made here with ffmpeg.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantor_play_test import WORK, make_clip, run_vantor  # noqa: E402

CANNED_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                             "canned_http_server.py")
PASSWORD = "s3cretPw"


class CannedServer:
    """Canned HTTP answers by path, and the files of `root` under /file/."""

    def __init__(self, root):
        self.proc = subprocess.Popen([sys.executable, CANNED_SERVER, root, "--until-stdin-closes"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])

    def url(self, path, credentials=""):
        return f"http://{credentials}127.0.0.1:{self.port}{path}"

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FailureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clip = make_clip()
        cls.dir = tempfile.mkdtemp(dir=WORK, prefix="failures-")
        cls.audio = os.path.join(cls.dir, "sound-only.m4a")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "sine=d=1", "-c:a", "aac", cls.audio], check=True, timeout=60)
        cls.junk = os.path.join(cls.dir, "notes.mp4")
        with open(cls.junk, "w") as f:
            f.write("these are notes, not media\n" * 20)
        shutil.copy(cls.clip, os.path.join(cls.dir, "clip.mp4"))
        cls.server = CannedServer(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_reason_of_each_failure(self):
        cases = [
            ("missing file", os.path.join(self.dir, "no-such-clip.mp4"),
             "the file was not found (ERROR_FILE_NOT_FOUND, Error: 0x80070002)"),
            ("junk file", self.junk,
             "the data is not of a known media type (VFW_E_CANNOT_RENDER, Error: 0x80040218)"),
            ("sound only", self.audio,
             "the media has no video stream (VFW_E_CANNOT_RENDER, Error: 0x80040218)"),
            ("http 404", self.server.url("/status/404/clip.mp4"),
             "the server answered 404 Not Found (INET_E_OBJECT_NOT_FOUND, Error: 0x800c0006)"),
            ("http 503", self.server.url("/status/503/clip.mp4"),
             "the server answered 503 Service Unavailable (INET_E_DOWNLOAD_FAILURE, "
             "Error: 0x800c0008)"),
            ("refused", f"http://127.0.0.1:{closed_port()}/clip.mp4",
             "the server refused the connection (INET_E_CANNOT_CONNECT, Error: 0x800c0004)"),
            ("never answers", self.server.url("/silent/clip.mp4"),
             "the connection timed out after 5 s (INET_E_CONNECTION_TIMEOUT, Error: 0x800c000b)"),
        ]
        for what, media, reason in cases:
            with self.subTest(what):
                result = run_vantor("play", media, "--base-dir", self.dir, "--frames", "10")
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"vantor: {media} did not open: {reason}\n", result.stderr)
                result = run_vantor("info", media, "--base-dir", self.dir)
                self.assertIn(f"reason:   {reason}\n", result.stdout, result.stderr)

    def test_no_output_shows_the_password(self):
        credentials = f"viewer:{PASSWORD}@"
        plays = self.server.url("/file/clip.mp4", credentials)
        refused = self.server.url("/status/401/clip.mp4", credentials)
        project = os.path.join(self.dir, "show.vntp")
        runs = [
            ("play", ["play", plays, "--frames", "20"], 0),
            ("play --quiet", ["play", refused, "--frames", "10", "--quiet"], 1),
            ("play fails", ["play", refused, "--frames", "10"], 1),
            ("info", ["info", plays], 0),
            ("info fails", ["info", refused], 1),
            ("save fails", ["save", project, refused], 1),
            ("save", ["save", project, plays], 0),
            ("info of the project", ["info", project], 0),
            ("open", ["open", project, "--frames", "10"], 0),
        ]
        for what, args, status in runs:
            with self.subTest(what):
                result = run_vantor(*args, "--base-dir", self.dir)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)
                if what == "play":
                    self.assertIn(f"playing {self.server.url('/file/clip.mp4')}", result.stdout)
        # The project keeps the URL whole: the channel needs it to open.
        with open(project, "rb") as f:
            self.assertIn(plays.encode(), f.read())


if __name__ == "__main__":
    unittest.main()
