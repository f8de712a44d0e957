#!/usr/bin/env bash
# Launches the application in demo mode under a virtual X server several times and prints the
# milestones it logs with --timing (milliseconds since the process started), one launch a line,
# then the median of each milestone. The first frame is drawn in software, as on a machine
# without a GPU.
# Usage: bench/launch.sh [runs] [application binary]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
app="${2:-build/release/app/Tarnwick}"
results=$(mktemp)
log=$(mktemp)
pidfile=$(mktemp)
trap 'rm -f "$results" "$log" "$pidfile"' EXIT
for ((i = 1; i <= runs; ++i)); do
    : >"$log"
    QT_QPA_PLATFORM=xcb xvfb-run -a sh -c 'echo $$ >"$1"; exec "$2" --demo --timing' sh "$pidfile" "$app" 2>"$log" &
    runner=$!
    # The application keeps running after its first scan; it is asked to quit (which removes its
    # demo tree) once that scan is on screen, or after 30 s.
    for ((wait = 0; wait < 300; ++wait)); do
        grep -q 'first scan on screen' "$log" && break
        sleep 0.1
    done
    kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
    wait "$runner" || true
    sed -n 's/^timing: \([0-9]*\) ms \(.*\)$/\1\t\2/p' "$log" | awk -F'\t' -v run="$i" '{ printf "%s\t%s\t%s\n", run, $2, $1 }' >>"$results"
done
awk -F'\t' '{ printf "run %s  %-22s %6s ms\n", $1, $2, $3 }' "$results"
echo "median of $runs launches:"
for milestone in "window shown" "first scan started" "first scan on screen"; do
    awk -F'\t' -v m="$milestone" '$2 == m { print $3 }' "$results" | sort -n |
        awk -v m="$milestone" '{ v[NR] = $1 } END { if (NR) printf "  %-22s %6s ms  (min %s, max %s)\n", m, v[int((NR + 1) / 2)], v[1], v[NR] }'
done
