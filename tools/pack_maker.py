#!/usr/bin/env python3
"""Makes a realistic Veltrane-like pack for the benchmarks: the six pack folders (mods,
resourcepacks, shaderpacks, config, emotes, kubejs) plus options.txt and servers.dat, about
2,100 files of the sizes such a pack has, together --total-mib MiB (600 by default) before
compression.

    tools/pack_maker.py --out work/pack.zip                  # work/pack.zip and work/pack.tree/
    tools/pack_maker.py --out work/pack.zip --encrypt all --password hunter2
    tools/pack_maker.py --out work/small.zip --total-mib 40 --seed 3

What a pack holds, by folder:
  mods/           240 jars, mostly already-compressed bytes with some text inside, from tens of
                  KiB to tens of MiB, most of them a few hundred KiB
  resourcepacks/  12 texture packs of several MiB to tens of MiB
  shaderpacks/    4 shader packs and their settings files
  config/         about 1,240 small settings files (TOML, JSON, properties) in per-mod folders
  emotes/         240 emote files, mostly JSON
  kubejs/         about 330 scripts, recipes, textures and language files

The tree is written first (<out without .zip>.tree/, or --tree), with the same bytes for the
same seed and size, and kept: a later call with the same seed and size reuses it. 7-Zip packs
it, as players' packs are often made: each entry deflated, or stored when deflating would not
make it smaller. The plain archive is <out>; --encrypt adds <stem>.zipcrypto.zip and/or
<stem>.aes256.zip, the same entries encrypted (their salts are random, so only their content
repeats). --no-plain leaves the plain archive out.
"""
import argparse
import hashlib
import json
import math
import os
import random
import shutil
import subprocess
import sys
import time

KIB = 1024
MIB = 1024 * KIB
GENERATOR = 1  # raise when the pack's contents change, so old trees are made again
EPOCH = 1704067200  # 2024-01-01 00:00:00 UTC: the time of every file and entry

SOUNDS = ["ar", "bel", "cor", "dun", "eth", "fal", "gri", "hol", "ist", "jun", "kar", "lor",
          "mal", "nev", "orn", "pel", "qui", "ros", "sar", "tem", "ul", "vor", "wen", "yth",
          "zan", "ba", "ce", "di", "fo", "gu", "ka", "mi"]
TERMS = ("spawn chance weight radius height depth biome ore vein size count enabled limit "
         "range speed damage armor durability cooldown tier energy capacity transfer rate fluid "
         "storage network render distance quality shadow particle sound volume color texture "
         "model scale offset loot table structure village dungeon boss mob drop experience "
         "level dimension portal seed world chunk tick interval timeout debug verbose").split()


# ---- the files of a pack ----

def word_name(rng, low=2, high=3):
    return "".join(rng.choice(SOUNDS) for _ in range(rng.randint(low, high)))


def lognormal_size(rng, median, spread, low, high):
    return int(min(high, max(low, rng.lognormvariate(math.log(median), spread))))


def plan_files(seed, total_mib):
    """The pack's files as (path, size, kind) in path order, their sizes adding up to exactly
    total_mib MiB. Kinds: "binary" (compressed data), "jar" (compressed data with text inside),
    or a text format."""
    rng = random.Random(f"veltrane pack {seed}")
    small = []  # files whose sizes stay as drawn
    large = []  # files scaled together to fill the rest of the budget
    taken = set()

    def add(into, path, size, kind):
        if path not in taken:
            taken.add(path)
            into.append([path, size, kind])

    mod_names = sorted({word_name(rng) for _ in range(500)})
    rng.shuffle(mod_names)
    for name in mod_names[:240]:
        version = f"{rng.randint(0, 9)}.{rng.randint(0, 20)}.{rng.randint(0, 40)}"
        add(large, f"mods/{name}-forge-1.20.1-{version}.jar",
            lognormal_size(rng, 400 * KIB, 1.3, 20 * KIB, 40 * MIB), "jar")
    for i in range(12):
        add(large, f"resourcepacks/{word_name(rng).title()} {rng.choice([16, 32, 64])}x r{i}.zip",
            lognormal_size(rng, 14 * MIB, 0.7, 2 * MIB, 80 * MIB), "binary")
    for i in range(4):
        pack = f"shaderpacks/{word_name(rng).title()}Shaders v{rng.randint(1, 6)}.{i}"
        add(large, pack + ".zip", lognormal_size(rng, 6 * MIB, 0.5, 1 * MIB, 20 * MIB), "jar")
        add(small, pack + ".zip.txt", rng.randint(300, 4 * KIB), "properties")

    formats = ["toml", "toml", "toml", "json", "json5", "cfg", "properties", "snbt"]
    config_mods = mod_names[:170]
    while sum(1 for f in small if f[0].startswith("config/")) < 1240:
        mod = rng.choice(config_mods)
        fmt = rng.choice(formats)
        shape = rng.random()
        if shape < 0.35:
            path = f"config/{mod}-{rng.choice(['common', 'client', 'server'])}.{fmt}"
        elif shape < 0.85:
            path = f"config/{mod}/{rng.choice(TERMS)}-{rng.choice(TERMS)}.{fmt}"
        else:
            path = f"config/{mod}/{rng.choice(TERMS)}/{rng.choice(TERMS)}{rng.randint(1, 50)}.{fmt}"
        add(small, path, lognormal_size(rng, 2 * KIB, 1.1, 60, 64 * KIB), fmt)

    for i in range(230):
        add(small, f"emotes/{word_name(rng)}_{i:03d}.json",
            lognormal_size(rng, 6 * KIB, 0.9, 500, 120 * KIB), "json")
    for i in range(10):
        add(small, f"emotes/{word_name(rng)}_{i:02d}.emotecraft",
            lognormal_size(rng, 20 * KIB, 0.6, 2 * KIB, 200 * KIB), "binary")

    for folder, count, ext, kind in [("server_scripts", 120, "js", "js"),
                                     ("client_scripts", 30, "js", "js"),
                                     ("startup_scripts", 30, "js", "js"),
                                     ("data/veltrane/recipes", 80, "json", "json"),
                                     ("assets/veltrane/textures/item", 60, "png", "binary"),
                                     ("assets/veltrane/lang", 8, "json", "json")]:
        for i in range(count):
            add(small, f"kubejs/{folder}/{rng.choice(TERMS)}_{i:03d}.{ext}",
                lognormal_size(rng, 3 * KIB, 0.8, 150, 48 * KIB), kind)
    add(small, "kubejs/README.txt", 1500, "properties")
    add(small, "options.txt", 5600, "options")
    add(small, "servers.dat", 900, "binary")

    budget = total_mib * MIB - sum(f[1] for f in small)
    floor = 4 * KIB
    if budget < floor * len(large):
        sys.exit(f"pack_maker.py: --total-mib {total_mib} is too small for a pack of this shape")
    drawn = sum(f[1] for f in large)
    for f in large:
        f[1] = max(floor, int(f[1] * budget / drawn))
    # Rounding leaves a few bytes over or under: the largest file takes them.
    biggest = max(large, key=lambda f: f[1])
    biggest[1] += budget - sum(f[1] for f in large)
    return sorted((tuple(f) for f in small + large), key=lambda f: f[0])


def random_bytes(seed, path, size):
    return hashlib.shake_256(f"{seed}:{path}".encode()).digest(size)


def text_line(rng, kind):
    key = f"{rng.choice(TERMS)}_{rng.choice(TERMS)}"
    value = rng.choice([str(rng.randint(0, 4096)), "true", "false", f"{rng.random():.3f}"])
    if kind == "toml":
        roll = rng.random()
        if roll < 0.07:
            return f"[{rng.choice(TERMS)}.{rng.choice(TERMS)}]"
        if roll < 0.3:
            return "    # " + " ".join(rng.choice(TERMS) for _ in range(rng.randint(4, 14)))
        return f"    {key} = {value}"
    if kind in ("json", "json5", "snbt"):
        return f'  "{key}": {value if rng.random() < 0.7 else chr(34) + word_name(rng) + chr(34)},'
    if kind == "js":
        if rng.random() < 0.25:
            return "// " + " ".join(rng.choice(TERMS) for _ in range(rng.randint(3, 10)))
        return (f"  event.shaped('{word_name(rng)}:{rng.choice(TERMS)}', ['AB', 'BA'], "
                f"{{A: 'minecraft:{rng.choice(TERMS)}', "
                f"B: '{word_name(rng)}:{rng.choice(TERMS)}'}})")
    if kind == "options":
        return f"{key}:{value}"
    return f"{key}={value}"  # cfg, properties and plain text


def text_bytes(rng, size, kind):
    lines, length = [], 0
    while length < size:
        line = text_line(rng, kind)
        lines.append(line)
        length += len(line) + 1
    return ("\n".join(lines) + "\n").encode()[:size]


def file_bytes(seed, path, size, kind):
    rng = random.Random(f"{seed}:{path}")
    if kind == "binary":
        return random_bytes(seed, path, size)
    if kind == "jar":
        # Compressed class files with a few stretches of text (manifests, JSON, names) between
        # them: about a tenth of a jar compresses further.
        parts, length, index = [b"PK\x03\x04"], 4, 0
        while length < size:
            if rng.random() < 0.12:
                piece = text_bytes(rng, rng.randint(1 * KIB, 24 * KIB), "json")
            else:
                piece = random_bytes(seed, f"{path}#{index}", rng.randint(32 * KIB, 192 * KIB))
            parts.append(piece)
            length += len(piece)
            index += 1
        return b"".join(parts)[:size]
    return text_bytes(rng, size, kind)


def write_tree(seed, files, tree):
    shutil.rmtree(tree, ignore_errors=True)
    for path, size, kind in files:
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        data = file_bytes(seed, path, size, kind)
        assert len(data) == size, path
        with open(target, "wb") as f:
            f.write(data)
    for top, folders, names in os.walk(tree, topdown=False):
        for name in names:
            os.utime(os.path.join(top, name), (EPOCH, EPOCH))
        os.utime(top, (EPOCH, EPOCH))


# ---- the archives ----

def write_archive(tree, out, encryption=None, password=""):
    """The tree as a zip archive made by 7-Zip: every folder and file, deflated unless deflating
    would not make an entry smaller (then stored), ZipCrypto or AES-256 encrypted when asked."""
    seven = shutil.which("7z") or shutil.which("7za")
    if seven is None:
        sys.exit("pack_maker.py: the archives are made by 7z (Debian package p7zip-full)")
    part = os.path.abspath(out + ".part.zip")
    if os.path.exists(part):
        os.remove(part)
    command = [seven, "a", "-tzip", "-bd", "-bso0", "-bsp0", "-mtc=off", "-mm=Deflate", "-mx=5"]
    if encryption:
        command += [f"-mem={encryption}", f"-p{password}"]
    subprocess.run(command + [part, "--", *sorted(os.listdir(tree))], cwd=tree, check=True)
    os.replace(part, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default="pack.zip", help="the plain archive")
    parser.add_argument("--total-mib", type=int, default=600, help="the files' size together")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tree", help="where the files go (default: <out without .zip>.tree)")
    parser.add_argument("--encrypt", choices=["none", "zipcrypto", "aes256", "all"],
                        default="none")
    parser.add_argument("--password", default="hunter2", help="of the encrypted archives")
    parser.add_argument("--no-plain", action="store_true", help="write no plain archive")
    args = parser.parse_args()

    started = time.monotonic()
    stem = args.out[:-4] if args.out.endswith(".zip") else args.out
    tree = args.tree or stem + ".tree"
    files = plan_files(args.seed, args.total_mib)
    stamp = {"generator": GENERATOR, "seed": args.seed, "total_mib": args.total_mib,
             "files": len(files)}
    stamp_file = tree.rstrip("/") + ".json"
    try:
        with open(stamp_file) as f:
            reuse = json.load(f) == stamp and os.path.isdir(tree)
    except (OSError, ValueError):
        reuse = False
    if not reuse:
        if os.path.exists(stamp_file):
            os.remove(stamp_file)
        write_tree(args.seed, files, tree)
        with open(stamp_file, "w") as f:
            json.dump(stamp, f)
    by_folder = {}
    for path, size, _ in files:
        folder = path.split("/")[0] if "/" in path else "(top)"
        count, total = by_folder.get(folder, (0, 0))
        by_folder[folder] = (count + 1, total + size)
    print(f"{'reused' if reuse else 'made'} {tree}: {len(files)} files, "
          f"{sum(f[1] for f in files) / MIB:.1f} MiB", file=sys.stderr)
    for folder in sorted(by_folder):
        count, total = by_folder[folder]
        print(f"  {folder:14} {count:5} files {total / MIB:8.1f} MiB", file=sys.stderr)

    outputs = []
    if not args.no_plain:
        write_archive(tree, args.out)
        outputs.append(args.out)
    for name, encryption in [("zipcrypto", "ZipCrypto"), ("aes256", "AES256")]:
        if args.encrypt in (name, "all"):
            write_archive(tree, f"{stem}.{name}.zip", encryption, args.password)
            outputs.append(f"{stem}.{name}.zip")
    for path in outputs:
        print(f"wrote {path}: {os.path.getsize(path) / MIB:.1f} MiB", file=sys.stderr)
    print(f"done in {time.monotonic() - started:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
