#!/usr/bin/env python3
"""Runs the JUnit suite of the Java bindings and fails when the JVM's JNI
checks (-Xcheck:jni) warn about a native method, even if every test passed."""
import subprocess
import sys


def main():
    proc = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    sys.stdout.write(proc.stdout)
    if "WARNING in native method" in proc.stdout:
        print("run_junit: the JNI checks reported a warning")
        return 1
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
