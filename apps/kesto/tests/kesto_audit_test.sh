#!/usr/bin/env bash
# The audit trail of the built kesto as users meet it on Linux: each read that prints a card is
# one line, refused and failed reads none; one user's trail gives one card one holder hash, a
# second user (setpriv) another; the bridge's token reads are lines too; and neither the trail,
# the journal's copy nor standard error nor the bridge's log holds the holder's data in clear.
# Usage: kesto_audit_test.sh KESTO SAMPLE_CARD_FOLDER SCRATCH
set -uo pipefail
kesto=$1 sample=$2 scratch=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
if [ "$(id -u)" != 0 ] || ! command -v setpriv > /dev/null; then
  echo "skipped: a second user's run needs root and setpriv"; exit 77
fi

rm -rf "$scratch" && mkdir -p -m 755 "$scratch" && cp "$sample"/* "$scratch"/ && chmod a+r "$scratch"/*
export KESTO_SIM_CARD="$scratch/card.txt"
# Each user's own folders, as a session gives them.
for who in a b; do mkdir -p -m 700 "$scratch/$who/runtime" "$scratch/$who/state"; done
chown -R 65534:65534 "$scratch/b"
as_a() { env XDG_RUNTIME_DIR="$scratch/a/runtime" XDG_STATE_HOME="$scratch/a/state" HOME="$scratch/a" "$@"; }
as_b() { setpriv --reuid 65534 --regid 65534 --clear-groups \
  env XDG_RUNTIME_DIR="$scratch/b/runtime" XDG_STATE_HOME="$scratch/b/state" HOME="$scratch/b" "$@"; }
trail_a="$scratch/a/state/kesto/audit.jsonl"
trail_b="$scratch/b/state/kesto/audit.jsonl"
lines() { [ -f "$1" ] && wc -l < "$1" || echo 0; }

as_a "$kesto" read > "$scratch/out1" 2> "$scratch/err" || fail "kesto read: $?"
as_a "$kesto" read --json --photo none > "$scratch/out2" 2>> "$scratch/err" || fail "kesto read --json: $?"
as_a "$kesto" read --port 77 > /dev/null 2>> "$scratch/err"          # refused: no card printed
as_a "$kesto" read --photo-name x > /dev/null 2>> "$scratch/err"     # a usage error
[ "$(lines "$trail_a")" = 2 ] || fail "two cards printed, $(lines "$trail_a") lines: $(cat "$trail_a")"
as_b "$kesto" read --json > /dev/null 2>> "$scratch/err" || fail "kesto read as another user"
[ "$(lines "$trail_b")" = 1 ] || fail "the second user's trail has $(lines "$trail_b") lines"
holder() { sed -n "$2p" "$1" | grep -o '"holder":"[0-9a-f]*"'; }
[ -n "$(holder "$trail_a" 1)" ] && [ "$(holder "$trail_a" 1)" = "$(holder "$trail_a" 2)" ] ||
  fail "one card, one user: $(holder "$trail_a" 1) and $(holder "$trail_a" 2)"
[ "$(holder "$trail_a" 1)" != "$(holder "$trail_b" 1)" ] || fail "two users give the card one hash: $(holder "$trail_b" 1)"
[ "$(stat -c %a "$trail_b") $(stat -c %U "$trail_b")" = "600 nobody" ] || fail "the second user's trail: $(stat -c '%a %U' "$trail_b")"
grep -q '"who":"kesto read","route":"kesto read","card_type":"resident","keys":\["name","sex"' "$trail_a" || fail "the line: $(head -1 "$trail_a")"
as_a "$kesto" audit --json | cmp -s - "$trail_a" || fail "kesto audit --json is not the trail"
[ "$(as_a "$kesto" audit | wc -l)" = 3 ] || fail "kesto audit's table: $(as_a "$kesto" audit)"
[ "$(as_a "$kesto" audit --since 2999-01-01 | wc -l)" = 1 ] || fail "kesto audit --since the future shows lines"
as_a "$kesto" audit --since yesterday > /dev/null 2>&1; [ $? = 2 ] || fail "kesto audit --since yesterday is no usage error"

# The bridge, logging as --debug does: a token read by curl and by Python, and a refused one.
as_a "$kesto" serve --port 0 --debug --token-file "$scratch/a/token" > "$scratch/serve.out" 2> "$scratch/serve.log" &
serve=$!
for _ in $(seq 100); do grep -q '^listening on' "$scratch/serve.out" && break; sleep 0.1; done
port=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$scratch/serve.out")
before=$(lines "$trail_a")
curl -s -o /dev/null -H "Authorization: Bearer $(cat "$scratch/a/token")" -H 'Content-Type: application/json' \
  -d '{"fingerprint":true}' "http://127.0.0.1:$port/v1/read" || fail "the token's read"
curl -s -o /dev/null -H 'Origin: https://evil.example' -H 'Content-Type: application/json' -d '{}' "http://127.0.0.1:$port/v1/read"
[ "$(($(lines "$trail_a") - before))" = 1 ] || fail "the bridge's one release gave $(($(lines "$trail_a") - before)) lines"
# The line names the token sender's program, as the kernel knows it (links resolved).
tail -1 "$trail_a" | grep -qF "\"who\":\"token\",\"program\":\"$(readlink -f "$(command -v curl)")\",\"route\":\"read\"" ||
  fail "the token's line does not name curl: $(tail -1 "$trail_a")"
tail -1 "$trail_a" | grep -q '"fingerprint":true' || fail "the token's line: $(tail -1 "$trail_a")"
/usr/bin/python3 -c 'import sys, urllib.request as u
u.urlopen(u.Request(sys.argv[1], b"{}", {"Authorization": "Bearer " + open(sys.argv[2]).read().strip(),
                                         "Content-Type": "application/json"})).read()' \
  "http://127.0.0.1:$port/v1/read" "$scratch/a/token" || fail "Python's token read"
tail -1 "$trail_a" | grep -qF "\"program\":\"$(readlink -f /usr/bin/python3)\"" ||
  fail "the token's line does not name Python: $(tail -1 "$trail_a")"
kill -TERM $serve; wait $serve
# --debug logs each read's shape, never a value of the card (searched for below).
grep -q '^card read: resident on port [0-9]*; keys name,sex,.*id_number.*; photo [0-9]* bytes of Base64' "$scratch/serve.log" ||
  fail "the --debug log has no read's shape: $(cat "$scratch/serve.log")"

# No clear data of the holder's where kesto writes for itself: ID number, name and address in
# UTF-8, UTF-16LE and GBK.
for text in 330106198307120426 林晓梅 梧桐路; do
  for encoding in UTF-8 UTF-16LE GBK; do
    needle=$(printf %s "$text" | iconv -f UTF-8 -t $encoding | od -An -tx1 | tr -d ' \n')
    for file in "$trail_a" "$trail_b" "$scratch/err" "$scratch/serve.log" "$scratch/a/state/kesto/audit.key"; do
      od -An -tx1 "$file" | tr -d ' \n' | grep -q "$needle" && fail "$file holds $text ($encoding)"
    done
  done
done
grep -q 'kesto serve: .*policy.*; 0 allowed origin(s); photo files in' "$scratch/serve.log" ||
  fail "the start line does not say the policy: $(cat "$scratch/serve.log")"

[ $failures = 0 ] && rm -rf "$scratch"
exit $((failures > 0))
