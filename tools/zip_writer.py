#!/usr/bin/python3
"""A small zip writer for the test fixtures and fuzz seeds.

It writes what no common tool writes: Zstandard entries, bzip2 and Zstandard entries under the
traditional zip encryption ("ZipCrypto") or WinZip AES-256 (AE-2), names stored as given bytes
(code page 437, UTF-8 with or without the UTF-8 flag, a NUL inside), an Info-ZIP Unicode Path
field, and a central directory that states a size far beyond the data (a ZIP64 size), with or
without a ZIP64 end record.

    import zip_writer as zw
    zw.write_archive("out.zip", [
        zw.Entry("mods/a.jar", data, zw.ZSTD, zw.AES256),
        zw.Entry(b"caf\\x82.txt", b"cp437 name\\n"),
    ], password=b"secret")

Output is deterministic: salts and encryption headers come from a generator seeded by `seed`,
so the same call writes the same bytes. Needs Debian's python3 with python3-zstandard and
python3-cryptography.
"""
import bz2
import dataclasses
import hashlib
import hmac
import random
import struct
import zlib
from typing import Optional, Union

import zstandard
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# Compression methods, by their numbers in the zip format.
STORED, DEFLATE, BZIP2, ZSTD = 0, 8, 12, 93
# Encryptions.
ZIPCRYPTO, AES256 = "zipcrypto", "aes256"

_AES_METHOD = 99
_AES_EXTRA_ID = 0x9901
_UNICODE_PATH_ID = 0x7075
_ZIP64_ID = 0x0001
_FLAG_ENCRYPTED = 0x0001
_FLAG_UTF8 = 0x0800
# 2024-01-01 00:00:00 in MS-DOS form.
_DOS_TIME = 0
_DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 1
_MADE_BY_UNIX = (3 << 8) | 30


@dataclasses.dataclass
class Entry:
    """One entry. `name` is text (stored as UTF-8) or bytes (stored exactly so). `utf8` sets the
    UTF-8 flag; by default it is set for text names and not for byte names. `unicode_path` adds
    an Info-ZIP Unicode Path field with this name, tied to the stored name by its CRC.
    `stated_size`, when given, is the uncompressed size the central directory states (as a ZIP64
    size) in place of the real one; the local header keeps the real one."""

    name: Union[str, bytes]
    data: bytes = b""
    method: int = DEFLATE
    encryption: Optional[str] = None
    utf8: Optional[bool] = None
    unicode_path: Optional[str] = None
    stated_size: Optional[int] = None

    def stored_name(self) -> bytes:
        return self.name.encode("utf-8") if isinstance(self.name, str) else self.name

    def flags(self) -> int:
        utf8 = self.utf8 if self.utf8 is not None else isinstance(self.name, str)
        return (_FLAG_UTF8 if utf8 else 0) | (_FLAG_ENCRYPTED if self.encryption else 0)


def compress(method: int, data: bytes) -> bytes:
    if method == STORED:
        return data
    if method == DEFLATE:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        return packer.compress(data) + packer.flush()
    if method == BZIP2:
        return bz2.compress(data, 9)
    if method == ZSTD:
        return zstandard.ZstdCompressor(level=3).compress(data)
    raise ValueError(f"unknown compression method {method}")


def _crc_step(crc: int, byte: int) -> int:
    """One byte of the CRC-32 register as the traditional encryption keys use it: the table step
    without zlib's inversion before and after."""
    return zlib.crc32(bytes((byte,)), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


class _ZipCryptoKeys:
    def __init__(self, password: bytes):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for byte in password:
            self.update(byte)

    def update(self, plain_byte: int) -> None:
        k0, k1, k2 = self.keys
        k0 = _crc_step(k0, plain_byte)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = _crc_step(k2, k1 >> 24)
        self.keys = [k0, k1, k2]

    def stream_byte(self) -> int:
        t = (self.keys[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF


def zipcrypto_encrypt(password: bytes, payload: bytes, crc: int, rng: random.Random) -> bytes:
    """The 12-byte encryption header (11 random bytes, then the CRC's high byte, which readers
    check the password against) and the payload, both encrypted."""
    keys = _ZipCryptoKeys(password)
    header = bytes(rng.getrandbits(8) for _ in range(11)) + bytes(((crc >> 24) & 0xFF,))
    out = bytearray()
    for byte in header + payload:
        out.append(byte ^ keys.stream_byte())
        keys.update(byte)
    return bytes(out)


def _xor(a: bytes, b: bytes) -> bytes:
    n = len(a)
    return (int.from_bytes(a, "little") ^ int.from_bytes(b[:n], "little")).to_bytes(n, "little")


def aes256_encrypt(password: bytes, payload: bytes, rng: random.Random) -> bytes:
    """WinZip AES-256: salt, password verifier, AES-CTR ciphertext (little-endian counter from
    1), and the first 10 bytes of HMAC-SHA1 over the ciphertext."""
    salt = rng.randbytes(16)
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 32 + 32 + 2)
    key, mac_key, verifier = derived[:32], derived[32:64], derived[64:]
    blocks = (len(payload) + 15) // 16
    counters = b"".join(i.to_bytes(16, "little") for i in range(1, blocks + 1))
    stream = Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(counters)
    cipher_text = _xor(payload, stream) if payload else b""
    mac = hmac.new(mac_key, cipher_text, hashlib.sha1).digest()[:10]
    return salt + verifier + cipher_text + mac


def _version_needed(entry: Entry) -> int:
    needed = {STORED: 10, DEFLATE: 20, BZIP2: 46, ZSTD: 63}[entry.method]
    if entry.encryption == ZIPCRYPTO:
        needed = max(needed, 20)
    if entry.encryption == AES256:
        needed = max(needed, 51)
    if entry.stated_size is not None:
        needed = max(needed, 45)
    return needed


def _extra(field_id: int, body: bytes) -> bytes:
    return struct.pack("<HH", field_id, len(body)) + body


def write_archive(path, entries, password: bytes = b"", seed: int = 0,
                  zip64_end: bool = False) -> None:
    """Writes `entries` in order (duplicates and any names allowed) to `path`. With `zip64_end`
    the archive ends with a ZIP64 end record and its locator, the classic end record then
    pointing there."""
    rng = random.Random(seed)
    body = bytearray()
    central = bytearray()
    for entry in entries:
        name = entry.stored_name()
        data = entry.data
        crc = zlib.crc32(data)
        payload = compress(entry.method, data)
        method, stated_crc = entry.method, crc
        extra = b""
        if entry.unicode_path is not None:
            extra += _extra(_UNICODE_PATH_ID, struct.pack("<BI", 1, zlib.crc32(name)) +
                            entry.unicode_path.encode("utf-8"))
        if entry.encryption == ZIPCRYPTO:
            payload = zipcrypto_encrypt(password, payload, crc, rng)
        elif entry.encryption == AES256:
            payload = aes256_encrypt(password, payload, rng)
            extra += _extra(_AES_EXTRA_ID, struct.pack("<H2sBH", 2, b"AE", 3, entry.method))
            method, stated_crc = _AES_METHOD, 0  # AE-2 leaves the CRC out
        elif entry.encryption is not None:
            raise ValueError(f"unknown encryption {entry.encryption}")
        needed = _version_needed(entry)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, entry.flags(), method, _DOS_TIME,
                            _DOS_DATE, stated_crc, len(payload), len(data), len(name), len(extra))
        body += name + extra + payload

        size_field, central_extra = len(data), extra
        if entry.stated_size is not None:
            size_field = 0xFFFFFFFF
            central_extra += _extra(_ZIP64_ID, struct.pack("<Q", entry.stated_size))
        is_folder = name.endswith(b"/")
        attributes = ((0o40755 << 16) | 0x10) if is_folder else (0o100644 << 16)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, _MADE_BY_UNIX, needed,
                               entry.flags(), method, _DOS_TIME, _DOS_DATE, stated_crc,
                               len(payload), size_field, len(name), len(central_extra), 0, 0, 0,
                               attributes, offset)
        central += name + central_extra

    count, directory_at = len(entries), len(body)
    tail = b""
    if zip64_end:
        record_at = directory_at + len(central)
        tail += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                            len(central), directory_at)
        tail += struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
        count, directory_at = 0xFFFF, 0xFFFFFFFF
    tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), directory_at, 0)
    with open(path, "wb") as f:
        f.write(bytes(body + central + tail))
