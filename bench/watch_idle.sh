#!/usr/bin/env bash
# The cost of an idle kesto watch (no card on the reader): CPU time spent over a stretch of
# steady waiting, after start-up, scaled to an hour, against its floor, a minimal polling loop
# (bench/watch_floor.c: the same three library calls a poll, one plain sleep between polls),
# the two taken in turn in each repetition. Under Wine the prefix's wineserver is counted too,
# and the programs' own processes are also given alone.
# Usage: bench/watch_idle.sh [linux|win32] [SECONDS (10)] [REPETITIONS (5)]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-linux} seconds=${2:-10} repetitions=${3:-5}
bin=$PWD/build/$preset/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "at 0ms remove" > "$scratch/idle.txt"
if [ "$preset" = win32 ]; then
  prefix=$PWD/build/win32/wineprefix
  program=("$PWD/tools/wine-run" "$prefix" "$bin/kesto.exe")
  floor=("$PWD/tools/wine-run" "$prefix" "$bin/watch_floor.exe")
  script="Z:$scratch/idle.txt"
else
  program=("$bin/kesto")
  floor=("$bin/watch_floor")
  script="$scratch/idle.txt"
fi

# CPU nanoseconds of a process, all its threads (the scheduler's own count).
cpu_ns() {
  local total=0 run
  for task in /proc/"$1"/task/*/schedstat; do
    read -r run _ < "$task" && total=$((total + run))
  done
  echo $total
}

# The wineserver of the prefix: its working folder is named after the prefix's device and inode.
wineserver_pid() {
  local name pid
  name=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  for pid in $(pgrep '^wineserver'); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$name" ]] && echo "$pid" && return
  done
  echo "no wineserver found for $prefix" >&2
}

# CPU nanoseconds of the wineserver, 0 without one.
server_ns() { if [ -n "$1" ]; then cpu_ns "$1"; else echo 0; fi; }

# CPU seconds per hour of steady waiting of one polling program with the default interval:
# "own with-server" (the same figure twice on Linux).
idle_cost() {
  local what=$1 pid server="" before own_before after own_after
  if [ "$what" = watch ]; then
    KESTO_SIM_SCRIPT=$script "${program[@]}" watch --interval 300 --photo none > /dev/null &
  else
    KESTO_SIM_SCRIPT=$script "${floor[@]}" 300 > /dev/null &
  fi
  pid=$!  # tools/wine-run ends in exec: this is the Windows process itself
  sleep 2  # start-up (library, simulator, first discovery) is not part of the waiting
  [ "$preset" = win32 ] && server=$(wineserver_pid)
  own_before=$(cpu_ns "$pid")
  before=$((own_before + $(server_ns "$server")))
  sleep "$seconds"
  own_after=$(cpu_ns "$pid")
  after=$((own_after + $(server_ns "$server")))
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || true
  echo "$(echo "scale=6; ($own_after - $own_before) / 1000000000 * 3600 / $seconds" | bc)" \
       "$(echo "scale=6; ($after - $before) / 1000000000 * 3600 / $seconds" | bc)"
}

watch_own=() watch_all=() floor_own=() floor_all=() ratio_own=() ratio_all=()
for ((i = 0; i < repetitions; i++)); do
  read -r wo wa <<< "$(idle_cost watch)"
  read -r fo fa <<< "$(idle_cost floor)"
  watch_own+=("$wo") watch_all+=("$wa") floor_own+=("$fo") floor_all+=("$fa")
  ratio_own+=("$(echo "scale=6; $wo / $fo" | bc)") ratio_all+=("$(echo "scale=6; $wa / $fa" | bc)")
done

# median min max of the arguments
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
row() {
  local label=$1 m n x fm fn fx rm rn rx
  read -r m n x <<< "$(spread "${!2}")"
  read -r fm fn fx <<< "$(spread "${!3}")"
  read -r rm rn rx <<< "$(spread "${!4}")"
  printf '| %s | %s s (%s-%s) | %s s (%s-%s) | %s (%s-%s) | %s %% |\n' "$label" "$m" "$n" "$x" "$fm" "$fn" "$fx" "$rm" "$rn" "$rx" \
    "$(echo "scale=4; $m / 36" | bc)"
}
echo "kesto watch idle on $preset, --interval 300, ${seconds} s of waiting x $repetitions, CPU seconds per hour (median, min-max); ratio per repetition:"
echo "| counted | kesto watch | minimal polling loop | ratio | share of one core (watch) |"
echo "|---|---|---|---|---|"
if [ "$preset" = win32 ]; then
  row "process and wineserver" 'watch_all[@]' 'floor_all[@]' 'ratio_all[@]'
  row "the program's process alone" 'watch_own[@]' 'floor_own[@]' 'ratio_own[@]'
else
  row "process" 'watch_own[@]' 'floor_own[@]' 'ratio_own[@]'
fi
