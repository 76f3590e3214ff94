#!/usr/bin/env python3
"""Reads every #include "..." of the tree and fails on one that points the
wrong way (docs/architecture.md, "Rooms and layers"):

- a stub layer includes only itself and the layers below it
  (platform < common < codecs < decoder < archive < extract < sfx), and
  nothing of the host tools, tests, fuzz targets or benchmarks; the failure
  routine (sfx/exit_with_failure.*), which lv_failure links below common,
  includes only the platform layer and common/failure.h;
- the host rooms include the stub's layers and the rooms before them
  (tools/encode < tools/writer < tools/lvpack);
- tests/support, the one room the leaf rooms share, includes the stub,
  the host rooms and itself;
- each leaf room (a folder of tests/, fuzz/, bench/, examples/) includes the
  stub, the host rooms, tests/support and itself; the only way into another
  leaf room is fuzz/fuzz_targets.h, the fuzz targets that the hostile tests
  replay their findings through.

Usage: include_rules_test.py SOURCE_DIR. Prints every broken rule, exits 1
when there is one.
"""
import os
import re
import sys

LAYERS = ["platform", "common", "codecs", "decoder", "archive", "extract", "sfx"]
HOST = ["tools/encode", "tools/writer", "tools/lvpack"]
FAILURE_ROUTINE = {"sfx/exit_with_failure.cpp", "sfx/exit_with_failure.h"}
LEAF_ENTRIES = {"fuzz/fuzz_targets.h"}
SKIP = {".git", "build", "docs"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    """The room a file (relative, with /) lies in."""
    parts = path.split("/")
    if parts[0] in LAYERS:
        return parts[0]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    if parts[0] == "tests" and len(parts) > 2:
        return "tests/" + parts[1]
    return parts[0]


def allowed(source, target):
    """None when source may include target, else the rule it breaks."""
    src, dst = room_of(source), room_of(target)
    if source in FAILURE_ROUTINE:
        if dst == "platform" or target in FAILURE_ROUTINE or target == "common/failure.h":
            return None
        return "the failure routine includes only platform/ and common/failure.h"
    if src in LAYERS:
        if dst in LAYERS and LAYERS.index(dst) <= LAYERS.index(src):
            return None
        if dst in LAYERS:
            return "a stub layer includes a layer above it"
        return "a stub layer includes code outside the stub"
    if dst in LAYERS:
        return None  # everything above the stub may use it
    if src in HOST:
        if dst in HOST and HOST.index(dst) <= HOST.index(src):
            return None
        return "a host room includes a room after it or outside the host tools"
    if dst in HOST:
        return None
    if dst == "tests/support" or dst == src or target in LEAF_ENTRIES:
        return None
    if src == "tests/support":
        return "tests/support includes a leaf room"
    return "a leaf room includes another leaf room (share it through tests/support)"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    files = 0
    for directory, subdirs, names in os.walk(root):
        rel_dir = os.path.relpath(directory, root)
        subdirs[:] = sorted(d for d in subdirs if not (rel_dir == "." and (d in SKIP or d.startswith("build"))))
        for name in sorted(names):
            if not name.endswith((".c", ".cpp", ".h")):
                continue
            path = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")
            files += 1
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.exists(os.path.join(root, target)):
                        continue  # a system or generated header, or one beside the file
                    rule = allowed(path, target)
                    if rule:
                        faults.append(f"{path}:{number}: includes {target}: {rule}")
    for fault in faults:
        print(fault)
    print(f"include rules: {files} files read, {len(faults)} includes pointing the wrong way")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
