"""Sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP
on our images, with the PE checksum made again: Windows then copies such an
image whole to the page file when it maps it from removable or network
media, so no later page-in reads the disc, a stick or a share again, after
the launcher's hold of the file has ended. The Windows builds run it on
Launcher.exe, WinIo.dll and Ostrel.dll as they link them
(product/CMakeLists.txt); GNU ld has no option for these two flags.

    python3 -m tooling.run_from_swap FILE...

Plain Python, no pefile: the build runs it with whatever python3 CMake finds.
"""

from __future__ import annotations

import struct
import sys
from pathlib import Path

REMOVABLE_RUN_FROM_SWAP = 0x0400
NET_RUN_FROM_SWAP = 0x0800
RUN_FROM_SWAP = REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP

# Offsets in the image: the PE header's, from the DOS header; then from the
# PE signature, the file header's Characteristics and the optional header's
# CheckSum (the same in PE32 and PE32+).
PE_OFFSET_AT = 0x3C
CHARACTERISTICS_AT = 4 + 18
CHECKSUM_AT = 4 + 20 + 64


class NotAnImage(Exception):
    pass


def checksum(data: bytes, checksum_at: int) -> int:
    """The PE checksum as the linker and Windows compute it: 16-bit words
    added with their carries folded in, the CheckSum field left out, then
    the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack(f"<{len(padded) // 2}H", padded)
    total = sum(words) - sum(struct.unpack_from("<2H", padded, checksum_at))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def with_run_from_swap(data: bytes) -> bytes:
    if len(data) < PE_OFFSET_AT + 4 or data[:2] != b"MZ":
        raise NotAnImage("no MZ header")
    pe_at = struct.unpack_from("<I", data, PE_OFFSET_AT)[0]
    if len(data) < pe_at + CHECKSUM_AT + 4 or data[pe_at:pe_at + 4] != b"PE\0\0":
        raise NotAnImage("no PE header")
    image = bytearray(data)
    at = pe_at + CHARACTERISTICS_AT
    flags = struct.unpack_from("<H", image, at)[0] | RUN_FROM_SWAP
    struct.pack_into("<H", image, at, flags)
    struct.pack_into("<I", image, pe_at + CHECKSUM_AT, checksum(bytes(image), pe_at + CHECKSUM_AT))
    return bytes(image)


def main(argv: list[str]) -> int:
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    for name in argv:
        path = Path(name)
        try:
            path.write_bytes(with_run_from_swap(path.read_bytes()))
        except (OSError, NotAnImage) as error:
            print(f"run_from_swap: {path}: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
