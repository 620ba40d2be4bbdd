#!/usr/bin/python3
"""Side-by-side timing of the module's operations and OpenCV's equivalents, at two levels.

Makes one seeded 4000 x 3000 24-bit picture, runs our operations (the bench_peer_ops program
of the linux-release build) at the instruction-set level module start chooses and at the
SSE2 level, and OpenCV's equivalents on the same picture, single-threaded, and prints one
table: operation, our medians at both levels, what the row is measured against (OpenCV's
operation or a yardstick of ours) and its median, both ratios, the target and whether the
ratio at the best level meets it. On a shared machine the load changes from minute to
minute, so the comparison runs in rounds, ours and OpenCV's back to back; each round gives a
ratio per row, and the table shows the medians over the rounds. The first round writes our
results, which are compared with OpenCV's once: a run whose results disagree prints no table.

With --whole-call-peers PICTURE it times only OpenCV's grey and grey + emboss kernel on that
picture file and prints them as the rows of bench/whole_calls.h, for scripts/bench-win.
"""
import argparse
import math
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

cv2.setNumThreads(1)

WIDTH, HEIGHT = 4000, 3000

# Our 3 x 3 filters as kernel, divisor and offset.
KERNELS = {
    "smooth": (np.ones((3, 3)), 9, 0),
    "gauss": (np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]]), 8, 0),
    "sharpen": (np.array([[0, -1, 0], [-1, 9, -1], [0, -1, 0]]), 5, 0),
    "laplace": (np.array([[-1, -1, -1], [-1, 8, -1], [-1, -1, -1]]), 1, 128),
}
# The relief of light from above, on a top-down grey picture.
EMBOSS = (np.array([[0, -1, 0], [0, 0, 0], [0, 1, 0]]), 2, 128)
FILTER_TARGET = 0.5
# The nine-tap filters on 24-bit pictures share their column sums and are held to more.
FILTER_TARGETS = {"smooth 24": 0.22, "laplace 24": 0.22}


def make_picture(seed):
    """A seeded picture that is not flat: gradients, blobs and noise (BGR, top-down)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    base = np.stack([(x * 255 // WIDTH), (y * 255 // HEIGHT), ((x + y) * 255 // (WIDTH + HEIGHT))], axis=-1)
    noise = rng.integers(-40, 40, size=(HEIGHT, WIDTH, 3))
    return np.clip(base + noise, 0, 255).astype(np.uint8)


def grey_input(bgr):
    """The 8-bit picture our 8-bit filters get (bench_peer_ops makes the same one)."""
    b, g, r = (bgr[:, :, i].astype(np.int32) for i in range(3))
    return ((b * 29 + g * 150 + r * 77) >> 8).astype(np.uint8)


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


def read_bmp(path):
    """An 8- or 24-bit picture file as a top-down array (8 bits: the pixel values)."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (width * bits + 31) // 32 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    if height > 0:
        rows = rows[::-1]
    if bits == 8:
        return rows[:, :width]
    return rows[:, : width * bits // 8].reshape(abs(height), width, bits // 8)


def median_ms(fn, runs):
    fn()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def rotation_matrix(angle, width, height):
    """The matrix and output size of a turn by angle degrees with the whole picture in view."""
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    xs = [0, width * c, -height * s, width * c - height * s]
    ys = [0, width * s, height * c, width * s + height * c]
    size = (int(max(xs) - min(xs)), int(max(ys) - min(ys)))
    return np.float32([[c, -s, -min(xs)], [s, c, -min(ys)]]), size


def peer_grey(bgr):
    return lambda: cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)


def peer_emboss(bgr):
    kernel = (EMBOSS[0] / EMBOSS[1]).astype(np.float32)
    return lambda: cv2.filter2D(cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY), -1, kernel, delta=EMBOSS[2])


def peer_operations(bgr):
    """OpenCV's operation per row: the fastest of the candidates is taken."""
    grey = grey_input(bgr)
    ops = {"grey": {"cvtColor": peer_grey(bgr)}}
    for name, (k, divisor, offset) in KERNELS.items():
        kernel = (k / divisor).astype(np.float32)
        for depth, image in (("8", grey), ("24", bgr)):
            entry = {"filter2D": lambda image=image, kernel=kernel, offset=offset: cv2.filter2D(image, -1, kernel,
                                                                                               delta=offset)}
            if name == "smooth":
                entry["blur"] = lambda image=image: cv2.blur(image, (3, 3))
            ops[f"{name} {depth}-bit"] = entry
    ops["emboss 24-bit"] = {"grey + filter2D": peer_emboss(bgr)}

    matrix, size = rotation_matrix(30, WIDTH, HEIGHT)
    ops["rotate 30"] = {"warpAffine nearest": lambda: cv2.warpAffine(
        bgr, matrix, size, flags=cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255))}
    ops["rotate 90"] = {"rotate": lambda: cv2.rotate(bgr, cv2.ROTATE_90_CLOCKWISE)}

    def circle():
        mask = np.zeros((HEIGHT, WIDTH), np.uint8)
        cv2.circle(mask, (WIDTH // 2, HEIGHT // 2), min(WIDTH, HEIGHT) // 2, 255, -1)
        out = np.full_like(bgr, 255)
        cv2.copyTo(bgr, mask, out)
        return out

    ops["mask circle"] = {"circle + copyTo": circle}
    return ops


# The rows: label, our operation, what it is measured against (("peer", operation) or
# ("ours", yardstick)), target at the best level.
ROWS = [("grey", "grey", ("peer", "grey"), 0.6),
        ("grey / in-place pass", "grey", ("ours", "in-place pass"), 1.5)]
ROWS += [(f"{f} {d}-bit", f"{f} {d}-bit", ("peer", f"{f} {d}-bit"), FILTER_TARGETS.get(f"{f} {d}", FILTER_TARGET))
         for f in KERNELS for d in ("8", "24")]
ROWS += [(f"{f} {d} / memcpy", f"{f} {d}", ("ours", f"memcpy {d}"), 3.0) for f in KERNELS for d in ("555", "565")]
ROWS += [("emboss 24-bit", "emboss 24-bit", ("peer", "emboss 24-bit"), 0.6),
         ("rotate 90", "rotate 90", ("peer", "rotate 90"), 0.3),
         ("rotate 30", "rotate 30", ("peer", "rotate 30"), 0.3),
         ("mask circle", "mask circle", ("peer", "mask circle"), 0.4)]


def close(ours, peer, tolerance):
    """Inside a one-pixel frame (edge rules differ), no value further apart than tolerance."""
    if ours.shape != peer.shape:
        return f"sizes {ours.shape} and {peer.shape}"
    worst = int(np.abs(ours[1:-1, 1:-1].astype(np.int16) - peer[1:-1, 1:-1].astype(np.int16)).max())
    return None if worst <= tolerance else f"values {worst} apart (at most {tolerance})"


def alike(ours, peer):
    """Resampled pictures: same size, and 16 x 16 block averages within 2 levels on average
    (a nearest-pixel choice that differs by one moves single pixels, not blocks)."""
    if ours.shape != peer.shape:
        return f"sizes {ours.shape} and {peer.shape}"
    h, w = ours.shape[0] // 16 * 16, ours.shape[1] // 16 * 16

    def blocks(x):
        return x[:h, :w].astype(np.float64).reshape(h // 16, 16, w // 16, 16, -1).mean(axis=(1, 3))

    apart = float(np.abs(blocks(ours) - blocks(peer)).mean())
    return None if apart <= 2 else f"block averages {apart:.1f} apart on average"


def check(folder, peers):
    """Our results of the first round against OpenCV's: the reasons they disagree."""
    problems = []
    for name, candidates in peers.items():
        ours = read_bmp(os.path.join(folder, name + ".bmp"))
        peer = next(iter(candidates.values()))()
        if name in ("grey", "emboss 24-bit"):  # ours writes the grey into all three channels
            if not (ours[:, :, 0] == ours[:, :, 1]).all() or not (ours[:, :, 0] == ours[:, :, 2]).all():
                problems.append(f"{name}: not grey")
                continue
            ours = ours[:, :, 0]
        # Our weights, and rounding where OpenCV truncates, differ by one; the emboss divides
        # a grey that differs by one and rounds again.
        problem = alike(ours, peer) if name.startswith(("rotate", "mask")) else close(
            ours, peer, 2 if name.startswith("emboss") else 1)
        if problem:
            problems.append(f"{name}: {problem}")
    return problems


def our_operations(program, picture, runs, dump=None):
    """Our medians: {level: {operation: ms}} with levels "best", "sse2" and "-", and the
    names of the two levels."""
    command = [program, picture, str(runs)] + ([dump] if dump else [])
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True)  # its complaints go to our stderr
    if done.returncode != 0:
        sys.exit(f"bench/peers: {program} failed (exit status {done.returncode}): no table")
    out = done.stdout
    ours = {"best": {}, "sse2": {}, "-": {}}
    names = ("best", "sse2")
    for line in out.splitlines():
        level, name, value = line.split("\t")
        if level == "levels":
            names = (name, value)
        else:
            ours[level][name] = float(value)
    return ours, names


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


def whole_call_peers(picture, runs):
    """OpenCV's grey and grey + emboss kernel on a picture file, as rows of bench/whole_calls.h."""
    bgr = np.ascontiguousarray(read_bmp(picture))
    grey, emboss = peer_grey(bgr), peer_emboss(bgr)
    if grey().shape != bgr.shape[:2] or emboss().shape != bgr.shape[:2]:
        print("OpenCV's results have another size than the picture", file=sys.stderr)
        return 1
    for row, fn in (("OpenCV grey (cvtColor)", grey), ("OpenCV grey + emboss kernel (cvtColor, filter2D)", emboss)):
        print(f"{row}\t24\t{median_ms(fn, runs):.3f}\tms\t")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", help="the bench_peer_ops program of the release build")
    parser.add_argument("--runs", type=int, default=9, help="timed runs per operation and round")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of ours and OpenCV's back to back")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--whole-call-peers", metavar="PICTURE", help="time OpenCV only, on this picture file")
    args = parser.parse_args()
    if args.whole_call_peers:
        return whole_call_peers(args.whole_call_peers, args.runs)
    if not args.program:
        parser.error("--program is needed")

    bgr = make_picture(args.seed)
    peers = peer_operations(bgr)
    load_before = load()
    rounds = []  # per round: (ours, {operation: (peer, ms)})
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "picture.bmp")
        write_bmp(picture, bgr)
        for index in range(args.rounds):
            dump = os.path.join(folder, "results") if index == 0 else None
            if dump:
                os.mkdir(dump)
            ours, levels = our_operations(args.program, picture, args.runs, dump)
            if dump:
                problems = check(dump, peers)
                if problems:
                    print("bench/peers: our results and OpenCV's disagree:\n  " + "\n  ".join(problems),
                          file=sys.stderr)
                    return 1
                for name in os.listdir(dump):
                    os.remove(os.path.join(dump, name))
            best = {}
            for name, candidates in peers.items():
                timings = {peer: median_ms(fn, args.runs) for peer, fn in candidates.items()}
                best[name] = min(timings.items(), key=lambda item: item[1])
            rounds.append((ours, best))

    def median_of(values):
        return statistics.median(values) if values else None

    print(f"machine: {machine()}; load average {load_before} before, {load()} after; "
          f"{args.rounds} rounds of {args.runs} runs, medians; OpenCV {cv2.__version__}, one thread")
    top, low = levels
    columns = ["operation", f"ours {top} ms", f"ours {low} ms", "against", "its ms", f"ratio {top}",
               f"ratio {low}", "target", f"met at {top}"]
    if args.markdown:
        print()
        print("| " + " | ".join(columns) + " |")
        print("|---|---:|---:|---|---:|---:|---:|---:|---|")
    else:
        print(f"{columns[0]:<24} {columns[1]:>12} {columns[2]:>12} {columns[3]:<30} {columns[4]:>8} "
              f"{columns[5]:>10} {columns[6]:>10} {columns[7]:>7}  {columns[8]}")

    def text(value):
        return "-" if value is None else f"{value:.2f}"

    for label, op, (kind, against), target in ROWS:
        mine = {level: [ours[level][op] for ours, _ in rounds] for level in ("best", "sse2")}
        if kind == "peer":
            theirs = [best[against][1] for _, best in rounds]
            names = [best[against][0] for _, best in rounds]
            against_name = "OpenCV " + max(set(names), key=names.count)
        else:
            theirs = [ours["-"][against] for ours, _ in rounds]
            against_name = "ours: " + against
        ratios = {level: median_of([m / t for m, t in zip(mine[level], theirs)]) for level in mine}
        met = "yes" if ratios["best"] <= target else "NO"
        cells = [label, text(median_of(mine["best"])), text(median_of(mine["sse2"])), against_name,
                 text(median_of(theirs)), text(ratios["best"]), text(ratios["sse2"]), f"≤ {target:g}", met]
        if args.markdown:
            print("| " + " | ".join(cells) + " |")
        else:
            print(f"{cells[0]:<24} {cells[1]:>12} {cells[2]:>12} {cells[3]:<30} {cells[4]:>8} "
                  f"{cells[5]:>10} {cells[6]:>10} {cells[7]:>7}  {cells[8]}")

    print()
    for name in ("memcpy 24-bit", "memcpy 555", "memcpy 565", "in-place pass"):
        print(f"yardstick {name}: {median_of([ours['-'][name] for ours, _ in rounds]):.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
