# Sourced by the project's shell scripts: their answers to -h/--help and to
# options they do not know, given before they act on anything, and the check
# that a folder they write into or delete is their own.

# Prints the script's usage: its header comment, from the second line on.
usage() {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
}

# Refuses an option (or an argument) the script does not take: says which,
# prints the usage to standard error and exits with status 2.
refuse_option() {
  case $1 in
    -?*) echo "$(basename "$0"): unknown option '$1'" >&2 ;;
    *) echo "$(basename "$0"): unexpected argument '$1'" >&2 ;;
  esac
  usage >&2
  exit 2
}

# For scripts that take no options: -h/--help anywhere prints the usage and
# exits 0, any other argument starting with '-' is refused (their own
# arguments never start with one). Call as: no_options "$@"
no_options() {
  local arg
  for arg in "$@"; do
    case $arg in
      -h | --help) usage; exit 0 ;;
      -?*) refuse_option "$arg" ;;
    esac
  done
}

# For the scripts that hand arguments on to ctest: collects them into the
# array CTEST_ARGS. Everything after "--" goes to ctest as it is; the test
# selection options -R, -E, -L and -LE may also come before it, each with its
# value. -h/--help prints the usage and exits 0; anything else is refused.
# Call as: ctest_arguments "$@"
CTEST_ARGS=()
ctest_arguments() {
  while [ $# -gt 0 ]; do
    case $1 in
      -h | --help) usage; exit 0 ;;
      --)
        shift
        CTEST_ARGS+=("$@")
        return 0
        ;;
      -R | -E | -L | -LE)
        if [ $# -lt 2 ]; then
          echo "$(basename "$0"): option '$1' needs a value" >&2
          usage >&2
          exit 2
        fi
        CTEST_ARGS+=("$1" "$2")
        shift 2
        ;;
      *) refuse_option "$1" ;;
    esac
  done
}

# claim_dir DIR MARKER [EARLIER...]: makes DIR the script's own folder, or
# checks that it is. True when DIR is missing (it is made), empty, or holds
# the file MARKER or a path matching one of the EARLIER patterns (what the
# script left there before it wrote a marker); DIR then holds MARKER. Else,
# with a message, false: a folder of something else is neither written to nor
# deleted.
claim_dir() {
  local dir=$1 marker=$2
  shift 2
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$(basename "$0"): $dir exists and is not a folder; not touching it" >&2
    return 1
  fi
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    local pattern ours=""
    for pattern in "$marker" "$@"; do
      compgen -G "$dir/$pattern" >/dev/null && ours=1
    done
    if [ -z "$ours" ]; then
      echo "$(basename "$0"): $dir holds files this script did not make; not touching it" >&2
      return 1
    fi
  fi
  mkdir -p "$dir" && touch "$dir/$marker"
}

# def_exports FILE: the export names under EXPORTS in a .def file (";"
# starts a comment), sorted, one a line: cmake/velmora.def is the library's
# one list of its exports.
def_exports() {
  sed -n '/^EXPORTS/,${/^EXPORTS/d;s/;.*//;s/[[:space:]]//g;/./p}' "$1" | sort
}
