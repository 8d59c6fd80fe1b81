#!/usr/bin/env python3
"""Runs a command with a PulseAudio server of its own (a null sink) as the
machine's sound output: with_sound_server.py COMMAND [ARGS...]. Its exit
status is the command's; 77 (CTest's SKIP_RETURN_CODE) when no server can
be started."""
import os
import shutil
import subprocess
import sys
import tempfile

# No bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantor_sound_test import SKIP, SoundServer  # noqa: E402


def main():
    server = SoundServer(tempfile.mkdtemp(prefix="pa-", dir="/tmp"))
    try:
        if not server.start():
            print("no sound server could be started", file=sys.stderr)
            return SKIP
        return subprocess.run(sys.argv[1:], env={**os.environ, **server.env}).returncode
    finally:
        server.stop()
        shutil.rmtree(server.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
