#!/usr/bin/env python3
"""lvpack list --json read back with a JSON parser and compared with the
tree that was packed: every item's path, kind, size, CRC, time and
attributes, the folders and methods, packed sizes where an item has its
folder alone, and the totals and archive offset.

Usage: list_json_test.py LVPACK NATIVE_STUB WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import zlib

lvpack, stub, work = sys.argv[1:4]
CLAMP = 1700000000  # --mtime: no stored time is later
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def file_time_iso(seconds, nanoseconds):
    import datetime
    ticks = nanoseconds // 100
    text = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    if ticks:
        text += (".%07d" % ticks).rstrip("0")
    return text + "Z"


def make_tree(root):
    shutil.rmtree(root, ignore_errors=True)
    files = {
        "setup.exe": b"#!/bin/sh\nexit 0\n",
        "data/blob.bin": bytes(range(256)) * 40,
        "data/empty.txt": b"",
        "docs/r\u00e9sum\u00e9 'one'.txt": "caf\u00e9\n".encode() * 50,
    }
    for rel, data in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(root, rel), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty dir"))
    os.chmod(os.path.join(root, "setup.exe"), 0o755)
    # One time before the clamp, with a fraction of a second; the rest of
    # the tree is newer than the clamp.
    os.utime(os.path.join(root, "data/blob.bin"), ns=(1500000000_250000000, 1500000000_250000000))
    return files


def expected_items(root):
    items = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            st = os.stat(full)
            seconds, nanos = divmod(st.st_mtime_ns, 1000000000)
            if seconds >= CLAMP:
                seconds, nanos = CLAMP, 0
            data = b"" if os.path.isdir(full) else open(full, "rb").read()
            items[rel] = {
                "kind": "directory" if os.path.isdir(full) else "file",
                "size": len(data),
                "crc32": "%08x" % zlib.crc32(data) if data else None,  # no data, no CRC
                "modified": file_time_iso(seconds, nanos),
                "mode": st.st_mode,
            }
    return items


def list_json(installer):
    result = subprocess.run([lvpack, "list", "--json", installer], capture_output=True)
    if result.returncode != 0:
        sys.exit("lvpack list --json failed: " + result.stderr.decode(errors="replace"))
    return json.loads(result.stdout.decode("utf-8"))


def compare(doc, installer, tree, solid):
    check(doc["format_version"] == 1, "format_version")
    check(doc["installer"] == installer, "installer path")
    check(doc["archive"]["offset"] == os.path.getsize(stub), "archive offset is the stub's size")
    got = {item["path"]: item for item in doc["items"]}
    check(len(got) == len(doc["items"]), "paths are unique")
    check(set(got) == set(tree), "paths: %s != %s" % (sorted(got), sorted(tree)))
    folders = doc["archive"]["folders"]
    for path in sorted(set(got) & set(tree)):
        item, want = got[path], tree[path]
        for key in ("kind", "size", "crc32", "modified"):
            check(item[key] == want[key], "%s: %s %r, expected %r" % (path, key, item[key], want[key]))
        attributes = item["attributes"]
        check(isinstance(attributes, int), path + ": attributes")
        if isinstance(attributes, int):
            check(bool(attributes & 0x10) == (want["kind"] == "directory"), path + ": directory bit")
            check(attributes & 0x8000 and attributes >> 16 == want["mode"], path + ": POSIX mode")
        check(item["anti"] is False, path + ": anti")
        check(item["created"] is None and item["accessed"] is None, path + ": no creation or access time")
        has_data = want["size"] > 0
        check((item["folder"] is not None) == has_data, path + ": folder only for data")
        if item["folder"] is None:
            check(item["method"] is None and item["packed_size"] == 0, path + ": no data, nothing packed")
            continue
        folder = folders[item["folder"]]
        check(item["method"] == folder["method"] and "LZMA" in item["method"], path + ": method")
        alone = folder["items"] == 1
        check(item["packed_size"] == (folder["packed_size"] if alone else None), path + ": packed size")
    check([f["index"] for f in folders] == list(range(len(folders))), "folder indices")
    check(sum(f["items"] for f in folders) == sum(1 for i in doc["items"] if i["folder"] is not None),
          "items counted in folders")
    check(all(f["size"] == sum(i["size"] for i in doc["items"] if i["folder"] == f["index"]) for f in folders),
          "folder sizes")
    data_files = sum(1 for t in tree.values() if t["size"] > 0)
    check(len(folders) == (data_files if solid == "1" else 1), "folder count %d" % len(folders))
    totals = doc["totals"]
    want_totals = {
        "items": len(tree),
        "files": sum(1 for t in tree.values() if t["kind"] == "file"),
        "directories": sum(1 for t in tree.values() if t["kind"] == "directory"),
        "size": sum(t["size"] for t in tree.values()),
        "packed_size": sum(f["packed_size"] for f in folders),
        "folders": len(folders),
    }
    check(totals == want_totals, "totals %r, expected %r" % (totals, want_totals))


root = os.path.join(work, "tree")
os.makedirs(work, exist_ok=True)
make_tree(root)
tree = expected_items(root)
# Default solid packing (one folder for everything) and one folder a file.
for solid in (None, "1"):
    installer = os.path.join(work, "installer-%s" % (solid or "solid"))
    command = [lvpack, "create", "-q", "--stub", stub, "--mtime", str(CLAMP), "-o", installer, root]
    if solid:
        command[2:2] = ["--solid-size", solid]
    subprocess.run(command, check=True)
    compare(list_json(installer), installer, tree, solid)

# A usage error, not a document, for --json on other commands.
result = subprocess.run([lvpack, "test", "--json", installer], capture_output=True)
check(result.returncode == 2 and result.stdout == b"", "--json on test is a usage error")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
