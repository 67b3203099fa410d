#!/usr/bin/env python3
"""Makes the sample card's synthetic pictures: a 102x126 portrait (binary PPM) and 1024
bytes of fingerprint data. Deterministic: running it again gives the same bytes.

Usage: make_sample_card.py [OUTPUT_DIR]   (default: the sample-card folder beside tools/)
"""
import os
import sys

WIDTH, HEIGHT = 102, 126
SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges


def inside_ellipse(x, y, cx, cy, rx, ry):
    dx, dy = (x - cx) / rx, (y - cy) / ry
    return dx * dx + dy * dy <= 1.0


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def colour_at(x, y):
    """Colour of the scene at (x, y), in pixel units, top-left origin."""
    # Background: pale blue, a little lighter towards the top.
    colour = mix((236, 244, 252), (206, 222, 240), y / HEIGHT)

    skin = (232, 192, 162)
    hair = (38, 28, 24)
    jacket = (44, 58, 92)
    shirt = (240, 240, 236)

    # Long hair behind the face and neck.
    if inside_ellipse(x, y, 51, 50, 29, 33) or (23 <= x <= 79 and 50 <= y <= 92
                                                and inside_ellipse(x, y, 51, 60, 30, 36)):
        colour = hair
    # Neck, shaded towards its sides.
    if 41 <= x <= 61 and 74 <= y <= 104:
        colour = mix(skin, (196, 150, 124), abs(x - 51) / 12)
    # Shoulders and jacket, with a white collar in a V at the middle.
    if inside_ellipse(x, y, 51, 146, 58, 50):
        colour = jacket
        if abs(x - 51) < (y - 96) * 0.45 and y < 126:
            colour = shirt
    # Face: lit from the viewer's left.
    if inside_ellipse(x, y, 51, 56, 21, 27):
        shade = max(0.0, min(1.0, (x - 36) / 40))
        colour = mix(skin, (210, 165, 136), shade * 0.6)
        # Fringe over the forehead.
        if y < 40 - 6 * ((x - 51) / 21) ** 2 + 2 * ((x - 51) / 21):
            colour = hair
        # Eyebrows.
        for ex in (42, 60):
            if inside_ellipse(x, y, ex, 47, 6, 1.3):
                colour = (60, 42, 34)
        # Eyes: white, dark iris.
        for ex in (42, 60):
            if inside_ellipse(x, y, ex, 53, 4.5, 2.0):
                colour = (245, 245, 240)
            if inside_ellipse(x, y, ex, 53, 1.8, 1.8):
                colour = (40, 30, 28)
        # Nose: a soft shadow line and its tip.
        if 52 <= x <= 54 and 55 <= y <= 65:
            colour = mix(colour, (180, 136, 112), 0.5)
        if inside_ellipse(x, y, 51, 66, 3.5, 1.5):
            colour = mix(colour, (190, 140, 118), 0.6)
        # Mouth.
        if inside_ellipse(x, y, 51, 73, 6.5, 1.8):
            colour = (186, 84, 92)
        # Cheeks.
        for ex in (38, 64):
            if inside_ellipse(x, y, ex, 64, 5, 3):
                colour = mix(colour, (236, 160, 150), 0.35)
    return colour


def portrait():
    rows = bytearray()
    n = SUPERSAMPLE * SUPERSAMPLE
    for py in range(HEIGHT):
        for px in range(WIDTH):
            total = [0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    c = colour_at(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
                    for i in range(3):
                        total[i] += c[i]
            rows.extend(int(round(t / n)) for t in total)
    header = b"P6\n# synthetic portrait, made by sim/tools/make_sample_card.py\n%d %d\n255\n" % (WIDTH, HEIGHT)
    return header + bytes(rows)


def fingerprint():
    """1024 bytes: a two-byte header (both non-zero) and a deterministic pseudo-random body."""
    data = bytearray([0x43, 0x01])
    state = 0x2545F491
    while len(data) < 1024:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        data.append(state & 0xFF)
    return bytes(data)


def id_check_digit(first17):
    """Check character of an 18-character identity number (ISO 7064 MOD 11-2)."""
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    total = sum(int(d) * w for d, w in zip(first17, weights))
    return "10X98765432"[total % 11]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "..", "sample-card")
    with open(os.path.join(out, "portrait.ppm"), "wb") as f:
        f.write(portrait())
    with open(os.path.join(out, "fingerprint.bin"), "wb") as f:
        f.write(fingerprint())
    print("identity number check character for 33010619830712042:", id_check_digit("33010619830712042"))


if __name__ == "__main__":
    main()
