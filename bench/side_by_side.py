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

- CPU: the time on a CPU of every thread, from /proc/PID/task/*/schedstat (nanoseconds;
  utime + stime from /proc/PID/stat, in clock ticks, where the kernel keeps no schedstat),
  as a share of one core;
- wake-ups: voluntary and involuntary context switches of every thread, from
  /proc/PID/task/*/status, per second;
- peak memory: VmHWM from /proc/PID/status, read just before the subject is stopped;

each for the client and for its X server. With `--cpus` every client is pinned (taskset)
to one of the listed CPUs in turn and its server to the next one, so the subjects of a
window do not move between cores and no client shares its CPU with its own server; on a
shared machine give CPUs that others' builds use least. The tables give min / median over the repeats, then each
vortel subject's CPU as a ratio to each peer's (medians).

The hacks run as a screen-saver daemon runs them: its helper folder (the desktop grabber) on
PATH and the desktop's picture named by _SCREENSAVER_SCREENSHOT on the root. At the end of
each window the script dumps each screen (xwd) and checks that the hacks that draw on the
desktop (all but swirl) and `vortel /s` show it (most of its colours); a subject that does not is marked in the table and
said on stderr. `--displays 100-139` starts the servers on free display numbers of that
range only (a number with a lock file or socket is skipped), so the script can share a
machine with other X servers.

`--floor` adds a subject "floor": a minimal Xlib client, compiled on the spot, that wakes
on absolute deadlines 27 ms apart (speed 1's frame wait), fills a small rectangle and
flushes. It is what one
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
# Those that draw on a picture of the desktop (swirl draws its own colours).
DESKTOP_HACKS = ("distort", "ripples", "slidescreen")
# --floor: the least a client can do at speed 1's frame rate. It wakes on absolute deadlines
# 27 ms apart (the speed's frame wait; a wait measured from each wake-up would drift and
# wake less often) from a ppoll on its connection, as the saver's wait does, fills a small
# rectangle and flushes: one wake-up, one request and one flush a frame, no drawing and no
# pixels. What vortel's speed 1 costs above it is its own work.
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
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long due = now.tv_sec * 1000000000LL + now.tv_nsec;
    for (unsigned long frame = 0;; ++frame) {
        due += 27000000;
        for (;;) {
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long left = due - (now.tv_sec * 1000000000LL + now.tv_nsec);
            if (left <= 0)
                break;
            struct timespec wait = { left / 1000000000, left % 1000000000 };
            if (ppoll(&fd, 1, &wait, 0) > 0)
                while (XPending(d)) {
                    XEvent e;
                    XNextEvent(d, &e);
                }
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
    """Time on a CPU of every thread of pid so far, in seconds (None when it is gone).

    From /proc/PID/task/*/schedstat (nanoseconds the scheduler counted) where the kernel
    keeps it: utime and stime are sampled in clock ticks, too coarse for a client that runs
    a few microseconds at each of its wake-ups. Else utime + stime from /proc/PID/stat.
    """
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return None
    total, counted = 0, 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
                counted += 1
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            pass
    if counted:
        return total / 1e9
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


def display_numbers(text):
    """The display numbers of --displays ("100-139" or "100,102,110-119")."""
    numbers = []
    for part in (text or "").split(","):
        if "-" in part:
            low, high = part.split("-")
            numbers.extend(range(int(low), int(high) + 1))
        elif part:
            numbers.append(int(part))
    return numbers


def display_taken(number):
    return (os.path.exists(f"/tmp/.X{number}-lock")
            or os.path.exists(f"/tmp/.X11-unix/X{number}"))


def start_xvfb(size, cpu, displays):
    """An Xvfb of `size`; on the first free display of `displays` when given, else on one
    the server picks from :0 up. Its process and display name."""
    for number in (displays or [None]):
        if number is not None and display_taken(number):
            continue
        read, write = os.pipe()
        where = [f":{number}"] if number is not None else []
        server = subprocess.Popen(
            pinned(["Xvfb"] + where + ["-displayfd", str(write), "-screen", "0", f"{size}x24",
                    "-nolisten", "tcp", "-ac", "-noreset"], cpu), pass_fds=(write,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            told = f.readline().strip()
        if told:
            return server, f":{told}"
        server.wait()  # taken between the look and the start: the next one
    sys.exit("side_by_side.py: Xvfb did not start" + (" on any display of --displays"
                                                        if displays else ""))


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
            ("XSetCloseDownMode", i, [p, i]), ("XInternAtom", ul, [p, ctypes.c_char_p, i]),
            ("XChangeProperty", i, [p, ul, ul, ul, i, i, ctypes.c_void_p, i])):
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
    # The picture of the desktop as a screen-saver daemon leaves it for its hacks: a PIXMAP
    # (atom 20) named by _SCREENSAVER_SCREENSHOT on the root.
    atom = x.XInternAtom(connection, b"_SCREENSAVER_SCREENSHOT", 0)
    value = ctypes.c_ulong(pixmap)
    x.XChangeProperty(connection, root, atom, 20, 32, 0, ctypes.byref(value), 1)
    x.XSetCloseDownMode(connection, 1)  # RetainPermanent: the pixmap outlives us
    x.XSync(connection, 0)
    x.XCloseDisplay(connection)  # the image header is left: its pixels are Python's


def sampled_colours(width, height, pixel):
    """A histogram of the colours of every 8th pixel across and down, 3 bits a channel."""
    counts = {}
    for y in range(0, height, 8):
        for x in range(0, width, 8):
            r, g, b = pixel(x, y)
            key = (r >> 5, g >> 5, b >> 5)
            counts[key] = counts.get(key, 0) + 1
    return counts


def bmp_colours(path):
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):
        at = offset + (height - 1 - y) * stride + 3 * x
        return data[at + 2], data[at + 1], data[at]
    return sampled_colours(width, height, pixel)


def screen_colours(display):
    """The histogram of what the root of `display` shows (xwd), None without xwd."""
    if not shutil.which("xwd"):
        return None
    dump = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          capture_output=True).stdout
    if len(dump) < 100:
        return None
    fields = struct.unpack_from(">25I", dump, 0)
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, line = fields[7], fields[11], fields[12]
    if bits != 32:
        return None
    start = header + 12 * fields[19]
    order = "little" if byte_order == 0 else "big"

    def pixel(x, y):
        at = start + y * line + 4 * x
        value = int.from_bytes(dump[at:at + 4], order)
        return value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF
    return sampled_colours(width, height, pixel)


def shows_desktop(screen, desktop):
    """Whether a screen's colours are mostly the desktop picture's: the share of the samples
    that the two histograms have in common. A hack that never got the desktop (a grey
    checkerboard, a black "Loading..." screen) shares almost none; one that distorts it
    keeps most of its colours."""
    if screen is None:
        return None
    total = sum(desktop.values())
    common = sum(min(n, screen.get(key, 0)) for key, n in desktop.items())
    return common / total >= 0.5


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


def run_window(size, subjects, builds, args, picture, work, cpus, desktop):
    """Starts every subject on its own Xvfb, measures them over one window, stops them."""
    paths = dict(builds)
    runs = []
    try:
        for index, (name, kind, detail) in enumerate(subjects):
            cpu = cpus[index % len(cpus)] if cpus else None
            # The server on the next CPU: a client's own server would preempt it at every
            # request, which counts as its involuntary switches.
            server_cpu = cpus[(index + 1) % len(cpus)] if cpus else None
            server, display = start_xvfb(size, server_cpu, args.display_numbers)
            run = {"name": name, "server": server, "host": None, "client": None,
                   "display": display, "kind": kind, "detail": detail}
            runs.append(run)
            set_desktop(display, picture)
            env = dict(os.environ, DISPLAY=display, HOME=work)
            if kind == "peer" and detail == "floor":
                command = [args.floor_path]
            elif kind == "peer":
                # As the daemon runs its hacks: its helpers (the desktop grabber) on PATH.
                env["PATH"] = HACK_DIR + os.pathsep + env.get("PATH", "")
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
        # What each one shows at the end: the peers and the saver must show the desktop.
        for run in runs:
            run["desktop"] = None
            if run["detail"] in DESKTOP_HACKS or (run["kind"] != "peer" and run["detail"][0] == "s"):
                run["desktop"] = shows_desktop(screen_colours(run["display"]), desktop)
        results = {}
        for run, (c0, x0), (c1, x1) in zip(runs, start, end):
            alive = run["client"].poll() is None
            row = {"alive": alive, "desktop": run["desktop"]}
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
    parser.add_argument("--displays", help="X display numbers the script may start its "
                        "servers on, e.g. 100-139 (default: the first free ones from :0 up); "
                        "a number whose lock or socket exists is skipped")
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
    args.display_numbers = display_numbers(args.displays)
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
        # The daemon's settings, in the HOME every subject gets: its grabber takes the
        # desktop (never a video frame or a file from disk).
        with open(os.path.join(work, ".xscreensaver"), "w") as f:
            f.write("grabDesktopImages:\tTrue\ngrabVideoFrames:\tFalse\n"
                    "chooseRandomImages:\tFalse\n")
        try:
            width, height = size.split("x")
            picture = os.path.join(work, "desktop.bmp")
            subprocess.run([sys.executable, os.path.join(TOP, "docs", "pictures.py"), "desktop",
                            picture, width, height], check=True)
            desktop = bmp_colours(picture)
            windows = [run_window(size, subjects, builds, args, picture, work, cpus, desktop)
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
            blind = sum(1 for r in rows if r["desktop"] is False)
            if blind:
                note += f" (NOT showing the desktop {blind}x)"
                print(f"side_by_side.py: {name} did not show the desktop in {blind} of "
                      f"{len(rows)} windows at {size}", file=sys.stderr)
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
