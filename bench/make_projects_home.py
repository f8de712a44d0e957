#!/usr/bin/env python3
"""A synthetic home of about ENTRIES entries (default 1,000,000) holding PROJECTS projects (default
2,400) of every kind the project search knows, nested up to eight levels like monorepos, half of
them idle (everything 90 days old) and half active (one source file changed today), each with
source files and its tool's build folders; a few links, a loop and hidden folders on the way.
With --node-only it makes only idle Node projects (for the clean bench).
Usage: make_projects_home.py HOME [ENTRIES [PROJECTS]] [--node-only]"""
import os
import random
import sys
import time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
node_only = "--node-only" in sys.argv
home = args[0]
entries = int(args[1]) if len(args) > 1 else 1_000_000
projects = int(args[2]) if len(args) > 2 else 2_400
rng = random.Random(20270103)
old = time.time() - 90 * 86400
made = 0

KINDS = {
    "node": (["package.json", "package-lock.json"], ["node_modules", ".next"]),
    "rust": (["Cargo.toml", "Cargo.lock"], ["target"]),
    "flutter": (["pubspec.yaml", "pubspec.lock"], ["build", ".dart_tool"]),
    "swift": (["Package.swift"], [".build"]),
    "pods": (["Podfile", "Podfile.lock"], ["Pods"]),
    "gradle": (["settings.gradle", "build.gradle"], ["build", ".gradle"]),
    "python": (["pyproject.toml"], ["__pycache__", ".pytest_cache"]),
}


def write(path, size=200):
    global made
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"p" * size)
    made += 1


def tree(base, count, width=40):
    """count files below base, in folders of `width` files two levels deep."""
    global made
    n = 0
    i = 0
    while n < count:
        folder = os.path.join(base, f"pkg{i // 20:03d}", f"m{i % 20:02d}")
        os.makedirs(folder, exist_ok=True)
        files = min(width, count - n)
        for j in range(files):
            with open(os.path.join(folder, f"f{j:02d}.js"), "wb") as f:
                f.write(b"m" * (300 + j))
        n += files
        made += files + 1
        i += 1


def age_all(top, when):
    for folder, subs, files in os.walk(top):
        for name in files + subs:
            os.utime(os.path.join(folder, name), (when, when), follow_symlinks=False)
    os.utime(top, (when, when))


per_project = max(20, entries // projects)
kinds = ["node"] if node_only else list(KINDS)
for p in range(projects):
    kind = kinds[p % len(kinds)]
    depth = rng.randint(1, 8)
    parents = [f"g{rng.randint(0, 9)}" for _ in range(depth - 1)]
    folder = os.path.join(home, "src" if p % 3 else "work", *parents, f"{kind}-{p:05d}")
    markers, builds = KINDS[kind]
    for marker in markers:
        write(os.path.join(folder, marker), 120)
    sources = max(5, per_project // 10)
    for i in range(sources):
        write(os.path.join(folder, "src", f"s{i // 20}", f"file{i}.txt"), 400)
    build_entries = per_project - sources - len(markers)
    for b, name in enumerate(builds):
        tree(os.path.join(folder, name), build_entries // len(builds) if b == 0 else max(10, build_entries // 10))
    idle = node_only or p % 2 == 0
    age_all(folder, old)
    if not idle:
        os.utime(os.path.join(folder, "src", "s0", "file0.txt"), None)

if not node_only:
    os.makedirs(os.path.join(home, ".config", "app"), exist_ok=True)
    write(os.path.join(home, ".config", "app", "package.json"))
    os.symlink(os.path.join(home, "src"), os.path.join(home, "src-alias"))
    os.symlink("..", os.path.join(home, "src", "loop"))
    os.symlink("/", os.path.join(home, "work", "root-link"))
for top in ("src", "work"):
    if os.path.isdir(os.path.join(home, top)):
        os.utime(os.path.join(home, top), (old, old))
os.chmod(home, 0o755)
print(f"{made} entries, {projects} projects", file=sys.stderr)
