# Sourced by the setup steps beside it: where they cache what they fetch
# (outside the repository and build/, as cmake/sorvantel.cmake expects), and
# how a fetched package and what was unpacked from it are checked.
CACHE="${SORVANTEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvantel}"

# check SHA256 FILE: true when FILE has that checksum.
check() { echo "$1  $2" | sha256sum --check --status; }

# fetch_package FILE SHA256 COMMAND...: makes sure $CACHE/packages/FILE is
# there with that checksum. When it is not, COMMAND runs in an empty temporary
# folder and must leave FILE there; a file with another checksum is refused.
# Prints the cached path.
fetch_package() {
  local name=$1 sha=$2
  shift 2
  local dest="$CACHE/packages/$name"
  if [ -f "$dest" ] && check "$sha" "$dest"; then
    echo "$dest"
    return 0
  fi
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && "$@") >&2; then
    rm -rf "$tmp"
    echo "could not fetch $name" >&2
    return 1
  fi
  if [ ! -f "$tmp/$name" ] || ! check "$sha" "$tmp/$name"; then
    rm -rf "$tmp"
    echo "$name: checksum mismatch (expected $sha)" >&2
    return 1
  fi
  mkdir -p "$CACHE/packages"
  mv "$tmp/$name" "$dest"
  rm -rf "$tmp"
  echo "fetched $name" >&2
  echo "$dest"
}

# seal DIR: records the checksum of every file in DIR, for sealed.
seal() {
  (cd "$1" && find . -type f ! -name .sha256sums -print0 | sort -z | xargs -0 sha256sum >.sha256sums)
}

# sealed DIR: true when DIR was sealed and none of its files has changed or
# gone since.
sealed() {
  [ -f "$1/.sha256sums" ] && (cd "$1" && sha256sum --check --status --strict .sha256sums)
}

# install_sealed DIR TMP: replaces DIR with the folder TMP, sealed.
install_sealed() {
  seal "$2"
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  mv "$2" "$1"
}
