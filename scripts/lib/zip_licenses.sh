# Sourced by scripts/package: the licence of every file a Windows zip ships
# in bin/, and the check that the zip holds each one. A zip's licenses/ has
# a folder per source package (velmora/, ffmpeg/, ...) and SOURCES.txt,
# which names the exact source of each.

# One row per kind of file of bin/: its names (shell patterns), then the
# licence files it needs in licenses/, each as <source package>/<file>: its
# own, and those of what is linked into it. A file of bin/ that no row
# names has no licence in the zip, and the zip is refused.
ZIP_LICENSES=(
  "velmora.dll velmora-play.exe|velmora/LICENSE"
  "avcodec-*.dll avformat-*.dll avutil-*.dll avdevice-*.dll swscale-*.dll swresample-*.dll|ffmpeg/COPYING.LGPLv2.1 ffmpeg/LICENSE.md zlib/copyright"
  "libdav1d*.dll|dav1d/COPYING"
  # The subtitles' libass, and what it brings (FreeType, FriBidi, HarfBuzz),
  # each a row here when they are shipped.
)

# zip_license_row FILE: the row of ZIP_LICENSES whose patterns match the
# file name FILE; false when none does.
zip_license_row() {
  local name=$1 row pattern
  for row in "${ZIP_LICENSES[@]}"; do
    for pattern in ${row%%|*}; do
      # shellcheck disable=SC2053
      if [[ ${name,,} == ${pattern,,} ]]; then
        echo "$row"
        return 0
      fi
    done
  done
  return 1
}

# check_zip_licenses TOP: true when every file of TOP/bin/ has its licence
# files, not empty, in TOP/licenses/, and TOP/licenses/SOURCES.txt names the
# source package of each (a line starting "<package> "). Else says what is
# missing, for every file, and is false.
check_zip_licenses() {
  local top=$1 file name row package licence problems=0
  if [ ! -d "$top/bin" ] || [ -z "$(ls -A "$top/bin")" ]; then
    echo "package: $top has no bin/ to check"
    return 1
  fi
  for file in "$top"/bin/*; do
    name=$(basename "$file")
    if ! row=$(zip_license_row "$name"); then
      echo "package: bin/$name has no licence in the zip (no row of ZIP_LICENSES in scripts/lib/zip_licenses.sh names it)"
      problems=1
      continue
    fi
    for licence in ${row#*|}; do
      package=${licence%%/*}
      if [ ! -s "$top/licenses/$licence" ]; then
        echo "package: bin/$name: its licence licenses/$licence is not in the zip"
        problems=1
      fi
      if ! grep -q "^$package " "$top/licenses/SOURCES.txt" 2>/dev/null; then
        echo "package: bin/$name: licenses/SOURCES.txt does not name its source ($package)"
        problems=1
      fi
    done
  done
  return $problems
}
