"""Draws the launcher's icon, a disc, and writes it as a Windows .ico file
with a 32 x 32 and a 16 x 16 image in 16 colours (4 bits per pixel).

The build draws it (product/resources/CMakeLists.txt):

    python3 -m tooling.icon OUTPUT.ico
"""
import math
import struct
import sys

# The standard 16-colour VGA palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE = 0, 8, 7, 15
BLUE, CYAN = 12, 14
TRANSPARENT = None


def disc_pixel(x, y, size):
    """Colour index of pixel (x, y), top-left origin, or TRANSPARENT."""
    centre = (size - 1) / 2
    dx, dy = x - centre, y - centre
    r = math.hypot(dx, dy) / (size / 2)
    if r > 0.98:
        return TRANSPARENT
    if r > 0.86:
        return DARK_GREY  # rim
    if r < 0.16:
        return TRANSPARENT  # spindle hole
    if r < 0.24:
        return DARK_GREY
    if r < 0.36:
        return WHITE  # clear hub
    # The data area catches the light in two opposite wedges.
    angle = math.degrees(math.atan2(-dy, dx)) % 180
    if 30 <= angle < 60:
        return CYAN if r < 0.66 else WHITE
    if 60 <= angle < 80:
        return BLUE
    return LIGHT_GREY


def row_bytes(bits_per_pixel, width):
    """Bytes in one bitmap row, padded to a 4-byte boundary."""
    return (bits_per_pixel * width + 31) // 32 * 4


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, palette, colour bits, mask bits."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour, mask = bytearray(), bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        pixels = [disc_pixel(x, y, size) for x in range(size)]
        row = bytearray(row_bytes(4, size))
        mask_row = bytearray(row_bytes(1, size))
        for x, p in enumerate(pixels):
            if p is TRANSPARENT:
                mask_row[x // 8] |= 0x80 >> (x % 8)
                p = BLACK
            row[x // 2] |= p << (4 if x % 2 == 0 else 0)
        colour += row
        mask += mask_row
    return header + palette + bytes(colour) + bytes(mask)


def icon_file(sizes):
    images = [icon_image(s) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file([32, 16]))


if __name__ == "__main__":
    main()
