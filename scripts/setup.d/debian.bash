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
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources"
  cat >"$dir/sources/debian.sources" <<SOURCES
Types: $types
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  APT_PRIVATE=(
    -o "Dir::State=$dir" -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/sources"
    -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
    -o "Acquire::Languages=none" -o "Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=false"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${APT_PRIVATE[@]}" -qq update
}
