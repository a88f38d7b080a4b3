#!/usr/bin/env bash
# The install proof of the Debian packages, run by `scripts/package check`
# as root inside a brand-new Debian 12 root that it made for it (never on a
# machine of its own: it installs and purges packages).
#   install-proof.sh VERSION      (in the folder holding the .deb files)
# Installs the four packages with their dependencies, then uses them as their
# users would: a C host built with pkg-config against /usr plays a clip under
# Xvfb, Debian's python3 imports the binding and finds the library, the viewer
# answers --help and plays its built-in sample, its manual page renders
# without a warning. Finally purges them and finds no file of theirs left.
set -euo pipefail
cd "$(dirname "$0")"
version=$1
packages=(libvelmora0 libvelmora-dev velmora-play python3-velmora)
export DEBIAN_FRONTEND=noninteractive
failed=0
fail() {
  echo "install-proof: FAILED: $*"
  failed=1
}

echo "install-proof: apt-get install the four packages"
apt-get update -qq
debs=()
for p in "${packages[@]}"; do debs+=("./${p}_${version}_"*.deb); done
apt-get install -y -qq --no-install-recommends "${debs[@]}" >apt-install.log 2>&1 ||
  { cat apt-install.log; exit 1; }
echo "install-proof: installed $(grep -c '^Setting up' apt-install.log) packages with their dependencies"
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status} ${Version}' "$p")" = "install ok installed $version" ] ||
    fail "$p is not installed at $version"
done

# What the proof itself uses, as a host developer would have it.
apt-get install -y -qq --no-install-recommends gcc libc6-dev libx11-dev pkgconf xvfb xauth \
  man-db >apt-tools.log 2>&1 || { cat apt-tools.log; exit 1; }

echo "install-proof: examples/minimal_host.c with pkg-config velmora"
flags=$(pkg-config --cflags --libs velmora)
echo "install-proof: pkg-config velmora: $flags"
[ "$(pkg-config --modversion velmora)" = "$version" ] || fail "velmora.pc's version is not $version"
sample=/usr/share/velmora-play/velmora-sample.sbs.mp4
# shellcheck disable=SC2086
if cc -std=c11 -Wall -Wextra -Werror minimal_host.c $flags -lX11 -o minimal_host; then
  if out=$(SDL_AUDIODRIVER=dummy xvfb-run -a ./minimal_host "$sample" 2>&1); then
    echo "install-proof: minimal_host: $out"
  else
    fail "minimal_host did not play $sample: $out"
  fi
else
  fail "minimal_host did not build"
fi

echo "install-proof: the Python binding with Debian's /usr/bin/python3"
if out=$(env -u VELMORA_LIBRARY /usr/bin/python3 -c 'import velmora; print(velmora.load_library())' 2>&1); then
  echo "install-proof: $out"
else
  fail "import velmora; velmora.load_library(): $out"
fi

echo "install-proof: velmora-play"
velmora-play --help >help.txt || fail "velmora-play --help"
head -n 1 help.txt
if out=$(SDL_AUDIODRIVER=dummy xvfb-run -a velmora-play --verbose --duration 2 2>&1); then
  grep -qx "built-in sample $sample" <<<"$out" || fail "velmora-play did not play $sample: $out"
  echo "install-proof: velmora-play played $sample and quit"
else
  fail "velmora-play on its built-in sample: $out"
fi
page=/usr/share/man/man1/velmora-play.1.gz
if [ -f "$page" ]; then
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  echo "install-proof: man -l $page renders without warnings"
else
  fail "no $page"
fi
grep -q '^MimeType=video/' /usr/share/applications/velmora-play.desktop ||
  fail "no desktop entry with video types"

echo "install-proof: apt-get purge"
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep -vx '/\.' | sort -u >owned.txt
apt-get purge -y -qq "${packages[@]}" >apt-purge.log 2>&1 || { cat apt-purge.log; exit 1; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
    fail "$p is still known to dpkg: $(dpkg-query -W -f='${Status}' "$p")"
  fi
done
# Each path the packages held is gone, unless it is a folder that another
# package still owns; what the packages made at run time (byte code) with it.
left=""
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=" $path"
done <owned.txt
[ -e /usr/lib/python3/dist-packages/velmora ] && left+=" /usr/lib/python3/dist-packages/velmora"
[ -z "$left" ] || fail "left behind after the purge:$left"

if [ $failed -ne 0 ]; then
  echo "install-proof: FAILED"
  exit 1
fi
echo "install-proof: every check passed ($(wc -l <owned.txt) paths installed, none left behind)"
