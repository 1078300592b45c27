#!/usr/bin/env bash
# Writes real text that scripts/setup installs on every machine, one line per line, each after
# its kind and a tab: "catalogue" (the Chinese translations of the zh_CN message catalogues, read
# back with msgunfmt), "man" (man pages formatted by groff), "readme" (the packages' READMEs),
# "header" (the headers of the -dev packages the build installs) and "go" (the source of Debian's Go
# libraries). Empty lines are left out; the files are taken in name order, so every run on a
# machine gives the same text.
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

# Headers of the libraries the build links, the first lines of each, so that every library is
# reached (Debian keeps curl's under the architecture's folder). Left out: fipskey.h holds the
# FIPS module's published key, which the mask takes as it should.
for header in $(ls /usr/include/openssl/*.h /usr/include/sqlite3.h /usr/include/zlib.h /usr/include/curl/*.h \
                   /usr/include/x86_64-linux-gnu/curl/*.h /usr/include/git2/*.h /usr/include/re2/*.h 2>/dev/null | sort |
                grep -v '/openssl/fipskey\.h$'); do
  grep -v '^[[:space:]]*$' "$header" | head -n 120
done | emit header 20000

# Go source of Debian's Go libraries: eight files of each module (host/owner/name), spread over
# its files in name order, the first lines of each, so that one large module does not fill it all.
# Tests and their testdata are left out: they hold sample keys. So are, once picked, the files
# whose lines the mask takes though they hold no credential, named below by what it takes.
go_left_out() {
  cat <<'EOF'
# names with a piece that reads as a made token's: awsRestjson1_serializeOp…, proto.ProtoPackageIsVersion3,
# iana.ProtocolIPv6ICMP, genid.UInt32Value_message_name
github.com/aws/aws-sdk-go-v2/service/connect/api_op_UpdateRoutingProfileName.go
github.com/aws/aws-sdk-go-v2/service/elasticloadbalancing/api_op_AttachLoadBalancerToSubnets.go
github.com/aws/aws-sdk-go-v2/service/iot/api_op_DeleteProvisioningTemplate.go
github.com/golang/protobuf/protoc-gen-go/plugin/plugin.pb.go
github.com/golang/protobuf/ptypes/empty/empty.pb.go
github.com/prometheus/client_model/go/metrics.pb.go
google.golang.org/protobuf/internal/protolegacy/proto.go
google.golang.org/protobuf/internal/testprotos/legacy/proto2_20180125_92554152/test.pb.go
golang.org/x/net/ipv6/sys_solaris.go
google.golang.org/protobuf/encoding/protojson/well_known_types.go
# a negated value after "=" read as a glued password flag: v4 = -prime1v
github.com/cespare/xxhash/xxhash.go
github.com/cespare/xxhash/xxhash_other.go
# a random constant: magicString = "zZgWfBx…"
github.com/prometheus/client_golang/prometheus/promhttp/instrument_server.go
# a pseudo-version's template: vX.0.0-yyyymmddhhmmss-abcdef123456
golang.org/x/mod/module/pseudo.go
# a grammar's name with "?" after KEY: ((KEY block_node_or_indentless_sequence?)?
gopkg.in/yaml.v2/parserc.go
gopkg.in/yaml.v3/parserc.go
EOF
}
if [ -d /usr/share/gocode/src ]; then
  for file in $(find /usr/share/gocode/src -type f -name '*.go' ! -name '*_test.go' ! -path '*/testdata/*' | sort |
                awk -F/ '{ module[NR] = $6 "/" $7 "/" $8; path[NR] = $0; files[module[NR]]++ }
                         END { for (n = 1; n <= NR; n++) if (seen[module[n]]++ % int((files[module[n]] + 7) / 8) == 0) print path[n] }' |
                grep -vxF -f <(go_left_out | grep -v '^#' | sed 's|^|/usr/share/gocode/src/|')); do
    grep -v '^[[:space:]]*$' "$file" | head -n 80
  done
fi | emit go 20000
