#!/usr/bin/env python3
"""Runs the rows of tests/playback-cases.txt against one build of `vantor`:
the Linux program, or the Windows one under Wine.

  vantor_cases.py --platform linux --vantor build/bin/vantor --case NAME
  vantor_cases.py --platform wine --vantor build-windows/bin/vantor.exe --case NAME
  vantor_cases.py --platform wine --prepare-prefix     (a fresh Wine prefix)
  vantor_cases.py --list [--platform P]                (the cases of a platform)

Clips come from make_test_clip (--clip-tool), which makes TestMedia's clips and
prints their expected colours. Snapshots are decoded here (a small PNG reader),
not by vantor. Under Wine, WINEPREFIX names the prefix and the run needs an X
display (xvfb-run); paths are handed over as Z: paths.
"""
import argparse
import functools
import http.server
import os
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "playback-cases.txt")
# Colours pass a lossy codec and two conversions; each channel lands within this.
TOLERANCE = 16
# Longer than any row takes (12 s at most under Wine), short enough that a
# run that hangs does not hold the suite up for long.
RUN_TIMEOUT = 25


class Row:
    def __init__(self, fields, line):
        self.name, platforms, self.media, command, checks, limits = fields
        self.line = line
        self.platforms = {"linux", "wine"} if platforms == "both" else {platforms}
        self.command = shlex.split(command)
        self.checks = [c.strip() for c in checks.split(";") if c.strip()]
        self.limits = {}
        for limit in filter(None, (l.strip() for l in limits.split(";"))):
            platform, _, why = limit.partition(":")
            self.limits[platform.strip()] = why.strip()


def read_table():
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [x.strip() for x in line.rstrip("\n").split("|")]
            if len(fields) != 6:
                raise SystemExit(f"{TABLE}:{number}: six columns expected, got {len(fields)}")
            rows.append(Row(fields, number))
    return rows


# --- PNG ------------------------------------------------------------------------

def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise AssertionError(f"{path}: bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise AssertionError(f"{path}: only 8-bit RGB/RGBA without interlace is read here")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if bpp == 3 else bytes(
            v for x in range(width) for v in line[x * 4:x * 4 + 3]))
        previous = line
    return width, height, rows


def mean(rows, x0, y0, x1, y1):
    total, count = [0, 0, 0], 0
    step = max(1, (x1 - x0) // 64), max(1, (y1 - y0) // 64)
    for y in range(y0, y1, step[1]):
        row = rows[y]
        for x in range(x0, x1, step[0]):
            for c in range(3):
                total[c] += row[x * 3 + c]
            count += 1
    return tuple(round(t / count) for t in total)


def near(a, b):
    return all(abs(x - y) <= TOLERANCE for x, y in zip(a, b))


# --- Running vantor ----------------------------------------------------------------

class Platform:
    def __init__(self, name, vantor):
        self.name = name
        self.vantor = os.path.abspath(vantor) if vantor else None

    def path(self, path):
        """A local path as the program sees it."""
        path = os.path.abspath(path)
        return "Z:" + path.replace("/", "\\") if self.name == "wine" else path

    def run(self, args, cwd, no_d3dx=False):
        command = (["wine", self.vantor] if self.name == "wine" else [self.vantor]) + args
        env = dict(os.environ)
        if self.name == "wine":
            env.setdefault("WINEDEBUG", "-all")
            if no_d3dx:
                # As on a system without the DirectX end-user runtime.
                overrides = [o for o in env.get("WINEDLLOVERRIDES", "").split(";") if o]
                env["WINEDLLOVERRIDES"] = ";".join(overrides + ["d3dx9_43=d"])
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        try:
            stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
            status = process.returncode
        except subprocess.TimeoutExpired:
            # What it printed until then still tells where it stood.
            process.kill()
            stdout, stderr = process.communicate(timeout=30)
            status = "timeout"
        elapsed = time.monotonic() - started
        # Wine's console writes CR LF; the program's own lines are the same.
        out = stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        return status, out, err, elapsed


def prepare_prefix():
    prefix = os.environ["WINEPREFIX"]
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    env = dict(os.environ, WINEDEBUG="-all")
    started = time.monotonic()
    subprocess.run(["wine", "wineboot", "-i"], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=300)
    print(f"wine prefix {prefix} made in {time.monotonic() - started:.1f} s")


class ClipServer:
    """The clips' directory over HTTP on 127.0.0.1, on a port the system chooses."""

    def __init__(self, directory):
        handler = functools.partial(QuietHandler, directory=directory)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{name}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Files with byte ranges (players seek in what they stream), no log."""

    def log_message(self, *args):
        pass

    def send_head(self):
        wanted = self.headers.get("Range", "")
        path = self.translate_path(self.path)
        if not wanted.startswith("bytes=") or not os.path.isfile(path):
            return super().send_head()
        size = os.path.getsize(path)
        first, _, last = wanted[6:].split(",")[0].partition("-")
        try:
            start = int(first) if first else max(0, size - int(last))
            end = min(int(last), size - 1) if first and last else size - 1
        except ValueError:
            return super().send_head()
        if start >= size or start > end:
            self.send_error(416)
            return None
        f = open(path, "rb")
        f.seek(start)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        self.range_left = end - start + 1
        return f

    def copyfile(self, source, outputfile):
        left = getattr(self, "range_left", None)
        if left is None:
            return super().copyfile(source, outputfile)
        while left > 0:
            chunk = source.read(min(65536, left))
            if not chunk:
                break
            outputfile.write(chunk)
            left -= len(chunk)


class Clips:
    def __init__(self, tool):
        self.tool = tool
        out = subprocess.run([tool, "--colours"], check=True, capture_output=True, text=True,
                             timeout=30).stdout
        self.colours = {}
        for line in out.splitlines():
            key, *values = line.split()
            if key.startswith("top") or key == "bottom":
                self.colours[key] = tuple(int(v) for v in values)
            elif key == "seconds":
                self.seconds = float(values[0])

    def make(self, name):
        out = subprocess.run([self.tool, name], check=True, capture_output=True, text=True,
                             timeout=600).stdout.split()
        return {"path": out[1], "width": int(out[2]), "height": int(out[3])}


def option(row, key):
    """The value of a check KEY=VALUE of the row, or None."""
    for check in row.checks:
        if check.startswith(key + "="):
            return check[len(key) + 1:]
    return None


# A clip whose frames carry their number: 3 s at 25 fps, 320x240, with sound;
# the middle row holds the number in binary, 8 bits of 40 pixels each, the
# lowest bit at the left, white for 1.
FRAMES = {"fps": 25, "count": 75, "width": 320, "height": 240}


# The same frames without B-frames (frames-no-b: its H.264 stream needs no
# reordering, and so no edit list to start its first frame at 0), in an MPEG
# program stream (frames:mpg, MPEG-2 video and MPEG audio) or transport
# stream (frames:ts, H.264 and AAC): their time stamps start after 0, and
# their demuxers seek and loop their own ways.
FRAME_CLIPS = {
    "frames": ("mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"]),
    "frames-no-b": ("mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0",
                            "-c:a", "aac"]),
    "frames:mpg": ("mpg", ["-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-c:a", "mp2",
                           "-f", "mpeg"]),
    "frames:ts": ("ts", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                         "-f", "mpegts"]),
}


def make_frame_clip(work, kind="frames"):
    container, codecs = FRAME_CLIPS[kind]
    suffix = "-no-b" if kind == "frames-no-b" else ""
    path = os.path.join(work, f"frames-25fps{suffix}.{container}")
    if os.path.exists(path):
        return path
    temp = f"{path}.{os.getpid()}.{container}"
    lum = "255*mod(floor(N/pow(2\\,floor(X/40)))\\,2)"
    # Below the number, noise: a file of a real clip's size (a transport
    # stream of a few kilobytes has too few clock references for its
    # demuxer to find its duration).
    if container != "mp4":
        lum = f"if(lt(Y\\,200)\\,{lum}\\,random(1)*255)"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"color=black:size=320x240:rate=25:duration=3,format=gray,geq=lum='{lum}'",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=3"] +
                   codecs + ["-shortest", temp], check=True, timeout=120)
    os.replace(temp, path)
    return path


def frame_number(png):
    width, height, rows = read_png(png)
    row = rows[height // 2]
    step = width // 8
    return sum(1 << b for b in range(8) if row[(b * step + step // 2) * 3] > 128)


def run_row(row, platform, clips, work, other=None):
    """Runs one row; returns a list of failures (empty: it passed) and the output."""
    failures = []
    saved_transcript = ""
    scratch = tempfile.mkdtemp(dir=work, prefix=f"{row.name}-")
    server = None
    clip = None
    try:
        # Several media, joined by '+', play on channels of their own; each
        # snapshot is then checked on every channel whose media is a clip.
        names = row.media.split("+")
        channel_clips = []
        media_args = []
        for name in names:
            clip = None
            if name == "missing":
                media = platform.path(os.path.join(scratch, "no-such-clip.mp4"))
            elif name.startswith("url:"):
                clip = clips.make(name[4:])
                server = ClipServer(os.path.dirname(clip["path"]))
                media = server.url(os.path.basename(clip["path"]))
            elif name.startswith("device:"):
                media = name
            elif name in FRAME_CLIPS:
                clip = {"path": make_frame_clip(work, name), "width": FRAMES["width"],
                        "height": FRAMES["height"]}
                media = platform.path(clip["path"])
            else:
                clip = clips.make(name)
                media = platform.path(clip["path"])
            channel_clips.append(clip)
            media_args.append(media)
        # name=NAME: the clip under that name, beside the project.
        if option(row, "name"):
            renamed = os.path.join(scratch, option(row, "name"))
            shutil.copyfile(clip["path"], renamed)
            media_args = [platform.path(renamed)]

        command, *options = row.command
        project = os.path.join(scratch, "project.vntp")
        # from=other: the other platform's program saves the project that this
        # one opens; to=other: this one saves it and the other opens it.
        # by-path keeps the media's path in the project instead of the file.
        travel = option(row, "from") or option(row, "to")
        if travel:
            saver, opener = (other, platform) if option(row, "from") else (platform, other)
            if not other or not other.vantor or not os.path.exists(other.vantor):
                raise SystemExit(f"{row.name}: needs --other-vantor")
            source = renamed if option(row, "name") else clip["path"]
            save_args = ["save", saver.path(project), saver.path(source),
                         "--base-dir", saver.path(os.path.join(scratch, "save-base"))]
            save_args += ["--no-embed"] if "by-path" in row.checks else []
            status, out, err, elapsed = saver.run(save_args, scratch)
            saved_transcript = (f"$ [{saver.name}] vantor {' '.join(save_args)}\n"
                                f"(exit {status}, {elapsed:.1f} s)\n--- stdout\n{out}--- stderr\n{err}")
            if status != 0:
                return [f"the {saver.name} program did not save the project"], saved_transcript
            platform = opener
            media_args = [opener.path(project)]
        # save writes the project first: vantor save PROJECT MEDIA ...
        args = [command] + ([platform.path(project)] if command == "save" else []) + media_args
        if command == "open" and not travel:
            raise SystemExit(f"{row.name}: an open row needs from=other or to=other")
        args += ["--base-dir", platform.path(os.path.join(scratch, "base"))]
        args += options
        expected_exit = 0
        pictures = []  # (file, top colour, what)
        frames = []  # (file, frame number expected, frames of tolerance, what)
        end_png = None
        pixel_points = []
        upload_log = None
        for check in row.checks:
            if check.startswith("at="):
                ms, colour = check[3:].split(":")
                png = os.path.join(scratch, f"at{ms}.png")
                args += ["--snapshot-at", f"{ms}:{platform.path(png)}"]
                pictures.append((png, f"top{colour}", f"at {ms} ms"))
            elif check.startswith("frame="):
                ms, number, *within = check[6:].split(":")
                png = os.path.join(scratch, f"frame{ms}.png")
                args += ["--snapshot-at", f"{ms}:{platform.path(png)}"]
                frames.append((png, int(number), int(within[0]) if within else 1, f"at {ms} ms"))
            elif check.startswith("last="):
                if end_png is None:
                    end_png = os.path.join(scratch, "end.png")
                    args += ["--snapshot", platform.path(end_png)]
                frames.append((end_png, int(check[5:]), 0, "at the end"))
            elif check.startswith("end=") or check == "pixels":
                if end_png is None:
                    end_png = os.path.join(scratch, "end.png")
                    args += ["--snapshot", platform.path(end_png)]
                if check.startswith("end="):
                    pictures.append((end_png, f"top{check[4:]}", "at the end"))
                else:
                    w, h = clip["width"], clip["height"]
                    pixel_points = [(w // 2, h // 4), (w // 2, h * 3 // 4)]
                    for x, y in pixel_points:
                        args += ["--pixel", f"{x},{y}"]
            elif check.startswith("passes="):
                upload_log = os.path.join(scratch, "uploads.txt")
                args += ["--upload-log", platform.path(upload_log)]
            elif check.startswith("exit="):
                expected_exit = int(check[5:])
            elif check == "saved" and command != "save":
                raise SystemExit(f"{row.name}: 'saved' checks a save row")

        status, out, err, elapsed = platform.run(args, scratch, no_d3dx="no-d3dx" in row.checks)
        transcript = saved_transcript + (f"$ [{platform.name}] vantor {' '.join(args)}\n(exit {status}, {elapsed:.1f} s)\n"
                      f"--- stdout\n{out}--- stderr\n{err}")
        # The suite's ALSA configuration has a null device and sequencer.
        if platform.name == "wine" and "ALSA lib" in err:
            failures.append("ALSA printed errors (standard error)")
        if status == "timeout":
            failures.append(f"did not end within {RUN_TIMEOUT} s")
        elif status != expected_exit:
            failures.append(f"exit status {status}, expected {expected_exit}")

        if len(names) > 1:
            # FILE.png of channel N is FILE-N.png; a channel without a clip writes none.
            pictures = [(png[:-4] + f"-{n}.png", colour, f"{what} on channel {n}", channel_clip)
                        for png, colour, what in pictures
                        for n, channel_clip in enumerate(channel_clips) if channel_clip]
        else:
            pictures = [(png, colour, what, clip) for png, colour, what in pictures]
        for png, colour, what, clip in pictures:
            if not os.path.exists(png):
                failures.append(f"no snapshot {what} ({os.path.basename(png)})")
                continue
            w, h, rows = read_png(png)
            if clip and (w, h) != (clip["width"], clip["height"]):
                failures.append(f"snapshot {what} is {w}x{h}, the clip {clip['width']}x{clip['height']}")
            top = mean(rows, w // 8, h // 8, w - w // 8, h // 2 - h // 8)
            bottom = mean(rows, w // 8, h // 2 + h // 8, w - w // 8, h - h // 8)
            if not near(top, clips.colours[colour]):
                failures.append(f"snapshot {what}: top {top}, expected {colour} {clips.colours[colour]}")
            if not near(bottom, clips.colours["bottom"]):
                failures.append(f"snapshot {what}: bottom {bottom}, expected {clips.colours['bottom']}")

        for png, number, tolerance, what in frames:
            if not os.path.exists(png):
                failures.append(f"no snapshot {what} ({os.path.basename(png)})")
                continue
            shown = frame_number(png)
            if abs(shown - number) > tolerance:
                failures.append(f"snapshot {what} shows frame {shown}, expected {number}"
                                + (f" (within {tolerance})" if tolerance else ""))

        if pixel_points:
            values = {}
            for line in out.splitlines():
                if line.startswith("pixel "):
                    point, _, rgb = line[6:].partition(":")
                    values[tuple(int(v) for v in point.split(","))] = tuple(int(v) for v in rgb.split())
            if os.path.exists(end_png):
                w, h, rows = read_png(end_png)
                for x, y in pixel_points:
                    shown = tuple(rows[y][x * 3:x * 3 + 3])
                    value = values.get((x, y))
                    if value is None:
                        failures.append(f"no pixel value printed for {x},{y}")
                    elif not all(abs(a - b) <= 2 for a, b in zip(value, shown)):
                        failures.append(f"GetPixelValue({x},{y}) = {value}, the snapshot shows {shown}")

        for check in row.checks:
            if check == "saved" and not (os.path.exists(project) and os.path.getsize(project) > 0):
                failures.append("no project was written")
            if check.startswith("err~") and check[4:] not in err:
                failures.append(f"standard error lacks '{check[4:]}'")
            elif check.startswith("out~") and check[4:] not in out:
                failures.append(f"standard output lacks '{check[4:]}'")
            elif check == "size" and f"size:     {clip['width']} x {clip['height']}" not in out:
                failures.append(f"info does not say the size {clip['width']} x {clip['height']}")
            elif check == "duration":
                lines = [l for l in out.splitlines() if l.startswith("duration:")]
                if not lines or abs(float(lines[0].split()[1]) - clips.seconds) > 0.2:
                    failures.append(f"info's duration is not {clips.seconds} s: {lines}")
            elif check == "fps":
                lines = [l for l in out.splitlines() if l.startswith("frames:")]
                if not lines or abs(float(lines[0].split()[1]) - 25.0) > 0.01:
                    failures.append(f"info's frame rate is not 25: {lines}")
            elif check.startswith("passes="):
                failures += loop_failures(upload_log, int(check[7:]))
        return failures, transcript
    finally:
        if server:
            server.close()
        shutil.rmtree(scratch, ignore_errors=True)


def loop_failures(upload_log, passes):
    """A looping frames clip keeps to the clock: from the second pass on
    (the first may start late, while the graph starts), pass k begins k - 1
    clip lengths after the second, and each whole pass shows its frames in
    order. Where a pass stands on the clock is read from its first ten
    frames (the median of each one's upload less its place in the clip), so
    that a first frame shown late, behind a seam that drained the stream and
    sought back on a loaded machine, does not count as the pass being late
    when the frames after it are on time. The slack is for the real
    platform, whose stop, seek and run at each seam show a pass's first
    frames up to two host frames late; the lateness must not grow from pass
    to pass (each pass there used to last 0.28 s longer than the clip: 2.8 s
    behind after ten passes)."""
    if not upload_log or not os.path.exists(upload_log):
        return ["no upload log was written"]
    with open(upload_log) as f:
        rows = [(float(a), int(c)) for a, _, c in (line.split() for line in f if line.strip())]
    frame_ms = 1000.0 / FRAMES["fps"]
    runs, previous = [[]], None  # each pass: (first upload, frame number) of each frame
    for clock_ms, number in rows:
        if previous is not None and number < previous:
            runs.append([])
        if number != previous:
            runs[-1].append((clock_ms, number))
        previous = number
    if len(runs) - 1 < passes:
        return [f"{len(runs)} passes shown, expected at least {passes + 1}"]
    failures = []
    length_ms = FRAMES["count"] * frame_ms
    starts = [statistics.median(t - i * frame_ms for i, (t, _) in enumerate(run[:10]))
              for run in runs[1:]]
    offsets = [round(start - starts[0] - k * length_ms, 1) for k, start in enumerate(starts)]
    if any(abs(offset) > 50 for offset in offsets):
        failures.append(f"the passes drift from the clock: starts off by {offsets} ms")
    for k, run in enumerate(runs[1:-1], start=2):
        numbers = [number for _, number in run]
        if numbers != sorted(numbers) or len(set(numbers)) < FRAMES["count"] - 3:
            failures.append(f"pass {k} shows {len(set(numbers))} frames, not in order: {numbers}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--platform", choices=["linux", "wine"], default="linux")
    parser.add_argument("--vantor")
    parser.add_argument("--clip-tool")
    # The other platform's program, for rows whose project travels (from=other, to=other).
    parser.add_argument("--other-vantor")
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--prepare-prefix", action="store_true")
    parser.add_argument("--end-prefix", action="store_true")
    args = parser.parse_args()

    rows = [r for r in read_table() if args.platform in r.platforms]
    if args.list:
        print("\n".join(r.name for r in rows))
        return 0
    if args.prepare_prefix:
        prepare_prefix()
        return 0
    if args.end_prefix:
        # The prefix's server and whatever still runs in it end; none running is fine.
        subprocess.run(["wineserver", "-k"], timeout=60, stderr=subprocess.DEVNULL)
        return 0
    if not args.vantor or not os.path.exists(args.vantor):
        print(f"vantor_cases: no program at {args.vantor}"
              + (" (scripts/build-windows makes it)" if args.platform == "wine" else ""),
              file=sys.stderr)
        return 77 if args.platform == "wine" else 1
    platform = Platform(args.platform, args.vantor)
    other = Platform("linux" if args.platform == "wine" else "wine", args.other_vantor)
    os.makedirs(args.work, exist_ok=True)
    clips = Clips(args.clip_tool)
    selected = [r for r in rows if not args.case or r.name in args.case]
    if args.case and len(selected) != len(set(args.case)):
        print(f"vantor_cases: no such case for {args.platform}: {args.case}", file=sys.stderr)
        return 1
    failed = 0
    for row in selected:
        failures, transcript = run_row(row, platform, clips, args.work, other)
        limit = row.limits.get(args.platform)
        if limit is not None:
            kind = "OPEN DIFFERENCE" if limit.startswith("open:") else "KNOWN LIMIT"
            if failures:
                print(f"{kind} {row.name} ({args.platform}): {limit}\n"
                      f"  seen: {'; '.join(failures)}\n{transcript}")
            elif kind == "OPEN DIFFERENCE":
                # Seen to come and go from run to run: a pass is reported, not failed.
                print(f"{kind} {row.name} ({args.platform}): passed this time; {limit}\n"
                      f"{transcript}")
            else:
                print(f"FAIL {row.name}: listed as a known limit on {args.platform} ({limit}), "
                      f"but it passed: take the limit out of the table\n{transcript}")
                failed += 1
        elif failures:
            print(f"FAIL {row.name} (tests/playback-cases.txt:{row.line}):\n  " +
                  "\n  ".join(failures) + f"\n{transcript}")
            failed += 1
        else:
            print(f"ok {row.name}\n{transcript}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
