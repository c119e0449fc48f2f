#!/usr/bin/env bash
# The Debian package as the build makes it: `cpack -G DEB` gives one .deb whose contents are
# the installed programs and files, whose dependencies name the libraries the programs load,
# whose metainfo AppStream accepts, whose manual pages render, and which Debian's package checker
# (lintian) passes without an error or a warning, with every pedantic or informational finding
# either fixed or overridden with its reason (packaging/debian/lintian-overrides).
#
# usage: package_deb.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d /tmp/tavr-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1) ||
    { cat "$work/cpack.txt"; fail "cpack failed"; }
debs=("$work"/out/tavrine_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single package: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for f in /usr/bin/tavr /usr/bin/tavrdb /usr/bin/tavr-rip /usr/bin/zuldo /usr/libexec/tavrine/tavr-cdaudio \
    /usr/share/tavrine/demo.cue /usr/share/tavrine/demo.flac /usr/share/tavrine/tavr.ini \
    /usr/share/applications/org.tavrine.Tavrine.desktop \
    /usr/share/applications/org.tavrine.Zuldo.desktop \
    /usr/share/doc/tavrine/copyright /usr/share/doc/tavrine/changelog.gz \
    /usr/share/metainfo/org.tavrine.Tavrine.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/tavrine.svg \
    /usr/share/man/man1/tavr.1.gz /usr/share/man/man1/tavrdb.1.gz \
    /usr/share/man/man1/zuldo.1.gz /usr/share/man/man1/tavr-cdaudio.1.gz \
    /usr/share/man/man1/tavr-rip.1.gz; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
# No per-user file belongs in a package.
! grep -qE '/(tavr\.ini|TAVR\.DAT|TAVR\.DBG)$' <<<"$(grep -v '^/usr/share/tavrine/tavr.ini$' <<<"$contents")" ||
    fail "the package holds a user's file"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libcdio19 libcdio-paranoia2 libasound2 libc6 qt6-qpa-plugins; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = tavrine ] || fail "wrong package name"
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -F qt6-wayland <<<"$recommends" >/dev/null || fail "Recommends lacks qt6-wayland: $recommends"

dpkg-deb -x "$deb" "$work/root"
metainfo=$work/root/usr/share/metainfo/org.tavrine.Tavrine.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/as.txt" 2>&1 ||
    { cat "$work/as.txt"; fail "appstreamcli rejects the metainfo"; }
for program in tavr tavrdb tavr-rip zuldo; do
    grep -qF "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not name $program"
done
# Every manual page the package holds is one of its programs'.
pages=$(cd "$work/root/usr/share/man/man1" && ls | LC_ALL=C sort | tr '\n' ' ')
[ "$pages" = "tavr-cdaudio.1.gz tavr-rip.1.gz tavr.1.gz tavrdb.1.gz zuldo.1.gz " ] || fail "manual pages: $pages"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
        fail "man -l $page failed"
    [ -z "$out" ] || fail "man warns about $page: $out"
    LC_ALL=C.UTF-8 man -l "$page" | grep '^EXIT STATUS' >/dev/null || fail "$page has no exit status"
done

# The manager's --help says what its page says: the synopsis, the exit codes, the page.
help=$("$work/root/usr/bin/zuldo" --help) || fail "zuldo --help failed"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$work/root/usr/share/man/man1/zuldo.1.gz")
synopsis=$(sed -n '/^SYNOPSIS/{n;p}' <<<"$page" | sed 's/^ *//')
[ "$(head -1 <<<"$help")" = "usage: $synopsis" ] || fail "zuldo --help: $(head -1 <<<"$help"), page: $synopsis"
codes=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$page" | awk '/^ +[0-9]+ /{print $1}')
[ -n "$codes" ] || fail "the zuldo page names no exit codes"
for code in $codes; do
    grep -qE "\b$code\b" <<<"$(grep '^Exit status' <<<"$help")" || fail "zuldo --help lacks exit code $code"
done
grep -qF "zuldo(1)" <<<"$help" || fail "zuldo --help does not point to its page"

# The licence the package states is the one its libraries allow, and the programs are built as
# Debian builds them.
grep -qx 'License: GPL-3+' "$work/root/usr/share/doc/tavrine/copyright" || fail "the copyright file names no GPL-3+"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metainfo states another licence"
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh --tests installs it)"
# Every finding fails the test but two, each for its reason:
# - arch-dep-package-has-big-usr-share: the demo disc's sound is most of the package; a data
#   package of its own for one demo disc is not worth a second package to install.
# - spelling-error-in-binary lengH: no text of ours; the bytes of an instruction that loads
#   "DiscLength" as two immediates read "lengH" to the spelling check.
lintian --pedantic --display-info "$deb" 2>&1 |
    grep -vxF 'running with root privileges is not recommended!' |
    grep -vE '^I: tavrine: (arch-dep-package-has-big-usr-share [0-9]+kB|spelling-error-in-binary lengH length \[)' \
        >"$work/lintian.txt" || true
[ ! -s "$work/lintian.txt" ] || { cat "$work/lintian.txt"; fail "lintian finds faults in the package"; }

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes: 1 passed, 0 failed"
