#!/usr/bin/env python3
"""Peak resident memory of the release tbxhost and logscope on hostile inputs.

tbxhost must stay within 2 x the larger of --max-memory and the input file's size, plus
64 MB, whether it refuses the input or decodes it; logscope within twice its --hold
plus 64 MB while a sender floods it and its output is blocked.

usage: peak_memory.py BIN_DIR WORK_DIR
"""
import os
import socket
import subprocess
import sys
import time

import hostile_pictures

MB = 1 << 20


def peak(command, **options):
    """Runs command; its exit code and peak resident bytes (at least what this script had
    resident when it started the child, some 18 MB: the bounds are far above that)."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **options)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    stderr = child.stderr.read().decode(errors="replace").strip()
    return child.returncode, usage.ru_maxrss * 1024, stderr


def main():
    bin_dir, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    tbxhost = os.path.join(bin_dir, "tbxhost")
    env = dict(os.environ, WIN32SHIM_RUNTIME_DIR=os.path.join(work, "runtime"))
    failures = 0
    # (picture kind, formula, --max-memory, --max-pixels)
    rows = [
        ("inflate-png", "%s", 16 * MB, None),
        ("wide-png", "BMPRotate(%s, 45)", 16 * MB, "1M"),
        ("junk-jpeg", "%s", 64 * MB, None),
        ("deep-png", "%s", 300 * MB, None),
        ("screen-gif", "%s", 300 * MB, None),
    ]
    for kind, formula, memory, pixels in rows:
        path = os.path.join(work, kind)
        hostile_pictures.write(kind, path)
        command = [tbxhost, "eval", formula % ('"%s"' % path), "-o", os.path.join(work, "out.png"),
                   "--max-memory", "%dM" % (memory // MB)]
        if pixels:
            command += ["--max-pixels", pixels]
        code, resident, stderr = peak(command, env=env)
        bound = 2 * max(memory, os.path.getsize(path)) + 64 * MB
        verdict = "ok" if resident <= bound else "FAIL"
        failures += verdict != "ok"
        print("%-4s %-11s exit %2d, peak %6.1f MB (bound %6.1f MB): %s"
              % (verdict, kind, code, resident / MB, bound / MB, stderr.splitlines()[-1] if stderr else ""))

    # logscope with its output blocked: a pipe nobody reads.
    os.makedirs(env["WIN32SHIM_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    ready = os.path.join(work, "logscope.ready")
    if os.path.exists(ready):
        os.remove(ready)
    messages, size, hold = 100000, 4096, 8 * MB
    reader, writer = os.pipe()
    viewer = subprocess.Popen([os.path.join(bin_dir, "logscope"), "-n", str(messages), "-t", "60", "--ready", ready],
                              stdout=writer, stderr=subprocess.DEVNULL, env=env)
    os.close(writer)
    for _ in range(300):
        if os.path.exists(ready):
            break
        time.sleep(0.05)
    slot = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    slot.connect(os.path.join(env["WIN32SHIM_RUNTIME_DIR"], "mailslot", "logscope"))
    payload = b"x" * (size - 1) + b"\r"
    for _ in range(messages):
        slot.send(payload)
    slot.close()
    os.set_blocking(reader, False)
    while True:  # let the output move now, to the end
        pid, status, usage = os.wait4(viewer.pid, os.WNOHANG)
        if pid:
            break
        try:
            os.read(reader, 1 << 20)
        except BlockingIOError:
            time.sleep(0.01)
    os.close(reader)
    resident = usage.ru_maxrss * 1024
    bound = 2 * hold + 64 * MB
    verdict = "ok" if resident <= bound else "FAIL"
    failures += verdict != "ok"
    print("%-4s logscope    %d messages of %d bytes, output blocked: peak %6.1f MB (bound %6.1f MB)"
          % (verdict, messages, size, resident / MB, bound / MB))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
