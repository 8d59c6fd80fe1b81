#!/usr/bin/env python3
"""The sound against the picture, end to end: `vantor play` of a clip with a
beep at each second beside a white frame at each second, the sound captured
from the null sink of a PulseAudio server of the test run's own.

The clip (3 s, 30 fps, 160x128): its frames carry their number in the top
strip (read back by vantor's upload log), and the first frame of each second
is white; the sound is a 1 kHz beep of 60 ms at each second. Each beep captured
is paired with the first upload of the white frame of its second.

The capture: parec on the null sink's monitor, which carries the sink's
samples without a gap (silence when nothing plays). A sample's time is its
index at the capture's rate from the capture's start, placed on the
monotonic clock by the blocks' arrival times around it (the median), so that
a late read does not move a beep. What is left is the capture path's own
offset against the sound as a sound sink plays it: measured once per run by
a reference that plays a plain PCM file of the same beeps through GStreamer's
pulsesink and says, from the pipeline's clock (the sink's own), when each
beep was due on the monotonic clock.

Tolerance: the sound is within 20 ms of the picture, the median over the
beeps of a run; no beep is further than 45 ms from its flash (the picture is
uploaded up to one host frame after its time, and a loaded machine may
delay one more), and no flash is without its beep.

A failed case prints what it measured (every beep and flash, the capture's
offset), vantor's output, the upload log's last lines and the server's log.

Exits with 77 (CTest's SKIP_RETURN_CODE) when no sound server can be started.

Environment: VANTOR (the program), TEST_WORK_DIR (scratch directory).
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VANTOR = os.environ.get("VANTOR", "vantor")
WORK = os.environ.get("TEST_WORK_DIR", tempfile.gettempdir())
SKIP = 77

RATE = 48000
CLIP_S, FPS = 3, 30
HOST_FPS = 120
MEDIAN_MS = 20.0
WORST_MS = 45.0
BEEP = ("volume='if(lt(mod(t\\,1)\\,0.06)\\,4\\,0)':eval=frame")


# The tone, in frames of 10 ms: the beep's volume is set once a frame, so
# each beep begins on the second only when a second is a whole number of
# frames (ffmpeg's frames of 1024 samples put the beep of second k up to
# 21 ms late, 2.7 ms more at each second).
def tone(seconds):
    return (f"sine=frequency=1000:sample_rate={RATE}:samples_per_frame={RATE // 100}"
            f":duration={seconds}")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   check=True, timeout=60)


def make_clip(path, video, audio):
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=160x128:rate={FPS}:duration={CLIP_S}",
           "-f", "lavfi", "-i", f"color=black:size=160x8:rate={FPS}:duration={CLIP_S}",
           "-f", "lavfi", "-i", tone(CLIP_S),
           "-filter_complex",
           f"[0:v]drawbox=c=white:t=fill:enable='eq(mod(n\\,{FPS})\\,0)'[f];"
           "[1:v]format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X*16/W))),2)'[m];"
           "[f][m]overlay=0:0:shortest=1,format=yuv420p[v];"
           f"[2:a]{BEEP}[a]",
           "-map", "[v]", "-map", "[a]", "-c:v", video, "-threads", "1", "-g", str(FPS),
           "-c:a", audio, "-ac", "2", path)
    return path


def make_reference_sound(path, seconds):
    ffmpeg("-f", "lavfi", "-i", tone(seconds),
           "-af", BEEP, "-ac", "2", "-c:a", "pcm_s16le", path)
    return path


class SoundServer:
    """A PulseAudio server with a null sink, in a runtime directory of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.proc = None
        self.log = None
        run = os.path.join(folder, "run")
        os.makedirs(run, exist_ok=True)
        self.socket = os.path.join(run, "native")
        config = os.path.join(folder, "server.pa")
        with open(config, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={self.socket}\n"
                    f"load-module module-null-sink sink_name=capture rate={RATE} channels=2\n"
                    "set-default-sink capture\n")
        self.env = {"XDG_RUNTIME_DIR": run, "PULSE_SERVER": f"unix:{self.socket}",
                    "HOME": folder, "PULSE_RUNTIME_PATH": run,
                    # Short buffers: the null sink plays ahead of its clock by as much.
                    "PULSE_LATENCY_MSEC": "30"}

    def start(self):
        if not shutil.which("pulseaudio") or not shutil.which("parec"):
            return False
        env = {**os.environ, **self.env}
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        self.proc = subprocess.Popen(["pulseaudio", "-n", "-F", os.path.join(self.folder,
                                      "server.pa"), "--daemonize=no", "--exit-idle-time=-1",
                                      "--disallow-exit", "--log-target=stderr"],
                                     stdout=self.log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log:
            self.log.close()


class Capture:
    """The null sink's monitor from the start of the run to its end: every
    sample, and the monotonic time (ms) at which each block of them
    arrived."""

    def __init__(self, server):
        self.proc = subprocess.Popen(["parec", "-d", "capture.monitor", "--raw",
                                      "--format=s16le", "--channels=1", f"--rate={RATE}",
                                      "--latency-msec=5"],
                                     stdout=subprocess.PIPE, env={**os.environ, **server.env})
        self.lock = threading.Lock()
        self.samples = bytearray()
        self.blocks = []  # (monotonic ms at arrival, samples received up to then)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            now = time.monotonic() * 1000
            if not data:
                return
            with self.lock:
                self.samples += data
                self.blocks.append((now, len(self.samples) // 2))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.thread.join(timeout=10)

    def beeps(self, since_ms, until_ms):
        """The monotonic times (ms) at which beeps begin between the two."""
        with self.lock:
            samples = bytes(self.samples)
            blocks = list(self.blocks)
        n = len(samples) // 2
        values = struct.unpack(f"<{n}h", samples[:2 * n])
        # Each block's arrival less the time of the samples before its end:
        # where sample 0 stood on the monotonic clock, as that block saw it.
        starts = [(arrival, arrival - end * 1000.0 / RATE) for arrival, end in blocks]
        times = []
        i, quiet = 0, RATE
        while i < n:
            loud = abs(values[i]) > 3000
            if loud and quiet >= RATE // 10:
                around = [s for a, s in starts
                          if abs(a - (starts[0][1] + i * 1000.0 / RATE)) < 1000] or \
                    [s for _, s in starts]
                t = statistics.median(around) + i * 1000.0 / RATE
                if since_ms < t < until_ms:
                    times.append(t)
                i += RATE // 20  # past the beep's own zero crossings
                quiet = 0
                continue
            quiet = 0 if loud else quiet + 1
            i += 1
        return times


REFERENCE = r"""
import sys, time
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
play = Gst.ElementFactory.make("playbin")
play.set_property("uri", Gst.filename_to_uri(sys.argv[1]))
play.set_property("audio-sink", Gst.ElementFactory.make("pulsesink"))
play.set_state(Gst.State.PLAYING)
bus = play.get_bus()
pairs = []
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    if bus.timed_pop_filtered(5 * Gst.MSECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR):
        break
    clock = play.get_clock()
    if clock and play.get_state(0)[1] == Gst.State.PLAYING:
        before = time.monotonic_ns()
        now = clock.get_time()
        after = time.monotonic_ns()
        if after - before < 1000000:
            pairs.append((now, (before + after) // 2))
base = play.get_base_time()
play.set_state(Gst.State.NULL)
print(base)
for now, mono in pairs:
    print(now, mono)
"""


def gi_python():
    """A Python that has GStreamer's bindings: this one, or the system's."""
    for python in (sys.executable, "/usr/bin/python3"):
        probe = subprocess.run([python, "-c", "import gi; gi.require_version('Gst', '1.0')"],
                               capture_output=True)
        if probe.returncode == 0:
            return python
    return None


def pair(beeps, flashes):
    """Each flash's beep: the nearest within a third of a second;
    [(flash, beep - flash)]."""
    pairs = []
    for f in flashes:
        near = min(beeps, key=lambda b: abs(b - f), default=None)
        if near is not None and abs(near - f) < 333:
            pairs.append((f, near - f))
    return pairs


class SoundTest(unittest.TestCase):
    server = None
    capture = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.dir = tempfile.mkdtemp(prefix="sound-", dir=WORK)
        # The server's socket name must stay short.
        cls.server = SoundServer(tempfile.mkdtemp(prefix="pa-", dir="/tmp"))
        if not cls.server.start():
            cls.server.stop()
            shutil.rmtree(cls.server.folder, ignore_errors=True)
            print("no sound server could be started", file=sys.stderr)
            sys.exit(SKIP)
        # The null sink renders ahead by up to its largest latency while no
        # one asks for less; a stream that comes before that has passed
        # starts late. The capture asks for little, and has run a while
        # before anything plays.
        cls.capture = Capture(cls.server)
        time.sleep(2.5)
        cls.offset = cls.capture_offset()

    @classmethod
    def tearDownClass(cls):
        if cls.capture:
            cls.capture.stop()
        if cls.server:
            cls.server.stop()
            shutil.rmtree(cls.server.folder, ignore_errors=True)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def capture_offset(cls):
        """How much later (ms) the capture has a beep than the sound sink's
        clock has it due: the median over the reference's beeps."""
        python = gi_python()
        if python is None:
            raise unittest.SkipTest("GStreamer's Python bindings (python3-gi) are missing")
        wav = make_reference_sound(os.path.join(cls.dir, "reference.wav"), 5)
        start = time.monotonic() * 1000
        result = subprocess.run([python, "-c", REFERENCE, wav], capture_output=True, text=True,
                                timeout=60, env={**os.environ, **cls.server.env})
        assert result.returncode == 0, result.stderr
        lines = result.stdout.split("\n")
        base = int(lines[0])
        pairs = [tuple(map(int, line.split())) for line in lines[1:] if line.strip()]
        beeps = cls.capture.beeps(start, time.monotonic() * 1000)
        offsets = []
        for k in range(1, 5):
            due = base + k * 1_000_000_000
            now, mono = min(pairs, key=lambda p: abs(p[0] - due))
            if abs(now - due) > 50_000_000:
                continue
            due_ms = (mono + (due - now)) / 1e6
            near = min(beeps, key=lambda b: abs(b - due_ms), default=None)
            if near is not None and abs(near - due_ms) < 333:
                offsets.append(near - due_ms)
        assert len(offsets) >= 3, (offsets, beeps)
        offset = statistics.median(offsets)
        print(f"capture offset {offset:+.1f} ms (" +
              ", ".join(f"{o:+.1f}" for o in offsets) + ")", file=sys.stderr)
        return offset

    def play(self, clip, *args):
        """[(flash upload ms from the first, beep - flash ms)] and the
        number of flashes, of one vantor run."""
        log = os.path.join(self.dir, os.path.basename(clip) + ".uploads")
        start = time.monotonic() * 1000
        result = subprocess.run([VANTOR, "play", clip, "--base-dir", self.dir, "--quiet",
                                 "--fps", str(HOST_FPS), "--upload-log", log, *args],
                                capture_output=True, text=True, timeout=60,
                                env={**os.environ, **self.server.env})
        time.sleep(0.5)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(log) as f:
            rows = [(float(a), int(c)) for a, _, c in (line.split() for line in f)]
        # The first upload of each white frame.
        flashes = [t for i, (t, m) in enumerate(rows)
                   if m % FPS == 0 and (i == 0 or rows[i - 1][1] != m)]
        self.assertTrue(flashes, "no white frame was uploaded")
        beeps = [b - self.offset for b in self.capture.beeps(start, time.monotonic() * 1000)]
        self.last_run = {"beeps": [b - flashes[0] for b in beeps],
                         "flashes": [f - flashes[0] for f in flashes],
                         "output": result.stdout + result.stderr, "log": log}
        return [(f - flashes[0], d) for f, d in pair(beeps, flashes)], flashes

    def diagnosis(self):
        """What a failed case leaves for finding its cause: the beeps and
        flashes (ms from the first flash), the capture's offset, vantor's
        output, the upload log's last lines and the server's log."""
        run = self.last_run
        with open(run["log"]) as f:
            uploads = f.readlines()
        self.server.log.flush()
        with open(os.path.join(self.server.folder, "server.log")) as f:
            server = f.readlines()
        return "\n".join([
            f"capture offset {self.offset:+.1f} ms",
            "beeps:   " + " ".join(f"{b:.1f}" for b in run["beeps"]),
            "flashes: " + " ".join(f"{f:.1f}" for f in run["flashes"]),
            "vantor: " + run["output"].strip(),
            f"upload log ({len(uploads)} lines), the last:", *[u.rstrip() for u in uploads[-12:]],
            "server log, the last lines:", *[s.rstrip() for s in server[-30:]]])

    def check(self, clip, seconds, *args):
        pairs, flashes = self.play(clip, "--seconds", str(seconds), *args)
        report = (f"{os.path.basename(clip)} {' '.join(args)}: beep - flash (ms) at each "
                  "second: " + ", ".join(f"{f / 1000:.1f} s {d:+.1f}" for f, d in pairs))
        print(report, file=sys.stderr)
        try:
            self.assertGreaterEqual(len(flashes), seconds - 1, report)
            self.assertEqual(len(pairs), len(flashes), "a flash without its beep: " + report)
            self.assertLessEqual(abs(statistics.median(d for _, d in pairs)), MEDIAN_MS, report)
            self.assertLessEqual(max(abs(d) for _, d in pairs), WORST_MS, report)
        except AssertionError:
            print(self.diagnosis(), file=sys.stderr)
            raise

    def test_aac_in_mp4_through_loops(self):
        clip = make_clip(os.path.join(self.dir, "beeps.mp4"), "libx264", "aac")
        self.check(clip, 9, "--loop")

    def test_opus_in_matroska_through_loops(self):
        clip = make_clip(os.path.join(self.dir, "beeps.mkv"), "libx264", "libopus")
        self.check(clip, 9, "--loop")

    def test_aac_in_mp4_after_a_device_loss(self):
        clip = make_clip(os.path.join(self.dir, "beeps-reset.mp4"), "libx264", "aac")
        self.check(clip, 7, "--loop", "--reset-at", "1500")

    def test_opus_in_matroska_after_a_device_loss(self):
        clip = make_clip(os.path.join(self.dir, "beeps-reset.mkv"), "libx264", "libopus")
        self.check(clip, 7, "--loop", "--reset-at", "1500")


if __name__ == "__main__":
    unittest.main()
