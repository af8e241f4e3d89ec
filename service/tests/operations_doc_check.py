#!/usr/bin/env python3
"""Checks docs/operations.md against the two operation tables.

Every operation of the signing manager (kOperations in VXSIGNOPERMGR.cpp)
needs a section headed ### `Name` under "## Signing manager", and every
operation of the relay manager (kOperations in TAVROOPERMGR.cpp) one under
"## Relay manager"; a section whose operation is in neither table is stale.
A slot without a handler answers the page as an unknown operation, so its
section must say so (name the code 30040000).
The names are compared byte for byte, blanks included, as the service
compares them.

    operations_doc_check.py <source root>
"""
import os
import re
import sys


def table(path):
    """(name, has a handler) of each slot of the table kOperations[N]."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"kOperations\[(\d+)\]\s*=\s*\{(.*?)\n\};", text, re.S)
    if not m:
        sys.exit("FAILED: no kOperations table in %s" % path)
    slots = re.findall(r'^\s*\{"([^"]*)"\s*,([^}]*)\}', m.group(2), re.M)
    if len(slots) != int(m.group(1)):
        sys.exit("FAILED: %s declares %s operations, %d were read" % (path, m.group(1), len(slots)))
    return [(name, any(h.strip() != "nullptr" for h in handlers.split(","))) for name, handlers in slots]


def sections(doc):
    """{manager heading: [(operation name, text) of its ### sections]}."""
    out = {}
    current = None
    for line in doc.splitlines():
        if line.startswith("## "):
            current = line[3:].strip()
            out.setdefault(current, [])
            continue
        m = re.match(r"^### `([^`]+)`", line)
        if m and current is not None:
            out[current].append([m.group(1), ""])
        elif current is not None and out[current]:
            out[current][-1][1] += line + "\n"
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    signing = table(os.path.join(root, "service", "VXSIGNOPERMGR.cpp"))
    relay = table(os.path.join(root, "service", "TAVROOPERMGR.cpp"))
    with open(os.path.join(root, "docs", "operations.md"), encoding="utf-8") as f:
        found = sections(f.read())
    failures = []
    for manager, slots in (("Signing manager", signing), ("Relay manager", relay)):
        found_sections = found.get(manager)
        if found_sections is None:
            failures.append('no "## %s" part' % manager)
            continue
        documented = [name for name, _ in found_sections]
        texts = dict(found_sections)
        names = [name for name, _ in slots]
        for name, handled in slots:
            if name not in documented:
                failures.append("%s: %r has no section" % (manager, name))
            elif not handled and "30040000" not in texts[name]:
                failures.append("%s: %r has no handler; its section must say it answers 30040000" % (manager, name))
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
