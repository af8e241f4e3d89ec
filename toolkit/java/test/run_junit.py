#!/usr/bin/env python3
"""Runs the JUnit suite of the Java bindings and fails when the JVM's JNI
checks (-Xcheck:jni) warn about a native method, even if every test passed.
Misuse inside a native ("WARNING in native method: ...") and a native that
leaves more local references alive than the JVM guarantees ("WARNING: JNI
local refs: ...") are reported on lines of their own."""
import subprocess
import sys

JNI_WARNINGS = ("WARNING in native method", "WARNING: JNI local refs")


def main():
    proc = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    sys.stdout.write(proc.stdout)
    if any(w in proc.stdout for w in JNI_WARNINGS):
        print("run_junit: the JNI checks reported a warning")
        return 1
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
