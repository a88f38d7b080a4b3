# Sourced by the scripts that build a dependency from Debian's sources:
# fetches a source package of a Debian release through an apt configuration
# of its own. The sources list, the package lists and apt's caches live in a
# temporary folder that is removed again; the machine's apt configuration
# (sources, lists, caches, preferences) is neither read for sources nor
# changed, and no root rights are needed. The release file is checked
# against Debian's archive keyring (debian-archive-keyring), the source index
# against the release file, and every file fetched against the index.

# The keyring that signs Debian's releases.
DEBIAN_ARCHIVE_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# debian_apt SUITE DIR: sets DEBIAN_APT to an apt-get command line over a
# private configuration in DIR (made here) that lists SUITE's sources, and
# reads that suite's signed source index. False, with a message, when the
# index cannot be read or its signature does not check out.
DEBIAN_APT=()
debian_apt() {
  local suite=$1 dir=$2
  if [ ! -r "$DEBIAN_ARCHIVE_KEYRING" ]; then
    echo "$(basename "$0"): $DEBIAN_ARCHIVE_KEYRING is missing (package debian-archive-keyring)" >&2
    return 1
  fi
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  printf 'deb-src [signed-by=%s] http://deb.debian.org/debian %s main\n' \
    "$DEBIAN_ARCHIVE_KEYRING" "$suite" >"$dir/sources.list"
  DEBIAN_APT=(apt-get -q
    -o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null)
  if ! "${DEBIAN_APT[@]}" update >"$dir/update.log" 2>&1 ||
    grep -q '^[WE]:' "$dir/update.log"; then
    cat "$dir/update.log" >&2
    echo "$(basename "$0"): the signed source index of Debian $suite could not be read" >&2
    return 1
  fi
}

# As root, apt fetches as its own unprivileged user, who must be able to
# reach the private configuration and write into the folder it fetches into.
debian_fetch_folder() {
  local dir=$1
  chmod 755 "$(dirname "$dir")"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$dir"; fi
}

# fetch_debian_source SUITE PACKAGE DEST: the whole source package PACKAGE
# of SUITE (.dsc, upstream and Debian tarballs) into the folder DEST, each
# file checked against the signed index by apt.
fetch_debian_source() {
  local suite=$1 package=$2 dest=$3 dir status=0
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-apt.XXXXXX")
  debian_fetch_folder "$dir/fetch"
  if debian_apt "$suite" "$dir"; then
    (cd "$dir/fetch" && "${DEBIAN_APT[@]}" source --download-only "$package") \
      >"$dir/source.log" 2>&1 || status=1
  else
    status=1
  fi
  if [ $status -eq 0 ]; then
    mkdir -p "$dest"
    find "$dir/fetch" -maxdepth 1 -type f -exec mv -t "$dest" {} +
  elif [ -f "$dir/source.log" ]; then
    cat "$dir/source.log" >&2
    echo "$(basename "$0"): the source package $package of Debian $suite was not fetched" >&2
  fi
  rm -rf "$dir"
  return $status
}

# fetch_debian_upstream SUITE PACKAGE VERSION DEST: only the upstream tarball
# (PACKAGE_VERSION.orig.tar.*) of SUITE's source package, checked against the
# SHA-256 sum the signed index gives for it. Prints the tarball's path.
fetch_debian_upstream() {
  local suite=$1 package=$2 version=$3 dest=$4 dir status=0 line uri name hash
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-apt.XXXXXX")
  debian_fetch_folder "$dir/fetch"
  if debian_apt "$suite" "$dir"; then
    # 'URI' NAME SIZE SHA256:HASH, one line per file of the package.
    line=$("${DEBIAN_APT[@]}" source --print-uris "$package" 2>/dev/null |
      grep -E "^'[^']*' ${package}_${version//./\\.}\.orig\.tar\.[a-z0-9]+ [0-9]+ SHA256:[0-9a-f]{64}\$" |
      head -n1 || true)
    if [ -z "$line" ]; then
      echo "$(basename "$0"): Debian $suite's index has no upstream tarball of $package $version" >&2
      status=1
    fi
  else
    status=1
  fi
  if [ $status -eq 0 ]; then
    read -r uri name _ hash <<<"$line"
    uri=${uri//\'/}
    if /usr/lib/apt/apt-helper download-file "$uri" "$dir/fetch/$name" "$hash" \
      >"$dir/download.log" 2>&1; then
      mkdir -p "$dest"
      mv "$dir/fetch/$name" "$dest/$name"
      echo "$dest/$name"
    else
      cat "$dir/download.log" >&2
      echo "$(basename "$0"): $name was not fetched, or its SHA-256 sum is not the index's" >&2
      status=1
    fi
  fi
  rm -rf "$dir"
  return $status
}
