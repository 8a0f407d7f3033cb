#!/usr/bin/env python3
"""Regenerates the MD2 substitution table of secure/kernel/crypto/pk/secx509_md2.cpp.

The table is a permutation of 0..255 drawn from the decimal digits of pi:
starting from the identity, for i = 2..256 a number j uniformly in [0, i)
is taken from the digit stream (one digit for i <= 10, two for i <= 100,
three otherwise; a draw at or above the largest multiple of i that fits the
digit range is dropped and drawn again) and entries j and i - 1 are swapped.
The digits come from an unbounded spigot, starting with the leading 3.

The script checks the table against the published MD2 test vectors with a
small MD2 of its own before printing it as C++ rows.

    secure/kernel/tools/md2_pi_table.py            # print the rows
    secure/kernel/tools/md2_pi_table.py --check    # only verify
"""
import sys


def pi_digits():
    """Decimal digits of pi, 3 first (Gibbons' unbounded spigot)."""
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    while True:
        if 4 * q + r - t < n * t:
            yield n
            q, r, n = 10 * q, 10 * (r - n * t), (10 * (3 * q + r)) // t - 10 * n
        else:
            q, r, t, k, n, l = (q * k, (2 * q + r) * l, t * l, k + 1,
                                (q * (7 * k + 2) + r * l) // (t * l), l + 2)


def pi_permutation():
    digits = pi_digits()

    def draw(i):
        if i <= 10:
            count, span = 1, 10
        elif i <= 100:
            count, span = 2, 100
        else:
            count, span = 3, 1000
        limit = span - span % i
        while True:
            x = 0
            for _ in range(count):
                x = 10 * x + next(digits)
            if x < limit:
                return x % i

    s = list(range(256))
    for i in range(2, 257):
        j = draw(i)
        s[j], s[i - 1] = s[i - 1], s[j]
    return s


def md2(data, s):
    pad = 16 - len(data) % 16
    msg = bytearray(data) + bytes([pad]) * pad
    c = [0] * 16
    last = 0
    for off in range(0, len(msg), 16):
        for j in range(16):
            c[j] ^= s[msg[off + j] ^ last]
            last = c[j]
    msg += bytes(c)
    x = [0] * 48
    for off in range(0, len(msg), 16):
        for j in range(16):
            x[16 + j] = msg[off + j]
            x[32 + j] = x[16 + j] ^ x[j]
        t = 0
        for rnd in range(18):
            for k in range(48):
                x[k] ^= s[t]
                t = x[k]
            t = (t + rnd) & 0xFF
    return bytes(x[:16]).hex()


VECTORS = [
    (b"", "8350e5a3e24c153df2275c9f80692773"),
    (b"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"),
    (b"abc", "da853b0d3f88d99b30283a69e6ded6bb"),
    (b"message digest", "ab4f496bfb2a530b219ff33031fe06b0"),
    (b"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"),
]


def main():
    s = pi_permutation()
    assert sorted(s) == list(range(256))
    for msg, want in VECTORS:
        got = md2(msg, s)
        if got != want:
            sys.exit("MD2(%r) = %s, expected %s" % (msg, got, want))
    if "--check" in sys.argv:
        print("table matches the MD2 test vectors")
        return
    for row in range(0, 256, 16):
        print("    " + " ".join("%d," % v for v in s[row:row + 16]))


if __name__ == "__main__":
    main()
