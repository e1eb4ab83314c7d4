#!/usr/bin/env python3
"""side_by_side.py: vortel next to XScreenSaver's desktop-grab hacks, in one time window.

Run by hand (never by CI), from a build that has vortel:

    python3 bench/side_by_side.py --vortel build/vortel --seconds 60 --repeats 3

One or more builds can be measured in the same run, each with a label (`--vortel
before=/tmp/old/vortel --vortel after=build/vortel`), so that a before/after table shares
the machine's load.

For each size (default 1024x768 and 1920x1080) and each repeat, every subject is started
afresh at the same time, each on an Xvfb of its own (-noreset, the root showing the
desktop-like picture of docs/pictures.py): per build `vortel /s` at each speed (default 1
and 9, each with a private settings store), the configuration dialog `vortel /c`, and the
preview `vortel /p` in a 152x116 host window; and the hacks distort, ripples, swirl and
slidescreen with -root. After a warm-up (not counted) all of them are measured over the
same `seconds`:

- CPU: utime + stime of every thread, from /proc/PID/stat, as a share of one core;
- wake-ups: voluntary and involuntary context switches of every thread, from
  /proc/PID/task/*/status, per second;
- peak memory: VmHWM from /proc/PID/status, read just before the subject is stopped;

each for the client and for its X server. With `--cpus` every client is pinned (taskset)
to one of the listed CPUs in turn and its server to the next one, so the subjects of a
window do not move between cores and no client shares its CPU with its own server; on a
shared machine give CPUs that others' builds use least. The tables give min / median over the repeats, then each
vortel subject's CPU as a ratio to each peer's (medians).

`--floor` adds a subject "floor": a minimal Xlib client, compiled on the spot, that wakes
every 27 ms (speed 1's frame wait), fills a small rectangle and flushes. It is what one
wake-up and one request a frame cost on this machine, the part of speed 1's figure that no
change to vortel's own work can take away (`--only s,floor` for just the saver and it).
"""
import argparse
import atexit
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HACKS = ("distort", "ripples", "swirl", "slidescreen")
# --floor: the least a client can do at speed 1's frame rate. It wakes every 27 ms (the
# speed's frame wait) from a ppoll on its connection, as the saver's wait does, fills a
# small rectangle and flushes: one wake-up, one request and one flush a frame, no drawing
# and no pixels. What vortel's speed 1 costs above it is its own work.
FLOOR_SOURCE = r"""
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
int main(void)
{
    Display* d = XOpenDisplay(0);
    if (!d)
        return 1;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, 0);
    XSync(d, False);
    struct pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
    for (unsigned long frame = 0;; ++frame) {
        struct timespec wait = { 0, 27000000 };
        if (ppoll(&fd, 1, &wait, 0) > 0)
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
            }
        XSetForeground(d, gc, frame * 0x010203ul & 0xFFFFFF);
        XFillRectangle(d, w, gc, 0, 0, 40, 40);
        XFlush(d);
    }
}
"""


def build_floor(work):
    """Compiles the floor client into `work`; its path, or None without a C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None
    path = os.path.join(work, "floor")
    built = subprocess.run([compiler, "-O2", "-x", "c", "-", "-o", path, "-lX11"],
                           input=FLOOR_SOURCE.encode(), capture_output=True)
    return path if built.returncode == 0 else None
HACK_DIR = "/usr/libexec/xscreensaver"
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of every thread of pid so far, in seconds (None when it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # After the name: state is field 3, utime 14 and stime 15 (1-based, of the whole line).
    return (int(fields[11]) + int(fields[12])) / TICKS


def switches(pid):
    """(voluntary, involuntary) context switches of every thread of pid so far."""
    voluntary = involuntary = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return None
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        involuntary += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return voluntary, involuntary


def peak_mb(pid):
    """VmHWM of pid in MB (10^6 bytes), None when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024 / 1e6
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None


def sample(pid):
    return {"cpu": cpu_seconds(pid), "switches": switches(pid)}


def pinned(command, cpu):
    return (["taskset", "-c", str(cpu)] + command) if cpu is not None else command


def start_xvfb(size, cpu):
    read, write = os.pipe()
    server = subprocess.Popen(
        pinned(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten",
                "tcp", "-ac", "-noreset"], cpu), pass_fds=(write,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("side_by_side.py: Xvfb did not start")
    return server, f":{number}"


def xlib():
    """libX11 through ctypes, with the few calls used here declared."""
    lib = ctypes.CDLL(ctypes.util.find_library("X11"))
    p, ul, i, u = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    for name, result, arguments in (
            ("XOpenDisplay", p, [ctypes.c_char_p]), ("XDefaultRootWindow", ul, [p]),
            ("XDefaultScreen", i, [p]), ("XDefaultVisual", p, [p, i]),
            ("XDefaultDepth", i, [p, i]), ("XDefaultGC", p, [p, i]),
            ("XCreateSimpleWindow", ul, [p, ul, i, i, u, u, u, ul, ul]),
            ("XMapWindow", i, [p, ul]), ("XSync", i, [p, i]), ("XCloseDisplay", i, [p]),
            ("XCreatePixmap", ul, [p, ul, u, u, u]),
            ("XCreateImage", p, [p, p, u, i, i, ctypes.c_char_p, u, u, i, i]),
            ("XPutImage", i, [p, ul, p, p, i, i, i, i, u, u]),
            ("XSetWindowBackgroundPixmap", i, [p, ul, ul]), ("XClearWindow", i, [p, ul]),
            ("XSetCloseDownMode", i, [p, i])):
        getattr(lib, name).restype = result
        getattr(lib, name).argtypes = arguments
    return lib


def set_desktop(display, picture):
    """Makes the 24 bpp BMP `picture` the root window's background (kept when we leave)."""
    data = open(picture, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray(width * height * 4)
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:width * 3]
        out = memoryview(pixels)[y * width * 4:(y + 1) * width * 4]
        for channel in range(3):  # B, G, R in both
            out[channel::4] = row[channel::3]
    x = xlib()
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        sys.exit(f"side_by_side.py: cannot open {display}")
    screen = x.XDefaultScreen(connection)
    root = x.XDefaultRootWindow(connection)
    depth = x.XDefaultDepth(connection, screen)
    pixmap = x.XCreatePixmap(connection, root, width, height, depth)
    buffer = ctypes.create_string_buffer(bytes(pixels))
    image = x.XCreateImage(connection, x.XDefaultVisual(connection, screen), depth, 2, 0,
                           buffer, width, height, 32, width * 4)  # 2: ZPixmap
    x.XPutImage(connection, pixmap, x.XDefaultGC(connection, screen), image, 0, 0, 0, 0,
                width, height)
    x.XSetWindowBackgroundPixmap(connection, root, pixmap)
    x.XClearWindow(connection, root)
    x.XSetCloseDownMode(connection, 1)  # RetainPermanent: the pixmap outlives us
    x.XSync(connection, 0)
    x.XCloseDisplay(connection)  # the image header is left: its pixels are Python's


class HostWindow:
    """A plain 152x116 window on `display`, as a control panel's preview area is."""

    def __init__(self, display):
        xlib = globals()["xlib"]()
        self.xlib = xlib
        self.connection = xlib.XOpenDisplay(display.encode())
        if not self.connection:
            sys.exit(f"side_by_side.py: cannot open {display}")
        root = xlib.XDefaultRootWindow(self.connection)
        self.window = xlib.XCreateSimpleWindow(self.connection, root, 40, 40, 152, 116, 0, 0, 0)
        xlib.XMapWindow(self.connection, self.window)
        xlib.XSync(self.connection, 0)

    def close(self):
        self.xlib.XCloseDisplay(self.connection)


def settings_store(work, name, speed):
    config = tempfile.mkdtemp(prefix=name + ".", dir=work)
    store = os.path.join(config, "vortel")
    os.makedirs(store)
    with open(os.path.join(store, "registry.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\"
                f"Feldane\\Vortel]\n\"Speed\"=\"{speed}\"\n")
    return config


def subjects_for(builds, speeds, hacks, dialog_speed):
    """(name, kind, detail) of every subject; kind is a build label or 'peer'."""
    subjects = []
    for label, _ in builds:
        for speed in speeds:
            subjects.append((f"{label} /s speed {speed}", label, ("s", speed)))
        subjects.append((f"{label} /c dialog", label, ("c", dialog_speed)))
        subjects.append((f"{label} /p preview", label, ("p", dialog_speed)))
    for hack in hacks:
        subjects.append((hack, "peer", hack))
    return subjects


def run_window(size, subjects, builds, args, picture, work, cpus):
    """Starts every subject on its own Xvfb, measures them over one window, stops them."""
    paths = dict(builds)
    runs = []
    try:
        for index, (name, kind, detail) in enumerate(subjects):
            cpu = cpus[index % len(cpus)] if cpus else None
            # The server on the next CPU: a client's own server would preempt it at every
            # request, which counts as its involuntary switches.
            server_cpu = cpus[(index + 1) % len(cpus)] if cpus else None
            server, display = start_xvfb(size, server_cpu)
            run = {"name": name, "server": server, "host": None, "client": None}
            runs.append(run)
            set_desktop(display, picture)
            env = dict(os.environ, DISPLAY=display, HOME=work)
            if kind == "peer" and detail == "floor":
                command = [args.floor_path]
            elif kind == "peer":
                command = [f"{HACK_DIR}/{detail}", "-root"]
            else:
                switch, speed = detail
                env["XDG_CONFIG_HOME"] = settings_store(work, f"{switch}{speed}", speed)
                command = [paths[kind], f"/{switch}"]
                if switch == "p":
                    run["host"] = HostWindow(display)
                    command = [paths[kind], "/p", str(run["host"].window)]
            run["client"] = subprocess.Popen(pinned(command, cpu), env=env,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        time.sleep(args.warmup)
        start = [(sample(r["client"].pid), sample(r["server"].pid)) for r in runs]
        t0 = time.monotonic()
        time.sleep(args.seconds)
        end = [(sample(r["client"].pid), sample(r["server"].pid)) for r in runs]
        elapsed = time.monotonic() - t0
        results = {}
        for run, (c0, x0), (c1, x1) in zip(runs, start, end):
            alive = run["client"].poll() is None
            row = {"alive": alive}
            for key, a, b, pid in (("", c0, c1, run["client"].pid),
                                   ("x_", x0, x1, run["server"].pid)):
                if a["cpu"] is None or b["cpu"] is None:
                    row.update({key + "cpu": float("nan"), key + "vol": float("nan"),
                                key + "invol": float("nan"), key + "rss": float("nan")})
                    continue
                row[key + "cpu"] = 100.0 * (b["cpu"] - a["cpu"]) / elapsed
                row[key + "vol"] = (b["switches"][0] - a["switches"][0]) / elapsed
                row[key + "invol"] = (b["switches"][1] - a["switches"][1]) / elapsed
                row[key + "rss"] = peak_mb(pid)
            results[run["name"]] = row
        return results
    finally:
        for run in runs:
            if run["client"] and run["client"].poll() is None:
                run["client"].send_signal(signal.SIGTERM)
        for run in runs:
            if run["client"]:
                try:
                    run["client"].wait(timeout=10)
                except subprocess.TimeoutExpired:
                    run["client"].kill()
                    run["client"].wait()
            if run["host"]:
                run["host"].close()
            run["server"].terminate()
            run["server"].wait()


def spread(values, digits):
    values = [v for v in values if v is not None and v == v]  # NaN is not equal to itself
    if not values:
        return "-"
    return f"{min(values):.{digits}f} / {statistics.median(values):.{digits}f}"


def median(values):
    values = [v for v in values if v is not None and v == v]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vortel", action="append",
                        help="[LABEL=]PATH of a vortel build, repeatable (default build/vortel)")
    parser.add_argument("--size", action="append", help="WxH, repeatable (default 1024x768 "
                        "and 1920x1080)")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--warmup", type=float, default=5.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--speeds", default="1,9")
    parser.add_argument("--dialog-speed", default="9",
                        help="the stored speed for the dialog's and the preview's runs")
    parser.add_argument("--cpus", help="CPUs to pin each client and its server to, e.g. 2-5 "
                        "or 2,4,6 (default: not pinned)")
    parser.add_argument("--only", help="comma-separated subject names or kinds to run "
                        "(s, c, p, peers)")
    parser.add_argument("--no-hacks", action="store_true")
    parser.add_argument("--floor", action="store_true",
                        help="also measure the floor: a minimal Xlib client that wakes, "
                        "sends one request and flushes every 27 ms (needs a C compiler)")
    args = parser.parse_args()

    builds = []
    for item in args.vortel or [os.path.join(TOP, "build", "vortel")]:
        label, _, path = item.rpartition("=")
        label = label or ("vortel" if len(args.vortel or []) <= 1 else path)
        if not os.access(path, os.X_OK):
            sys.exit(f"side_by_side.py: no program at {path} (build it first)")
        builds.append((label, os.path.abspath(path)))
    hacks = [] if args.no_hacks else [h for h in HACKS if os.access(f"{HACK_DIR}/{h}", os.X_OK)]
    if not args.no_hacks and len(hacks) < len(HACKS):
        print("side_by_side.py: some hacks are missing (Debian package xscreensaver-data)",
              file=sys.stderr)
    cpus = []
    for part in (args.cpus or "").split(","):
        if "-" in part:
            low, high = part.split("-")
            cpus.extend(range(int(low), int(high) + 1))
        elif part:
            cpus.append(int(part))
    if cpus and not shutil.which("taskset"):
        sys.exit("side_by_side.py: --cpus needs taskset (util-linux)")
    args.floor_path = None
    if args.floor:
        floor_dir = tempfile.mkdtemp(prefix="side_by_side_floor.")
        atexit.register(shutil.rmtree, floor_dir, True)
        args.floor_path = build_floor(floor_dir)
        if not args.floor_path:
            sys.exit("side_by_side.py: --floor needs a C compiler and libX11's headers")
        hacks = hacks + ["floor"]
    subjects = subjects_for(builds, args.speeds.split(","), hacks, args.dialog_speed)
    if args.only:
        wanted = set(args.only.split(","))
        subjects = [s for s in subjects if s[0] in wanted
                    or (s[1] == "peer" and "peers" in wanted)
                    or (s[1] != "peer" and s[2][0] in wanted)]

    print(f"{args.repeats} repeats of {args.seconds:g} s (after {args.warmup:g} s of warm-up), "
          f"all subjects in the same window, one Xvfb each"
          + (f", pinned to CPUs {args.cpus}" if cpus else "") + "; min / median.\n")
    for size in args.size or ["1024x768", "1920x1080"]:
        work = tempfile.mkdtemp(prefix="side_by_side.")
        try:
            width, height = size.split("x")
            picture = os.path.join(work, "desktop.bmp")
            subprocess.run([sys.executable, os.path.join(TOP, "docs", "pictures.py"), "desktop",
                            picture, width, height], check=True)
            windows = [run_window(size, subjects, builds, args, picture, work, cpus)
                       for _ in range(args.repeats)]
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print(f"### {size}\n")
        print("| subject | CPU % of a core | wake-ups/s (vol + invol) | peak RSS MB | "
              "X CPU % | X wake-ups/s | X peak RSS MB |")
        print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        medians = {}
        for name, _, _ in subjects:
            rows = [w[name] for w in windows]
            ended = sum(1 for r in rows if not r["alive"])
            note = f" (ended early {ended}x)" if ended else ""
            wakes = [r["vol"] + r["invol"] for r in rows]
            xwakes = [r["x_vol"] + r["x_invol"] for r in rows]
            medians[name] = median([r["cpu"] for r in rows])
            print(f"| {name}{note} | {spread([r['cpu'] for r in rows], 2)} | "
                  f"{spread(wakes, 0)} ({median([r['vol'] for r in rows]):.0f} + "
                  f"{median([r['invol'] for r in rows]):.0f}) | "
                  f"{spread([r['rss'] for r in rows], 1)} | "
                  f"{spread([r['x_cpu'] for r in rows], 2)} | {spread(xwakes, 0)} | "
                  f"{spread([r['x_rss'] for r in rows], 1)} |", flush=True)
        peers = [name for name, kind, _ in subjects if kind == "peer"]
        if peers:
            print(f"\nCPU as a ratio to each peer (medians), {size}:\n")
            print("| subject | " + " | ".join(peers) + " |")
            print("| --- | " + " | ".join("---:" for _ in peers) + " |")
            for name, kind, _ in subjects:
                if kind == "peer":
                    continue
                cells = [f"{medians[name] / medians[p]:.2f}" if medians[p] > 0 else "-"
                         for p in peers]
                print(f"| {name} | " + " | ".join(cells) + " |")
        print(flush=True)


if __name__ == "__main__":
    main()
