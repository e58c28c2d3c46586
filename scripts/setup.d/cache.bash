# Sourced by the setup steps beside it: where they cache what they fetch
# (outside the repository and build/, as cmake/sorvantel.cmake expects) and
# how they check a download against its pinned checksum.
CACHE="${SORVANTEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvantel}"

# check SHA256 FILE: true when FILE has that checksum.
check() { echo "$1  $2" | sha256sum --check --status; }
