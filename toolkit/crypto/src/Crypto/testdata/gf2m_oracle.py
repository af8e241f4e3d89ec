#!/usr/bin/env python3
"""Reference values for the GF(2^m) routines, from polynomial arithmetic on
Python integers (bit i of an integer is the coefficient of x^i).

Prints one case per line: an operation name, its inputs and the expected
result, numbers in hex. The seed is fixed so every run prints the same cases.
"""
import random

rng = random.Random(20261214)

F163 = (1 << 163) | (1 << 7) | (1 << 6) | (1 << 3) | 1
F163B = (1 << 163) | (1 << 8) | (1 << 2) | (1 << 1) | 1
F233 = (1 << 233) | (1 << 74) | 1
F283 = (1 << 283) | (1 << 12) | (1 << 7) | (1 << 5) | 1
F571 = (1 << 571) | (1 << 10) | (1 << 5) | (1 << 2) | 1


def clmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r


def pmod(a, f):
    df = f.bit_length() - 1
    while a.bit_length() - 1 >= df:
        a ^= f << (a.bit_length() - 1 - df)
    return a


def pdivmod(a, b):
    q = 0
    db = b.bit_length() - 1
    while a and a.bit_length() - 1 >= db:
        s = a.bit_length() - 1 - db
        q ^= 1 << s
        a ^= b << s
    return q, a


def pinv(a, f):
    """a^-1 mod f by the extended Euclid; 0 when gcd(a, f) != 1."""
    r0, r1 = f, pmod(a, f)
    s0, s1 = 0, 1
    while r1:
        q, r = pdivmod(r0, r1)
        r0, r1 = r1, r
        s0, s1 = s1, s0 ^ clmul(q, s1)
    return pmod(s0, f) if r0 == 1 else 0


def terms(f):
    """The exponent list of f: degree, middle exponents, 0."""
    bits = [i for i in range(f.bit_length() - 1, 0, -1) if (f >> i) & 1]
    return ",".join(str(b) for b in bits) + ",0"


def rand_words(n):
    """A value of exactly n 32-bit words (non-zero top word)."""
    if n == 0:
        return 0
    v = rng.getrandbits(32 * n)
    return v | (1 << (32 * n - 1 - rng.randrange(32)))


def rand_elem(m):
    return rng.getrandbits(m)


def h(v):
    return format(v, "x")


out = []

# Word products, with the top-bit words the shifts must handle.
edge = [0, 1, 0xFFFFFFFF, 0x80000000, 0x40000000, 0xC0000000, 0x3FFFFFFF]
for a in edge:
    for b in edge:
        out.append(("mul1x1", a, b, clmul(a, b)))
for _ in range(64):
    a, b = rng.getrandbits(32), rng.getrandbits(32)
    out.append(("mul1x1", a, b, clmul(a, b)))

# Products and squares over every word length of the fixed-size classes,
# odd lengths, mixed lengths and the large path.
for la in range(0, 13):
    for lb in range(0, 13):
        a, b = rand_words(la), rand_words(lb)
        out.append(("mul", a, b, clmul(a, b)))
    a = rand_words(la)
    out.append(("sqr", a, clmul(a, a)))
for la, lb in [(17, 3), (30, 31), (64, 64), (300, 400), (1, 1023), (512, 512)]:
    a, b = rand_words(la), rand_words(lb)
    out.append(("mul", a, b, clmul(a, b)))
for la in (11, 40, 512):
    a = rand_words(la)
    out.append(("sqr", a, clmul(a, a)))

# Field products as the curves take them: reduced elements multiplied, then
# the reduction.
fields = [("163", F163), ("163b", F163B), ("233", F233), ("283", F283)]
for name, f in fields:
    m = f.bit_length() - 1
    for _ in range(40):
        a, b = rand_elem(m), rand_elem(m)
        out.append(("mulmod" + name, a, b, pmod(clmul(a, b), f)))
    # Reductions of short values (copied unchanged), of values just at the
    # field size, of products and of long values.
    for n in [0, 1, (m - 1) // 32, m // 32 + 1, 2 * (m // 32 + 1), 2 * (m // 32 + 1) + 3, 40]:
        a = rand_words(n)
        out.append(("red" + name, a, pmod(a, f)))
    out.append(("red" + name, (1 << m) - 1, (1 << m) - 1))
    out.append(("red" + name, 1 << m, f ^ (1 << m)))
    out.append(("red" + name, ((1 << 32 * (m // 32 + 1)) - 1) ^ ((1 << m) - 1),
                pmod(((1 << 32 * (m // 32 + 1)) - 1) ^ ((1 << m) - 1), f)))
    # Inverses, including 1 and an unreduced operand.
    out.append(("inv" + name, 1, 1))
    out.append(("inv" + name, 2, pinv(2, f)))
    out.append(("inv" + name, f ^ 1, pinv(f ^ 1, f)))
    for _ in range(12):
        a = rand_elem(m) or 1
        out.append(("inv" + name, a, pinv(a, f)))
    a = rand_words(2 * (m // 32 + 1))
    out.append(("inv" + name, a, pinv(a, f)))

# Inversion in GF(2^571) (the list form without a fixed reduction).
for _ in range(3):
    a = rng.getrandbits(571) or 1
    out.append(("invpoly", h(F571), a, pinv(a, F571)))

# Polynomials beyond the list form (dense, degree 200) take the Euclid:
# coprime operands have an inverse, a common factor gives zero.
dense = rng.getrandbits(200) | (1 << 200) | 1
for _ in range(4):
    a = rng.getrandbits(200)
    out.append(("invpoly", h(dense), a, pinv(a, dense)))
fac = (1 << 3) | (1 << 1) | 1  # x^3 + x + 1
dense2 = clmul(dense, fac)
out.append(("invpoly", h(dense2), clmul(rng.getrandbits(100), fac), 0))

# The generic reduction over lists whose folds land within one word of the
# folded word (terms close to the degree) and lists of many terms.
lists = [
    (163, 8, 2, 1, 0), (163, 7, 6, 3, 0), (233, 74, 0), (64, 60, 0), (96, 95, 0),
    (40, 39, 20, 3, 0), (32, 31, 1, 0), (31, 0), (1, 0), (571, 10, 5, 2, 0),
    (409, 87, 0), (100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 3, 2, 1, 0),
]
for lst in lists:
    f = sum(1 << k for k in lst)
    m = lst[0]
    for n in [0, 1, m // 32 + 1, 2 * (m // 32 + 1), 2 * (m // 32 + 1) + 5]:
        a = rand_words(n)
        out.append(("redlist", ",".join(map(str, lst)), a, pmod(a, f)))

# GF(2^233) on four 64-bit limbs (B-233 and K-233): reduced elements and
# any 256-bit operand, with the edges of the fold (all ones, the top bits of
# the field and of the limbs).
M233 = (1 << 233) - 1
edge233 = [0, 1, M233, (1 << 256) - 1, 1 << 232, 1 << 255, M233 ^ 1, (1 << 74) | 1,
           ((1 << 256) - 1) ^ M233]
for a in edge233:
    for b in edge233:
        out.append(("limb233mul", a, b, pmod(clmul(a, b), F233)))
    out.append(("limb233sqr", a, pmod(clmul(a, a), F233)))
    out.append(("limb233inv", a, pinv(a, F233)))
for _ in range(40):
    a, b = rand_elem(233), rng.getrandbits(256)
    out.append(("limb233mul", a, b, pmod(clmul(a, b), F233)))
    out.append(("limb233sqr", b, pmod(clmul(b, b), F233)))
for _ in range(8):
    a = rand_elem(233)
    out.append(("limb233inv", a, pinv(a, F233)))

for case in out:
    print(" ".join(c if isinstance(c, str) else h(c) for c in case))
