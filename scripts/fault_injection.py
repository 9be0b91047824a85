#!/usr/bin/env python3
"""Fault injection on the real kovanleth binary under private Xvfb servers.

Run through scripts/fault-injection.sh, which builds the binary and passes it
in KOVANLETH_BIN; the X servers come from scripts/common.sh. Five groups:
  signals  SIGTERM/SIGINT at a random moment (start-up, settle, capture) of
           runs with --logging --interval 0.2, a third with --screenshot
  diskfull the log and the screenshot on /dev/full and on a small full tmpfs
  xfaults  the window unmapped, minimised, moved partly off-screen while
           frames repaint and while a screenshot is taken
  xkill    the X server killed under a running monitor with a log
  hangs    FIFOs and /dev/zero as log, screenshot, /proc/diskstats and
           mountinfo (private mount namespaces), a log on a full disk that
           empties, over 1024 inherited descriptors: no wait, no spin
Prints one line per group and exits non-zero on any failure.
"""
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from png_file import png_problem

SCRIPTS = os.path.dirname(os.path.abspath(__file__))

BIN = os.environ.get("KOVANLETH_BIN", "build/release/app/kovanleth")
HEADER = "timestamp,app,event,disk_read_sectors,disk_write_sectors"
ROW = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,kovanleth,(sample,\d+,\d+|shutdown,,)$")
X_ERROR = "X Error of failed request"
SANITIZER = re.compile(r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|WARNING: ThreadSanitizer")
failures = []


def fail(group, what):
    failures.append(f"{group}: {what}")


_xvfb_lock = __import__("threading").Lock()
_xvfb_next = [40]


class XServer:
    """A private Xvfb started by scripts/common.sh (serve_private_xvfb), whose
    shell stays the server's parent and stops it when it is terminated."""

    def __init__(self, first):
        env = dict(os.environ, KOVANLETH_XVFB_FIRST=str(first))
        self.shell = subprocess.Popen(["bash", "-c", '. "$0" && serve_private_xvfb', os.path.join(SCRIPTS, "common.sh")],
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        words = self.shell.stdout.readline().split()
        if len(words) != 2:
            self.shell.wait()
            raise SystemExit(f"fault-injection: no Xvfb from display :{first} on")
        self.display, self.pid = words[0], int(words[1])

    def kill(self):
        """The server ends at once, as when it crashes."""
        os.kill(self.pid, signal.SIGKILL)
        self.shell.wait()

    def stop(self):
        if self.shell.poll() is None:
            self.shell.terminate()
            try:
                self.shell.wait(5)
            except subprocess.TimeoutExpired:
                self.kill()


def start_xvfb():
    with _xvfb_lock:
        first = _xvfb_next[0]
        _xvfb_next[0] += 1
    server = XServer(first)
    return server, server.display


def stop_xvfb(server):
    server.stop()


def launch(display, args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.Popen([BIN] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, errors="replace")


def finish(proc, timeout=10.0):
    """(status, stderr); status is negative for a signal, None for a hang."""
    try:
        _, err = proc.communicate(timeout=timeout)
        return proc.returncode, err
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        return None, err


def check_stderr(group, tag, err):
    if X_ERROR in err:
        fail(group, f"{tag}: an X error reached the default handler: {err.strip()[:300]}")
    if SANITIZER.search(err):
        fail(group, f"{tag}: sanitizer report: {err.strip()[:300]}")


def check_csv(group, tag, path, expect_shutdown):
    """The log is whole: header, complete rows, one shutdown row at the end."""
    if not os.path.exists(path):
        fail(group, f"{tag}: no log file")
        return
    with open(path, "rb") as f:
        data = f.read().decode("ascii", "replace")
    if data and not data.endswith("\n"):
        fail(group, f"{tag}: torn last line {data.splitlines()[-1]!r}")
        return
    lines = data.splitlines()
    if not lines or lines[0] != HEADER:
        fail(group, f"{tag}: header {lines[:1]!r}")
        return
    bad = [line for line in lines[1:] if not ROW.match(line)]
    if bad:
        fail(group, f"{tag}: malformed rows {bad[:3]!r}")
    shutdowns = sum(1 for line in lines[1:] if line.endswith(",shutdown,,"))
    if expect_shutdown and (shutdowns != 1 or not lines[-1].endswith(",shutdown,,")):
        fail(group, f"{tag}: {shutdowns} shutdown rows, last line {lines[-1]!r}")


def leftovers(directory, keep):
    return sorted(set(os.listdir(directory)) - set(keep))


# (a) ------------------------------------------------------------------------
def one_signal_run(display, index, rng):
    group = "signals"
    d = tempfile.mkdtemp(prefix="kovanleth-fi-")
    try:
        log, shot = os.path.join(d, "log.csv"), os.path.join(d, "shot.png")
        args = ["--logging", log, "--interval", "0.2"]
        screenshot = index % 3 == 0
        if screenshot:
            args += ["--screenshot", shot]
        phase = rng.choice(["start-up", "settle", "capture"] if screenshot else ["start-up", "settle", "rows"])
        delay = {"start-up": rng.uniform(0.0, 0.15), "settle": rng.uniform(0.15, 1.9),
                 "capture": rng.uniform(1.9, 2.6), "rows": rng.uniform(1.9, 3.0)}[phase]
        sig = rng.choice([signal.SIGTERM, signal.SIGINT])
        tag = f"run {index} ({phase}, {sig.name} at {delay:.2f}s{', screenshot' if screenshot else ''})"
        proc = launch(display, args)
        time.sleep(delay)
        if proc.poll() is None:
            proc.send_signal(sig)
        status, err = finish(proc)
        check_stderr(group, tag, err)
        if status is None:
            fail(group, f"{tag}: still running 10 s after the signal")
            return "hang"
        rows = open(log).read().count(",sample,") if os.path.exists(log) else 0
        if status == 1 and "error: screenshot is solid black after retries" in err:
            # The capture's own documented refusal, not a signal fault; counted.
            return "capture refused (black)"
        if status == -sig and rows == 0:
            # Before the handlers were installed the default disposition
            # applies (they exist only while the worker runs).
            return "before handlers"
        if status != 0:
            fail(group, f"{tag}: exit status {status}, stderr {err.strip()[:200]!r}")
            return "failed"
        check_csv(group, tag, log, expect_shutdown=True)
        written = "screenshot written to " + shot in err
        if written != os.path.exists(shot):
            fail(group, f"{tag}: reported written {written}, file exists {os.path.exists(shot)}")
        if os.path.exists(shot):
            problem = png_problem(shot)
            if problem:
                fail(group, f"{tag}: PNG {problem}")
        extra = leftovers(d, ["log.csv", "shot.png"])
        if extra:
            fail(group, f"{tag}: files left behind {extra}")
        return "screenshot" if written else "stopped"
    finally:
        shutil.rmtree(d, ignore_errors=True)


def signals(runs):
    seed = int(os.environ.get("KOVANLETH_FI_SEED", int(time.time())))
    rng = random.Random(seed)
    seeds = [rng.randrange(1 << 30) for _ in range(runs)]
    # Four runs at a time, each slot on its own X server so that no window
    # covers another one's capture.
    slots = 4
    servers = [start_xvfb() for _ in range(slots)]
    try:
        with ThreadPoolExecutor(max_workers=slots) as pool:
            outcomes = list(pool.map(
                lambda i: one_signal_run(servers[i % slots][1], i, random.Random(seeds[i])), range(runs)))
    finally:
        for server, _ in servers:
            stop_xvfb(server)
    counts = {k: outcomes.count(k) for k in sorted(set(outcomes))}
    return f"{runs} runs (seed {seed}): " + ", ".join(f"{v} {k}" for k, v in counts.items())


# (b) ------------------------------------------------------------------------
def run_for(display, args, seconds):
    proc = launch(display, args)
    time.sleep(seconds)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    return finish(proc)


def expect_one_line(group, tag, err, line):
    count = err.splitlines().count(line)
    if count != 1:
        fail(group, f"{tag}: {count} times {line!r} in stderr {err.strip()[:300]!r}")


def still_dev_full(group, tag):
    info = os.lstat("/dev/full")
    if not stat.S_ISCHR(info.st_mode):
        fail(group, f"{tag}: /dev/full is no longer a character device")


def disk_full(display):
    group, done = "diskfull", []
    enospc = os.strerror(28)
    status, err = run_for(display, ["--logging", "/dev/full", "--interval", "0.2"], 1.2)
    check_stderr(group, "log on /dev/full", err)
    if status != 0:
        fail(group, f"log on /dev/full: exit status {status}")
    expect_one_line(group, "log on /dev/full", err, f"error: cannot write logging file /dev/full: {enospc}")
    done.append("log on /dev/full")

    status, err = finish(launch(display, ["--screenshot", "/dev/full"]))
    check_stderr(group, "screenshot on /dev/full", err)
    if status != 1 or "screenshot written" in err:
        fail(group, f"screenshot on /dev/full: status {status}, stderr {err.strip()[:200]!r}")
    expect_one_line(group, "screenshot on /dev/full", err, f"error: cannot write screenshot /dev/full: {enospc}")
    still_dev_full(group, "screenshot on /dev/full")
    done.append("screenshot on /dev/full")

    if os.geteuid() != 0:
        return ", ".join(done) + "; small full tmpfs skipped (needs root to mount)"
    mount = tempfile.mkdtemp(prefix="kovanleth-fi-tmpfs-")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mount],
                      stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(mount)
        return ", ".join(done) + "; small full tmpfs skipped (mount refused)"
    try:
        old_log = os.path.join(mount, "old.csv")
        # Exactly one 4 KiB page of whole rows, so that once the file system
        # is full not even the slack of the file's last page takes a row.
        earlier = HEADER + "\n2026-03-01T14:05:10Z,kovanleth,shutdown,,\n"
        padding = 4096 - len(earlier) - len("2026-03-01T14:05:09Z,kovanleth,sample,,2\n")
        earlier += "2026-03-01T14:05:09Z,kovanleth,sample," + "1" * padding + ",2\n"
        with open(old_log, "w") as f:
            f.write(earlier)
        old_shot = os.path.join(mount, "shot.png")
        status, err = finish(launch(display, ["--screenshot", old_shot, "--quiet"]))
        if status != 0 or png_problem(old_shot):
            fail(group, f"setting up the existing PNG: status {status} {err.strip()[:200]!r}")
            return ", ".join(done)
        with open(old_shot, "rb") as f:
            png_before = f.read()
        with open(old_log, "rb") as f:
            log_before = f.read()
        subprocess.run(["dd", "if=/dev/zero", f"of={mount}/filler", "bs=4k"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

        new_log = os.path.join(mount, "new.csv")
        status, err = run_for(display, ["--logging", new_log, "--interval", "0.2"], 1.2)
        check_stderr(group, "new log on full tmpfs", err)
        if status != 0:
            fail(group, f"new log on full tmpfs: exit status {status}")
        expect_one_line(group, "new log on full tmpfs", err, f"error: cannot write logging file {new_log}: {enospc}")
        done.append("new log on full tmpfs")

        status, err = run_for(display, ["--logging", old_log, "--interval", "0.2"], 1.2)
        check_stderr(group, "existing log on full tmpfs", err)
        if status != 0:
            fail(group, f"existing log on full tmpfs: exit status {status}")
        expect_one_line(group, "existing log on full tmpfs", err, f"error: cannot write logging file {old_log}: {enospc}")
        with open(old_log, "rb") as f:
            log_after = f.read()
        if not log_after.startswith(log_before):
            fail(group, "existing log on full tmpfs: earlier rows changed")
        check_csv(group, "existing log on full tmpfs", old_log, expect_shutdown=False)
        done.append("existing log on full tmpfs")

        status, err = finish(launch(display, ["--screenshot", old_shot]))
        check_stderr(group, "screenshot on full tmpfs", err)
        if status != 1 or "screenshot written" in err:
            fail(group, f"screenshot on full tmpfs: status {status}, stderr {err.strip()[:200]!r}")
        expect_one_line(group, "screenshot on full tmpfs", err, f"error: cannot write screenshot {old_shot}: {enospc}")
        with open(old_shot, "rb") as f:
            if f.read() != png_before:
                fail(group, "screenshot on full tmpfs: the existing PNG was changed")
        extra = leftovers(mount, ["old.csv", "shot.png", "filler", "new.csv"])
        if extra:
            fail(group, f"screenshot on full tmpfs: files left behind {extra}")
        done.append("screenshot on full tmpfs (existing PNG kept)")
    finally:
        subprocess.run(["umount", mount], stderr=subprocess.DEVNULL)
        os.rmdir(mount)
    return ", ".join(done)


# (c) ------------------------------------------------------------------------
def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=10).stdout


def find_window(display, proc):
    for _ in range(50):
        out = xdotool(display, "search", "--name", "^kovanleth - util_tarsil$")
        ids = out.split()
        if ids:
            return ids[-1]
        if proc.poll() is not None:
            return None
        time.sleep(0.1)
    return None


def wiggle(display, window, rng, moves=20):
    for _ in range(moves):
        xdotool(display, "mousemove", "--window", window, str(rng.randrange(0, 960)), str(rng.randrange(0, 680)))


def x_faults(display, rounds):
    group, rng, notes = "xfaults", random.Random(7), []
    steps = [("windowunmap",), ("windowmap",), ("windowminimize",), ("windowmap",),
             ("windowmove", "-500", "-300"), ("windowmove", "20", "20"), ("windowmove", "900", "700"),
             ("windowmove", "20", "20")]
    # Repaints while the window goes away and comes back.
    d = tempfile.mkdtemp(prefix="kovanleth-fi-")
    try:
        log = os.path.join(d, "log.csv")
        proc = launch(display, ["--logging", log, "--interval", "0.2"])
        window = find_window(display, proc)
        if window is None:
            fail(group, "the monitor window never appeared")
        else:
            for _ in range(rounds):
                for step in steps:
                    xdotool(display, step[0], window, *step[1:])
                    wiggle(display, window, rng, 5)
            time.sleep(1.2)  # a live sample over the moved window
            if proc.poll() is not None:
                fail(group, f"the monitor ended during the X faults with status {proc.returncode}")
            else:
                proc.send_signal(signal.SIGTERM)
        status, err = finish(proc)
        check_stderr(group, "repaints", err)
        if window is not None and status != 0:
            fail(group, f"repaints: exit status {status} {err.strip()[:200]!r}")
        check_csv(group, "repaints", log, expect_shutdown=True)
        notes.append(f"{rounds} rounds of unmap/minimise/map/off-screen moves with pointer motion")
    finally:
        shutil.rmtree(d, ignore_errors=True)

    # The same faults just before and during the capture.
    outcomes = []
    for fault in ["windowunmap", "windowminimize", "offscreen", "motion"]:
        for delay in (1.8, 2.05, 2.3):
            d = tempfile.mkdtemp(prefix="kovanleth-fi-")
            try:
                shot = os.path.join(d, "shot.png")
                tag = f"capture with {fault} at {delay}s"
                proc = launch(display, ["--screenshot", shot])
                window = find_window(display, proc)
                if window is None:
                    fail(group, f"{tag}: no window")
                    finish(proc)
                    continue
                started = time.time()
                while time.time() - started < 1.0:
                    wiggle(display, window, rng, 3)
                time.sleep(max(0.0, delay - 1.0 - 0.2))
                if fault == "offscreen":
                    xdotool(display, "windowmove", window, "-500", "-300")
                elif fault == "motion":
                    wiggle(display, window, rng, 30)
                else:
                    xdotool(display, fault, window)
                status, err = finish(proc)
                check_stderr(group, tag, err)
                written = "screenshot written to " + shot in err
                if status == 0 and written and os.path.exists(shot) and not png_problem(shot):
                    outcomes.append("written")
                elif status == 1 and re.search(r"^error: .+$", err, re.M) and not os.path.exists(shot):
                    outcomes.append("reported failure")
                else:
                    fail(group, f"{tag}: status {status}, file {os.path.exists(shot)}, stderr {err.strip()[:300]!r}")
            finally:
                shutil.rmtree(d, ignore_errors=True)
    counts = {k: outcomes.count(k) for k in sorted(set(outcomes))}
    notes.append("12 captures: " + ", ".join(f"{v} {k}" for k, v in counts.items()))
    return "; ".join(notes)


# (d) ------------------------------------------------------------------------
def x_killed(runs):
    group, outcomes = "xkill", []
    for i in range(runs):
        server, display = start_xvfb()
        d = tempfile.mkdtemp(prefix="kovanleth-fi-")
        try:
            log = os.path.join(d, "log.csv")
            proc = launch(display, ["--logging", log, "--interval", "0.2"])
            time.sleep(0.8 + 0.3 * i)
            alive = proc.poll() is None
            server.kill()
            status, err = finish(proc)
            tag = f"run {i}"
            if SANITIZER.search(err):
                fail(group, f"{tag}: sanitizer report {err.strip()[:300]!r}")
            if not alive:
                fail(group, f"{tag}: the monitor ended before the server was killed")
            elif status is None:
                fail(group, f"{tag}: still running 10 s after the X server died")
            else:
                check_csv(group, tag, log, expect_shutdown=True)
                outcomes.append(status)
        finally:
            stop_xvfb(server)
            shutil.rmtree(d, ignore_errors=True)
    return f"{runs} runs, exit statuses {sorted(set(outcomes))}, each log ending with its shutdown row"


# (e) ------------------------------------------------------------------------
def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def in_private_mounts(script, display, timeout=20.0):
    """Runs a shell script in a private mount namespace (nothing it mounts is
    seen outside it): (status, stdout, stderr), status None for a hang."""
    env = dict(os.environ, DISPLAY=display, BIN=BIN)
    proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace", start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        # The whole session: a program that hangs must not outlive the run.
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return None, out, err


def hangs(display):
    """Nothing the program is pointed at makes it wait or spin: FIFOs and
    /dev/zero as its log, its screenshot and its kernel files, a full disk
    under a running log, and a parent that left over 1024 descriptors open."""
    group, done = "hangs", []
    d = tempfile.mkdtemp(prefix="kovanleth-fi-")
    try:
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        status, err = finish(launch(display, ["--logging", fifo]), timeout=5.0)
        check_stderr(group, "FIFO log", err)
        if status != 2 or f"error: cannot open logging file {fifo}: not a regular file" not in err:
            fail(group, f"FIFO log: status {status}, stderr {err.strip()[:200]!r}")
        done.append("FIFO log refused")

        status, err = finish(launch(display, ["--screenshot", fifo]), timeout=8.0)
        check_stderr(group, "FIFO screenshot", err)
        if status != 1 or f"error: cannot write screenshot {fifo}: no reader on this FIFO" not in err:
            fail(group, f"FIFO screenshot without reader: status {status}, stderr {err.strip()[:200]!r}")
        done.append("FIFO screenshot without reader refused")

        if os.geteuid() != 0 or shutil.which("unshare") is None:
            return ", ".join(done) + "; kernel files and full disk skipped (need root and unshare)"

        # A FIFO and /dev/zero over /proc/diskstats and over the program's own
        # mountinfo: the shell's, which its exec makes the program's (mount
        # itself would resolve /proc/self to its own process).
        for target in ("/proc/diskstats", "/proc/$$/mountinfo"):
            for stand_in in (fifo, "/dev/zero"):
                tag = f"{stand_in} at {target}"
                script = f'mount --bind "{stand_in}" {target} || exit 97; exec "$BIN" --check'
                status, out, err = in_private_mounts(script, display, timeout=10.0)
                check_stderr(group, f"--check with {tag}", err)
                if status == 97:
                    fail(group, f"--check with {tag}: the bind mount was refused: {err.strip()[:200]!r}")
                elif status is None:
                    fail(group, f"--check with {tag}: still running after 10 s")
                elif target == "/proc/diskstats" and (status != 1 or "error: cannot read /proc/diskstats" not in err):
                    fail(group, f"--check with {tag}: status {status}, stderr {err.strip()[:200]!r}")
                elif target != "/proc/diskstats" and "nothing mounted" in out:
                    fail(group, f"--check with {tag}: an unreadable mountinfo taken for no mounts")
                log = os.path.join(d, "proc.csv")
                if os.path.exists(log):
                    os.unlink(log)
                if target == "/proc/diskstats":
                    script = (f'mount --bind "{stand_in}" {target} && "$BIN" --logging "{log}" --interval 0.2 & '
                              'sleep 2; cpu=$(awk \'{print $14+$15}\' /proc/$!/stat); kill -TERM $!; wait $!; '
                              'echo "status $? cpu $cpu"')
                    status, out, err = in_private_mounts(script, display, timeout=15.0)
                    check_stderr(group, f"window with {tag}", err)
                    words = out.split()
                    ticks = int(words[-1]) if len(words) >= 4 and words[-1].isdigit() else None
                    if status is None or "status 0" not in out:
                        fail(group, f"window with {tag}: {out.strip()!r} {err.strip()[:200]!r}")
                    elif ticks is None or ticks > os.sysconf("SC_CLK_TCK"):
                        fail(group, f"window with {tag}: {ticks} clock ticks of CPU in 2 s")
                    check_csv(group, f"window with {tag}", log, expect_shutdown=True)
                done.append(tag)

        # The log starts on a full disk, which empties while it runs. (A disk
        # that fills under a running log first fills the slack of the log's
        # last page, seconds of rows; the unit tests cut a row in two.)
        script = (f'mount -t tmpfs -o size=64k tmpfs "{d}/tmpfs" || exit 9; '
                  f'dd if=/dev/zero of="{d}/tmpfs/filler" bs=1k 2>/dev/null; '
                  f'"$BIN" --logging "{d}/tmpfs/log.csv" --interval 0.1 & pid=$!; sleep 1; '
                  f'rm "{d}/tmpfs/filler"; sleep 1; kill -TERM $pid; wait $pid; echo "status $?"; '
                  f'cp "{d}/tmpfs/log.csv" "{d}/full.csv"')
        os.mkdir(os.path.join(d, "tmpfs"))
        status, out, err = in_private_mounts(script, display)
        tag = "log on a full disk that empties"
        check_stderr(group, tag, err)
        if status is None or "status 0" not in out:
            fail(group, f"{tag}: {out.strip()!r} {err.strip()[:200]!r}")
        check_csv(group, tag, os.path.join(d, "full.csv"), expect_shutdown=True)
        if not re.search(r"^kovanleth: logging file .* written again; \d+ rows? could not be written$", err, re.M) or \
                not re.search(r"^kovanleth: \d+ rows? could not be written to logging file ", err, re.M):
            fail(group, f"{tag}: the lost rows were not counted: {err.strip()[:300]!r}")
        done.append(tag)

        # Over 1024 inherited descriptors: the X connection lands above them.
        log = os.path.join(d, "fds.csv")
        null = [os.open("/dev/null", os.O_RDONLY) for _ in range(1100)]
        try:
            import resource
            soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
            if soft < 4096 <= hard or hard == resource.RLIM_INFINITY:
                resource.setrlimit(resource.RLIMIT_NOFILE, (4096, hard))
            proc = subprocess.Popen([BIN, "--logging", log, "--interval", "0.2"], env=dict(os.environ, DISPLAY=display),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True, errors="replace", pass_fds=null)
        finally:
            for fd in null:
                os.close(fd)
        time.sleep(1.0)
        before = cpu_seconds(proc.pid)
        time.sleep(2.0)
        after = cpu_seconds(proc.pid)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        status, err = finish(proc)
        tag = "1100 inherited descriptors"
        check_stderr(group, tag, err)
        if status != 0:
            fail(group, f"{tag}: exit status {status} {err.strip()[:200]!r}")
        elif before is None or after is None or after - before > 1.0:
            fail(group, f"{tag}: {before} -> {after} s of CPU over 2 s")
        check_csv(group, tag, log, expect_shutdown=True)
        done.append(tag)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return ", ".join(done)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    if not os.access(BIN, os.X_OK):
        raise SystemExit(f"fault-injection: no program at {BIN}")
    server, display = start_xvfb()
    try:
        results = [("signals", signals(runs)),
                   ("diskfull", disk_full(display)),
                   ("xfaults", x_faults(display, max(1, runs // 20))),
                   ("hangs", hangs(display))]
    finally:
        stop_xvfb(server)
    results.append(("xkill", x_killed(max(2, runs // 40))))
    for name, summary in results:
        mine = [f for f in failures if f.startswith(name + ":")]
        print(f"fault-injection: {name:9s} {'FAILED' if mine else 'ok'}: {summary}")
    for f in failures:
        print("  " + f)
    print(f"fault-injection: {len(results) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
