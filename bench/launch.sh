#!/usr/bin/env bash
# Times the application's launch against the smallest Qt Quick window on the same machine, in
# pairs (the reference, then the application, again and again), so that a ratio holds while the
# machine's speed drifts. Both run in demo mode's conditions under one virtual X server, drawn in
# software as on a machine without a GPU, and print their own milestones (milliseconds since the
# process started): the first frame, and for the application the first scan on screen.
#
#   cold: every launch with empty caches (the QML and shader caches of Qt and of Mesa), and the
#         page cache dropped first where this user may drop it;
#   warm: the caches kept from a launch before.
#
# Prints each pair, then per state the median of each milestone and of its ratio to the reference's
# first frame, pair by pair.
# Usage: bench/launch.sh [pairs] [build folder] [application binary, to compare another build]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-7}"
build="${2:-build/release}"
app="${3:-$build/app/Tarnwick}"
reference="$build/app/test/tarnwick_launch_reference"
for binary in "$app" "$reference"; do
    [[ -x "$binary" ]] || { echo "missing $binary (cmake --build $build --target Tarnwick tarnwick_launch_reference)" >&2; exit 2; }
done

# One X server for all launches, so that its start is in neither figure.
if [[ -z "${LAUNCH_BENCH_DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x900x24" env LAUNCH_BENCH_DISPLAY=1 "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"
dropped=no
drop_page_cache() {
    sync
    if [[ -w /proc/sys/vm/drop_caches ]] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then dropped=yes; fi
}

# launch STATE WHO BINARY ARGS...: one launch, its milestones appended to $results.
launch() {
    local state=$1 who=$2 binary=$3
    shift 3
    local cache="$work/cache-warm"
    if [[ $state == cold ]]; then
        cache=$(mktemp -d "$work/cache-cold.XXXXXX")
        drop_page_cache
    fi
    mkdir -p "$cache"
    local log="$work/log"
    : >"$log"
    XDG_CACHE_HOME="$cache" MESA_SHADER_CACHE_DIR="$cache/mesa" "$binary" "$@" 2>"$log" &
    local pid=$!
    # The reference quits after its first frame; the application is asked to quit (which removes
    # its demo tree) once its first scan is on screen, or after 30 s.
    for ((wait = 0; wait < 300; ++wait)); do
        grep -q 'first scan on screen' "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    sed -n 's/^timing: \([0-9]*\) ms \(.*\)$/\1\t\2/p' "$log" |
        awk -F'\t' -v s="$state" -v w="$who" -v p="$pair" '{ printf "%s\t%s\t%s\t%s\t%s\n", s, p, w, $2, $1 }' >>"$results"
    [[ $state == cold ]] && rm -rf "$cache"
    return 0
}

for state in cold warm; do
    if [[ $state == warm ]]; then
        pair=0
        launch warm reference "$reference"
        launch warm app "$app" --demo --timing
    fi
    for ((pair = 1; pair <= pairs; ++pair)); do
        launch "$state" reference "$reference"
        launch "$state" app "$app" --demo --timing
    done
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); page cache dropped before cold launches: $dropped"
for state in cold warm; do
    echo "$state, $pairs pairs (ms since process start; ratio to the reference's first frame of the same pair):"
    awk -F'\t' -v s="$state" '
        $1 == s && $2 > 0 { key = $2 SUBSEP $3 SUBSEP $4; v[key] = $5; pairs[$2] = 1 }
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            split("window shown|first scan on screen", milestones, "|")
            for (p in pairs) {
                ref = v[p, "reference", "window shown"]
                line = sprintf("  pair %s  reference %5s ms", p, ref)
                for (m = 1; m <= 2; ++m) {
                    a = v[p, "app", milestones[m]]
                    if (ref > 0 && a > 0) { n[m]++; abs[m, n[m]] = a; ratio[m, n[m]] = a / ref }
                    line = line sprintf("   app %s %5s ms (%.2fx)", milestones[m], a, ref > 0 ? a / ref : 0)
                }
                refs[++nr] = ref
                print line
            }
            printf "  median  reference window shown %.0f ms\n", median(refs, nr)
            for (m = 1; m <= 2; ++m) {
                delete xs; delete rs
                for (i = 1; i <= n[m]; ++i) { xs[i] = abs[m, i]; rs[i] = ratio[m, i] }
                printf "  median  app %-20s %6.0f ms   ratio %.2fx (min %.2fx, max %.2fx)\n", milestones[m], median(xs, n[m]), median(rs, n[m]), rs[1], rs[n[m]]
            }
        }' "$results"
done
