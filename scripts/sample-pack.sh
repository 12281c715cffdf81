#!/usr/bin/env bash
# Builds a small sample pack in <folder>: the pack archive (pack folders, options.txt, servers.dat
# and a stand-in Forge installer jar that prints a few lines and exits 0) and a version file.
#
#   scripts/sample-pack.sh <folder> [--password PASS] [--aes] [--version TEXT] [--name FILE]
#                                   [--aes-copy FILE]
#
# The archive is <folder>/<name> (default "pack.zip"), the version file <folder>/version.txt.
# Without --aes the entries are stored unencrypted (the program still asks for a password);
# with --aes they are AES-256 encrypted with the password (7z from p7zip-full). --aes-copy also
# writes an AES-encrypted copy of the same pack as <folder>/<FILE>.
set -euo pipefail
out=${1:?usage: sample-pack.sh <folder> [--password PASS] [--aes] [--version TEXT] [--name FILE]}
shift
password=veltrane-sample
aes=0
version=1.0.0
name=pack.zip
aes_copy=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --password) password=$2; shift 2 ;;
    --aes) aes=1; shift ;;
    --version) version=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --aes-copy) aes_copy=$2; shift 2 ;;
    *) echo "sample-pack.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The stand-in Forge installer: a real jar with a main class.
mkdir -p "$stage/src" "$stage/classes"
cat >"$stage/src/SampleForgeInstaller.java" <<'JAVA'
public class SampleForgeInstaller {
  public static void main(String[] args) {
    System.out.println("Sample Forge installer");
    System.out.println("Arguments: " + String.join(" ", args));
    System.out.println("Installing client profile... done");
    System.out.println("The client installed successfully");
  }
}
JAVA
javac -d "$stage/classes" "$stage/src/SampleForgeInstaller.java"
pack="$stage/pack"
mkdir -p "$pack"
jar --create --file "$pack/forge-installer.jar" --main-class SampleForgeInstaller \
  -C "$stage/classes" .

# The pack folders with a few small files each.
for folder in mods config resourcepacks shaderpacks kubejs; do
  mkdir -p "$pack/$folder"
done
for i in 1 2 3; do
  head -c 65536 /dev/urandom >"$pack/mods/sample-mod-$i.jar"
done
printf 'enabled=true\nlevel=%s\n' "$version" >"$pack/config/sample-mod.toml"
mkdir -p "$pack/config/sample"
printf '{"sample": true}\n' >"$pack/config/sample/settings.json"
head -c 32768 /dev/urandom >"$pack/resourcepacks/sample-textures.zip"
head -c 16384 /dev/urandom >"$pack/shaderpacks/sample-shader.zip"
printf '// sample script\nconsole.info("sample pack loaded")\n' >"$pack/kubejs/startup.js"
printf 'version:3465\nfov:0.5\nlang:en_us\nrenderDistance:12\n' >"$pack/options.txt"
head -c 256 /dev/urandom >"$pack/servers.dat"

encrypted() {
  rm -f "$1"
  (cd "$pack" && 7z a -tzip -mem=AES256 "-p$password" "$1" . >/dev/null)
}
if [[ $aes == 1 ]]; then
  encrypted "$out/$name"
else
  rm -f "$out/$name"
  (cd "$pack" && zip -qr "$out/$name" .)
fi
if [[ -n $aes_copy ]]; then encrypted "$out/$aes_copy"; fi
printf '%s\n' "$version" >"$out/version.txt"
echo "$out/$name"
