#!/usr/bin/python3
"""Side-by-side timing of the module's operations and the well-known libraries' equivalents.

Makes one seeded 4000 x 3000 24-bit picture, runs our operations (the bench_peer_ops program
of the linux-release build) and the OpenCV and Pillow equivalents on it, single-threaded, in
the same invocation, and prints one table: operation, our median, the fastest peer's median,
the ratio (ours / fastest peer) and its target. On a shared machine the load changes from
minute to minute, so the comparison runs in rounds, ours and the peers' back to back; each
round gives a ratio per operation, and the table shows the medians over the rounds. The
"execute" rows are whole calls through the module's host interface, compared with the peer
operation of the same name. Yardsticks: a memcpy of the pixel array and an in-place pass
that adds one to every byte, and the grey mapping measured against that pass.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

os.environ.setdefault("OMP_NUM_THREADS", "1")
import cv2  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter  # noqa: E402

cv2.setNumThreads(1)

WIDTH, HEIGHT = 4000, 3000

KERNELS = {
    "smooth": (np.ones((3, 3)), 9, 0),
    "gauss": (np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]]), 8, 0),
    "sharpen": (np.array([[0, -1, 0], [-1, 9, -1], [0, -1, 0]]), 5, 0),
    "laplace": (np.array([[-1, -1, -1], [-1, 8, -1], [-1, -1, -1]]), 1, 128),
}
EMBOSS = (np.array([[0, 1, 0], [0, 0, 0], [0, -1, 0]]), 2, 128)


def make_picture(seed):
    """A seeded picture that is not flat: gradients, blobs and noise (BGR, top-down)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    base = np.stack([(x * 255 // WIDTH), (y * 255 // HEIGHT), ((x + y) * 255 // (WIDTH + HEIGHT))], axis=-1)
    noise = rng.integers(-40, 40, size=(HEIGHT, WIDTH, 3))
    return np.clip(base + noise, 0, 255).astype(np.uint8)


def write_bmp(path, bgr):
    height, width, _ = bgr.shape
    stride = (width * 3 + 3) & ~3
    rows = np.zeros((height, stride), np.uint8)
    rows[:, : width * 3] = bgr.reshape(height, width * 3)
    pixels = rows[::-1].tobytes()  # bottom-up
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def median_ms(fn, runs):
    fn()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def rotated_size(angle):
    import math

    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    xs = [0, WIDTH * c, -HEIGHT * s, WIDTH * c - HEIGHT * s]
    ys = [0, WIDTH * s, HEIGHT * c, WIDTH * s + HEIGHT * c]
    return int(max(xs) - min(xs)), int(max(ys) - min(ys)), -min(xs), -min(ys)


def peer_operations(bgr):
    grey = cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)
    pil_rgb = Image.fromarray(bgr[:, :, ::-1].copy())
    pil_grey = Image.fromarray(grey)
    ops = {}

    ops["grey"] = {"opencv": lambda: cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY), "pillow": lambda: pil_rgb.convert("L")}
    for name, (k, divisor, offset) in KERNELS.items():
        kernel = (k / divisor).astype(np.float32)
        pil_kernel = ImageFilter.Kernel((3, 3), [float(v) for v in k.flatten()], scale=divisor, offset=offset)
        for depth, image, pil_image in (("8", grey, pil_grey), ("24", bgr, pil_rgb)):
            entry = {
                "opencv filter2D": (lambda image=image, kernel=kernel, offset=offset: cv2.filter2D(image, -1, kernel, delta=offset)),
                "pillow": (lambda pil_image=pil_image, pil_kernel=pil_kernel: pil_image.filter(pil_kernel)),
            }
            if name == "smooth":
                entry["opencv blur"] = lambda image=image: cv2.blur(image, (3, 3))
            ops[f"{name} {depth}-bit"] = entry

    ek = (EMBOSS[0] / EMBOSS[1]).astype(np.float32)
    pil_emboss = ImageFilter.Kernel((3, 3), [float(v) for v in EMBOSS[0].flatten()], scale=2, offset=128)
    ops["emboss 24-bit"] = {
        "opencv": lambda: cv2.filter2D(cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY), -1, ek, delta=128),
        "pillow": lambda: pil_rgb.convert("L").filter(pil_emboss),
    }

    w, h, ox, oy = rotated_size(30)
    import math

    a = math.radians(30)
    matrix = np.float32([[math.cos(a), -math.sin(a), ox], [math.sin(a), math.cos(a), oy]])
    ops["rotate 30"] = {
        "opencv warpAffine": lambda: cv2.warpAffine(bgr, matrix, (w, h), flags=cv2.INTER_NEAREST,
                                                    borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255)),
        "pillow": lambda: pil_rgb.rotate(-30, resample=Image.NEAREST, expand=True, fillcolor=(255, 255, 255)),
    }
    ops["rotate 90"] = {
        "opencv rotate": lambda: cv2.rotate(bgr, cv2.ROTATE_90_CLOCKWISE),
        "pillow": lambda: pil_rgb.transpose(Image.Transpose.ROTATE_270),
    }

    def cv_circle():
        mask = np.zeros((HEIGHT, WIDTH), np.uint8)
        cv2.circle(mask, (WIDTH // 2, HEIGHT // 2), min(WIDTH, HEIGHT) // 2, 255, -1)
        out = np.full_like(bgr, 255)
        cv2.copyTo(bgr, mask, out)
        return out

    def pil_circle():
        mask = Image.new("L", (WIDTH, HEIGHT), 0)
        r = min(WIDTH, HEIGHT) // 2
        ImageDraw.Draw(mask).ellipse((WIDTH // 2 - r, HEIGHT // 2 - r, WIDTH // 2 + r, HEIGHT // 2 + r), fill=255)
        return Image.composite(pil_rgb, Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255)), mask)

    ops["mask circle"] = {"opencv": cv_circle, "pillow": pil_circle}
    return ops


def our_operations(program, picture, runs):
    out = subprocess.run([program, picture, str(runs)], check=True, capture_output=True, text=True).stdout
    ours = {}
    for line in out.splitlines():
        name, _, value = line.rpartition(" ")
        if name:
            ours[name] = float(value)
    return ours


# Ratio targets (ours / fastest peer), and the peer operation each whole call is compared with.
TARGETS = {name: 1.0 for name in ("grey", "emboss 24-bit", "rotate 90", "mask circle")}
TARGETS.update({f"{f} {d}-bit": 1.0 for f in KERNELS for d in ("8", "24")})
TARGETS["rotate 30"] = 0.5
EXECUTE = {
    "execute grey": "grey",
    "execute smooth 24-bit": "smooth 24-bit",
    "execute emboss 24-bit": "emboss 24-bit",
    "execute rotate 30": "rotate 30",
    "execute rotate 90": "rotate 90",
    "execute mask circle": "mask circle",
}
EXECUTE_TARGET = 1.5
GREY_PER_PASS_TARGET = 2.0


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs, {model}"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the bench_peer_ops program of the release build")
    parser.add_argument("--runs", type=int, default=9, help="timed runs per operation and round")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of ours and the peers back to back")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args()

    bgr = make_picture(args.seed)
    peers = peer_operations(bgr)
    load_before = load()
    rounds = []  # per round: (ours, {operation: (peer, ms)})
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "picture.bmp")
        write_bmp(picture, bgr)
        for _ in range(args.rounds):
            ours = our_operations(args.program, picture, args.runs)
            best = {}
            for name, candidates in peers.items():
                timings = {peer: median_ms(fn, args.runs) for peer, fn in candidates.items()}
                best[name] = min(timings.items(), key=lambda item: item[1])
            rounds.append((ours, best))

    def median_of(values):
        return statistics.median(values) if values else None

    print(f"machine: {machine()}; load average {load_before} before, {load()} after; "
          f"{args.rounds} rounds of {args.runs} runs, medians")
    if args.markdown:
        print()
        print("| operation | ours ms | fastest peer | peer ms | ratio | target | met |")
        print("|---|---:|---|---:|---:|---:|---|")
    else:
        print(f"{'operation':<24} {'ours ms':>9} {'fastest peer':<20} {'peer ms':>9} {'ratio':>6} {'target':>7}  met")

    def line(name, mine, peer, peer_ms, ratio, target):
        met = "-" if ratio is None else ("yes" if ratio <= target else "NO")
        mine_text = "" if mine is None else f"{mine:.2f}"
        peer_text = "" if peer_ms is None else f"{peer_ms:.2f}"
        ratio_text = "-" if ratio is None else f"{ratio:.2f}"
        if args.markdown:
            print(f"| {name} | {mine_text} | {peer} | {peer_text} | {ratio_text} | ≤ {target:.2f} | {met} |")
        else:
            print(f"{name:<24} {mine_text:>9} {peer:<20} {peer_text:>9} {ratio_text:>6} {target:7.2f}  {met}")

    def row(name, peer_op, target):
        mine = [ours[name] for ours, _ in rounds if name in ours]
        peer_ms = [best[peer_op][1] for _, best in rounds]
        ratios = [ours[name] / best[peer_op][1] for ours, best in rounds if name in ours]
        names = [best[peer_op][0] for _, best in rounds]
        peer = max(set(names), key=names.count)
        line(name, median_of(mine), peer, median_of(peer_ms), median_of(ratios), target)

    for name in peers:
        row(name, name, TARGETS.get(name, 1.0))
    for name, peer_op in EXECUTE.items():
        row(name, peer_op, EXECUTE_TARGET)
    per_pass = [ours["grey"] / ours["yardstick in-place pass"] for ours, _ in rounds
                if "grey" in ours and "yardstick in-place pass" in ours]
    line("grey / in-place pass", None, "", None, median_of(per_pass), GREY_PER_PASS_TARGET)

    print()
    for name in ("yardstick memcpy", "yardstick in-place pass"):
        values = [ours[name] for ours, _ in rounds if name in ours]
        if values:
            print(f"{name}: {median_of(values):.2f} ms")


if __name__ == "__main__":
    sys.exit(main())
