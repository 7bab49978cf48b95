#!/usr/bin/env bash
# Makes the Debian package from the build and checks what a user gets: exactly
# the program, its menu entry, icons, manual page, metainfo and documents,
# owned by root, in /usr; a Depends field that names the package of every
# library the program is linked with, and nothing of the build; valid
# metainfo; and a package that lintian passes.
#   package_test.sh BUILD_DIR SCRATCH_DIR VERSION PROGRAM
set -uo pipefail
build=$1 scratch=$2 version=$3 program=$4

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

rm -rf "$scratch" && mkdir -p "$scratch"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAILED: cpack could not make the package"
    exit 1
fi
deb="$scratch/tavrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch"; echo "FAILED: no $deb"; exit 1; }

# Mode, owner and path of every entry, as dpkg-deb lists them.
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')

expected_files="-rwxr-xr-x ./usr/bin/tavrel
-rw-r--r-- ./usr/share/applications/tavrel.desktop
-rw-r--r-- ./usr/share/doc/tavrel/changelog.gz
-rw-r--r-- ./usr/share/doc/tavrel/copyright
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/tavrel.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tavrel.svg
-rw-r--r-- ./usr/share/man/man1/tavrel.1.gz
-rw-r--r-- ./usr/share/metainfo/tavrel.metainfo.xml"
files=$(awk '$1 !~ /^d/ { print $1, $3 }' <<<"$listing" | LC_ALL=C sort -k2)
[ "$files" = "$expected_files" ] || fail "the files differ from what is expected:
$(diff <(echo "$expected_files") <(echo "$files"))"

bad_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }' <<<"$listing")
[ -z "$bad_dirs" ] || fail "folders that are not rwxr-xr-x: $bad_dirs"
not_root=$(awk '$2 != "root/root" { print }' <<<"$listing")
[ -z "$not_root" ] || fail "entries not owned by root: $not_root"

# Files a user reads through zcat or man must really be compressed.
dpkg-deb -x "$deb" "$scratch/root"
for gz in usr/share/man/man1/tavrel.1.gz usr/share/doc/tavrel/changelog.gz; do
    gzip -t "$scratch/root/$gz" 2>/dev/null || fail "$gz is not a gzip file"
done
file -b "$scratch/root/usr/bin/tavrel" | grep -q ', stripped' || fail "the program is not stripped"

# The menu entry starts the packaged program and finds the packaged icon.
entry="$scratch/root/usr/share/applications/tavrel.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -n "$exec_name" ] && [ -x "$scratch/root/usr/bin/$exec_name" ] ||
    fail "the menu entry runs \"$exec_name\", which is not in /usr/bin"
compgen -G "$scratch/root/usr/share/icons/hicolor/*/apps/$icon_name.*" >/dev/null ||
    fail "the menu entry's icon \"$icon_name\" is not in the hicolor theme"

[ "$(dpkg-deb -f "$deb" Package)" = tavrel ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong Architecture"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "Section is $(dpkg-deb -f "$deb" Section)"

# Depends as a list of package names, versions dropped and alternatives split.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
has() { grep -qx "$1" <<<"$names"; }
# Or through a package that Depends names and that itself depends on it, as
# Debian's libtag1v5 stands for the libtag1v5-vanilla that holds the library.
has_through() {
    local name
    for name in $names; do
        dpkg-query -W -f='${Depends}\n' "$name" 2>/dev/null | tr ',|' '\n\n' |
            sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e 's/:.*//' | grep -qx "$1" && return 0
    done
    return 1
}

# Every library the program needs comes from a package that Depends names.
libraries=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$libraries" ] || fail "readelf found no libraries in $program"
for soname in $libraries; do
    path=$(ldd "$program" | awk -v s="$soname" '$1 == s { print $3 }')
    owner=""
    for candidate in "$path" "$(realpath "$path" 2>/dev/null)" "/usr$path" "${path#/usr}"; do
        [ -n "$candidate" ] || continue
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
        fail "no package holds $soname ($path)"
    elif ! has "$owner" && ! has_through "$owner"; then
        fail "Depends lacks $owner, which holds $soname: $depends"
    fi
done
# Qt loads its display plugins at run time, and the windows' captions are
# fitted to the condensed faces: no linker sees either.
for needed in qt6-qpa-plugins fonts-dejavu-extra; do
    has "$needed" || fail "Depends lacks $needed: $depends"
done
# Worked out from the libraries, so every library comes with a least version.
grep -Eq 'libc6 \(>= [0-9]' <<<"$depends" || fail "libc6 has no version, Depends was not computed: $depends"
# Nothing that only building or testing needs.
built=$(grep -E -- '-dev$|gtest|googletest|^cmake$|^g\+\+$|^sox$|^mpg123$|^python3' <<<"$names")
[ -z "$built" ] || fail "Depends names build or test packages: $built"

# Software centres list the program from its metainfo, which names the menu
# entry and the release that this package is.
metainfo="$scratch/root/usr/share/metainfo/tavrel.metainfo.xml"
if ! command -v appstreamcli >/dev/null; then
    fail "appstreamcli is missing (Debian package appstream), so the metainfo cannot be checked"
elif ! out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
    fail "appstreamcli finds fault with the metainfo:
$out"
fi
grep -q "<launchable type=\"desktop-id\">tavrel.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not name the menu entry tavrel.desktop"
grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release $version"

# Debian's own checker, at its strictest: hardening flags, stripping, and
# everything else it knows of a package.
if ! command -v lintian >/dev/null; then
    fail "lintian is missing, so the package cannot be checked"
else
    tags=$(lintian --pedantic -I -E "$deb" 2>"$scratch/lintian.log")
    status=$?
    [ -z "$tags" ] && [ "$status" -eq 0 ] || fail "lintian finds fault with the package:
$tags$(grep -v 'running with root privileges' "$scratch/lintian.log")"
fi

rm -rf "$scratch/root"
if [ "$failures" -ne 0 ]; then
    echo "Depends: $depends"
    echo "$failures check(s) failed"
    exit 1
fi
echo "Package $(basename "$deb") holds what it should; Depends: $depends"
