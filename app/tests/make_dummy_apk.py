"""Writes a dummy phone app package for the tests: a few megabytes of seeded bytes (every
byte value occurs, NULs included), an odd size so nothing rounds it. Not the phone app."""
import hashlib
import sys

SIZE = 6 * 1024 * 1024 + 13


def main(path):
    out = bytearray()
    block = 0
    while len(out) < SIZE:
        out += hashlib.sha256(b"kroa dummy apk %d" % block).digest()
        block += 1
    with open(path, "wb") as f:
        f.write(out[:SIZE])


if __name__ == "__main__":
    main(sys.argv[1])
