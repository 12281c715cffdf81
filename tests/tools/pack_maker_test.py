#!/usr/bin/env python3
"""Tests of tools/pack_maker.py, which makes the pack every benchmark installs, extracts or
downloads: the archives must hold exactly the tree the benchmarks compare against, with the
encryption they are named for, and the same seed must give the same pack."""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
MAKER = os.path.join(TOOLS, "pack_maker.py")
sys.path.insert(0, TOOLS)
import pack_maker  # noqa: E402

MIB = 1024 * 1024
PASSWORD = "pack pass"
TOP = ["config", "emotes", "kubejs", "mods", "options.txt", "resourcepacks", "servers.dat",
       "shaderpacks"]


def make(out, *options):
    done = subprocess.run([sys.executable, MAKER, "--out", out, "--total-mib", "24", *options],
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return done.stderr


def tree_files(tree):
    """Archive name -> (size, CRC-32, SHA-256) of every file under the tree."""
    files = {}
    for top, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                data = f.read()
            files[os.path.relpath(path, tree).replace(os.sep, "/")] = (
                len(data), zlib.crc32(data), hashlib.sha256(data).hexdigest())
    return files


def seven_zip_methods(archive):
    """Name -> method of every file 7-Zip lists in the archive ("Deflate", "AES-256 Store", ...)."""
    listing = subprocess.run(["7z", "l", "-slt", f"-p{PASSWORD}", archive], capture_output=True,
                             text=True, check=True).stdout
    methods = {}
    for block in listing.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if fields.get("Folder") == "-" and "Method" in fields:
            methods[fields["Path"]] = fields["Method"]
    return methods


class PackMakerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.out = os.path.join(cls.work, "pack.zip")
        cls.log = make(cls.out, "--encrypt", "all", "--password", PASSWORD)
        cls.tree = os.path.join(cls.work, "pack.tree")
        cls.files = tree_files(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_the_tree_has_the_shape_of_a_pack(self):
        self.assertEqual(sorted(os.listdir(self.tree)), TOP)
        self.assertEqual(sum(size for size, _, _ in self.files.values()), 24 * MIB)
        self.assertTrue(2000 <= len(self.files) <= 2200, len(self.files))
        per_folder = {}
        for name in self.files:
            per_folder[name.split("/")[0]] = per_folder.get(name.split("/")[0], 0) + 1
        self.assertEqual(per_folder["mods"], 240)
        self.assertGreater(per_folder["config"], 1000)
        self.assertTrue(all(n.endswith(".jar") for n in self.files if n.startswith("mods/")))

    def test_the_full_size_pack_has_realistic_sizes(self):
        files = pack_maker.plan_files(1, 600)
        self.assertEqual(sum(size for _, size, _ in files), 600 * MIB)
        mods = [size for path, size, _ in files if path.startswith("mods/")]
        configs = [size for path, size, _ in files if path.startswith("config/")]
        self.assertTrue(100 * 1024 < statistics.median(mods) < 4 * MIB)
        self.assertTrue(max(mods) > 10 * MIB)
        self.assertTrue(statistics.median(configs) < 16 * 1024)
        self.assertEqual(len({path for path, _, _ in files}), len(files))

    def test_the_plain_archive_holds_exactly_the_tree(self):
        with zipfile.ZipFile(self.out) as archive:
            self.assertIsNone(archive.testzip())
            entries = {i.filename: i for i in archive.infolist() if not i.is_dir()}
        self.assertEqual(entries.keys(), self.files.keys())
        for name, (size, crc, _) in self.files.items():
            self.assertEqual((entries[name].file_size, entries[name].CRC), (size, crc), name)
            if name.startswith("config/") and size > 1024:  # text: deflating pays
                self.assertEqual(entries[name].compress_type, zipfile.ZIP_DEFLATED, name)

    def test_the_encrypted_archives_hold_the_same_files_encrypted(self):
        plain = seven_zip_methods(self.out)
        self.assertEqual(set(plain.values()), {"Deflate", "Store"})
        for variant, prefix in [("zipcrypto", "ZipCrypto "), ("aes256", "AES-256 ")]:
            with self.subTest(variant=variant):
                archive = os.path.join(self.work, f"pack.{variant}.zip")
                methods = seven_zip_methods(archive)
                self.assertEqual(methods, {name: prefix + m for name, m in plain.items()})
                extracted = os.path.join(self.work, variant)
                subprocess.run(["7z", "x", "-bd", f"-p{PASSWORD}", f"-o{extracted}", archive],
                               capture_output=True, check=True)
                self.assertEqual(tree_files(extracted), self.files)
                wrong = subprocess.run(["7z", "t", "-pwrong", archive], capture_output=True)
                self.assertNotEqual(wrong.returncode, 0)

    def test_the_same_seed_makes_the_same_pack_and_a_made_tree_is_reused(self):
        other = os.path.join(self.work, "again", "pack.zip")
        os.makedirs(os.path.dirname(other))
        make(other)
        self.assertEqual(tree_files(os.path.join(self.work, "again", "pack.tree")), self.files)
        with open(other, "rb") as a, open(self.out, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertIn("reused", make(other, "--no-plain"))
        self.assertIn("made", make(other, "--seed", "2", "--no-plain"))


if __name__ == "__main__":
    unittest.main()
