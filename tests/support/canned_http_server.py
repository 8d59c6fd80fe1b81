#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 whose answers are chosen by the request's
path, for the tests of what a failure to open says. Prints "PORT <n>" first
and serves until it is ended (or, with --until-stdin-closes, until its
standard input closes).

  /status/<code>/<name>   answers <code> with its reason phrase and a small body
  /redirect-loop/<name>   a redirection to itself, for ever
  /short/<name>           announces 100000 bytes, sends 1000 and closes
  /silent/<name>          reads the request and never answers
  /hangup/<name>          closes the connection without an answer
  /file/<name>            the file <name> of the directory given as its
                          argument, whole (Content-Length, no byte ranges)
"""
import http.server
import os
import socket
import socketserver
import sys
import threading
import time

ROOT = "."


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if kind == "status" and len(parts) > 2 and parts[2].isdigit():
            body = b"no media here\n"
            self.send_response(int(parts[2]))
            if int(parts[2]) == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="media"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif kind == "redirect-loop":
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "short":
            self.send_response(200)
            self.send_header("Content-Type", "video/mp4")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"\0" * 1000)
            self.wfile.flush()
            self.close_connection = True
        elif kind == "silent":
            time.sleep(60)
            self.close_connection = True
        elif kind == "hangup":
            self.close_connection = True
        elif kind == "file" and len(parts) > 2:
            path = os.path.join(ROOT, os.path.basename(parts[2]))
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    global ROOT
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if args:
        ROOT = args[0]
    server = Server(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    if "--until-stdin-closes" in sys.argv:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        sys.stdin.read()
    else:
        server.serve_forever()


if __name__ == "__main__":
    main()
