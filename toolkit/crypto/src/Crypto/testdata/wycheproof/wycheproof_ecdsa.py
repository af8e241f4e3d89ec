#!/usr/bin/env python3
"""One line per test of a Wycheproof ECDSA verification file:

    wycheproof_ecdsa.py FILE

prints "tcId result publicKeyDer msg sig" (hex; "-" for an empty message).
"""
import json
import sys

for group in json.load(open(sys.argv[1]))["testGroups"]:
    for t in group["tests"]:
        print(t["tcId"], t["result"], group["publicKeyDer"], t["msg"] or "-", t["sig"] or "-")
