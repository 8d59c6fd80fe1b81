#!/usr/bin/env python3
"""A live HTTP stream for tests: serves the files of one directory on
127.0.0.1 the way a live streaming server does -- chunked, with no length and
no ranges (every request gets the whole stream from its start, 200) -- and
paced at real time: the bytes of a file go out evenly over its duration (read
once with ffprobe), in slices of 20 ms.

  /NAME              the whole stream, then its end (the last, empty chunk)
  /NAME?drop=S       the connection is cut after S seconds, without the last
                     chunk: a source that drops in mid-play

The port (chosen by the system unless --port is given, so a test can start
the server again where it was) is printed as "PORT <n>" on the first line of
standard output. The server ends by itself after --lifetime seconds, so
nothing is left running when a test dies.
"""
import argparse
import http.server
import os
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

SLICE = 0.02  # seconds between two writes


def duration_of(path, cache={}, lock=threading.Lock()):
    with lock:
        if path not in cache:
            out = subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries", "format=duration",
                 "-of", "csv=p=0", path], capture_output=True, text=True, timeout=30)
            try:
                cache[path] = max(0.1, float(out.stdout.strip()))
            except ValueError:
                cache[path] = 1.0
        return cache[path]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):  # quiet
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        name = os.path.basename(urllib.parse.unquote(url.path))
        path = os.path.join(self.root, name)
        if not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        query = urllib.parse.parse_qs(url.query)
        drop = float(query["drop"][0]) if "drop" in query else None
        with open(path, "rb") as f:
            data = f.read()
        rate = len(data) / duration_of(path)  # bytes per second
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t" if name.endswith(".ts") else
                         "video/x-matroska" if name.endswith(".mkv") else
                         "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Accept-Ranges", "none")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        start = time.monotonic()
        sent = 0
        try:
            while sent < len(data):
                now = time.monotonic() - start
                if drop is not None and now >= drop:
                    # Cut: no last chunk, the connection simply ends.
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                due = min(len(data), int((now + SLICE) * rate))
                if due > sent:
                    piece = data[sent:due]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    sent = due
                time.sleep(SLICE)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    Handler.root = args.root
    server = Server(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
