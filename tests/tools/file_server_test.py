#!/usr/bin/env python3
"""Tests of tools/file_server.py, the server every download in the window tests, `make run` and
the benchmarks goes through: a server that sent the wrong bytes for a range would make each of
those downloads prove nothing. Each test starts the real server as a child process."""
import http.client
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "file_server.py")
SIZE = 300_001
DATA = random.Random(7).randbytes(SIZE)


class RunningServer:
    def __init__(self, root, *options):
        self.port_file = os.path.join(root, "..", "port")
        if os.path.exists(self.port_file):
            os.remove(self.port_file)
        self.child = subprocess.Popen(
            [sys.executable, SERVER, "--root", root, "--port", "0", "--port-file",
             self.port_file, "--max-seconds", "120", "--log", *options],
            stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.port_file):
            if self.child.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the file server did not start: " + self.child.stderr.read())
            time.sleep(0.02)
        with open(self.port_file) as f:
            self.port = int(f.read())

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)

    def stop(self):
        """Stops the server and gives back what it wrote to stderr."""
        self.child.terminate()
        _, err = self.child.communicate(timeout=30)
        return err


def request(conn, method, path, headers=None):
    conn.request(method, path, headers=headers or {})
    response = conn.getresponse()
    return response, response.read()


class FileServerTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.root = os.path.join(self.work, "www")
        os.makedirs(self.root)
        self.file = os.path.join(self.root, "pack.zip")
        with open(self.file, "wb") as f:
            f.write(DATA)
        with open(os.path.join(self.work, "outside.txt"), "w") as f:
            f.write("not served\n")
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.stop()
        shutil.rmtree(self.work)

    def start(self, *options):
        self.server = RunningServer(self.root, *options)
        return self.server

    def connect(self, *options):
        conn = self.start(*options).connect()
        self.addCleanup(conn.close)
        return conn

    def test_ranges_and_whole_files_on_one_connection(self):
        conn = self.connect()
        server = self.server
        cases = [
            # (Range header, status, the bytes that must come back)
            (None, 200, DATA),
            ("bytes=0-99", 206, DATA[:100]),
            ("bytes=100-", 206, DATA[100:]),
            ("bytes=-500", 206, DATA[-500:]),
            ("bytes=-999999", 206, DATA),
            ("bytes=299990-400000", 206, DATA[299990:]),
            ("bytes=7-7", 206, DATA[7:8]),
            ("bytes=300001-", 416, None),
            ("bytes=-0", 416, None),
            ("bytes=5-1", 200, DATA),       # not a valid range: ignored
            ("bytes=0-1,5-6", 200, DATA),   # several ranges: the whole file
            ("items=0-1", 200, DATA),
        ]
        sockets = set()
        for header, status, want in cases:
            with self.subTest(range=header):
                response, body = request(conn, "GET", "/pack.zip",
                                         {"Range": header} if header else None)
                sockets.add(conn.sock.getsockname()[1])
                self.assertEqual(response.status, status)
                self.assertEqual(response.getheader("Accept-Ranges"), "bytes")
                self.assertEqual(int(response.getheader("Content-Length")), len(body))
                if status == 416:
                    self.assertEqual(response.getheader("Content-Range"), f"bytes */{SIZE}")
                    continue
                self.assertEqual(body, want)
                if status == 206:
                    first = SIZE - len(want) if header.startswith("bytes=-") else int(
                        header[6:].split("-")[0])
                    self.assertEqual(response.getheader("Content-Range"),
                                     f"bytes {first}-{first + len(want) - 1}/{SIZE}")
                else:
                    self.assertIsNone(response.getheader("Content-Range"))
        self.assertEqual(len(sockets), 1, "every answer came on the same kept-alive connection")
        log = server.stop()
        self.server = None
        # The window tests count downloads by these lines.
        self.assertEqual(log.count('"GET /pack.zip HTTP/1.1" 206 bytes=0-99'), 1, log)
        self.assertEqual(log.count('"GET /pack.zip HTTP/1.1" 200'), 4, log)

    def test_head_announces_without_a_body(self):
        conn = self.connect()
        response, body = request(conn, "HEAD", "/pack.zip")
        self.assertEqual((response.status, body), (200, b""))
        self.assertEqual(int(response.getheader("Content-Length")), SIZE)
        self.assertEqual(response.getheader("Content-Type"), "application/zip")
        self.assertTrue(response.getheader("ETag") and response.getheader("Last-Modified"))
        response, body = request(conn, "HEAD", "/pack.zip", {"Range": "bytes=10-19"})
        self.assertEqual((response.status, body), (206, b""))
        self.assertEqual(response.getheader("Content-Range"), f"bytes 10-19/{SIZE}")
        # A body after a HEAD answer would be read as the next answer.
        response, body = request(conn, "GET", "/pack.zip", {"Range": "bytes=0-3"})
        self.assertEqual((response.status, body), (206, DATA[:4]))

    def test_if_range_gives_the_range_only_while_the_file_is_unchanged(self):
        conn = self.connect()
        head, _ = request(conn, "HEAD", "/pack.zip")
        etag, modified = head.getheader("ETag"), head.getheader("Last-Modified")
        for validator, status in [(etag, 206), (modified, 206), ('"other"', 200),
                                  ("Mon, 01 Jan 2001 00:00:00 GMT", 200)]:
            with self.subTest(validator=validator):
                response, body = request(conn, "GET", "/pack.zip",
                                         {"Range": "bytes=0-9", "If-Range": validator})
                self.assertEqual(response.status, status)
                self.assertEqual(body, DATA[:10] if status == 206 else DATA)
        # A new file under the same name has another validator.
        with open(self.file, "wb") as f:
            f.write(DATA[::-1])
        os.utime(self.file, (time.time() + 5, time.time() + 5))
        response, body = request(conn, "GET", "/pack.zip", {"Range": "bytes=0-9", "If-Range": etag})
        self.assertEqual((response.status, body), (200, DATA[::-1]))
        self.assertNotEqual(response.getheader("ETag"), etag)

    def test_only_files_under_the_root_are_served(self):
        os.symlink(os.path.join(self.work, "outside.txt"), os.path.join(self.root, "link.txt"))
        os.makedirs(os.path.join(self.root, "folder"))
        conn = self.connect()
        for path in ["/missing.zip", "/../outside.txt", "/%2e%2e/outside.txt", "/link.txt",
                     "/folder", "/folder/../../outside.txt"]:
            with self.subTest(path=path):
                response, body = request(conn, "GET", path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(b"not served", body)
        response, body = request(conn, "GET", "/./folder/../pack.zip?x=1")
        self.assertEqual((response.status, body), (200, DATA))

    def test_rate_cap_and_latency_slow_each_answer(self):
        # 2 MiB/s and 200 ms: a HEAD takes at least the latency, 1 MiB at least half a second
        # more. Only lower bounds are checked, which a busy machine cannot break.
        with open(os.path.join(self.root, "mib.bin"), "wb") as f:
            f.write(bytes(1024 * 1024))
        conn = self.connect("--rate", "2", "--latency-ms", "200")
        started = time.monotonic()
        response, _ = request(conn, "HEAD", "/mib.bin")
        self.assertGreaterEqual(time.monotonic() - started, 0.2)
        started = time.monotonic()
        response, body = request(conn, "GET", "/mib.bin")
        self.assertEqual(len(body), 1024 * 1024)
        self.assertGreaterEqual(time.monotonic() - started, 0.2 + 0.45)

    def test_refuses_other_addresses_and_stops_by_itself(self):
        for address in ["0.0.0.0", "192.0.2.1", "example.org"]:
            with self.subTest(bind=address):
                done = subprocess.run([sys.executable, SERVER, "--root", self.root, "--bind",
                                       address, "--port", "0"], capture_output=True, text=True,
                                      timeout=30)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("not a loopback address", done.stderr)
        server = self.start("--max-seconds", "1")
        self.assertEqual(server.child.wait(timeout=30), 0)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()


if __name__ == "__main__":
    unittest.main()
