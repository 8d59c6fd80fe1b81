#!/usr/bin/env python3
"""Plays a matrix of media through `vantor` and checks what it shows against
ffmpeg's own decode of the same files.

  conformance.py --vantor build/bin/vantor            the whole matrix
  conformance.py --vantor ... --fast                  the quick subset (CI)
  conformance.py --vantor ... --case 'ts|mpg'         the cases whose name matches
  conformance.py --list [--fast]                      the cases' names

Every file is made here with ffmpeg from its built-in test sources (a moving
test picture whose hue turns once every three seconds, so a picture from the
wrong time differs in colour everywhere), the same bytes on every run. For
each case:

- a file that has a video stream ffmpeg decodes must open and play: each
  snapshot (taken at the first upload at or after its time) is compared with
  ffmpeg's decode of the frame on show at the position the snapshot was taken
  at (the frame whose time, counted from the video's first frame, is the last
  one at or before that position); the mean difference of each channel must
  be at most TOLERANCE (levels of 255), and the frame must be that one or its
  neighbour (a host frame of slack). The number of frames uploaded is
  compared with the number ffmpeg decodes, and the size and duration that
  `vantor info` reports with ffprobe's.
- a file with no video a decoder can read must be refused, and at once
  (within --refuse-limit seconds, the whole process).
- a damaged file plays what decodes and ends by itself (not "playing" with a
  frozen picture): at least half of ffmpeg's frames are uploaded and the run
  ends within its length and a few seconds.

One line per case, then `conformance: N ok of M`. Exit status 0 when every
case passed.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Mean difference per channel (0..255) between a snapshot and ffmpeg's
# decode of the same frame: the two decoders' colour conversions and
# rounding differ by a few levels; a wrong frame (the hue turns 2 degrees a
# frame at 30 fps) or wrong colours differ by far more.
TOLERANCE = 6.0
# The reported duration may differ from ffprobe's by a frame's length and
# this much.
DURATION_SLACK_S = 0.05
# Longest a single vantor run may take beyond the clip's own length.
RUN_SLACK_S = 15

SRC = "testsrc2=size={w}x{h}:rate={r}:duration=60,hue=H=2*PI*t/3"


class Case:
    def __init__(self, name, ext, args, kind="video", dur=2.0, w=320, h=240, rate=30,
                 snaps=None, fast=False, inputs=None, post=None, audio=None):
        self.name = name
        self.ext = ext
        self.args = args          # ffmpeg output options
        self.kind = kind          # video | still | refuse | damaged
        self.dur = dur
        self.w, self.h, self.rate = w, h, rate
        self.snaps = snaps
        self.fast = fast
        self.inputs = inputs      # ffmpeg input options, the test picture when None
        self.post = post          # a function (path, work) that damages the made file
        self.audio = audio        # an audio source for lavfi, with the video


def truncate(fraction):
    def damage(path, work):
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(int(size * fraction))
    return damage


def corrupt(fraction, seed):
    def damage(path, work):
        with open(path, "rb") as f:
            data = bytearray(f.read())
        rnd = random.Random(seed)
        for _ in range(int(len(data) * fraction)):
            data[rnd.randrange(len(data))] = rnd.randrange(256)
        with open(path, "wb") as f:
            f.write(bytes(data))
    return damage


def replace_with(data):
    def damage(path, work):
        with open(path, "wb") as f:
            f.write(data)
    return damage


def rotate(degrees):
    # ffmpeg writes the display matrix of a "rotate" tag only when it copies
    # the stream.
    def remux(path, work):
        turned = path + ".turned.mp4"
        r = run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-i", path, "-c", "copy",
                 "-metadata:s:v:0", f"rotate={degrees}", turned])
        if r.returncode != 0:
            raise RuntimeError("ffmpeg: " + r.stderr.decode(errors="replace").strip()[-300:])
        os.replace(turned, path)
    return remux


X264 = ["-c:v", "libx264", "-preset", "veryfast"]
BT709 = ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"]


def cases():
    c = []
    add = c.append
    # Codecs, each in a container it is commonly found in.
    add(Case("h264-mp4", "mp4", X264 + ["-pix_fmt", "yuv420p"], fast=True))
    add(Case("h264-10bit-mkv", "mkv", X264 + ["-pix_fmt", "yuv420p10le"]))
    add(Case("h264-422-mkv", "mkv", X264 + ["-pix_fmt", "yuv422p"]))
    add(Case("h264-444-mkv", "mkv", X264 + ["-pix_fmt", "yuv444p"]))
    add(Case("h264-422-10bit-mov", "mov", X264 + ["-pix_fmt", "yuv422p10le"]))
    add(Case("hevc-mp4", "mp4", ["-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1",
                                 "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"]))
    add(Case("hevc-10bit-mkv", "mkv", ["-c:v", "libx265", "-preset", "ultrafast",
                                       "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"]))
    add(Case("vp8-webm", "webm", ["-c:v", "libvpx", "-b:v", "1M", "-deadline", "realtime"],
             fast=True))
    add(Case("vp9-webm", "webm", ["-c:v", "libvpx-vp9", "-b:v", "1M", "-deadline", "realtime",
                                  "-cpu-used", "8"]))
    add(Case("vp9-444-mkv", "mkv", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv444p", "-deadline",
                                    "realtime", "-cpu-used", "8"]))
    add(Case("av1-mkv", "mkv", ["-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "1M",
                                "-row-mt", "1"]))
    add(Case("av1-mp4", "mp4", ["-c:v", "libsvtav1", "-preset", "12"]))
    add(Case("mpeg1-mpg", "mpg", ["-c:v", "mpeg1video", "-q:v", "3", "-f", "mpeg"], fast=True))
    add(Case("mpeg2-mpg", "mpg", ["-c:v", "mpeg2video", "-q:v", "3", "-f", "vob"], fast=True))
    add(Case("mpeg2-ts", "ts", ["-c:v", "mpeg2video", "-q:v", "3"]))
    add(Case("h264-ts", "ts", X264 + ["-pix_fmt", "yuv420p"], dur=3.0, fast=True,
             snaps=[500, 1500, 2850]))
    add(Case("mpeg4-avi", "avi", ["-c:v", "mpeg4", "-q:v", "3"]))
    add(Case("mpeg4-mp4", "mp4", ["-c:v", "mpeg4", "-q:v", "3"]))
    add(Case("theora-ogg", "ogv", ["-c:v", "libtheora", "-q:v", "7"]))
    add(Case("mjpeg-avi", "avi", ["-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"]))
    add(Case("mjpeg-mov", "mov", ["-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"]))
    add(Case("prores-mov", "mov", ["-c:v", "prores_ks", "-profile:v", "2"]))
    add(Case("prores4444-mov", "mov", ["-c:v", "prores_ks", "-profile:v", "4",
                                       "-pix_fmt", "yuva444p10le"]))
    add(Case("ffv1-mkv", "mkv", ["-c:v", "ffv1"]))
    add(Case("raw-rgb24-avi", "avi", ["-c:v", "rawvideo", "-pix_fmt", "bgr24"]))
    add(Case("raw-rgb555-avi", "avi", ["-c:v", "rawvideo", "-pix_fmt", "rgb555le"], fast=True))
    add(Case("raw-yuv420-avi", "avi", ["-c:v", "rawvideo", "-pix_fmt", "yuv420p"]))
    add(Case("raw-yuyv-mkv", "mkv", ["-c:v", "rawvideo", "-pix_fmt", "yuyv422"]))
    add(Case("flv1-flv", "flv", ["-c:v", "flv", "-q:v", "3"]))
    add(Case("h264-flv", "flv", X264 + ["-pix_fmt", "yuv420p"]))
    add(Case("h264-mov", "mov", X264 + ["-pix_fmt", "yuv420p"]))
    add(Case("vp9-mp4", "mp4", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"]))
    # Geometry.
    add(Case("odd-size-vp9", "webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime",
                                      "-cpu-used", "8"], w=321, h=241))
    add(Case("odd-size-h264-444", "mkv", X264 + ["-pix_fmt", "yuv444p"], w=321, h=241, fast=True))
    add(Case("odd-size-mjpeg", "avi", ["-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"],
             w=175, h=97))
    add(Case("1x1-ffv1", "mkv", ["-c:v", "ffv1"], w=1, h=1,
             inputs=["-f", "lavfi", "-i",
                     "color=c=red:size=1x1:rate=30,format=yuv444p,hue=H=2*PI*t/3"]))
    add(Case("2x2-h264", "mp4", X264 + ["-pix_fmt", "yuv420p"], w=2, h=2,
             inputs=["-f", "lavfi", "-i", "color=c=red:size=2x2:rate=30,hue=H=2*PI*t/3"]))
    add(Case("anamorphic-h264", "mp4", X264 + ["-pix_fmt", "yuv420p", "-vf", "setsar=16/11"],
             w=720, h=576, rate=25))
    # Pictures of these sizes say their colour matrix: for one that does not,
    # decoders guess (GStreamer BT.709 from 720 lines, ffmpeg always BT.601).
    add(Case("tall-h264", "mp4", X264 + ["-pix_fmt", "yuv420p"] + BT709, w=240, h=1280))
    add(Case("4k-h264", "mp4", X264 + ["-pix_fmt", "yuv420p", "-preset", "ultrafast"] + BT709,
             w=3840, h=2160, dur=1.0, snaps=[300, 800]))
    # Timing.
    add(Case("rate-0.5", "mp4", X264 + ["-pix_fmt", "yuv420p"], rate=0.5, dur=6.0,
             snaps=[500, 2500, 4000]))
    add(Case("rate-1", "mkv", X264 + ["-pix_fmt", "yuv420p"], rate=1, dur=4.0,
             snaps=[500, 1500, 3000]))
    add(Case("rate-60", "mp4", X264 + ["-pix_fmt", "yuv420p"], rate=60))
    add(Case("rate-120", "mkv", X264 + ["-pix_fmt", "yuv420p"], rate=120, fast=True))
    add(Case("rate-23.976", "mp4", X264 + ["-pix_fmt", "yuv420p"], rate="24000/1001"))
    add(Case("vfr-mkv", "mkv", X264 + ["-pix_fmt", "yuv420p", "-vf",
                                       "setpts='N/30/TB+if(gte(N,30),(N-30)/60/TB,0)'",
                                       "-fps_mode", "vfr"]))
    # An edit list that begins with 3 s of nothing.
    add(Case("start-offset-mp4", "mp4", X264 + ["-pix_fmt", "yuv420p", "-output_ts_offset", "3"],
             fast=True))
    add(Case("start-offset-mkv", "mkv", X264 + ["-pix_fmt", "yuv420p", "-output_ts_offset", "5"]))
    add(Case("start-offset-ts", "ts", ["-c:v", "mpeg2video", "-q:v", "3", "-output_ts_offset",
                                       "10"], snaps=[300, 1000, 1900]))
    add(Case("bframes-pyramid", "mp4", X264 + ["-pix_fmt", "yuv420p", "-bf", "3",
                                                "-x264-params", "b-pyramid=normal"], fast=True))
    add(Case("edit-list-mov", "mov", X264 + ["-pix_fmt", "yuv420p", "-bf", "2"],
             inputs=["-f", "lavfi", "-i", SRC.format(w=320, h=240, r=30), "-ss", "0.5"]))
    add(Case("open-gop-mpeg2-ts", "ts", ["-c:v", "mpeg2video", "-bf", "2", "-g", "12",
                                         "-q:v", "3"]))
    # Sound with the picture.
    add(Case("h264-aac-mp4", "mp4", X264 + ["-pix_fmt", "yuv420p", "-c:a", "aac"],
             audio="sine=frequency=1000:sample_rate=48000", fast=True))
    add(Case("vp9-opus-webm", "webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                                       "8", "-c:a", "libopus"],
             audio="sine=frequency=1000:sample_rate=48000"))
    add(Case("mpeg2-mp2-ts", "ts", ["-c:v", "mpeg2video", "-q:v", "3", "-c:a", "mp2"],
             audio="sine=frequency=1000:sample_rate=48000", snaps=[300, 1000, 1900]))
    add(Case("theora-vorbis-ogg", "ogv", ["-c:v", "libtheora", "-q:v", "7", "-c:a", "libvorbis"],
             audio="sine=frequency=1000:sample_rate=48000"))
    # A phone's portrait video: the picture is stored sideways, with a
    # display matrix that says to turn it a quarter turn (which way the tag
    # turns differs between ffmpeg versions; ffprobe's matrix is the oracle).
    add(Case("rotation-90-mp4", "mp4", X264 + ["-pix_fmt", "yuv420p"], post=rotate(270),
             fast=True))
    add(Case("rotation-180-mov", "mov", X264 + ["-pix_fmt", "yuv420p"], post=rotate(180)))
    add(Case("rotation-270-mp4", "mp4", X264 + ["-pix_fmt", "yuv420p"], post=rotate(90)))
    # Stills and animations.
    for name, ext, args, fast in [
        ("png-rgb24", "png", ["-pix_fmt", "rgb24"], False),
        ("png-rgb48", "png", ["-pix_fmt", "rgb48be"], True),
        ("png-rgba", "png", ["-pix_fmt", "rgba"], False),
        ("png-gray", "png", ["-pix_fmt", "gray"], False),
        ("png-gray16", "png", ["-pix_fmt", "gray16be"], False),
        ("png-palette", "png", ["-pix_fmt", "pal8"], False),
        ("jpeg", "jpg", ["-q:v", "2", "-pix_fmt", "yuvj420p"], False),
        ("bmp", "bmp", ["-pix_fmt", "bgr24"], True),
        ("tiff", "tiff", ["-pix_fmt", "rgb24"], True),
        ("webp", "webp", ["-c:v", "libwebp", "-lossless", "1"], False),
    ]:
        add(Case(name, ext, ["-frames:v", "1", "-update", "1"] + args, kind="still", fast=fast,
                 snaps=[0]))
    add(Case("gif-anim", "gif", ["-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"],
             rate=10, dur=2.0))
    add(Case("apng-anim", "apng", ["-plays", "0", "-f", "apng"], rate=10, dur=2.0, fast=True))
    # (No animated WebP: the oracle, ffmpeg 5.1, does not decode it.)
    # Damage.
    add(Case("mp4-cut-10pct", "mp4", X264 + ["-pix_fmt", "yuv420p"], kind="refuse",
             post=truncate(0.10), fast=True))
    # The index whole, the first frame cut: nothing decodes, and the stream
    # ends at once.
    add(Case("mp4-faststart-cut-3pct", "mp4", X264 + ["-pix_fmt", "yuv420p", "-movflags",
                                                      "+faststart"], kind="refuse",
             post=truncate(0.03), dur=4.0, fast=True))
    add(Case("mp4-faststart-cut-50pct", "mp4", X264 + ["-pix_fmt", "yuv420p", "-movflags",
                                                       "+faststart"], kind="damaged",
             post=truncate(0.5), dur=4.0))
    add(Case("mkv-cut-50pct", "mkv", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=truncate(0.5), dur=4.0))
    add(Case("ts-cut-50pct", "ts", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=truncate(0.5), dur=4.0))
    # This damage hits the stream's only sequence parameter set (its profile
    # byte): ffmpeg decodes a 16x160 picture from the misread header,
    # GStreamer's parser finds no frame at all.
    add(Case("ts-corrupt-1pct", "ts", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=corrupt(0.01, 23), dur=6.0))
    # The same share of damage with the header whole: nearly every packet
    # has a damaged byte, its counter or its frame's data.
    add(Case("ts-corrupt-1pct-b", "ts", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=corrupt(0.01, 1), dur=6.0))
    add(Case("ts-corrupt-0.2pct", "ts", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=corrupt(0.002, 23), dur=6.0))
    add(Case("mpg-corrupt-0.5pct", "mpg", ["-c:v", "mpeg2video", "-q:v", "3", "-f", "vob"],
             kind="damaged", post=corrupt(0.005, 11), dur=4.0))
    add(Case("mkv-corrupt-0.1pct", "mkv", X264 + ["-pix_fmt", "yuv420p"], kind="damaged",
             post=corrupt(0.001, 5), dur=4.0))
    add(Case("mpg-corrupt-1pct", "mpg", ["-c:v", "mpeg2video", "-q:v", "3", "-f", "vob"],
             kind="damaged", post=corrupt(0.01, 7), dur=4.0, fast=True))
    # No video a decoder can read: refused at once.
    add(Case("audio-only-m4a", "m4a", ["-c:a", "aac"], kind="refuse",
             inputs=["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]))
    add(Case("audio-only-mp3", "mp3", ["-c:a", "libmp3lame"], kind="refuse",
             inputs=["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"], fast=True))
    add(Case("empty-file", "mp4", X264, kind="refuse", post=replace_with(b"")))
    add(Case("junk-bytes", "mkv", X264, kind="refuse",
             post=replace_with(bytes(random.Random(1).randrange(256) for _ in range(65536)))))
    add(Case("text-as-avi", "avi", X264, kind="refuse",
             post=replace_with(b"this is not a video\n" * 100), fast=True))
    return c


# --- running tools ------------------------------------------------------------

def run(cmd, timeout=120, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          **kw)


def make_media(case, work):
    path = os.path.join(work, case.name + "." + case.ext)
    if case.inputs is None:
        inputs = ["-f", "lavfi", "-i", SRC.format(w=case.w, h=case.h, r=case.rate)]
    else:
        inputs = case.inputs
    args = case.args
    if case.audio:
        inputs = inputs + ["-f", "lavfi", "-i", case.audio]
    cmd = ["ffmpeg", "-v", "error", "-y", "-nostdin", "-threads", "2"] + inputs + \
        ["-t", str(case.dur)] + args + [path]
    r = run(cmd)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg: " + r.stderr.decode(errors="replace").strip()[-300:])
    if case.post:
        case.post(path, work)
    return path


def probe(path):
    """ffprobe's view of the first video stream: (width, height, duration s,
    frame times in s from the first frame, rotation or None), or None when
    there is no video that decodes."""
    r = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=width,height,duration:format=duration:stream_side_data=rotation",
             "-of", "default=noprint_wrappers=1", path])
    info = {}
    for line in r.stdout.decode(errors="replace").splitlines():
        k, _, v = line.partition("=")
        info.setdefault(k, v)
    if "width" not in info:
        return None
    # The frames as ffmpeg decodes them, with their presentation times.
    r = run(["ffmpeg", "-v", "info", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode",
             "passthrough", "-vf", "showinfo", "-f", "null", "-"], timeout=300)
    times = [float(m.group(1)) for m in
             re.finditer(rb"pts_time:\s*(-?[0-9.]+)", r.stderr)]
    if not times:
        return None
    first = times[0]
    times = [t - first for t in times]

    def num(k):
        try:
            return float(info.get(k, ""))
        except ValueError:
            return None
    duration = num("duration")
    rotation = num("rotation")
    return (int(info["width"]), int(info["height"]), duration, times,
            None if rotation is None else int(rotation))


def frames_rgb(path, first, count, w, h):
    """ffmpeg's decode of frames first .. first+count-1 as RGB bytes."""
    # -noautorotate: the picture as stored, as the module shows it.
    r = run(["ffmpeg", "-v", "error", "-nostdin", "-noautorotate", "-i", path, "-map", "0:v:0",
             "-fps_mode", "passthrough", "-vf", f"select='between(n\\,{first}\\,{first + count - 1})'",
             "-sws_flags", "accurate_rnd+full_chroma_int", "-f", "rawvideo", "-pix_fmt", "rgb24",
             "-"], timeout=300)
    size = w * h * 3
    data = r.stdout
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def png_rgb(path):
    r = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
             path])
    w, h = (int(x) for x in r.stdout.decode().strip().split(",")[:2])
    r = run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt",
             "rgb24", "-"])
    return w, h, r.stdout


def mean_diff(a, b):
    """Mean absolute difference of each channel, over a sample of pixels."""
    n = min(len(a), len(b)) // 3
    step = max(1, n // 40000)
    sums = [0, 0, 0]
    count = 0
    for p in range(0, n, step):
        i = p * 3
        sums[0] += abs(a[i] - b[i])
        sums[1] += abs(a[i + 1] - b[i + 1])
        sums[2] += abs(a[i + 2] - b[i + 2])
        count += 1
    return [s / max(1, count) for s in sums]


def vantor_info(vantor, path):
    t0 = time.monotonic()
    r = run([vantor, "info", path], timeout=60)
    elapsed = time.monotonic() - t0
    out = r.stdout.decode(errors="replace")
    fields = {}
    for line in out.splitlines():
        k, _, v = line.partition(":")
        fields[k.strip()] = v.strip()
    return r.returncode, fields, elapsed, r.stderr.decode(errors="replace")


# --- one case -----------------------------------------------------------------

def check_refusal(case, args, path, problems):
    p = probe(path)
    if p is not None:
        problems.append(f"ffmpeg decodes {len(p[3])} video frames: it is no refusal case")
        return
    t0 = time.monotonic()
    r = run([args.vantor, "play", path, "--upload-log", os.devnull], timeout=60)
    elapsed = time.monotonic() - t0
    if r.returncode == 0:
        problems.append("played, though there is no video")
    if elapsed > args.refuse_limit:
        problems.append(f"refused after {elapsed:.2f} s (at most {args.refuse_limit:.1f} s)")
    if b"CRITICAL" in r.stderr:
        problems.append("a CRITICAL on stderr")


def parse_uploads(path):
    uploads = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                uploads.append((float(parts[0]), float(parts[1])))
    return uploads


def check_case(case, args):
    work = os.path.join(args.work, case.name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    problems = []
    try:
        path = make_media(case, work)
    except RuntimeError as e:
        return "skip", str(e)
    if case.kind == "refuse":
        check_refusal(case, args, path, problems)
        return ("ok" if not problems else "FAIL"), "; ".join(problems) or "refused at once"

    p = probe(path)
    if p is None:
        return "FAIL", "ffmpeg decodes no video of it (the case is wrong)"
    pw, ph, pdur, times, rotation = p
    frame_len = (times[-1] - times[-2]) if len(times) > 1 else 1.0
    length = times[-1] + frame_len
    if case.kind == "still":
        length = 1.0

    code, info, _, err = vantor_info(args.vantor, path)
    if code != 0 or info.get("opened") != "yes":
        return "FAIL", "info: did not open: " + (err.strip().splitlines() or ["?"])[-1]
    size = info.get("size", "")
    if size != f"{pw} x {ph}":
        problems.append(f"size {size}, ffprobe {pw} x {ph}")
    m = re.match(r"([0-9.]+) s", info.get("duration", ""))
    reported = float(m.group(1)) if m else None
    expected = 1.0 if case.kind == "still" else (pdur if pdur else length)
    if case.kind != "damaged":
        if reported is None or abs(reported - expected) > frame_len + DURATION_SLACK_S:
            problems.append(f"duration {info.get('duration')}, ffprobe {expected:.3f} s")
    # ffprobe counts the display matrix's turn anticlockwise; a file's
    # "rotate" tag and `vantor info` count clockwise.
    want_rotation = None if rotation is None else (-rotation) % 360
    if want_rotation:
        line = info.get("rotation")
        if line != f"{want_rotation} (not applied)":
            problems.append(f"rotation line '{line}', expected '{want_rotation} (not applied)'")

    snaps = case.snaps
    if snaps is None:
        # A snapshot is taken at an upload: none comes after the last frame's.
        snaps = [int(min(length * f, times[-1]) * 1000) for f in (0.1, 0.5, 0.9)]
    cmd = [args.vantor, "play", path, "--fps", str(args.host_fps), "--upload-log",
           os.path.join(work, "uploads.txt")]
    if case.kind != "damaged":
        for i, at in enumerate(snaps):
            cmd += ["--snapshot-at", f"{at}:{os.path.join(work, f'snap{i}.png')}"]
    t0 = time.monotonic()
    try:
        r = run(cmd, timeout=length + RUN_SLACK_S + 10)
    except subprocess.TimeoutExpired:
        problems.append("vantor play did not end")
        return "FAIL", "; ".join(problems)
    elapsed = time.monotonic() - t0
    out = r.stdout.decode(errors="replace")
    err = r.stderr.decode(errors="replace")
    if "CRITICAL" in err:
        problems.append("a CRITICAL on stderr")
    uploads = parse_uploads(os.path.join(work, "uploads.txt"))

    if case.kind == "damaged":
        if elapsed > length + RUN_SLACK_S / 3:
            problems.append(f"ran {elapsed:.1f} s for {length:.1f} s of video (frozen?)")
        if len(uploads) < len(times) // 2:
            problems.append(f"{len(uploads)} frames uploaded, ffmpeg decodes {len(times)}")
        if r.returncode != 0 and "stalled" in err:
            problems.append("stalled: " + err.strip().splitlines()[-1])
        summary = f"{len(uploads)} of {len(times)} frames, exit {r.returncode}"
        return ("ok" if not problems else "FAIL"), "; ".join(problems) or summary

    if r.returncode != 0:
        problems.append(f"play exit {r.returncode}: " + (err.strip().splitlines() or ["?"])[-1])
    # Frame count: every frame once (a still: its frame, once a second).
    if case.kind == "video":
        slack = max(1, int(len(times) * args.count_slack))
        if not (len(times) - slack <= len(uploads) <= len(times)):
            problems.append(f"{len(uploads)} frames uploaded, ffmpeg decodes {len(times)}")
    # Snapshots against ffmpeg's frame at the same position.
    taken = {}
    for m in re.finditer(r"snapshot at (\d+) ms \(position (-?\d+) ms\): (\S+)", out):
        taken[m.group(3)] = int(m.group(2))
    worst = 0.0
    for i, at in enumerate(snaps):
        snap = os.path.join(work, f"snap{i}.png")
        if snap not in taken or not os.path.exists(snap):
            problems.append(f"no snapshot at {at} ms")
            continue
        position = taken[snap] / 1000.0
        k = 0
        if case.kind == "video":
            k = max(0, sum(1 for t in times if t <= position + 0.0005) - 1)
        first = max(0, k - 1)
        refs = frames_rgb(path, first, 3, pw, ph)
        sw, sh, got = png_rgb(snap)
        if (sw, sh) != (pw, ph):
            problems.append(f"snapshot {sw}x{sh}, video {pw}x{ph}")
            continue
        best = None
        for j, ref in enumerate(refs):
            d = mean_diff(got, ref)
            if best is None or max(d) < max(best[1]):
                best = (first + j, d)
        if best is None:
            problems.append(f"ffmpeg gives no frame {k}")
            continue
        worst = max(worst, max(best[1]))
        if max(best[1]) > TOLERANCE:
            # Which frame of the clip it is, for the report.
            guess = nearest_frame(path, got, pw, ph, len(times))
            problems.append(
                f"at {taken[snap]} ms: frame {k} expected, differs by "
                f"{'/'.join(f'{x:.1f}' for x in best[1])}" +
                (f" (closest: frame {guess[0]}, {guess[1]:.1f})" if guess else ""))
    summary = f"{len(uploads)}/{len(times)} frames, worst difference {worst:.1f}"
    return ("ok" if not problems else "FAIL"), "; ".join(problems) or summary


def nearest_frame(path, got, w, h, count):
    if count > 400 or w * h > 1920 * 1080:
        return None
    refs = frames_rgb(path, 0, count, w, h)
    best = None
    for i, ref in enumerate(refs):
        d = max(mean_diff(got, ref))
        if best is None or d < best[1]:
            best = (i, d)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vantor")
    ap.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "vantor-conformance"),
                    help="where the media and snapshots are written (made afresh per case)")
    ap.add_argument("--fast", action="store_true", help="the quick subset")
    ap.add_argument("--case", help="a regular expression over the cases' names")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--jobs", "-j", type=int, default=3)
    ap.add_argument("--host-fps", type=int, default=240,
                    help="the host's frame rate (above twice the fastest clip's)")
    ap.add_argument("--refuse-limit", type=float, default=1.0,
                    help="seconds a refusal may take, the whole process")
    ap.add_argument("--count-slack", type=float, default=0.0,
                    help="the share of frames that may go missing on a loaded machine")
    args = ap.parse_args()
    selected = [c for c in cases() if (c.fast or not args.fast) and
                (not args.case or re.search(args.case, c.name))]
    if args.list:
        print("\n".join(c.name for c in selected))
        return 0
    if not args.vantor:
        ap.error("--vantor is needed")
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print(f"conformance: {tool} is not installed (Debian package ffmpeg)")
            return 2
    os.makedirs(args.work, exist_ok=True)
    ok = 0
    counted = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [(c, pool.submit(check_case, c, args)) for c in selected]
        for c, f in futures:
            try:
                status, detail = f.result()
            except Exception as e:  # a broken case is a failure, not the end of the run
                status, detail = "FAIL", f"{type(e).__name__}: {e}"
            if status != "skip":
                counted += 1
                ok += status == "ok"
            print(f"{status:4} {c.name:28} {detail}", flush=True)
    print(f"conformance: {ok} ok of {counted}")
    return 0 if ok == counted else 1


if __name__ == "__main__":
    sys.exit(main())
