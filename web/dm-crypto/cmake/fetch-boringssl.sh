#!/usr/bin/env bash
# Fetches BoringSSL's sources from Debian's source package and unpacks them into DEST/src.
# A private APT configuration under DEST (its own sources file and lists) leaves the system's
# sources untouched; apt checks the tarballs against the signed index. Usage: DEST PACKAGE VERSION
set -uo pipefail
dest="$1" package="$2" version="$3"
fail() { echo "dm-crypto: cannot fetch BoringSSL ($package $version) from Debian's sources: $1" >&2; exit 1; }
[ -f "$dest/src/.complete" ] && exit 0
command -v apt-get >/dev/null && command -v dpkg-source >/dev/null || fail "apt-get and dpkg-source (dpkg-dev) are needed"

# The system's suite and mirror; the first Debian archive named by its sources.
suite="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
mirror="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' | grep -v -- '-security' | grep -m1 '/debian/\?$')"
[ -n "$mirror" ] || mirror="$(grep -hE '^deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v -- '-security' | awk '{print $2}' | grep -m1 '/debian/\?$')"
[ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
[ -n "$suite" ] || fail "the system's Debian suite is unknown"

apt="$dest/apt"
rm -rf "$apt" "$dest/download" "$dest/src" "$dest/src.part"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$dest/download" || fail "cannot write $dest"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror $suite main" > "$apt/sources.list"
opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=$(id -un)" -qq)
apt-get "${opts[@]}" update >"$dest/fetch.log" 2>&1 || fail "apt-get update failed (see $dest/fetch.log)"
(cd "$dest/download" && apt-get "${opts[@]}" source --download-only "$package=$version") >>"$dest/fetch.log" 2>&1 \
  || fail "apt-get source failed (see $dest/fetch.log)"
dsc="$dest/download/${package}_${version#*:}.dsc"
[ -f "$dsc" ] || fail "no source description $(basename "$dsc")"
dpkg-source -x "$dsc" "$dest/src.part" >>"$dest/fetch.log" 2>&1 || fail "dpkg-source -x failed (see $dest/fetch.log)"
[ -f "$dest/src.part/sources.mk" ] || fail "the package has no sources.mk"
touch "$dest/src.part/.complete" && mv "$dest/src.part" "$dest/src" && rm -rf "$dest/download" "$apt" "$dest"/*.orig.tar.*
