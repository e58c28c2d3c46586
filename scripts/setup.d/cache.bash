# Sourced by the setup steps beside it: where they cache what they fetch
# (outside the repository and build/, as cmake/sorvantel.cmake expects), and
# how a fetched package and what was unpacked from it are checked. The steps
# call Debian's own clients by path (/usr/bin/npm, /usr/bin/python3 -m pip, as
# scripts/setup installs them), whatever other Python or Node.js comes first
# on PATH.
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

# install_library_from_wheel DEST LIBRARY SHA256 WHEEL WHEEL_SHA256 FETCH MEMBER...:
# makes sure DEST/lib holds LIBRARY with that checksum, sealed. When it does
# not, the wheel is fetched (fetch_package WHEEL WHEEL_SHA256 FETCH) and the
# wheel's MEMBERs (patterns; LIBRARY among them) are unpacked into DEST/lib.
install_library_from_wheel() {
  local dest=$1 library=$2 sha=$3 wheel=$4 wheel_sha=$5 fetch=$6
  shift 6
  sealed "$dest" && check "$sha" "$dest/lib/$library" && return 0
  local package tmp
  package=$(fetch_package "$wheel" "$wheel_sha" "$fetch") || return 1
  tmp=$(mktemp -d)
  mkdir -p "$tmp/out/lib"
  if ! unzip -q -j -o "$package" "$@" -d "$tmp/out/lib" || ! check "$sha" "$tmp/out/lib/$library"; then
    rm -rf "$tmp"
    echo "$wheel: checksum mismatch for $library" >&2
    return 1
  fi
  install_sealed "$dest" "$tmp/out"
  rm -rf "$tmp"
  echo "$library installed in $dest"
}
