"""Moves a PE image's headers next to its MZ header.

The linker places the PE signature at offset 0x80, behind a 64-byte DOS
program; without that program the signature, the file header, the
optional header and the section table of the stub's three sections, with
room for the resource section's header that lvpack adds, fit the first 512
bytes. The headers' other fields and everything behind SizeOfHeaders stay
as they are; the checksum is computed again.

Usage: compact_pe_headers.py IMAGE
"""
import struct
import sys

DOS_HEADER_SIZE = 0x40
SECTION_HEADER_SIZE = 40


def checksum(data, field):
    total = 0
    for offset in range(0, len(data) & ~1, 2):
        if field <= offset < field + 4:
            continue
        total += data[offset] | data[offset + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) & 1:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(path):
    data = bytearray(open(path, "rb").read())
    if data[:2] != b"MZ":
        sys.exit("%s: not an MZ image" % path)
    old = struct.unpack_from("<I", data, 0x3C)[0]
    if data[old:old + 4] != b"PE\0\0":
        sys.exit("%s: no PE signature" % path)
    sections, = struct.unpack_from("<H", data, old + 6)
    optional_size, = struct.unpack_from("<H", data, old + 20)
    length = 4 + 20 + optional_size + SECTION_HEADER_SIZE * sections
    headers_size, = struct.unpack_from("<I", data, old + 24 + 60)
    if old != DOS_HEADER_SIZE:
        if old < DOS_HEADER_SIZE:
            sys.exit("%s: PE signature inside the MZ header" % path)
        data[DOS_HEADER_SIZE:old + length] = data[old:old + length] + bytes(old - DOS_HEADER_SIZE)
        struct.pack_into("<I", data, 0x3C, DOS_HEADER_SIZE)
    if DOS_HEADER_SIZE + length + SECTION_HEADER_SIZE > headers_size:
        sys.exit("%s: the headers leave no room for another section header" % path)
    field = DOS_HEADER_SIZE + 24 + 64
    struct.pack_into("<I", data, field, checksum(data, field))
    open(path, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
