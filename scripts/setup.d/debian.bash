# Sourced by setup steps that need packages of other Debian suites than the
# machine's own release (or their sources): apt runs with a private state
# folder (lists, cache, sources) on the machine's own Debian archive, so the
# machine's apt state and sources stay as they are.

# debian_archive: the address of the machine's Debian archive, as its apt
# sources name it.
debian_archive() {
  local codename uri
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  uri=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' "Codename: $codename" 'Identifier: Packages' | head -n 1)
  if [ -z "$uri" ]; then
    apt-get update -qq
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' "Codename: $codename" 'Identifier: Packages' | head -n 1)
  fi
  [ -n "$uri" ] || { echo "no Debian archive in the machine's apt sources" >&2; return 1; }
  echo "$uri"
}

# private_apt DIR TYPES SUITES: makes DIR an apt state folder whose only
# source is the machine's Debian archive with those types ("deb", "deb-src")
# and suites (space-separated), reads its package lists, and sets APT_PRIVATE
# to the apt options that use it: apt-get "${APT_PRIVATE[@]}" download ...
private_apt() {
  local dir=$1 types=$2 suites=$3 uri
  uri=$(debian_archive) || return 1
  mkdir -p "$dir/sources"
  cat >"$dir/sources/debian.sources" <<SOURCES
Types: $types
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  use_private_apt "$dir"
}

# machine_sources_apt DIR: like private_apt, with the source packages of every
# Debian suite the machine's apt sources name (its release, its updates and
# security suites), where the versions the machine has installed come from.
machine_sources_apt() {
  local dir=$1 targets
  # In the machine's order, the release first: apt fetches a version that
  # several suites carry from the first that lists it.
  targets=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 'Origin: Debian' 'Identifier: Packages' | awk '!seen[$0]++')
  [ -n "$targets" ] || { echo "no Debian archive in the machine's apt sources" >&2; return 1; }
  mkdir -p "$dir/sources"
  local uri codename
  while read -r uri codename; do
    cat <<SOURCES
Types: deb-src
URIs: $uri
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

SOURCES
  done <<<"$targets" >"$dir/sources/debian.sources"
  use_private_apt "$dir"
}

# use_private_apt DIR: sets APT_PRIVATE for the apt state folder DIR, whose
# sources are in DIR/sources, and reads its package lists.
use_private_apt() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  APT_PRIVATE=(
    -o "Dir::State=$dir" -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/sources"
    -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
    -o "Acquire::Languages=none" -o "Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=false"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${APT_PRIVATE[@]}" -qq update
}

# debian_download SUITES PACKAGE VERSION: downloads that exact version of a
# binary package (amd64) of those Debian suites into the current folder, as
# PACKAGE_VERSION_amd64.deb (apt checks it against the signed archive); the
# private apt state is made in a folder here and removed after.
debian_download() {
  local suites=$1 package=$2 version=$3
  private_apt "$PWD/apt" deb "$suites" || return 1
  apt-get "${APT_PRIVATE[@]}" -qq download "$package=$version" || return 1
  rm -rf apt
}

# debian_source PACKAGE VERSION DSC_SHA256 ORIG_SHA256 DIR: fetches that exact
# version of a Debian source package from the machine's own archive with
# apt-get source (apt checks it against the signed archive; the .dsc and the
# upstream tarball are pinned here too) and leaves it in DIR/src, unpacked by
# dpkg-source with Debian's patches applied.
debian_source() {
  local package=$1 version=$2 dsc_sha256=$3 orig_sha256=$4 dir=$5
  machine_sources_apt "$dir/apt" || return 1
  mkdir -p "$dir/download"
  (cd "$dir/download" && apt-get "${APT_PRIVATE[@]}" -qq source --download-only "$package=$version") || return 1
  local upstream=${version%-*} dsc orig
  dsc="$dir/download/${package}_${version}.dsc"
  check "$dsc_sha256" "$dsc" || { echo "$package: checksum mismatch for $(basename "$dsc")" >&2; return 1; }
  orig=$(ls "$dir/download/${package}_${upstream#*:}.orig.tar."*[!c])
  check "$orig_sha256" "$orig" || { echo "$package: checksum mismatch for $(basename "$orig")" >&2; return 1; }
  dpkg-source --no-check -x "$dsc" "$dir/src" >/dev/null
  rm -rf "$dir/apt" "$dir/download"
}
