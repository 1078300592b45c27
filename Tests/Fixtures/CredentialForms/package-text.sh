#!/usr/bin/env bash
# Writes the text of made things that an agent's session shows, from what scripts/setup installs
# (and the npm peers its lock file pins), one line per line, each after its kind and a tab:
# "gomod" (the go.mod and go.sum files of Debian's Go libraries: hashes, pseudo-versions),
# "lockfile" (npm lock files: integrity digests), "config" (the YAML and JSON of the npm peers),
# "diff" (git log -p of this repository up to a fixed commit), "datauri" (lines of installed
# style sheets, pictures and scripts that hold a data link) and "changelog" (Debian changelogs
# of the packages named below). Empty lines are left out; files are taken in name order, so
# every run on a machine gives the same text.
set -u
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/../../.." && pwd)
modules="$root/Tests/node_modules"

emit() { # kind, at most this many lines, then the text on stdin
  local kind=$1 limit=$2
  grep -v '^[[:space:]]*$' | cut -c1-2000 | head -n "$limit" | sed "s/^/$kind\t/" || true
}

files() { # the files under a folder whose names match the find expression given, in name order
  local folder=$1
  shift
  [ -d "$folder" ] && find "$folder" -type f \( "$@" \) 2>/dev/null | sort
}

for file in $(files /usr/share/gocode/src -name go.mod -o -name go.sum); do cat "$file"; done | emit gomod 20000

{
  cat "$root/Tests/package-lock.json"
  for file in $(files "$modules" -name package-lock.json -o -name npm-shrinkwrap.json -o -name yarn.lock -o -name pnpm-lock.yaml); do
    cat "$file"
  done
} | emit lockfile 20000

for file in $(files "$modules" -name '*.yaml' -o -name '*.yml' -o -name '*.json' -not -name package-lock.json); do
  cat "$file"
  echo
done | emit config 20000

# The history of the repository's documents and scripts, up to a commit that stays in it.
if git -C "$root" cat-file -e 96baf88f8dc3a82eb52317c866e9e66f2e5cbac1^{commit} 2>/dev/null; then
  git -C "$root" log -p --no-color --format='commit %H%nAuthor: %an%nDate: %ad%n%n%s%n' 96baf88f8dc3a82eb52317c866e9e66f2e5cbac1 -- docs README.md scripts CMakeLists.txt
fi | emit diff 8000

for file in $(files "$modules" -name '*.css' -o -name '*.svg' -o -name '*.html' -o -name '*.js'; \
              for p in libexpat1-dev adwaita-icon-theme; do dpkg -L "$p" 2>/dev/null | grep -E '\.(css|svg|html)$' | sort; done); do
  grep -h 'data:' "$file" 2>/dev/null
done | emit datauri 2000

for package in git openssh-client openssl sqlite3 zstd curl gettext groff-base man-db coreutils ffmpeg ghostscript qpdf python3 \
               ripgrep bubblewrap dbus gnome-keyring jq cmake ninja-build ccache libsqlite3-dev libicu-dev libssl-dev libgit2-dev \
               libre2-dev libsecret-1-dev libzip-dev libcurl4-openssl-dev libpoppler-cpp-dev espeak-ng x11vnc tigervnc-tools; do
  zcat -f "/usr/share/doc/$package/changelog.Debian.gz" 2>/dev/null || true
done | emit changelog 12000
