#!/usr/bin/env python3
"""End-to-end tests of the host application: `vantor play` and `vantor info`
on a clip made here with ffmpeg, whose colours are known at known times.

The clip (160x120, 30 fps, 4 s, H.264 with AAC sound): the top half is red in
the first second, green in the second, blue in the third and white in the
fourth; the bottom half is always mid grey, so a picture upside down shows.

Snapshots and window screenshots are decoded with ffmpeg, not by vantor's own
code. Run one test with `-k NAME`; CTest runs each on its own.

Environment: VANTOR (the program), TEST_WORK_DIR (scratch directory),
STREAM_SERVER (the tests' server of media served as a stream, without a length).
"""
import hashlib
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VANTOR = os.environ.get("VANTOR", "vantor")
STREAM_SERVER = os.environ.get("STREAM_SERVER", "stream_server")
WORK = os.environ.get("TEST_WORK_DIR", tempfile.gettempdir())

WIDTH, HEIGHT = 160, 120
SEGMENTS = ["red", "green", "blue", "white"]  # top half, one per second
RGB = {
    "red": (255, 0, 0),
    "green": (0, 255, 0),
    "blue": (0, 0, 255),
    "white": (255, 255, 255),
    "grey": (128, 128, 128),
}
# Colours pass through 4:2:0 H.264 and back; they come out within this distance.
TOLERANCE = 48


def make_clip():
    """The coloured clip, made once per work directory (atomically, as CTest
    may run several tests at once). Its name carries a digest of what it is
    made of, so a clip left by an older version of this file is not reused."""
    recipe = repr((WIDTH, HEIGHT, SEGMENTS, sorted(RGB.items()))).encode()
    path = os.path.join(WORK, f"colours-{hashlib.sha1(recipe).hexdigest()[:12]}.mp4")
    if os.path.exists(path):
        return path
    os.makedirs(WORK, exist_ok=True)
    inputs, labels = [], []
    for i, colour in enumerate(SEGMENTS):
        inputs += ["-f", "lavfi", "-i",
                   f"color=c=0x{bytes(RGB[colour]).hex()}:s={WIDTH}x{HEIGHT}:r=30:d=1,"
                   f"drawbox=x=0:y={HEIGHT // 2}:w={WIDTH}:h={HEIGHT // 2}:color=0x808080:t=fill"]
        labels.append(f"[{i}:v]")
    inputs += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4"]
    graph = "".join(labels) + f"concat=n={len(SEGMENTS)}:v=1:a=0[v]"
    fd, partial = tempfile.mkstemp(suffix=".mp4", dir=WORK)
    os.close(fd)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *inputs,
                    "-filter_complex", graph, "-map", "[v]", "-map", f"{len(SEGMENTS)}:a",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "15",
                    "-c:a", "aac", "-b:a", "32k", "-shortest", partial],
                   check=True, timeout=60)
    os.replace(partial, path)
    return path


def make_numbered_clip(path, seconds, rate=30):
    """A clip whose frames carry their number in the top strip (as the
    benchmark's clips do), 160x128 H.264, no sound."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size=160x128:rate={rate}:duration={seconds}",
                    "-f", "lavfi", "-i", f"color=black:size=160x8:rate={rate}:duration={seconds}",
                    "-filter_complex",
                    "[1:v]format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X*16/W))),2)'[m];"
                    "[0:v][m]overlay=0:0:shortest=1,format=yuv420p",
                    "-c:v", "libx264", "-threads", "1", "-g", str(rate), path],
                   check=True, timeout=60)
    return path


def read_upload_log(path):
    """The upload log's rows: (clock ms, position ms, frame number)."""
    with open(path) as f:
        return [(float(a), float(b), int(c)) for a, b, c in (line.split() for line in f)]


def decode_rgb(path, width=None, height=None):
    """Decodes a PNG (or any picture ffmpeg reads) into (width, height, bytes)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "stream=width,height", "-of", "csv=p=0", path],
                           check=True, capture_output=True, text=True, timeout=30)
    w, h = (int(v) for v in probe.stdout.strip().split(",")[:2])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True, timeout=30).stdout
    assert len(raw) == w * h * 3, (path, len(raw), w, h)
    return w, h, raw


def mean_colour(w, raw, x0, y0, x1, y1):
    total = [0, 0, 0]
    count = 0
    for y in range(y0, y1):
        row = y * w * 3
        for x in range(x0, x1):
            p = row + x * 3
            for c in range(3):
                total[c] += raw[p + c]
            count += 1
    return tuple(t / count for t in total)


def near(colour, name):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(colour, RGB[name]))


def halves(path):
    """Mean colours of the top and the bottom half (away from the edge between)."""
    w, h, raw = decode_rgb(path)
    top = mean_colour(w, raw, w // 8, h // 8, w - w // 8, h // 2 - h // 8)
    bottom = mean_colour(w, raw, w // 8, h // 2 + h // 8, w - w // 8, h - h // 8)
    return (w, h), top, bottom


def vantor_env(extra=None):
    env = dict(os.environ)
    env.update(extra or {})
    return env


def run_vantor(*args, timeout=60, env=None):
    return subprocess.run([VANTOR, *args], capture_output=True, text=True, timeout=timeout,
                          env=vantor_env(env))


class StreamServer:
    """The stream server on a file: HTTP/1.0 without a length or byte ranges, on
    127.0.0.1 at a port the system chose. Ends when its input closes."""

    def __init__(self, path, *faults):
        # faults: the program's options (a rate, --ranges, --stall-after ...).
        self.proc = subprocess.Popen([STREAM_SERVER, path, *faults], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class PlayTest(unittest.TestCase):
    def setUp(self):
        self.clip = make_clip()
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + "-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.dir, name)

    def play(self, *args, expect_status=0):
        result = run_vantor("play", self.clip, "--base-dir", self.dir, *args)
        self.assertEqual(result.returncode, expect_status,
                         f"vantor play {' '.join(args)}\nstdout:\n{result.stdout}\n"
                         f"stderr:\n{result.stderr}")
        return result

    def assertPicture(self, path, top_colour, context=""):
        self.assertTrue(os.path.exists(path), f"{path} was not written {context}")
        size, top, bottom = halves(path)
        self.assertEqual(size, (WIDTH, HEIGHT), path)
        self.assertTrue(near(top, top_colour),
                        f"{os.path.basename(path)}: top half {top}, expected {top_colour} {context}")
        self.assertTrue(near(bottom, "grey"),
                        f"{os.path.basename(path)}: bottom half {bottom}, expected grey {context}")

    def test_colours_at_their_times(self):
        # Each second's colour at a time inside that second, the right way up;
        # played once, the run ends by itself at the end, on the last colour.
        times = {500: "red", 1500: "green", 2500: "blue", 3500: "white"}
        args = []
        for ms in times:
            args += ["--snapshot-at", f"{ms}:{self.out(f'at{ms}.png')}"]
        result = self.play("--no-loop", "--snapshot", self.out("end.png"), *args)
        for ms, colour in times.items():
            self.assertPicture(self.out(f"at{ms}.png"), colour, f"at {ms} ms")
        self.assertPicture(self.out("end.png"), "white", "at the end")
        self.assertIn("stopped", result.stdout.splitlines()[-2] + result.stdout.splitlines()[-1])

    def test_seek_rate_and_range(self):
        # (comment, arguments, snapshot-at ms or None, colour of the snapshot-at
        #  picture, colour at the end)
        cases = [
            # A seek before the first frame: the blue second follows at once.
            ("seek", ["--seek", "2000", "--frames", "45"], 2200, "blue", "blue"),
            # Paused after a seek: the run ends once the paused picture stands.
            ("paused seek", ["--paused", "--seek", "1500"], None, None, "green"),
            # At rate 2.0, 1.8 s of host time reach 2.5 s of media (at 1.0 they could not).
            ("rate 2", ["--rate", "2.0", "--seconds", "1.8"], 2500, "blue", None),
            # --start plays from there; --end without looping stops there.
            ("range once", ["--no-loop", "--start", "1000", "--end", "1600"], 1200, "green",
             "green"),
            # A loop over the green second: 2.5 s of host time never reach blue.
            ("range loop", ["--loop", "--start", "1000", "--end", "1900", "--seconds", "2.5"],
             1300, "green", "green"),
            # Without sound the graph is built again and still plays the video.
            ("no sound", ["--no-sound", "--seek", "3000", "--frames", "40"], 3200, "white",
             "white"),
        ]
        for comment, args, at_ms, at_colour, end_colour in cases:
            with self.subTest(comment):
                at_png, end_png = self.out(f"{comment}-at.png"), self.out(f"{comment}-end.png")
                extra = ["--snapshot", end_png]
                if at_ms is not None:
                    extra += ["--snapshot-at", f"{at_ms}:{at_png}"]
                result = self.play(*args, *extra)
                if at_ms is not None:
                    self.assertPicture(at_png, at_colour, comment)
                if end_colour is not None:
                    self.assertPicture(end_png, end_colour, comment)
                if comment == "range loop":
                    self.assertIn("looped", result.stdout, result.stdout)

    def test_upload_log_reads_the_frame_numbers(self):
        # A clip whose frames carry their number in the top strip (as the
        # benchmark's clips do), looped once: the log lists every frame of
        # both passes in order, with rising clock times.
        clip = make_numbered_clip(self.out("numbered.mp4"), 1)
        log = self.out("uploads.txt")
        result = run_vantor("play", clip, "--base-dir", self.dir, "--loop", "--seconds", "2.6",
                            "--fps", "120", "--quiet", "--upload-log", log)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(log) as f:
            rows = [line.split() for line in f]
        times = [float(r[0]) for r in rows]
        marks = [int(r[2]) for r in rows]
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(len(marks), 60, marks)
        self.assertEqual(marks[:60], list(range(30)) * 2, marks)

    def test_a_looping_clip_keeps_to_the_wall_clock(self):
        # Half a second of 15 numbered frames looped for 10 s on a 60 Hz
        # host: every pass shows every frame in order, its last one for its
        # whole duration (two host frames, with the position still in the
        # pass), and pass k begins k clip lengths after the first, within a
        # host frame and some slack. Passes one host frame short would be 0.3 s
        # off by the end.
        length_ms, frames, host_ms = 500.0, 15, 1000.0 / 60
        clip = make_numbered_clip(self.out("numbered-half.mp4"), length_ms / 1000)
        log = self.out("loop-uploads.txt")
        result = run_vantor("play", clip, "--base-dir", self.dir, "--loop", "--seconds", "10",
                            "--fps", "60", "--quiet", "--upload-log", log)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        rows = read_upload_log(log)
        marks = [m for _, _, m in rows]
        starts = [i for i in range(len(rows)) if marks[i] == 0 and (i == 0 or marks[i - 1] != 0)]
        self.assertGreaterEqual(len(starts), 15, marks)
        for a, b in zip(starts, starts[1:]):
            self.assertEqual(marks[a:b], list(range(frames)), f"pass at row {a}")
        drift = [rows[i][0] - rows[starts[0]][0] - k * length_ms for k, i in enumerate(starts)]
        self.assertLess(max(abs(d) for d in drift), host_ms + 20,
                        [round(d, 1) for d in drift])
        last_shown = sorted(rows[b][0] - rows[b - 1][0] for b in starts[1:])
        self.assertGreater(last_shown[len(last_shown) // 2], 1.5 * host_ms, last_shown)
        last_frame_time = (frames - 1) * length_ms / frames
        for b in starts[1:]:
            self.assertGreater(rows[b - 1][1], last_frame_time - host_ms - 5,
                               f"position at the upload of a pass's last frame: {rows[b - 1]}")

    def test_a_device_loss_in_the_last_frame_before_a_loop(self):
        # A 3 s clip of 90 numbered frames, its device lost at 2960 ms: when
        # the loss comes in the last frame (from 2966.7 ms), playing goes on
        # with that frame and the loop follows: no frame is left out, and only
        # the frame on show at the loss is uploaded twice (once more onto the
        # new texture). A loss in the frame before shows that frame again.
        clip = make_numbered_clip(self.out("numbered-3s.mp4"), 3)
        log = self.out("reset-uploads.txt")
        result = run_vantor("play", clip, "--base-dir", self.dir, "--loop", "--reset-at", "2960",
                            "--seconds", "4", "--fps", "60", "--upload-log", log)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        notes = [l for l in (result.stdout + result.stderr).splitlines() if "device reset at" in l]
        self.assertTrue(notes, result.stdout + result.stderr)
        at = float(notes[0].split("device reset at ")[1].split()[0])
        marks = [m for _, _, m in read_upload_log(log)]
        second = marks.index(0, 1)
        first_pass = marks[:second]
        shown = [m for i, m in enumerate(first_pass) if i == 0 or m != first_pass[i - 1]]
        self.assertLessEqual(len(first_pass) - len(shown), 1, f"reset at {at} ms: {marks}")
        if at >= 2967:
            self.assertEqual(shown, list(range(90)), f"reset at {at} ms: {marks}")
        else:
            self.assertEqual(shown[:89], list(range(89)), f"reset at {at} ms: {marks}")
        self.assertEqual(marks[second:second + 10], list(range(10)), marks)

    def test_media_that_does_not_open(self):
        missing = os.path.join(self.dir, "no-such-clip.mp4")
        result = run_vantor("play", missing, "--base-dir", self.dir, "--frames", "10")
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Error loading texture", result.stderr)

        result = run_vantor("info", missing, "--base-dir", self.dir)
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Error loading texture", result.stderr)
        self.assertIn("opened:   no", result.stdout)

    def test_names_that_are_no_media_file_fail_at_once(self):
        # A FIFO without a writer would block whoever opens it; the module
        # refuses it (and a directory, a device node) without opening it, and
        # the host opens nothing before the module does.
        fifo = os.path.join(self.dir, "no-writer.mp4")
        os.mkfifo(fifo)
        for comment, name in [("fifo", fifo), ("directory", self.dir),
                              ("device node", "/dev/null")]:
            for command in ("play", "info"):
                with self.subTest(f"{command} {comment}"):
                    extra = ["--frames", "10"] if command == "play" else []
                    try:
                        result = run_vantor(command, name, "--base-dir", self.dir, *extra,
                                            timeout=15)
                    except subprocess.TimeoutExpired:
                        self.fail(f"vantor {command} on a {comment} did not end")
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn("Error loading texture", result.stderr)

    def test_info(self):
        result = run_vantor("info", self.clip, "--base-dir", self.dir)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"size:     {WIDTH} x {HEIGHT}", result.stdout)
        self.assertIn(f"texture:  {WIDTH} x {HEIGHT}", result.stdout)
        # The frame rate as the module's graph received it.
        self.assertIn("frames:   30.000 per second", result.stdout)
        duration = [l for l in result.stdout.splitlines() if l.startswith("duration:")]
        self.assertTrue(duration, result.stdout)
        self.assertAlmostEqual(float(duration[0].split()[1]), 4.0, delta=0.2)

    def test_stream_without_a_length(self):
        # Matroska served as a stream: the graph cannot tell its length. It plays
        # to its end all the same (not stopped on its first frame), and info says
        # the duration is unknown.
        mkv = self.out("colours.mkv")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.clip, "-c", "copy", mkv],
                       check=True, timeout=60)
        server = StreamServer(mkv)
        try:
            url = server.url("colours.mkv")
            result = run_vantor("info", url, "--base-dir", self.dir)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("duration: unknown", result.stdout)
            self.assertIn(f"size:     {WIDTH} x {HEIGHT}", result.stdout)

            at = self.out("at1500.png")
            result = run_vantor("play", url, "--base-dir", self.dir, "--no-loop",
                                "--snapshot-at", f"1500:{at}", "--seconds", "8")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertPicture(at, "green", "at 1500 ms of the stream")
            last = result.stdout.strip().splitlines()[-1]
            self.assertIn("stopped", last)
            uploaded = int(last.split("uploaded")[1].split()[0])
            self.assertGreater(uploaded, 90, last)  # most of the 4 s at 30 frames/s
        finally:
            server.close()

    def test_a_server_that_stalls_shows_buffering(self):
        # A file from a server with byte ranges that stalls for 3 s: the
        # picture waits, the progress line says so, and the clip plays on to
        # its end.
        clip = self.out("faststart.mp4")  # its index first, as servers' files have it
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.clip, "-c", "copy",
                        "-movflags", "+faststart", clip], check=True, timeout=60)
        size = os.path.getsize(clip)
        server = StreamServer(clip, str(size // 2), "--ranges",
                              "--stall-after", str(size * 7 // 10), "--stall-for", "3000")
        try:
            result = run_vantor("play", server.url("colours.mp4"), "--base-dir", self.dir,
                                "--no-loop")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertRegex(result.stdout, r"buffering [0-9]+%")
            last = result.stdout.strip().splitlines()[-1]
            self.assertIn("stopped", last)
            uploaded = int(last.split("uploaded")[1].split()[0])
            self.assertGreater(uploaded, 110, last)  # 4 s at 30 frames/s, none lost to the stall
        finally:
            server.close()

    def test_info_of_a_video_larger_than_the_largest_texture(self):
        # The software device's largest texture is 8192 on a side: the video
        # keeps its own size in the report, the texture is shrunk to fit.
        tall = os.path.join(self.dir, "tall.avi")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "color=c=white:s=16x16000:r=30:d=0.1", "-c:v", "rawvideo",
                        "-pix_fmt", "bgr24", tall], check=True, timeout=60)
        result = run_vantor("info", tall, "--base-dir", self.dir)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("size:     16 x 16000", result.stdout)
        self.assertIn("texture:  8 x 8192", result.stdout)
        self.assertEqual(result.stderr.count("larger than the largest texture"), 1, result.stderr)


RTSP_SERVER = os.environ.get("RTSP_SERVER", "rtsp_test_server")


def progress_lines(text):
    """(position in seconds, status, uploaded) of each progress line; the
    headless progress comes about once a second, and once more at the end."""
    lines = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[1] == "/" and "uploaded" in parts:
            lines.append((float(parts[0]), parts[4], int(parts[parts.index("uploaded") + 1])))
    return lines


class RtspServer:
    """The RTSP test server on 127.0.0.1 (its live picture at 30 fps)."""

    def __init__(self, port=0):
        args = [RTSP_SERVER, "--lifetime", "60"]
        if port:
            args += ["--port", str(port)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            self.kill()
            raise RuntimeError(f"the RTSP test server gave no port: {first}")
        self.port = int(first[1])

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


class NetworkTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + "-")
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, port=0):
        server = RtspServer(port)
        self.servers.append(server)
        return server

    def test_rtsp_plays_at_the_streams_rate(self):
        server = self.start()
        result = run_vantor("play", f"rtsp://127.0.0.1:{server.port}/live", "--seconds", "4",
                            "--base-dir", self.dir, timeout=30)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = progress_lines(result.stdout)
        # 30 frames a second once the first arrived (the position of a live
        # source is the time it has played).
        first = next(line for line in lines if line[2] > 0)
        last = lines[-1]
        self.assertGreater(last[0] - first[0], 2.0, result.stdout)
        rate = (last[2] - first[2]) / (last[0] - first[0])
        self.assertGreater(rate, 25, result.stdout)
        self.assertLess(rate, 35, result.stdout)

    def test_a_server_that_goes_and_returns_is_shown_again(self):
        server = self.start()
        port = server.port
        url = f"rtsp://127.0.0.1:{port}/live"
        proc = subprocess.Popen([VANTOR, "play", url, "--seconds", "12", "--base-dir", self.dir],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=vantor_env())
        try:
            time.sleep(2)
            server.kill()
            time.sleep(4)
            self.start(port)
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, out + err)
        self.assertEqual(err.count("Media source lost, reconnecting: " + url), 1, err)
        lines = progress_lines(out)
        statuses = [status for _, status, _ in lines]
        self.assertIn("reconnecting", statuses, out)
        # While the server is away, the progress says why the last try failed.
        self.assertIn("reconnecting  uploaded", out)
        self.assertIn("last try: the server cannot be reached (INET_E_CANNOT_CONNECT, "
                      "Error: 0x800c0004)", out)
        # Playing again after reconnecting, with new frames.
        back = statuses.index("reconnecting")
        self.assertEqual(statuses[-1], "playing", out)
        self.assertGreater(lines[-1][2], lines[back][2] + 30, out)


class DevicesTest(unittest.TestCase):
    """`vantor devices` and `vantor play device:N` on virtual cameras (live
    SMPTE colour bars, 640x480 at 30 fps). The machine's own cameras, if it
    has any, would come first: the tests need a machine without (CI)."""

    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + "-")
        self.env = {"VANTOR_VIRTUAL_CAMERAS": ""}
        listed = run_vantor("devices", env=self.env)
        if listed.stdout.strip() != "no video-capture devices":
            self.skipTest("this machine has capture devices of its own")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_devices(self):
        cases = [
            # (comment, arguments, environment, expected lines)
            ("none", [], {}, ["no video-capture devices"]),
            ("option", ["--virtual-cameras", "3"], {},
             [f"  {i}  Virtual Camera {i}" for i in range(3)]),
            ("environment", [], {"VANTOR_VIRTUAL_CAMERAS": "2"},
             [f"  {i}  Virtual Camera {i}" for i in range(2)]),
        ]
        for comment, args, env, lines in cases:
            with self.subTest(comment):
                result = run_vantor("devices", *args, env={**self.env, **env})
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(), lines)

    def test_play_a_device(self):
        png = os.path.join(self.dir, "cam.png")
        result = run_vantor("play", "device:1", "--virtual-cameras", "3", "--frames", "30",
                            "--snapshot", png, "--base-dir", self.dir, env=self.env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        last = result.stdout.strip().splitlines()[-2]
        self.assertIn("playing", last)
        self.assertNotIn("uploaded 0 ", last)
        w, h, raw = decode_rgb(png)
        self.assertEqual((w, h), (640, 480))
        # The bars the right way up: white top-left, the dark blue block
        # bottom-left.
        self.assertTrue(near(mean_colour(w, raw, 10, 10, 60, 200), "white"), png)
        r, g, b = mean_colour(w, raw, 10, 440, 60, 470)
        self.assertTrue(r < 60 and b > r + 40, (r, g, b))

    def test_a_device_past_the_last(self):
        result = run_vantor("play", "device:3", "--virtual-cameras", "3", "--frames", "5",
                            "--base-dir", self.dir, env=self.env)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("there are 3 video-capture devices", result.stderr)


class WindowTest(unittest.TestCase):
    """--window on a virtual X display: a screenshot of the screen shows the video."""

    def setUp(self):
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed (scripts/setup installs it)")
        self.clip = make_clip()
        self.dir = tempfile.mkdtemp(dir=WORK, prefix="window-")
        read_fd, write_fd = os.pipe()
        # -displayfd: the server picks a free display and writes its number.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", "-br"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        os.set_blocking(read_fd, False)
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            try:
                chunk = os.read(read_fd, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            self.xvfb.kill()
            self.fail("Xvfb did not start within 15 s")
        self.display = ":" + number.decode().strip()

    def tearDown(self):
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_window_shows_the_video(self):
        env = vantor_env({"DISPLAY": self.display})
        env.pop("WAYLAND_DISPLAY", None)
        # Loop over the green second so the picture stands still while it is taken.
        proc = subprocess.Popen(
            [VANTOR, "play", self.clip, "--window", "--loop", "--start", "1000", "--end", "1900",
             "--seconds", "8", "--base-dir", self.dir],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        # A thread reads the output so that waiting for the line has a time-out.
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True)
        reader.start()
        try:
            deadline = time.monotonic() + 10
            shown = False
            seen = []
            while not shown and time.monotonic() < deadline:
                try:
                    line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    break
                seen.append(line)
                shown = "window: showing the video" in line
            if not shown:
                proc.kill()
                proc.wait(timeout=10)
                reader.join(timeout=5)
                while not lines.empty():
                    seen.append(lines.get())
                self.fail("the window never showed the video:\n" + "".join(seen) +
                          proc.stderr.read())
            time.sleep(1.0)  # past the first frames of the loop, on the green second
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

        def box(name):
            xs, ys = [], []
            for y in range(h):
                for x in range(0, w):
                    p = (y * w + x) * 3
                    if near(raw[p:p + 3], name):
                        xs.append(x)
                        ys.append(y)
            return (min(xs), min(ys), max(xs), max(ys), len(xs)) if xs else None

        green, grey = box("green"), box("grey")
        self.assertIsNotNone(green, "no green on the screen")
        self.assertIsNotNone(grey, "no grey on the screen")
        # Each half of the video fills most of a WIDTH x HEIGHT/2 box (the
        # window may be scaled, never smaller than the video).
        self.assertGreaterEqual(green[4], WIDTH * HEIGHT // 2 * 0.8, green)
        self.assertGreaterEqual(grey[4], WIDTH * HEIGHT // 2 * 0.8, grey)
        # The right way up: green above grey, side by side in x.
        self.assertLess(green[3], grey[1] + 2, (green, grey))
        self.assertLess(abs(green[0] - grey[0]), 4, (green, grey))


if __name__ == "__main__":
    unittest.main()
