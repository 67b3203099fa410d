#!/usr/bin/env bash
# kesto watch run as a user runs it (under Wine for the Windows build), driven by a reader
# script: the exact events of placements, removals, a card swapped for another, the reader
# unplugged and plugged back, under both card search behaviours; stopping on a signal and on a
# closed standard output.
# Usage: kesto_watch_test.sh KESTO WINDOWS(0|1) SAMPLE_CARD_FOLDER SCRATCH [RUNNER...]
# RUNNER: what runs a program of this build on this machine (Wine, qemu), none for a native one.
set -uo pipefail
kesto=$1 windows=$2 sample=$3 scratch=$4
shift 4
runner=("$@")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch" && mkdir -p "$scratch" && cp "$sample"/* "$scratch"/
sed -e 's/^name = .*/name = 周子安/' -e 's/^id_number = .*/id_number = 110101199203154519/' \
  "$scratch/card.txt" > "$scratch/second.txt"

# A path as the simulator in the program under test takes it.
sim_path() { if [ "$windows" = 1 ]; then echo "Z:$1"; else echo "$1"; fi; }
# The program as a command of its own, so that a signal sent to its process reaches it.
program=("${runner[@]}" "$kesto")

# Each event line as "EVENT" or "placed NAME", checking the line's form and its time stamp.
summarise() {
  local line event name
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ ! $line =~ ^\{\"event\":\"([a-z-]+)\",\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\"(,\"card\":\{.*\})?\}$ ]]; then
      echo "malformed: $line"
      continue
    fi
    event=${BASH_REMATCH[1]}
    if [ -n "${BASH_REMATCH[2]}" ]; then
      name=$(grep -o '"name":"[^"]*"' <<< "${BASH_REMATCH[2]}" | head -n 1)
      echo "$event ${name:8:-1}"
    else
      echo "$event"
    fi
  done
}

# watch_until OUT LINES SIGNAL SCRIPT ARGS...: watches with the reader script until OUT holds
# LINES lines, then sends SIGNAL; sets status to the exit status.
watch_until() {
  local out=$1 lines=$2 signal=$3 script=$4
  shift 4
  : > "$out"
  KESTO_SIM_SCRIPT=$(sim_path "$script") "${program[@]}" watch --photo none --interval 50 "$@" > "$out" 2> "$out.err" &
  local pid=$! waited=0
  # The deadline only ends a watch that hangs; the events come within seconds.
  while [ "$(wc -l < "$out")" -lt "$lines" ] && [ $waited -lt 600 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # Ten polls more, in which a card read again or an event too many would show.
  sleep 0.5
  kill -s "$signal" $pid 2>/dev/null
  wait $pid
  status=$?
}

expected="placed 林晓梅
removed
placed 周子安
removed
placed 林晓梅
removed
reader-lost
reader-back
placed 林晓梅"

# The sample card on for 14 polls and off again, another card, the sample card in its place at
# once, the reader unplugged with it and plugged back with the card still on.
steps="at 0ms remove
at 300ms place card.txt
at 1000ms remove
at 1500ms place second.txt
at 2200ms place card.txt
at 2900ms unplug
at 3500ms plug"

# SIGTERM ends a Windows program under Wine at once, with no console event to catch: there the
# repeating search is stopped with Ctrl-C (SIGINT) as the other.
term=TERM
if [ "$windows" = 1 ]; then
  term=INT
  echo "SIGTERM not tested under Wine (Wine ends the program without a console event); Ctrl-C is"
fi
for search in repeat once; do
  printf 'search %s\n%s\n' "$search" "$steps" > "$scratch/$search.txt"
  if [ $search = repeat ]; then signal=$term port=(); else signal=INT port=(--port 1001); fi
  watch_until "$scratch/$search.out" 9 $signal "$scratch/$search.txt" "${port[@]}"
  [ "$status" = 0 ] || fail "search $search: stopped by SIG$signal with status $status, not 0: $(cat "$scratch/$search.out.err")"
  got=$(summarise < "$scratch/$search.out")
  [ "$got" = "$expected" ] || fail "search $search: events
$got
expected
$expected"
done

# The card in a placed event is what kesto read --json prints.
read_json=$(KESTO_SIM_CARD=$(sim_path "$scratch/second.txt") "${program[@]}" read --json --photo none | tr -d '\r')
placed=$(grep -m 1 '周子安' "$scratch/repeat.out" | tr -d '\r')
[[ "$placed" == *",\"card\":$read_json}" ]] || fail "the placed card differs from kesto read --json:
$placed
$read_json"

# A closed standard output ends the watch quietly with the output status.
printf 'at 0ms place card.txt\nat 500ms remove\n' > "$scratch/closed.txt"
first=$(KESTO_SIM_SCRIPT=$(sim_path "$scratch/closed.txt") "${program[@]}" watch --photo none --interval 50 \
  2> "$scratch/closed.err" | head -n 1 | summarise)
status=${PIPESTATUS[0]}
[ "$status" = 8 ] || fail "closed output: status $status, not 8"
[ "$first" = "placed 林晓梅" ] || fail "closed output: first event $first"
[ ! -s "$scratch/closed.err" ] || fail "closed output: wrote to standard error: $(cat "$scratch/closed.err")"

exit $((failures > 0))
