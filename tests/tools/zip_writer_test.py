#!/usr/bin/python3
"""Tests of tools/zip_writer.py, which writes the zip fixtures and fuzz seeds: an entry it wrote
wrongly would make a reader test pass or fail for the writer's sake. 7-Zip, an independent
reader, checks every method and encryption; the stored-name and size cases are checked on the
bytes."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import zip_writer as zw  # noqa: E402

PASSWORD = b"s3cret pass"
DATA = bytes((i * 2654435761 >> 13) & 0xFF for i in range(70_001))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def seven_zip(*args):
    return subprocess.run(["7z", *args], capture_output=True)


class ZipWriterTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def test_every_method_and_encryption_reads_back_in_7zip(self):
        for method in [zw.STORED, zw.DEFLATE, zw.BZIP2, zw.ZSTD]:
            for encryption in [None, zw.ZIPCRYPTO, zw.AES256]:
                with self.subTest(method=method, encryption=encryption):
                    archive = self.path(f"{method}-{encryption}.zip")
                    zw.write_archive(archive, [zw.Entry("dir/data.bin", DATA, method, encryption),
                                               zw.Entry("empty.txt", b"", method, encryption)],
                                     password=PASSWORD)
                    tested = seven_zip("t", "-p" + PASSWORD.decode(), archive)
                    self.assertEqual(tested.returncode, 0, tested.stdout.decode())
                    read = seven_zip("x", "-so", "-p" + PASSWORD.decode(), archive, "dir/data.bin")
                    self.assertEqual(read.stdout, DATA)
                    if encryption:
                        self.assertNotEqual(seven_zip("t", "-pwrong", archive).returncode, 0)

    def test_names_are_stored_as_given_with_their_flag_and_unicode_path(self):
        archive = self.path("names.zip")
        entries = [zw.Entry(b"caf\x82.txt", b"a"), zw.Entry("naïve.txt", b"b"),
                   zw.Entry("été.txt".encode(), b"c"),
                   zw.Entry(b"na\x8bve 2.txt", b"d", unicode_path="naïve 2.txt"),
                   zw.Entry(b"..\x00/evil.txt", b"e")]
        zw.write_archive(archive, entries)
        raw = read_bytes(archive)
        for entry in entries:
            self.assertEqual(raw.count(entry.stored_name()), 2, entry.name)  # local and central
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
        self.assertEqual([bool(i.flag_bits & 0x800) for i in infos],
                         [False, True, False, False, False])
        self.assertEqual(infos[0].filename, "café.txt")  # code page 437
        self.assertEqual(infos[1].filename, "naïve.txt")
        unicode_field = struct.pack("<HHBI", 0x7075, 5 + len("naïve 2.txt".encode()), 1,
                                    zlib.crc32(b"na\x8bve 2.txt"))
        self.assertIn(unicode_field + "naïve 2.txt".encode(), infos[3].extra)

    def test_a_stated_size_and_a_zip64_end_reach_the_reader(self):
        archive = self.path("huge.zip")
        zw.write_archive(archive, [zw.Entry("small.txt", b"hello\n"),
                                   zw.Entry("bomb.bin", bytes(65536), stated_size=2**62)],
                         zip64_end=True)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual([i.file_size for i in z.infolist()], [6, 2**62])
            self.assertEqual(z.read("small.txt"), b"hello\n")
        raw = read_bytes(archive)
        self.assertIn(struct.pack("<I", 0x06064B50), raw)
        self.assertEqual(raw[-22:-18], struct.pack("<I", 0x06054B50))
        self.assertEqual(struct.unpack("<HH", raw[-14:-10]), (0xFFFF, 0xFFFF))

    def test_the_same_call_writes_the_same_bytes(self):
        entries = [zw.Entry("a.bin", DATA[:999], zw.BZIP2, zw.AES256),
                   zw.Entry("b.bin", DATA[:999], zw.DEFLATE, zw.ZIPCRYPTO)]
        zw.write_archive(self.path("1.zip"), entries, password=PASSWORD)
        zw.write_archive(self.path("2.zip"), entries, password=PASSWORD)
        self.assertEqual(read_bytes(self.path("1.zip")), read_bytes(self.path("2.zip")))


if __name__ == "__main__":
    unittest.main()
