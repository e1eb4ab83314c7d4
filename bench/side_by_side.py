#!/usr/bin/env python3
"""side_by_side.py: vortel /s next to XScreenSaver's desktop-grab hacks, under one Xvfb.

Run by hand (never by CI), from a build that has vortel:

    python3 bench/side_by_side.py --vortel build/vortel --size 1920x1080 --seconds 20

For each size, one Xvfb is started with -noreset (without it the server resets when its last
client leaves and the root goes black) and the root shows a desktop-like picture
(docs/pictures.py). Then, one after another: vortel at draw speeds 1, 5 and 9 (each with a
private settings store), and the hacks distort, ripples and swirl with -root, at the
screen's size. Each runs for a warm-up (not counted), then `seconds`; the table gives the
CPU it used as a share of one core, the X server's over the same time, and the subject's
peak RSS. CPU time comes from /proc/PID/task/*/schedstat (nanoseconds), peak RSS from the
subject's rusage when it has ended (SIGTERM).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HACKS = ("distort", "ripples", "swirl")
HACK_DIR = "/usr/libexec/xscreensaver"
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_ns(pid):
    """CPU time of every thread of pid so far, in nanoseconds (0 when it is gone)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total


def start_xvfb(size):
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten", "tcp",
         "-ac", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("side_by_side.py: Xvfb did not start")
    return server, f":{number}"


def set_desktop(display, size, work):
    width, height = size.split("x")
    picture = os.path.join(work, "desktop.bmp")
    subprocess.run([sys.executable, os.path.join(TOP, "docs", "pictures.py"), "desktop", picture,
                    width, height], check=True)
    env = dict(os.environ, DISPLAY=display)
    # ImageMagick's display sets the root's background and leaves.
    subprocess.run(["display", "-window", "root", picture], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure(command, env, server, warmup, seconds):
    subject = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(warmup)
    s0, x0, t0 = cpu_ns(subject.pid), cpu_ns(server.pid), time.monotonic()
    time.sleep(seconds)
    s1, x1, t1 = cpu_ns(subject.pid), cpu_ns(server.pid), time.monotonic()
    alive = subject.poll() is None
    subject.send_signal(signal.SIGTERM)
    try:
        _, status, usage = os.wait4(subject.pid, 0)
    except ChildProcessError:
        usage = None
    subject.returncode = 0
    elapsed = (t1 - t0) * 1e9
    return {
        "cpu": 100.0 * (s1 - s0) / elapsed,
        "x": 100.0 * (x1 - x0) / elapsed,
        "rss": usage.ru_maxrss / 1024.0 if usage else float("nan"),
        "alive": alive,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vortel", default=os.path.join(TOP, "build", "vortel"))
    parser.add_argument("--size", action="append", help="WxH, repeatable (default 1024x768 "
                        "and 1920x1080)")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--warmup", type=float, default=4.0)
    parser.add_argument("--speeds", default="1,5,9")
    parser.add_argument("--no-hacks", action="store_true")
    args = parser.parse_args()
    if not os.access(args.vortel, os.X_OK):
        sys.exit(f"side_by_side.py: no program at {args.vortel} (build it first)")
    hacks = [] if args.no_hacks else [h for h in HACKS if os.access(f"{HACK_DIR}/{h}", os.X_OK)]
    if not args.no_hacks and len(hacks) < len(HACKS):
        print("side_by_side.py: some hacks are missing (Debian package xscreensaver-data)",
              file=sys.stderr)

    print(f"| size | subject | CPU % of a core | X server CPU % | peak RSS MB |")
    print(f"| --- | --- | ---: | ---: | ---: |")
    for size in args.size or ["1024x768", "1920x1080"]:
        work = tempfile.mkdtemp(prefix="side_by_side.")
        server, display = start_xvfb(size)
        try:
            set_desktop(display, size, work)
            subjects = []
            for speed in args.speeds.split(","):
                config = os.path.join(work, f"speed{speed}")
                store = os.path.join(config, "vortel")
                os.makedirs(store)
                with open(os.path.join(store, "registry.reg"), "w") as f:
                    f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\"
                            f"Feldane\\Vortel]\n\"Speed\"=\"{speed}\"\n")
                subjects.append((f"vortel /s speed {speed}", [args.vortel, "/s"],
                                 {"XDG_CONFIG_HOME": config}))
            for hack in hacks:
                subjects.append((hack, [f"{HACK_DIR}/{hack}", "-root"], {"HOME": work}))
            for name, command, extra in subjects:
                env = dict(os.environ, DISPLAY=display, **extra)
                r = measure(command, env, server, args.warmup, args.seconds)
                note = "" if r["alive"] else " (ended early)"
                print(f"| {size} | {name}{note} | {r['cpu']:.2f} | {r['x']:.2f} | "
                      f"{r['rss']:.1f} |", flush=True)
                set_desktop(display, size, work)  # the next subject grabs the same picture
        finally:
            server.terminate()
            server.wait()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
