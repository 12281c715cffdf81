#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ (committed).

Small inputs of every kind each target reads: settings files, version lines and web pages,
Java folder names, entry names, and zip archives of every method and encryption with ordinary,
conflicting and traversal names. Needs Debian's python3 with python3-zstandard and
python3-cryptography (for the zip writer, tools/zip_writer.py):

    /usr/bin/python3 fuzz/make_seeds.py [GROUP...]    (all groups, or some of: settings_file
    version_text java_folder_version entry_path json_forms command_line zip)
"""
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tools"))
import zip_writer as zw  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")
PASSWORD = b"s3cret pass"  # the password the zip targets try
DATA = bytes((i * 2654435761 >> 13) & 0xFF for i in range(300))
SMALL = b"hello world\n"


def target_dir(target):
    path = os.path.join(CORPUS, target)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write_texts(target, items):
    path = target_dir(target)
    for name, data in items.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())


def settings_seeds():
    full = {
        "archive_channel": "release", "archive_password": "", "connect_timeout": 30,
        "download_timeout": 300, "forge_installer_name": "forge-installer.jar",
        "http_proxy": "", "https_proxy": "", "install_forge": True, "io_throttle_ms": 0,
        "java_path": "", "language": "en", "local_archive_path": "",
        "minecraft_dir": "/home/user/.minecraft", "modpack_url": "https://host.example/a.zip",
        "modpack_urls": [], "prefer_7z": False, "remote_version_url":
        "https://host.example/version.txt", "remote_version_urls": [], "seven_zip_path": "",
        "show_forge_installer_logs": False, "step_delay_ms": 3000, "theme": "auto",
        "verify_tls": True,
    }
    beta = dict(full, archive_channel=" BeTa", modpack_urls=" https://b.example/x.zip ",
                remote_version_urls=["a", 1, None, "b"], archive_password="plain pass")
    odd = {"download_timeout": 1.5, "connect_timeout": -4, "step_delay_ms": 99999999999,
           "io_throttle_ms": 18446744073709551615, "install_forge": "yes",
           "modpack_url": "https://files.legacy-share.example/veltarnefiles.zip",
           "archive_password": "protected:v1:AAAA", "theme": "  ", "language": "\u00e9"}
    write_texts("settings_file", {
        "full.json": json.dumps(full, indent=2, sort_keys=True),
        "beta.json": json.dumps(beta, indent=2),
        "odd_values.json": json.dumps(odd),
        "empty_object.json": "{}",
        "not_object.json": "[1, 2, 3]",
        "bom.json": b"\xef\xbb\xbf{}",
        "truncated.json": '{"minecraft_dir": "/x", "modpack_urls": ["a",',
        "escapes.json": '{"java_path": "\\u0000\\ud83d\\ude00", "minecraft_dir": "\\t"}',
    })


def version_seeds():
    write_texts("version_text", {
        "plain.txt": "1.2.3",
        "beta.txt": "BETA-2.0.1",
        "lines.txt": "  \r\n 4.5_rc+7\r\nsecond line\n",
        "too_long.txt": "1" * 65,
        "letters_only.txt": "release",
        "doctype.html": "<!DOCTYPE html><html><body>Not found</body></html>",
        "late_body.html": "1.0\n<body>",
        "content_type.txt": "Text/HTML; charset=utf-8",
        "xhtml_type.txt": "application/xhtml+xml",
        "unicode_space.txt": "\u2003\u00a01.0\u3000",
        "invalid_utf8.txt": b"\xff\xfe1.0\xc3",
    })


def java_seeds():
    write_texts("java_folder_version", {
        "jdk17.txt": "jdk-17.0.2+8",
        "jdk8u.txt": "jdk8u392-b08",
        "spaced_update.txt": "Java 8 U 301",
        "openjdk.txt": "java-17-openjdk-amd64",
        "jre.txt": "jre1.8.0_301",
        "zulu.txt": "zulu11.54.25-ca-jdk11.0.14.1",
        "huge.txt": "jdk-99999999999999999999.12345678.1+99999999",
        "arabic_digits.txt": "jdk-\u0661\u0667.0.1",
        "upper.txt": "JDK-21.0.1+12-LTS",
    })


def entry_path_seeds():
    write_texts("entry_path", {
        "parent.txt": "../outside.txt",
        "absolute.txt": "/abs.txt",
        "drive.txt": "C:\\evil.txt",
        "share.txt": "\\\\server\\share\\x",
        "resolved.txt": "a/../b.txt",
        "escaping.txt": "a/../../b.txt",
        "folder.txt": "docs/",
        "backslash.txt": "x\\y\\z.txt",
        "dots.txt": "./a/./b//c",
        "nul.txt": b"a\x00b",
    })


PAGE_SETTINGS = {
    "minecraftDir": "/home/user/.minecraft", "remoteVersionUrl": "https://host.example/v.txt",
    "modpackUrl": "https://host.example/a.zip", "archiveChannel": "release",
    "forgeInstallerName": "forge-installer.jar", "installForge": True, "javaPath": "",
    "archivePassword": "", "prefer7z": False, "sevenZipPath": "", "localArchivePath": "",
    "remoteVersionUrls": [], "modpackUrls": ["https://mirror.example/a.zip"], "httpProxy": "",
    "httpsProxy": "", "verifyTls": True, "downloadTimeoutSec": 300, "connectTimeoutSec": 30,
    "stepDelayMs": 3000, "ioThrottleMs": 0, "showForgeInstallerLogs": False, "theme": "auto",
    "language": "en",
}


def json_forms_seeds():
    settings = json.dumps(PAGE_SETTINGS)
    request = {"action": "install", "settings": PAGE_SETTINGS, "skipSteps": [7, 10],
               "forceReinstall": False}
    missing = dict(PAGE_SETTINGS)
    del missing["language"]
    write_texts("json_forms", {
        "settings.json": settings,
        "settings_array.json": json.dumps(list(PAGE_SETTINGS.values())),
        "save_settings_args.json": json.dumps({"settings": PAGE_SETTINGS}),
        "request.json": json.dumps(request),
        "request_array.json": json.dumps(["uninstall", list(PAGE_SETTINGS.values()), [], True]),
        "run_install_args.json": json.dumps({"request": request}),
        "action_object.json": json.dumps({"uninstall": None}),
        "action_string.json": '"install"',
        "bad_types.json": json.dumps(dict(request, skipSteps=[256, -1], forceReinstall="yes")),
        "missing_field.json": json.dumps({"settings": missing}),
        "wide_numbers.json": json.dumps(dict(PAGE_SETTINGS, stepDelayMs=2147483648,
                                             ioThrottleMs=-2147483648, connectTimeoutSec=1.0)),
    })


def command_line_seeds():
    def args(*items):
        return "\0".join(items)
    write_texts("command_line", {
        "full.txt": args("--theme", "Dark", "--language", " de ", "--action", "install",
                         "--auto-run", "--archive-url", "https://host.example/a.zip",
                         "--version-url", "https://host.example/v.txt", "--minecraft-dir",
                         "/games/mc", "--local-archive", "/tmp/p.zip", "--archive-channel",
                         "BETA", "--window-width", "1200", "--window-height", "8e2",
                         "--start-maximized", "--always-on-top", "--no-forge"),
        "numbers.txt": args("--window-width", "+1e309", "--window-height", "-inf",
                            "--window-width", "nan", "--window-height", ".5e3", "1e-400"),
        "unknown.txt": args("--THEME", "dark", "-x", "--install-forge", "--skip-forge"),
        "missing_value.txt": args("--language"),
        "blank_values.txt": args("--minecraft-dir", "\u3000 ", "--language", ""),
        "invalid_utf8.txt": b"--language\0\xff\xfe de\0--theme\0li\xc3ght",
    })


def zip_seeds():
    E = zw.Entry
    archives = {}
    for method, tag in [(zw.STORED, "store"), (zw.DEFLATE, "deflate"), (zw.BZIP2, "bzip2"),
                        (zw.ZSTD, "zstd")]:
        for enc, enc_tag in [(None, "plain"), (zw.ZIPCRYPTO, "zipcrypto"), (zw.AES256, "aes")]:
            archives[f"{tag}_{enc_tag}.zip"] = [
                E("data.bin", DATA, method, enc), E("small.txt", SMALL, method, enc),
                E("empty.txt", b"", method, enc)]
    archives["mixed.zip"] = [
        E("plain.txt", SMALL, zw.DEFLATE), E("secret/aes.txt", b"aes secret\n", zw.ZSTD, zw.AES256),
        E("secret/zc.txt", b"zipcrypto secret\n", zw.BZIP2, zw.ZIPCRYPTO),
        E("tail.txt", SMALL, zw.STORED)]
    archives["folders.zip"] = [
        E("docs/", b"", zw.STORED), E("x/y/z.txt", SMALL), E("a/../b.txt", SMALL, zw.STORED),
        E("x\\w.txt", SMALL, zw.STORED), E("./dot.txt", SMALL, zw.STORED)]
    archives["traversal.zip"] = [
        E("fine.txt", SMALL, zw.STORED), E("../outside.txt", SMALL, zw.STORED),
        E("after.txt", SMALL, zw.STORED)]
    archives["absolute.zip"] = [E("/abs.txt", SMALL, zw.STORED),
                                E("C:\\evil.txt", SMALL, zw.STORED)]
    archives["deep_escape.zip"] = [E("a/b/", b"", zw.STORED), E("a/b/../../../x.txt", SMALL)]
    archives["conflicts.zip"] = [
        E("x", SMALL, zw.STORED), E("x/y.txt", SMALL, zw.STORED), E("d/", b"", zw.STORED),
        E("d", SMALL, zw.STORED), E("same.txt", b"first\n", zw.STORED), E("same.txt", b"second\n"),
        E(".", SMALL, zw.STORED)]
    archives["many.zip"] = [E(f"f{i}/n{i}.txt", DATA[: i * 7]) for i in range(12)]

    reader = target_dir("zip_reader")
    extract = target_dir("zip_extract")
    for name, entries in archives.items():
        zw.write_archive(os.path.join(reader, name), entries, password=PASSWORD)
        shutil.copy(os.path.join(reader, name), os.path.join(extract, name))
    # Archives made by 7-Zip (data descriptors, AES-128) and the stored-name archives, kept with
    # the test fixtures.
    fixtures = os.path.join(REPO, "tests", "fixtures", "zip")
    for name in ["7z_aes128.zip", "7z_zipcrypto.zip", "names.zip", "nul_names.zip"]:
        shutil.copy(os.path.join(fixtures, name), os.path.join(reader, name))
        shutil.copy(os.path.join(fixtures, name), os.path.join(extract, name))
    with open(os.path.join(reader, "not_zip.bin"), "wb") as f:
        f.write(b"PK\x05\x06" + b"\x00" * 18)


GENERATORS = {
    "settings_file": settings_seeds, "version_text": version_seeds,
    "java_folder_version": java_seeds, "entry_path": entry_path_seeds,
    "json_forms": json_forms_seeds, "command_line": command_line_seeds, "zip": zip_seeds,
}

if __name__ == "__main__":
    for name in sys.argv[1:] or GENERATORS:
        GENERATORS[name]()
