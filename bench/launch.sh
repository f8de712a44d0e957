#!/usr/bin/env bash
# Times the application's launch against the smallest Qt Quick window on the same machine and the
# same renderer, in pairs (the reference, then the application, again and again), so that a ratio
# holds while the machine's speed drifts. Both run in demo mode's conditions under one virtual X
# server, first both with Qt Quick's software renderer, then both with OpenGL drawn on the CPU
# (llvmpipe), and print their own milestones (milliseconds since the process started): the first
# frame, and for the application the first scan on screen. Beside them the anonymous memory
# (RssAnon) of each: the reference's after its first frame, the application's once its first scan
# is on screen.
#
#   cold: every launch with empty caches (the QML and shader caches of Qt and of Mesa), and the
#         page cache dropped first where this user may drop it;
#   warm: the caches kept from a launch before.
#
# Prints each pair, then per renderer and state the median of each figure and of its ratio to the
# reference's of the same pair, against the goals (first frame 1.2x, first scan on screen 1.5x of
# the reference's first frame, anonymous memory 1.5x).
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
unset QT_QUICK_BACKEND QSG_RHI_BACKEND

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"
dropped=no
drop_page_cache() {
    sync
    if [[ -w /proc/sys/vm/drop_caches ]] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then dropped=yes; fi
}

# launch RENDERER STATE WHO UNTIL BINARY ARGS...: one launch until its milestone UNTIL is printed,
# its milestones and its anonymous memory then appended to $results.
launch() {
    local renderer=$1 state=$2 who=$3 until=$4 binary=$5
    shift 5
    local cache="$work/cache-warm-$renderer"
    if [[ $state == cold ]]; then
        cache=$(mktemp -d "$work/cache-cold.XXXXXX")
        drop_page_cache
    fi
    mkdir -p "$cache"
    local log="$work/log"
    : >"$log"
    local -a chosen=(QT_QUICK_BACKEND=software)
    [[ $renderer == opengl ]] && chosen=(QSG_RHI_BACKEND=opengl)
    env "${chosen[@]}" XDG_CACHE_HOME="$cache" MESA_SHADER_CACHE_DIR="$cache/mesa" "$binary" "$@" 2>"$log" &
    local pid=$!
    # Both are asked to quit (the application then removes its demo tree) once the milestone is
    # on screen, or after 30 s.
    local memory=""
    for ((wait = 0; wait < 600; ++wait)); do
        if grep -q "$until" "$log"; then
            memory=$(sed -n 's/^RssAnon:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null || true)
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    {
        sed -n 's/^timing: \([0-9]*\) ms \(.*\)$/\1\t\2/p' "$log"
        [[ -n $memory ]] && printf '%s\tanonymous kB\n' "$memory"
    } | awk -F'\t' -v r="$renderer" -v s="$state" -v w="$who" -v p="$pair" \
        '{ printf "%s\t%s\t%s\t%s\t%s\t%s\n", r, s, p, w, $2, $1 }' >>"$results"
    [[ $state == cold ]] && rm -rf "$cache"
    return 0
}

for renderer in software opengl; do
    for state in cold warm; do
        if [[ $state == warm ]]; then
            pair=0
            launch "$renderer" warm reference "window shown" "$reference" --stay
            launch "$renderer" warm app "first scan on screen" "$app" --demo --timing
        fi
        for ((pair = 1; pair <= pairs; ++pair)); do
            launch "$renderer" "$state" reference "window shown" "$reference" --stay
            launch "$renderer" "$state" app "first scan on screen" "$app" --demo --timing
        done
    done
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); page cache dropped before cold launches: $dropped"
for renderer in software opengl; do
    for state in cold warm; do
        echo "$renderer renderer, $state, $pairs pairs (ms since process start, anonymous memory; ratio to the reference of the same pair):"
        awk -F'\t' -v r="$renderer" -v s="$state" '
            $1 == r && $2 == s && $3 > 0 { v[$3, $4, $5] = $6; pairs[$3] = 1 }
            function median(a, n,   i, j, t) {
                for (i = 2; i <= n; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t }
                return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
            }
            END {
                # milestone of the app, the reference figure it is compared with, the unit, the goal
                split("window shown|first scan on screen|anonymous kB", m, "|")
                split("window shown|window shown|anonymous kB", against, "|")
                split("ms|ms|kB", unit, "|")
                split("1.2|1.5|1.5", goal, "|")
                for (p in pairs) {
                    line = sprintf("  pair %s  reference %5s ms %7s kB", p, v[p, "reference", "window shown"], v[p, "reference", "anonymous kB"])
                    for (i = 1; i <= 3; ++i) {
                        a = v[p, "app", m[i]]; ref = v[p, "reference", against[i]]
                        if (ref > 0 && a > 0) { n[i]++; abs[i, n[i]] = a; ratio[i, n[i]] = a / ref; refs[i, n[i]] = ref }
                        line = line sprintf("   app %s %6s %s (%.2fx)", m[i], a, unit[i], ref > 0 ? a / ref : 0)
                    }
                    print line
                }
                for (i = 1; i <= 3; ++i) {
                    delete xs; delete rs; delete qs
                    for (k = 1; k <= n[i]; ++k) { xs[k] = abs[i, k]; rs[k] = ratio[i, k]; qs[k] = refs[i, k] }
                    r = median(rs, n[i])
                    printf "  median  app %-20s %7.0f %s against %7.0f   ratio %.2fx (min %.2fx, max %.2fx)  goal %sx: %s\n", m[i], median(xs, n[i]), unit[i], median(qs, n[i]), r, rs[1], rs[n[i]], goal[i], r <= goal[i] ? "met" : "MISSED"
                }
            }' "$results"
    done
done
