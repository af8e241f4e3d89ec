#!/usr/bin/env python3
"""Checks docs/operations.md against the two operation tables.

Every operation of the signing manager (kOperations in VXSIGNOPERMGR.cpp)
needs a section headed ### `Name` under "## Signing manager", and every
operation of the relay manager (kOperations in TAVROOPERMGR.cpp) one under
"## Relay manager"; a section whose operation is in neither table is stale.
The names are compared byte for byte, blanks included, as the service
compares them.

    operations_doc_check.py <source root>
"""
import os
import re
import sys


def table(path):
    """The operation names of the table kOperations[N] in a source file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"kOperations\[(\d+)\]\s*=\s*\{(.*?)\n\};", text, re.S)
    if not m:
        sys.exit("FAILED: no kOperations table in %s" % path)
    names = re.findall(r'^\s*\{"([^"]*)"\s*,', m.group(2), re.M)
    if len(names) != int(m.group(1)):
        sys.exit("FAILED: %s declares %s operations, %d were read" % (path, m.group(1), len(names)))
    return names


def sections(doc):
    """{manager heading: [operation names of its ### sections]}."""
    out = {}
    current = None
    for line in doc.splitlines():
        if line.startswith("## "):
            current = line[3:].strip()
            out.setdefault(current, [])
            continue
        m = re.match(r"^### `([^`]+)`", line)
        if m and current is not None:
            out[current].append(m.group(1))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    signing = table(os.path.join(root, "service", "VXSIGNOPERMGR.cpp"))
    relay = table(os.path.join(root, "service", "TAVROOPERMGR.cpp"))
    with open(os.path.join(root, "docs", "operations.md"), encoding="utf-8") as f:
        found = sections(f.read())
    failures = []
    for manager, names in (("Signing manager", signing), ("Relay manager", relay)):
        documented = found.get(manager)
        if documented is None:
            failures.append('no "## %s" part' % manager)
            continue
        for name in names:
            if name not in documented:
                failures.append("%s: %r has no section" % (manager, name))
        for name in documented:
            if name not in names:
                failures.append("%s: the section %r names no operation of the table" % (manager, name))
        for name in set(documented):
            if documented.count(name) > 1:
                failures.append("%s: %r has %d sections" % (manager, name, documented.count(name)))
    if failures:
        print("FAILED: docs/operations.md does not match the operation tables:")
        for f in failures:
            print("  " + f)
        return 1
    print("docs/operations.md has a section for each of the %d signing and %d relay operations"
          % (len(signing), len(relay)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
