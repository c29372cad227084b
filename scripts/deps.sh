#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/<set>.txt that are missing.
# Usage: scripts/deps.sh SET...   (sets: build, test)
#
# A line "NAME/SUITE" takes the package from another Debian suite (docker compose v2 and
# buildx, which Debian 12 lacks, come from Debian 13). That suite's source is added beside the
# machine's own Debian mirror, pinned so that apt never takes any other package from it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sources_dir=/etc/apt/sources.list.d
preferences_dir=/etc/apt/preferences.d
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# The packages of every list that come from SUITE: the pin names them all, whichever sets
# this call installs, so that running it for one set never narrows what another needs.
suite_packages() {
  sed -n "s|^\([a-z0-9.+-]*\)/$1\$|\1|p" "$here"/packages/*.txt | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# The URI of the machine's Debian mirror: the source that serves its own release's main.
debian_mirror() {
  local codename=$1 uri=
  uri=$(cat "$sources_dir"/*.sources 2>/dev/null | awk -v suite="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      uris = ""; match_suite = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs:/) { split($i, words, " "); uris = words[2] }
        if ($i ~ /^Suites:/) {
          n = split($i, words, " ")
          for (j = 2; j <= n; j++) if (words[j] == suite) match_suite = 1
        }
      }
      if (match_suite && uris != "") { print uris; exit }
    }')
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list "$sources_dir"/*.list 2>/dev/null |
      sed -e 's/\[[^]]*\]//' | awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2; exit }')
  fi
  [ -n "$uri" ] || { echo "deps: no Debian source for $codename found" >&2; return 1; }
  echo "$uri"
}

# Writes the source and the pin of SUITE; gives 0 when either file changed.
add_suite_source() {
  local suite=$1 codename mirror source_text pin_text changed=1
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(debian_mirror "$codename")
  source_text="deb $mirror $suite main"
  pin_text="Package: *
Pin: release n=$suite
Pin-Priority: -10

Package: $(suite_packages "$suite")
Pin: release n=$suite
Pin-Priority: 990"
  if [ "$(cat "$sources_dir/kv-$suite.list" 2>/dev/null)" != "$source_text" ]; then
    printf '%s\n' "$source_text" | $sudo_cmd tee "$sources_dir/kv-$suite.list" >/dev/null
    changed=0
  fi
  if [ "$(cat "$preferences_dir/kv-$suite" 2>/dev/null)" != "$pin_text" ]; then
    printf '%s\n' "$pin_text" | $sudo_cmd tee "$preferences_dir/kv-$suite" >/dev/null
    changed=0
  fi
  return $changed
}

installed_version() {
  { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; } | sed -n 's/^install ok installed //p'
}

# The version SUITE offers, empty when apt's lists do not know it yet.
suite_version() {
  { apt-cache madison "$1" 2>/dev/null || true; } | awk -F'|' -v suite=" $2/" 'index($3, suite) { gsub(/ /, "", $2); print $2; exit }'
}

missing=()
suites=()
for set in "$@"; do
  while read -r entry; do
    [ -z "$entry" ] && continue
    case "$entry" in \#*) continue ;; esac
    pkg=${entry%%/*}
    have=$(installed_version "$pkg")
    if [ "$entry" = "$pkg" ]; then
      [ -n "$have" ] || missing+=("$pkg")
      continue
    fi
    suite=${entry#*/}
    [[ " ${suites[*]} " == *" $suite "* ]] || suites+=("$suite")
    want=$(suite_version "$pkg" "$suite")
    if [ -z "$have" ] || [ "$have" != "$want" ]; then missing+=("$entry"); fi
  done < "$here/packages/$set.txt"
done

sources_changed=""
for suite in "${suites[@]}"; do
  if add_suite_source "$suite"; then sources_changed=1; fi
done

if [ ${#missing[@]} -gt 0 ] || [ -n "$sources_changed" ]; then
  $sudo_cmd apt-get update -qq
fi
# A suite's package whose installed version turns out to be that suite's after the update
# needs nothing more.
still_missing=()
for entry in "${missing[@]}"; do
  pkg=${entry%%/*}
  if [ "$entry" != "$pkg" ] && [ "$(installed_version "$pkg")" = "$(suite_version "$pkg" "${entry#*/}")" ]; then
    continue
  fi
  still_missing+=("$entry")
done
if [ ${#still_missing[@]} -gt 0 ]; then
  echo "installing: ${still_missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${still_missing[@]}"
fi

# The SSH library is built from Debian 13's source (scripts/libssh2.sh says why).
if [[ " $* " == *" build "* ]]; then
  "$here/libssh2.sh" "$(debian_mirror "$(. /etc/os-release && echo "$VERSION_CODENAME")")"
fi
