#!/usr/bin/env bash
# Writes real text that scripts/setup installs on every machine, one line per line, each after
# its kind and a tab: "catalogue" (the Chinese translations of the zh_CN message catalogues, read
# back with msgunfmt), "man" (man pages formatted by groff), "readme" (the packages' READMEs) and
# "header" (the headers of the -dev packages the build installs). Empty lines are left out; the
# files are taken in name order, so every run on a machine gives the same text.
set -u
export LC_ALL=C.UTF-8

emit() { # kind, at most this many lines, then the text on stdin
  local kind=$1 limit=$2
  grep -v '^[[:space:]]*$' | cut -c1-2000 | head -n "$limit" | sed "s/^/$kind\t/" || true
}

# The translations: msgstr lines of every catalogue, without the PO syntax around them.
for mo in $(ls /usr/share/locale/zh_CN/LC_MESSAGES/*.mo 2>/dev/null | sort); do
  msgunfmt --no-wrap "$mo" 2>/dev/null | sed -n 's/^msgstr\(\[[0-9]*\]\)\? "\(.*\)"$/\2/p' | sed 's/\\n/ /g; s/\\"/"/g' || true
done | emit catalogue 3500

# Man pages: those of the credential tools first (their pages name keys, passwords and
# passphrases throughout), then the rest in name order.
pages() {
  ls /usr/share/man/man1/*.gz /usr/share/man/man1/*.1ssl.gz /usr/share/man/man3/*.3ssl.gz /usr/share/man/man5/*.gz 2>/dev/null |
    sort -u | grep -Ei 'pass|key|ssl|ssh|gpg|token|secret|cred|auth' || true
  ls /usr/share/man/man1/*.gz /usr/share/man/man8/*.gz 2>/dev/null | sort
}
for page in $(pages | awk '!seen[$0]++' | head -n 120); do
  zcat "$page" 2>/dev/null | groff -man -Tutf8 -P-cbou 2>/dev/null || true
done | emit man 4500

# READMEs of the installed packages.
for readme in $(ls /usr/share/doc/*/README* 2>/dev/null | sort | head -n 60); do
  zcat -f "$readme" 2>/dev/null || true
done | emit readme 2500

# Headers of the libraries the build links.
for header in $(ls /usr/include/openssl/*.h /usr/include/sqlite3.h /usr/include/zlib.h /usr/include/curl/*.h \
                   /usr/include/git2/*.h /usr/include/re2/*.h 2>/dev/null | sort); do
  cat "$header"
done | emit header 5000
