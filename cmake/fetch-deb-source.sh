#!/usr/bin/env bash
# Fetches and unpacks a Debian source package without touching the machine's apt
# configuration: the machine's own source entries, turned into deb-src ones, are
# read from a private apt folder, with private lists and caches beside them.
# Usage: fetch-deb-source.sh STATE_DIR DEST_DIR PACKAGE [VERSION]
# Unpacks into DEST_DIR/src (replaced); does nothing when that already holds a tree.
set -euo pipefail
state="$1" dest="$2" package="$3" version="${4:-}"
[ -f "$dest/src/CMakeLists.txt" ] && exit 0

etc="$state/etc"
rm -rf "$etc" "$dest"
mkdir -p "$etc/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial" "$dest/download"

# One-line entries: "deb ..." becomes "deb-src ...".
: >"$etc/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$etc/sources.list"
done
# deb822 entries: the same stanzas with "Types: deb-src".
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$etc/sources.list.d/$(basename "$f")"
done

apt=(apt-get -q
  -o Dir::Etc::sourcelist="$etc/sources.list"
  -o Dir::Etc::sourceparts="$etc/sources.list.d"
  -o Dir::State::Lists="$state/lists"
  -o Dir::Cache="$state/cache"
  # The private folders belong to the caller: no download user of apt's own.
  -o APT::Sandbox::User="$(id -un)")
"${apt[@]}" update >"$state/update.log" 2>&1 || { cat "$state/update.log" >&2; exit 1; }
(cd "$dest/download" && "${apt[@]}" source --only-source "$package${version:+=$version}" >"$state/source.log" 2>&1) ||
  { cat "$state/source.log" >&2; exit 1; }
tree="$(find "$dest/download" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
[ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { echo "fetch-deb-source: no source tree for $package" >&2; exit 1; }
mv "$tree" "$dest/src"
