#!/usr/bin/env python3
"""Compiles the executable's Windows resource script with MinGW's windres and checks what it holds:
the icon group (32, 16, 24, 48, 64 and 256 px, 32-bit, each image present), the version record and
the manifest (common controls 6, no elevation).

    check_windows_resources.py <windres> <resource script>

Exits 77 (skipped) when windres is missing; `make test` installs it (scripts/apt-packages.txt).
The script includes no Windows headers, so the host's C preprocessor serves windres.
"""

import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

EXPECTED_STRINGS = {
    "CompanyName": "veltrane",
    "FileDescription": "Veltrane Portable",
    "FileVersion": "1.0.0",
    "ProductName": "Veltrane Portable",
    "ProductVersion": "1.0.0",
}


def align4(n):
    return (n + 3) & ~3


def read_id(data, at):
    """A resource type or name: an ordinal (0xFFFF, id) or a NUL-terminated UTF-16 string."""
    if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """The resources of a .res file as {(type, name): bytes}."""
    resources = {}
    at = 0
    while at < len(data):
        size, header_size = struct.unpack_from("<II", data, at)
        kind, next_at = read_id(data, at + 8)
        name, _ = read_id(data, next_at)
        body = data[at + header_size:at + header_size + size]
        if size:  # the leading empty entry marks a 32-bit .res file
            resources[(kind, name)] = body
        at = align4(at + header_size + size)
    return resources


def version_nodes(data, at=0):
    """Walks a VS_VERSIONINFO tree, yielding (key, value bytes, value type) for every node."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = align4(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length  # text counts characters
    yield key, data[value_at:value_at + value_size], value_type
    child = align4(value_at + value_size)
    while child < end:
        yield from version_nodes(data, child)
        child = align4(child + struct.unpack_from("<H", data, child)[0])


def check(resources):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    groups = [body for (kind, _), body in resources.items() if kind == RT_GROUP_ICON]
    expect(len(groups) == 1, f"one icon group, found {len(groups)}")
    if groups:
        group = groups[0]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        sizes, depths = [], []
        for i in range(count):
            width, _, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(width or 256)
            depths.append(bits)
            icon = resources.get((RT_ICON, icon_id))
            expect(icon is not None and len(icon) == size, f"icon image {icon_id} of {size} bytes")
        expect((reserved, kind) == (0, 1), "an icon group header")
        expect(sizes == [32, 16, 24, 48, 64, 256], f"icon sizes 32, 16, 24, 48, 64, 256: {sizes}")
        expect(depths == [32] * 6, f"32-bit icon images: {depths}")

    version = resources.get((RT_VERSION, 1))
    expect(version is not None, "a version record with id 1")
    if version:
        nodes = list(version_nodes(version))
        fixed = nodes[0][1]
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        expect(signature == 0xFEEF04BD, "the fixed file information")
        expect((file_ms, file_ls, product_ms, product_ls) == (0x10000, 0, 0x10000, 0),
               "file and product version 1.0.0.0 in the fixed file information")
        strings = {key: value.decode("utf-16-le").rstrip("\0")
                   for key, value, value_type in nodes if value_type == 1 and value}
        expect(strings == EXPECTED_STRINGS, f"version strings {EXPECTED_STRINGS}: {strings}")

    manifest = resources.get((RT_MANIFEST, 1))
    expect(manifest is not None, "a manifest with id 1")
    if manifest:
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
        root = ET.fromstring(manifest)
        identities = root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        controls = [(i.get("name"), i.get("version")) for i in identities]
        expect(controls == [("Microsoft.Windows.Common-Controls", "6.0.0.0")],
               f"common controls 6 as the one dependency: {controls}")
        levels = [e.get("level") for e in root.iter("{%s}requestedExecutionLevel" % ns["v3"])]
        expect(levels == ["asInvoker"], f"execution level asInvoker: {levels}")
    return failures


def main(argv):
    if len(argv) != 3:
        print("usage: check_windows_resources.py <windres> <resource script>", file=sys.stderr)
        return 2
    windres, script = argv[1], Path(argv[2])
    if shutil.which(windres) is None:
        print(f"SKIPPED: {windres} is missing (install the packages of scripts/apt-packages.txt)")
        return 77
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "resources.res"
        compiled = subprocess.run([windres, "--preprocessor=cpp", str(script), "-O", "res",
                                   "-o", str(out)], capture_output=True, text=True)
        if compiled.returncode != 0:
            print(f"{windres} failed on {script}:\n{compiled.stderr}", file=sys.stderr)
            return 1
        # The object a Windows build links must come out too.
        obj = Path(work) / "resources.o"
        compiled = subprocess.run([windres, "--preprocessor=cpp", str(script), "-O", "coff",
                                   "-o", str(obj)], capture_output=True, text=True)
        if compiled.returncode != 0 or obj.stat().st_size == 0:
            print(f"{windres} made no object of {script}:\n{compiled.stderr}", file=sys.stderr)
            return 1
        failures = check(read_res(out.read_bytes()))
    for failure in failures:
        print(f"expected {failure}", file=sys.stderr)
    if not failures:
        print(f"{script.name}: icon group, version record and manifest as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
