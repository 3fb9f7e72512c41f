#!/usr/bin/env python3
"""Writes the seed corpus of the webp_lossless fuzz target: small images encoded by cwebp's
lossless mode with settings that bring out the different transforms and the colour cache."""
import os
import random
import subprocess
import sys
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "webp_lossless")


def pam(path, w, h, pixel):
    with open(path, "wb") as f:
        f.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode())
        f.write(bytes(c for y in range(h) for x in range(w) for c in pixel(x, y)))


def main():
    rnd = random.Random(5)
    images = {
        "one": (1, 1, lambda x, y: (200, 10, 30, 255)),
        "alpha": (7, 5, lambda x, y: (x * 30, y * 40, 90, 40 * x % 256)),
        "gradient": (33, 17, lambda x, y: (x * 7, y * 15, (x + y) * 3, 255)),
        "large": (70, 66, lambda x, y: (x * 3 + rnd.randrange(4), y * 3, 120, 255)),
        "palette": (40, 30, lambda x, y: [(255, 0, 0, 255), (0, 0, 255, 128), (0, 0, 0, 0)][(x // 3 + y) % 3]),
        "noise": (16, 16, lambda x, y: tuple(rnd.randrange(256) for _ in range(4))),
    }
    settings = {
        "one": ["-q", "0", "-m", "0"],
        "alpha": ["-q", "100", "-m", "6", "-exact"],
        "gradient": ["-q", "75", "-m", "4"],
        "large": ["-q", "50", "-m", "3"],
        "palette": ["-q", "90", "-m", "5"],
        "noise": ["-q", "20", "-m", "1", "-exact"],
    }
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, (w, h, pixel) in images.items():
            src = os.path.join(tmp, name + ".pam")
            pam(src, w, h, pixel)
            dst = os.path.join(OUT, name + ".webp")
            subprocess.run(["cwebp", "-quiet", "-lossless", *settings[name], src, "-o", dst], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
