#!/usr/bin/env python3
"""The natives exported by libQLToolkit are exactly those that javac's header
of com.korvel.jqltoolkit declares."""
import re
import subprocess
import sys

PREFIX = "Java_com_korvel_jqltoolkit_"


def main():
    library, header = sys.argv[1], sys.argv[2]
    with open(header, encoding="ascii") as f:
        declared = set(re.findall(r"\b(" + PREFIX + r"\w+)\s*\(", f.read()))
    nm = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True)
    exported = {line.split()[-1] for line in nm.stdout.splitlines() if line.split() and line.split()[-1].startswith(PREFIX)}
    missing = sorted(declared - exported)
    extra = sorted(exported - declared)
    for name in missing:
        print("not exported:", name)
    for name in extra:
        print("exported but not declared:", name)
    print(f"declared {len(declared)}, exported {len(exported)}")
    if missing or extra or len(declared) != 151:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
