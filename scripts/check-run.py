#!/usr/bin/env python3
"""Checks what scripts/run.sh says and returns, with stand-ins for the
installer, the build and the service (nothing is installed or built).

- The TLS root it prints lies under the home folder the service answers to
  `--home`, not under $HOME: they differ under sudo and in containers.
- It exits with the service's own status: 0 when the service stops cleanly
  after SIGTERM to run.sh or Ctrl-C (SIGINT to the whole process group, as
  a terminal sends it, so the service may end while run.sh's trap runs),
  and another status when the service ends with it; also when the stop
  comes while the service is still starting (a first start makes the TLS
  identity before it listens), and then without saying that the service
  did not start.

The stand-in service listens on 127.0.0.1 at a free port (after a pause
when told, to stand for a slow start) and ends on SIGTERM or SIGINT with
the status it is told.

    check-run.py <source root>
"""
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

STAND_IN_SERVICE = r'''#!/usr/bin/env python3
import os, signal, socket, sys, time
if sys.argv[1:] == ["--home"]:
    print(os.environ["STAND_IN_HOME"])
    sys.exit(0)
status = int(os.environ["STAND_IN_STATUS"])
def stop(signum, frame):
    with open(os.environ["STAND_IN_SIGNALS"], "a") as f:
        f.write("%d\n" % signum)
    os._exit(status)
signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
open(os.environ["STAND_IN_STARTED"], "w").close()
time.sleep(float(os.environ["STAND_IN_DELAY"]))
host, port = os.environ["QUELLON_LISTEN"].rsplit(":", 1)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((host, int(port)))
s.listen(16)
while True:
    s.accept()[0].close()
'''


def executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_once(tree, stubs, how, service_status, early=False):
    """Starts run.sh, stops it as `how` says once it says the service
    listens (`early`: once the service has started, before it listens);
    answers (its exit status, what it printed, the signals the service
    got)."""
    signals = os.path.join(tree, "signals")
    started = os.path.join(tree, "started")
    for f in (signals, started):
        if os.path.exists(f):
            os.remove(f)
    env = dict(os.environ)
    env.pop("QUELLON_HOME", None)
    env.update({
        "PATH": stubs + os.pathsep + env.get("PATH", ""),
        "HOME": os.path.join(tree, "caller-home"),
        "QUELLON_LISTEN": "127.0.0.1:%d" % free_port(),
        "STAND_IN_HOME": os.path.join(tree, "service-home"),
        "STAND_IN_STATUS": str(service_status),
        "STAND_IN_SIGNALS": signals,
        "STAND_IN_STARTED": started,
        "STAND_IN_DELAY": "30" if early else "0",
    })
    out_path = os.path.join(tree, "out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", os.path.join(tree, "scripts", "run.sh")], env=env, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 60
    printed = ""
    while time.monotonic() < deadline and proc.poll() is None:
        with open(out_path) as f:
            printed = f.read()
        if os.path.exists(started) if early else "Press Ctrl-C" in printed:
            break
        time.sleep(0.05)
    if proc.poll() is None:
        if how == "INT":
            os.killpg(proc.pid, signal.SIGINT)
        else:
            proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        status = proc.wait()
    with open(out_path) as f:
        printed = f.read()
    got = open(signals).read().split() if os.path.exists(signals) else []
    return status, printed, got


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    tree = tempfile.mkdtemp(prefix="quellon-runsh-")
    failures = []
    try:
        with open(os.path.join(root, "scripts", "run.sh")) as f:
            executable(os.path.join(tree, "scripts", "run.sh"), f.read())
        executable(os.path.join(tree, "scripts", "install-deps.sh"), "#!/bin/sh\nexit 0\n")
        executable(os.path.join(tree, "build", "release", "service", "TavroLocalServer"), STAND_IN_SERVICE)
        stubs = os.path.join(tree, "stubs")
        executable(os.path.join(stubs, "cmake"), "#!/bin/sh\nexit 0\n")
        service_tls = os.path.join(tree, "service-home", "Library", "Quellon", "tls", "root.crt")
        # Ctrl-C reaches run.sh and the service at once, so the service may
        # end while run.sh is still in its trap: that case runs a few times.
        cases = [("TERM", 0, False), ("TERM", 3, False)] + [("INT", 0, False)] * 12
        cases += [("TERM", 0, True), ("TERM", 3, True), ("INT", 0, True)]
        for how, service_status, early in cases:
            name = "%s to run.sh%s, the service ending with %d" % (
                "SIGTERM" if how == "TERM" else "Ctrl-C", " while the service starts" if early else "",
                service_status)
            status, printed, got = run_once(tree, stubs, how, service_status, early)
            if early:
                if "did not start" in printed:
                    failures.append("%s: run.sh says the service did not start: %r" % (name, printed))
            elif "Quellon listens on" not in printed:
                failures.append("%s: run.sh never said the service listens: %r" % (name, printed))
                continue
            if not early and service_tls not in printed:
                failures.append("%s: run.sh does not print the TLS root under the service's home (%s): %r"
                                % (name, service_tls, printed))
            if not got:
                failures.append("%s: the service was not stopped by a signal" % name)
            if status != service_status:
                failures.append("%s: run.sh exited %d, the service %d" % (name, status, service_status))
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    if failures:
        print("FAILED:")
        for f in failures:
            print("  " + f)
        return 1
    print("check-run: run.sh prints the service's home and exits with the service's status")
    return 0


if __name__ == "__main__":
    sys.exit(main())
