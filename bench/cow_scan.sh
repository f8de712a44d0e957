#!/usr/bin/env bash
# A scan on a copy-on-write volume against the same scan on ext4: the bench tree copied onto a
# btrfs and an ext4 volume (loop devices on sparse images, in a private mount namespace, root
# only) as the JetBrains caches of a home, a third of its files on btrfs cloned to files outside
# the tree so that their blocks are shared and every file's extents are read. Prints, for
# interleaved pairs, the btrfs time over the ext4 time and their median, for `quillmere scan
# --json` of each home and for the measuring walk alone.
# Usage: bench/cow_scan.sh [PAIRS]            (default 7; COW_TOPS sets the tree size, default 4
#                                             tops = ~60,000 entries)
#        bench/cow_scan.sh --then CMD [ARG...] runs CMD inside the namespace instead, with WALK (the
#                                             walker), SCAN (the command line), BTRFS_TREE and
#                                             EXT4_TREE (the trees), BTRFS_HOME and EXT4_HOME set
# The volumes go with the namespace when the script ends, also when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "cow_scan: needs root (loop devices and mounts)" >&2
  exit 2
fi
if [ -z "${COW_SCAN_INSIDE:-}" ]; then
  exec env COW_SCAN_INSIDE=1 unshare -m --propagation private "$0" "$@"
fi

tops=${COW_TOPS:-4}
work=${SPEED_DIR:-/tmp/quillmere-speed}
core=${SPEED_CORE_BUILD:-build/bench-release}
cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_CORE_ONLY=ON >/dev/null
cmake --build "$core" --target walk_measure >/dev/null
walker="$PWD/$core/bench/walk_measure"
full=${SPEED_BUILD:-build/release}
if [ ! -x "$full/cli/quillmere" ]; then
  cmake -S . -B "$full" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$full" --target quillmere >/dev/null
fi
cli="$PWD/$full/cli/quillmere"

tree="$work/tree-$tops"
if [ ! -f "$tree/.complete" ]; then
  echo "generating $tree (once)..." >&2
  rm -rf "$tree"
  mkdir -p "$work"
  python3 bench/make_tree.py "$tree" "$tops"
  touch "$tree/.complete"
fi

volumes=$(mktemp -d /tmp/quillmere-cow-bench-XXXXXX)
trap 'umount -l "$volumes/btrfs" 2>/dev/null || true; umount -l "$volumes/ext4" 2>/dev/null || true; rm -rf "$volumes"' EXIT
megabytes=$(( $(du -s -B1M "$tree" | cut -f1) * 3 + 400 ))
for fs in btrfs ext4; do
  truncate -s "${megabytes}M" "$volumes/$fs.img"
  if [ "$fs" = btrfs ]; then mkfs.btrfs -q -f "$volumes/$fs.img"; else mkfs.ext4 -q -F "$volumes/$fs.img"; fi
  mkdir "$volumes/$fs"
  mount -o loop "$volumes/$fs.img" "$volumes/$fs"
  rm "$volumes/$fs.img"  # held by the loop device, which detaches with the mount
  mkdir -p "$volumes/$fs/home/.cache/JetBrains"
  chmod -R 755 "$volumes/$fs/home"
  cp -a "$tree" "$volumes/$fs/home/.cache/JetBrains/tree"
done
mkdir -p "$volumes/config"
# Every third regular file of the btrfs copy shares its blocks with a clone outside the tree.
python3 - "$volumes/btrfs/home/.cache/JetBrains/tree" "$volumes/btrfs/outside" <<'EOF'
import fcntl, os, sys
FICLONE = 0x40049409
tree, outside = sys.argv[1], sys.argv[2]
os.makedirs(outside)
n = cloned = 0
for folder, _, files in os.walk(tree):
    for name in files:
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        n += 1
        if n % 3:
            continue
        with open(path, "rb") as src, open(os.path.join(outside, str(n)), "wb") as dst:
            fcntl.ioctl(dst.fileno(), FICLONE, src.fileno())
        cloned += 1
print(f"{cloned} of {n} files cloned", file=sys.stderr)
EOF
sync

if [ "${1:-}" = "--then" ]; then
  shift
  WALK="$walker" SCAN="$cli" BTRFS_TREE="$volumes/btrfs/home/.cache/JetBrains/tree" \
    EXT4_TREE="$volumes/ext4/home/.cache/JetBrains/tree" BTRFS_HOME="$volumes/btrfs/home" \
    EXT4_HOME="$volumes/ext4/home" XDG_CONFIG_HOME="$volumes/config" "$@"
  exit
fi

pairs=${1:-7}
now() { date +%s%N; }
scan() { env -u XDG_CACHE_HOME HOME="$volumes/$1/home" XDG_CONFIG_HOME="$volumes/config" "$cli" scan --json --defaults; }
walk() { "$walker" "$volumes/$1/home/.cache/JetBrains/tree"; }
echo "walk: btrfs $(walk btrfs) bytes freed by removal, ext4 $(walk ext4)"
for what in scan walk; do
  ratios=()
  for ((i = 1; i <= pairs; i++)); do
    t0=$(now); "$what" btrfs >/dev/null; tb=$(( $(now) - t0 ))
    t0=$(now); "$what" ext4 >/dev/null; te=$(( $(now) - t0 ))
    ratios+=("$(awk "BEGIN {printf \"%.2f\", $tb / $te}")")
    printf '  %s pair %d: btrfs %.3fs, ext4 %.3fs, ratio %s\n' "$what" "$i" "$(awk "BEGIN {print $tb / 1e9}")" \
      "$(awk "BEGIN {print $te / 1e9}")" "${ratios[-1]}"
  done
  printf '%s: median btrfs/ext4 ratio %s over %d pairs\n' "$what" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}')" "$pairs"
done
