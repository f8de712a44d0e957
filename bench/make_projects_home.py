#!/usr/bin/env python3
"""A synthetic home of about ENTRIES entries (default 1,000,000) holding PROJECTS projects (default
2,400) of every kind the project search knows, nested up to eight levels like monorepos, half of
them idle (everything 90 days old) and half active (one source file changed today), each with
source files and its tool's build folders; a few links, a loop and hidden folders on the way.
With --node-only it makes only idle Node projects (for the clean bench).
With --developer it lays the home out as a developer's is: Unity projects among the kinds, the
projects spread over ~/Documents, ~/Desktop, ~/src and ~/work, and a quarter of the entries in tool
caches (~/.gradle, ~/Library/Caches, ~/.cache, ~/.npm, ~/.cargo); half the files are empty, to keep
the tree small on disk.
Usage: make_projects_home.py HOME [ENTRIES [PROJECTS]] [--node-only | --developer]"""
import os
import random
import sys
import time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
node_only = "--node-only" in sys.argv
developer = "--developer" in sys.argv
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
if developer:
    KINDS["unity"] = (["ProjectSettings/ProjectVersion.txt", "Assets/Main.unity"], ["Library/Bee", "Library/ShaderCache", "Temp"])
TOPS = ["Documents", "Desktop", "src", "work"] if developer else ["work", "src", "src"]


def write(path, size=200, may_be_empty=False):
    global made
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"p" * (0 if developer and may_be_empty and made % 2 else size))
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
                f.write(b"m" * (300 + j if not developer or j % 2 else 0))
        n += files
        made += files + 1
        i += 1


def age_all(top, when):
    for folder, subs, files in os.walk(top):
        for name in files + subs:
            os.utime(os.path.join(folder, name), (when, when), follow_symlinks=False)
    os.utime(top, (when, when))


in_caches = entries // 4 if developer else 0
per_project = max(20, (entries - in_caches) // projects)
kinds = ["node"] if node_only else list(KINDS)
for p in range(projects):
    kind = kinds[p % len(kinds)]
    depth = rng.randint(1, 8)
    parents = [f"g{rng.randint(0, 9)}" for _ in range(depth - 1)]
    # In the developer's home every kind lies in every folder, idle or not.
    top = TOPS[(p // len(kinds)) % len(TOPS)] if developer else TOPS[p % len(TOPS)]
    folder = os.path.join(home, top, *parents, f"{kind}-{p:05d}")
    markers, builds = KINDS[kind]
    for marker in markers:
        write(os.path.join(folder, marker), 120)
    sources = max(5, per_project // 10)
    for i in range(sources):
        write(os.path.join(folder, "src", f"s{i // 20}", f"file{i}.txt"), 400, True)
    build_entries = per_project - sources - len(markers)
    for b, name in enumerate(builds):
        tree(os.path.join(folder, name), build_entries // len(builds) if b == 0 else max(10, build_entries // 10))
    idle = node_only or (p // (len(kinds) * len(TOPS)) if developer else p) % 2 == 0
    age_all(folder, old)
    if not idle:
        os.utime(os.path.join(folder, "src", "s0", "file0.txt"), None)

if developer:
    caches = [".gradle/caches/modules-2/files-2.1", "Library/Caches/pip", "Library/Caches/Homebrew",
              ".cache/pip/http", ".npm/_cacache/content-v2", ".cargo/registry/src", ".gradle/wrapper/dists"]
    for c, cache in enumerate(caches):
        tree(os.path.join(home, cache), in_caches // len(caches))
        age_all(os.path.join(home, cache.split("/")[0]), old)
if not node_only:
    os.makedirs(os.path.join(home, ".config", "app"), exist_ok=True)
    write(os.path.join(home, ".config", "app", "package.json"))
    os.symlink(os.path.join(home, "src"), os.path.join(home, "src-alias"))
    os.symlink("..", os.path.join(home, "src", "loop"))
    os.symlink("/", os.path.join(home, "work", "root-link"))
for top in ("src", "work", "Documents", "Desktop"):
    if os.path.isdir(os.path.join(home, top)):
        os.utime(os.path.join(home, top), (old, old))
os.chmod(home, 0o755)
print(f"{made} entries, {projects} projects", file=sys.stderr)
