#!/usr/bin/python3
"""Independent reader of an installer's resources (python3-pefile).

  check_resources.py make-ico FILE
      writes a small icon file: a 16x16 bitmap image and a 32x32 PNG image
  check_resources.py check INSTALLER ICO LEVEL [KEY=VALUE...]
      checks the resource tree (types and IDs sorted, data entries by RVA,
      the section last and covered by SizeOfImage), the icon images and
      group against ICO, the version strings and fixed versions against
      the KEY=VALUE pairs, the manifest's execution level, and the stored
      CheckSum against pefile's own
"""
import re
import struct
import sys
import zlib

import pefile


def make_ico(path):
    w = h = 16
    dib = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    dib += bytes([0, 0, 255, 255]) * (w * h) + bytes(4 * h)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes([0, 160, 0, 255]) * 32 for _ in range(32))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    images = [(16, dib), (32, png)]
    offset = 6 + 16 * len(images)
    head, body = struct.pack("<HHH", 0, 1, len(images)), b""
    for size, data in images:
        head += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + body)


def ico_images(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        w, h, colors, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(((w, h, colors, planes, bits, size), data[offset:offset + size]))
    return images


def dotted(text):
    if not re.fullmatch(r"\d{1,5}(\.\d{1,5}){0,3}", text):
        return (0, 0)
    parts = [int(p) for p in text.split(".")] + [0, 0, 0]
    if max(parts) > 65535:
        return (0, 0)
    return (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])


def check(path, ico, level, pairs):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    pe = pefile.PE(path)
    expect(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(),
           "CheckSum %#x, computed %#x" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
    last = pe.sections[-1]
    expect(last.Name.rstrip(b"\0") == b".rsrc", "the last section is %r" % last.Name)
    rsrc_dir = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    expect(rsrc_dir.VirtualAddress == last.VirtualAddress, "the resource directory is not the last section")
    expect(pe.OPTIONAL_HEADER.SizeOfImage >= last.VirtualAddress + last.Misc_VirtualSize, "SizeOfImage too small")

    resources = {}
    rvas = []

    def ids(directory):
        entries = directory.entries
        named = [e for e in entries if e.name is not None]
        expect(entries[:len(named)] == named, "named entries after IDs")
        numbered = [e.id for e in entries if e.name is None]
        expect(numbered == sorted(numbered), "IDs not sorted: %s" % numbered)

    ids(pe.DIRECTORY_ENTRY_RESOURCE)
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        ids(t.directory)
        for n in t.directory.entries:
            ids(n.directory)
            for lang in n.directory.entries:
                rvas.append(lang.data.struct.OffsetToData)
                resources[(t.id, n.id)] = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
    expect(rvas == sorted(rvas), "data entries not in RVA order")

    manifest = resources.get((24, 1), b"").decode("utf-8", "replace")
    expect('requestedExecutionLevel level="%s"' % level in manifest, "manifest lacks level %s" % level)
    for os_id in ("35138b9a-5d96-4fbd-8e2d-a2440225f93a", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"):
        expect(os_id in manifest, "manifest lacks supportedOS %s" % os_id)
    expect("dpiAware" not in manifest, "manifest declares DPI awareness")
    expect('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest,
           "manifest lacks the common controls 6 dependency")

    if ico:
        images = ico_images(ico)
        group = resources.get((14, 1))
        expect(group is not None, "no icon group 1")
        if group:
            expect(struct.unpack_from("<HHH", group, 0) == (0, 1, len(images)), "icon group header")
            for i, (entry, data) in enumerate(images):
                w, h, colors, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                expect((w, h, colors, planes, bits, size) == entry, "group entry %d" % i)
                expect(resources.get((3, icon_id)) == data, "icon %d differs from the file's image" % icon_id)
    else:
        expect((14, 1) not in resources, "an icon group without --icon")

    strings = dict(pair.split("=", 1) for pair in pairs)
    if strings:
        found = {}
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                expect(table.LangID.upper() == b"040904B0", "string table %s" % table.LangID)
                found.update({k.decode(): v.decode("utf-8") for k, v in table.entries.items()})
        expect(found == strings, "version strings %r, expected %r" % (found, strings))
        fixed = pe.VS_FIXEDFILEINFO[0]
        # A numeric version that is not given is the other's.
        file_text = strings.get("FileVersion", strings.get("ProductVersion", ""))
        product_text = strings.get("ProductVersion", strings.get("FileVersion", ""))
        expect((fixed.FileVersionMS, fixed.FileVersionLS) == dotted(file_text), "fixed file version")
        expect((fixed.ProductVersionMS, fixed.ProductVersionLS) == dotted(product_text), "fixed product version")
    else:
        expect((16, 1) not in resources, "version information without --version-info")

    for f in failures:
        print("FAIL: %s: %s" % (path, f))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "make-ico":
        make_ico(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
