# Sourced by scripts/setup: which of the Debian packages it needs are not
# there yet.

# missing_packages PACKAGE...: prints, one a line, the packages that are
# neither installed nor provided by an installed package. A provider counts:
# Node.js packaged elsewhere provides npm and conflicts with Debian's, so apt
# would refuse to install npm beside it.
missing_packages() {
  local present package
  present=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' | awk -F'|' '
    $1 ~ /^.i/ {
      print $2
      n = split($3, provided, ",")
      for (i = 1; i <= n; i++) {
        sub(/^ +/, "", provided[i]); sub(/ .*/, "", provided[i])
        if (provided[i] != "") print provided[i]
      }
    }')
  for package in "$@"; do
    grep -qxF "$package" <<<"$present" || echo "$package"
  done
}
