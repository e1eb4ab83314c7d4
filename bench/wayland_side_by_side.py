#!/usr/bin/env python3
"""wayland_side_by_side.py: vortel /s on its Wayland backend next to its X11 backend.

Run by hand (never by CI), as root or as a user sway accepts, from a build with the tests'
tools (the desktop client):

    python3 bench/wayland_side_by_side.py --build build --size 1920x1080 --seconds 20

In the same run, for each draw speed (1 and 9 by default): vortel /s under an Xvfb whose
root shows a desktop-like picture (docs/pictures.py), then under a headless sway (pixman
renderer, one output of the size) whose desktop client shows the same picture. Each runs for
a warm-up (not counted), then `seconds`; the table gives vortel's CPU as a share of one core,
the X server's or the compositor's over the same time, the server's alone (its idle cost,
measured before vortel starts: a headless sway spends about 1 % of a core with nothing to
do, Xvfb nothing), their sum, and vortel's peak RSS, with the Wayland run's figure over the
X11 run's. --repeat N runs every pair N times and adds min / median tables. As root, both
run as user 65534 (sway refuses root). CPU time from /proc/PID/task/*/schedstat, peak RSS from rusage at its end (SIGTERM).

Memory is also given as PSS (/proc/PID/smaps_rollup, sampled four times a second), which
splits the pages two processes share between them: the saver's peak, and the server's peak
above what it held before the saver started. Their sum is what showing the saver costs the
system, counted once: under X11 the server keeps the screen in its own memory, under
Wayland the compositor reads the saver's buffers, which both map.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOBODY = 65534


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
        sys.exit("wayland_side_by_side.py: Xvfb did not start")
    return server, f":{number}"


def set_root_picture(display, picture):
    """The root window's background: the picture (ImageMagick's display sets it and leaves)."""
    subprocess.run(["display", "-window", "root", picture], env=dict(os.environ, DISPLAY=display),
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pss_kb(pid):
    """The proportional set size of pid in kB (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def sample_pss(pids, seconds, peaks):
    """Sleeps `seconds`, sampling the PSS of each pid four times a second into peaks."""
    end = time.monotonic() + seconds
    while True:
        for i, pid in enumerate(pids):
            peaks[i] = max(peaks[i], pss_kb(pid))
        left = end - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(0.25, left))


def measure(command, env, server, warmup, seconds, idle):
    """The server's CPU (% of a core) over `idle` seconds before the subject starts; the
    subject's CPU and the server's over `seconds` after `warmup`, the subject's peak RSS
    (MB) from its rusage once SIGTERM has ended it, its peak PSS and the server's peak PSS
    above its own before the subject started (MB)."""
    i0, ti0 = cpu_ns(server.pid), time.monotonic()
    time.sleep(idle)
    i1, ti1 = cpu_ns(server.pid), time.monotonic()
    server_before = pss_kb(server.pid)
    subject = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    peaks = [0, 0]
    sample_pss((subject.pid, server.pid), warmup, peaks)
    s0, x0, t0 = cpu_ns(subject.pid), cpu_ns(server.pid), time.monotonic()
    sample_pss((subject.pid, server.pid), seconds, peaks)
    s1, x1, t1 = cpu_ns(subject.pid), cpu_ns(server.pid), time.monotonic()
    alive = subject.poll() is None
    subject.send_signal(signal.SIGTERM)
    try:
        _, _, usage = os.wait4(subject.pid, 0)
    except ChildProcessError:
        usage = None
    subject.returncode = 0
    elapsed = (t1 - t0) * 1e9
    return {"cpu": 100.0 * (s1 - s0) / elapsed, "x": 100.0 * (x1 - x0) / elapsed,
            "idle": 100.0 * (i1 - i0) / max((ti1 - ti0) * 1e9, 1.0),
            "rss": usage.ru_maxrss / 1024.0 if usage else float("nan"), "alive": alive,
            "pss": peaks[0] / 1024.0, "xpss": max(peaks[1] - server_before, 0) / 1024.0}


def as_user():
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"] \
        if os.geteuid() == 0 else []


def own(path):
    if os.geteuid() != 0:
        return
    for folder, dirs, files in os.walk(path):
        os.chown(folder, NOBODY, NOBODY)
        for name in files:
            os.chown(os.path.join(folder, name), NOBODY, NOBODY)


def store(work, speed):
    config = os.path.join(work, f"speed{speed}")
    os.makedirs(os.path.join(config, "vortel"), exist_ok=True)
    with open(os.path.join(config, "vortel", "registry.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\"
                f"Feldane\\Vortel]\n\"Speed\"=\"{speed}\"\n")
    return config


def start_sway(work, size):
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(work, "sway.config"), "w") as f:
        f.write(f"xwayland disable\nseat * hide_cursor 100\n"
                f"output HEADLESS-1 mode {size} position 0 0\n")
    own(work)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=work, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless",
               WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
    sway = subprocess.Popen(as_user() + ["sway", "--config", os.path.join(work, "sway.config")],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and "." not in n]
        if sockets:
            env["WAYLAND_DISPLAY"] = sockets[0]
            return sway, env
        time.sleep(0.05)
    sway.kill()
    sys.exit("wayland_side_by_side.py: sway did not start")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--warmup", type=float, default=4.0)
    parser.add_argument("--speeds", default="1,9")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each pair")
    parser.add_argument("--idle", type=float, default=3.0,
                        help="seconds the server is measured alone before vortel starts")
    args = parser.parse_args()
    vortel = os.path.join(args.build, "vortel")
    client = os.path.join(args.build, "tests", "vortel-test-desktop")
    for program in (vortel, client):
        if not os.access(program, os.X_OK):
            sys.exit(f"wayland_side_by_side.py: no program at {program} (build it first)")

    width, height = args.size.split("x")
    print("| size | speed | backend | vortel CPU % | server CPU % | server idle % | sum % "
          "| peak RSS MB | peak PSS MB | server PSS above idle MB | PSS sum MB |")
    print("| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    speeds = args.speeds.split(",")
    runs = {(speed, backend): [] for speed in speeds for backend in ("x11", "wayland")}
    for _ in range(args.repeat):
        for speed in speeds:
            results = run_pair(args, vortel, client, width, height, speed)
            for backend in ("x11", "wayland"):
                r = results[backend]
                runs[(speed, backend)].append(r)
                note = "" if r["alive"] else " (ended early)"
                print(f"| {args.size} | {speed} | {backend}{note} | {r['cpu']:.2f} | "
                      f"{r['x']:.2f} | {r['idle']:.2f} | {r['cpu'] + r['x']:.2f} | "
                      f"{r['rss']:.1f} | {r['pss']:.1f} | {r['xpss']:.1f} | "
                      f"{r['pss'] + r['xpss']:.1f} |", flush=True)
    for rs in runs.values():
        for r in rs:
            r["psum"] = r["pss"] + r["xpss"]
    figures = ("cpu", "x", "idle", "rss", "pss", "xpss", "psum")
    print()
    print(f"Over {args.repeat} runs, min / median:")
    print()
    print("| speed | backend | vortel CPU % | server CPU % | server idle % | peak RSS MB "
          "| peak PSS MB | server PSS above idle MB | PSS sum MB |")
    print("| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    medians = {}
    for (speed, backend), rs in runs.items():
        cells = []
        for f in figures:
            values = [r[f] for r in rs]
            medians[(speed, backend, f)] = statistics.median(values)
            cells.append(f"{min(values):.2f} / {statistics.median(values):.2f}")
        print(f"| {speed} | {backend} | " + " | ".join(cells) + " |")
    print()
    print("Medians, Wayland / X11 (the server's also above its idle):")
    print()
    print("| speed | vortel CPU | server CPU | server above idle | peak RSS | peak PSS "
          "| PSS sum |")
    print("| ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for speed in speeds:
        def m(backend, f):
            return medians[(speed, backend, f)]

        def ratio(w, x):
            return w / max(x, 1e-9)
        above = ratio(max(m("wayland", "x") - m("wayland", "idle"), 0.0),
                      max(m("x11", "x") - m("x11", "idle"), 0.0))
        print(f"| {speed} | {ratio(m('wayland', 'cpu'), m('x11', 'cpu')):.2f} | "
              f"{ratio(m('wayland', 'x'), m('x11', 'x')):.2f} | {above:.2f} | "
              f"{ratio(m('wayland', 'rss'), m('x11', 'rss')):.2f} | "
              f"{ratio(m('wayland', 'pss'), m('x11', 'pss')):.2f} | "
              f"{ratio(m('wayland', 'psum'), m('x11', 'psum')):.2f} |")


def run_pair(args, vortel, client, width, height, speed):
    """One run at `speed` under Xvfb, then one under sway: measure()'s figures for each."""
    work = tempfile.mkdtemp(prefix="wayland_side_by_side.")
    os.chmod(work, 0o755)
    try:
        # The program and the client where the unprivileged user can run them.
        for program in (vortel, client):
            shutil.copy(program, work)
        picture = os.path.join(work, "desktop.bmp")
        subprocess.run([sys.executable, os.path.join(TOP, "docs", "pictures.py"),
                        "desktop", picture, width, height], check=True)
        config = store(work, speed)
        own(work)
        results = {}
        # X11.
        server, display = start_xvfb(args.size)
        try:
            set_root_picture(display, picture)
            env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
            env.update(DISPLAY=display, XDG_CONFIG_HOME=config, VORTEL_BACKEND="x11")
            results["x11"] = measure(
                as_user() + [os.path.join(work, "vortel"), "/s"], env, server,
                args.warmup, args.seconds, args.idle)
        finally:
            server.terminate()
            server.wait()
        # Wayland.
        sway, env = start_sway(os.path.join(work, "sway"), args.size)
        desktop = None
        try:
            desktop = subprocess.Popen(
                as_user() + [os.path.join(work, "vortel-test-desktop"), picture], env=env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            desktop.stdout.readline()
            env.update(XDG_CONFIG_HOME=config, VORTEL_BACKEND="wayland")
            results["wayland"] = measure(
                as_user() + [os.path.join(work, "vortel"), "/s"], env, sway,
                args.warmup, args.seconds, args.idle)
        finally:
            if desktop:
                desktop.terminate()
                desktop.wait()
            sway.terminate()
            sway.wait()
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
