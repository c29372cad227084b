#!/usr/bin/env bash
# Builds the SSH library into /opt/kestravine/libssh2, from Debian 13's source package (its
# own security patches applied) plus scripts/packages/libssh2-whole-runs.patch, unless that
# version with that patch is there already. Debian 12's 1.10 has no encrypt-then-MAC and
# cannot check RSA SHA-2 signatures; both versions pass a stream's packets to the cipher 16
# bytes a call, which held the image stream to about 300 MB/s.
# Usage: scripts/libssh2.sh MIRROR   (the Debian mirror deps.sh found)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mirror=$1
suite=trixie
prefix=/opt/kestravine/libssh2
patch_file=$here/packages/libssh2-whole-runs.patch
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

source_list=/etc/apt/sources.list.d/kv-$suite-src.list
source_text="deb-src $mirror $suite main"
if [ "$(cat "$source_list" 2>/dev/null)" != "$source_text" ]; then
  printf '%s\n' "$source_text" | $sudo_cmd tee "$source_list" >/dev/null
  $sudo_cmd apt-get update -qq
fi
version=$({ apt-cache madison libssh2 2>/dev/null || true; } |
  awk -F'|' -v from=" $suite/main Sources" '$3 ~ from { gsub(/ /, "", $2); print $2; exit }')
[ -n "$version" ] || { echo "libssh2: Debian's $suite source package is not in apt's lists" >&2; exit 1; }
stamp="$version $(sha256sum "$patch_file" | cut -d' ' -f1)"
if [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi

echo "building libssh2 $version"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
# apt checks the files against the suite's signed lists; dpkg-source against the .dsc (whose
# own signature it cannot check without Debian's keyring, so its notes are shown only on failure).
apt-get source -qq --download-only -o APT::Sandbox::User="$(id -un)" "libssh2/$suite" >/dev/null
dpkg-source -x ./*.dsc source >unpack.log 2>&1 || { cat unpack.log >&2; exit 1; }
patch -d source -p1 --quiet --forward < "$patch_file" ||
  { echo "libssh2: $patch_file does not apply to $version" >&2; exit 1; }
cmake -S source -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCRYPTO_BACKEND=OpenSSL -DENABLE_ZLIB_COMPRESSION=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build >/dev/null
$sudo_cmd rm -rf "$prefix"
$sudo_cmd cmake --install build >/dev/null
printf '%s\n' "$stamp" | $sudo_cmd tee "$prefix/stamp" >/dev/null
