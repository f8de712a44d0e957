#!/usr/bin/env bash
# Compares the engine's walker with GNU du on a generated tree of about 300,000 entries.
# The tree is kept under /tmp between runs. Usage: bench/walk_vs_du.sh [PAIRS]  (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
tree=${WALK_BENCH_TREE:-/tmp/quillmere-walk-bench}
build=${WALK_BENCH_BUILD:-build/bench-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_CORE_ONLY=ON >/dev/null
cmake --build "$build" --target walk_measure >/dev/null
walker="$build/bench/walk_measure"

if [ ! -f "$tree/.complete" ]; then
  echo "generating the tree in $tree (once)..." >&2
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261216)
os.makedirs(root)
entries = 0
for top in range(20):
    depth = rng.randint(3, 8)
    budget = 220  # folders below each top folder: about 15,000 entries each
    stack = [(os.path.join(root, f"top{top:02d}"), 0)]
    os.makedirs(stack[0][0])
    while stack:
        folder, level = stack.pop(0 if rng.random() < 0.5 else -1)
        count = rng.randint(10, 200)
        subs = min(rng.randint(1, 4), budget, count) if level < depth else 0
        budget -= subs
        for i in range(count):
            entries += 1
            if i < subs:
                child = os.path.join(folder, f"d{i}")
                os.mkdir(child)
                stack.append((child, level + 1))
                continue
            path = os.path.join(folder, f"f{i}.bin" if i % 7 else f".hidden{i}")
            r = rng.random()
            if r < 0.002 and folder != root:
                os.symlink("../" if i % 2 else "/etc/hostname", path)
            elif r < 0.004 and i > subs + 1:
                os.link(os.path.join(folder, f"f{subs + 1}.bin" if (subs + 1) % 7 else f".hidden{subs + 1}"), path)
            elif r < 0.006:
                with open(path, "wb") as f:
                    f.truncate(rng.randint(1, 50) << 20)  # sparse: large length, few blocks
            else:
                with open(path, "wb") as f:
                    f.write(b"q" * rng.choice((0, 100, 1500, 4096, 9000, 30000)))
print(f"{entries} entries", file=sys.stderr)
PY
  touch "$tree/.complete"
fi

roots=("$tree"/top*)
entries=$(find "$tree" -mindepth 1 | wc -l)

du_total() {
  local total=0 n own
  for r in "${roots[@]}"; do
    n=$(du -s -l -B1 -- "$r" | cut -f1)
    own=$(( $(stat -c %b -- "$r") * $(stat -c %B -- "$r") ))
    total=$(( total + n - own ))
  done
  echo "$total"
}
now() { date +%s.%N; }

walk_bytes=$("$walker" "${roots[@]}")  # also warms the cache
du_bytes=$(du_total)
equal=no; [ "$walk_bytes" = "$du_bytes" ] && equal=yes
echo "entries: $entries   walker bytes: $walk_bytes   du bytes: $du_bytes"

ratios=()
for ((i = 1; i <= pairs; i++)); do
  t0=$(now); "$walker" "${roots[@]}" >/dev/null; t1=$(now)
  du -s -l -B1 -- "${roots[@]}" >/dev/null; t2=$(now)
  w=$(awk "BEGIN {print $t1 - $t0}"); d=$(awk "BEGIN {print $t2 - $t1}")
  r=$(awk "BEGIN {print $w / $d}")
  printf 'pair %d: walk %.3fs  du %.3fs  ratio %.2f\n' "$i" "$w" "$d" "$r"
  ratios+=("$r")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}')
printf 'walk/du median ratio: %.2f over %d pairs, bytes equal: %s\n' "$median" "$pairs" "$equal"
