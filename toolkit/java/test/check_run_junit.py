#!/usr/bin/env python3
"""The JUnit runner fails on each kind of warning that -Xcheck:jni prints
(the lines as JDK 17 writes them) and passes a clean run."""
import os
import subprocess
import sys

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_junit.py")

CASES = [
    ("OK (3 tests)", 0),
    ("WARNING in native method: JNI call made without checking exceptions when required to from CallObjectMethod", 1),
    ("WARNING: JNI local refs: 33, exceeds capacity: 32", 1),
]


def main():
    failed = 0
    for line, expected in CASES:
        child = [sys.executable, "-c", "import sys; print(sys.argv[1])", line]
        rc = subprocess.run([sys.executable, RUNNER] + child, stdout=subprocess.DEVNULL).returncode
        if (rc != 0) != (expected != 0):
            print(f"run_junit.py gave {rc} for {line!r}, expected {'a failure' if expected else 0}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
