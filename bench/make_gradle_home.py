#!/usr/bin/env python3
"""A synthetic home of about ENTRIES entries for the speed bench: a third in a Gradle user home
(two wrapper distributions, three version caches, the shared dependency cache, daemon logs), the
rest in JetBrains caches; everything dated 90 days back so that the rules offer what they may.
Usage: make_gradle_home.py HOME [ENTRIES]"""
import os
import sys
import time

home = sys.argv[1]
entries = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
old = time.time() - 90 * 86400
made = 0


def fill(base, count, per_folder=50, size=700):
    """count entries below base: folders of per_folder small files, two levels deep."""
    global made
    n = 0
    folder_index = 0
    while n < count:
        folder = os.path.join(base, f"d{folder_index // 100:04d}", f"e{folder_index % 100:03d}")
        os.makedirs(folder, exist_ok=True)
        n += 1
        for i in range(min(per_folder, count - n)):
            with open(os.path.join(folder, f"f{i:03d}.bin"), "wb") as f:
                f.write(b"g" * (size + i))
            n += 1
        folder_index += 1
    made += n


gradle = os.path.join(home, ".gradle")
third = entries // 3
parts = {
    "wrapper/dists/gradle-7.4.2-bin/6oydm9pv3fn3zs1ku1gtu8yl3": third // 10,
    "wrapper/dists/gradle-8.2-bin/bbg7u40eoinfdyxsxr3z4i7ta": third // 10,
    "caches/7.4.2": third // 10,
    "caches/8.2": third // 10,
    "caches/8.5": third // 10,
    "caches/modules-2/files-2.1": third // 2,
}
for rel, count in parts.items():
    fill(os.path.join(gradle, rel), count)
os.makedirs(os.path.join(gradle, "daemon/7.4.2"), exist_ok=True)
for i in range(20):
    with open(os.path.join(gradle, f"daemon/7.4.2/daemon-{i}.out.log"), "wb") as f:
        f.write(b"l" * 4000)
fill(os.path.join(home, ".cache/JetBrains/Rider2025.2"), entries - made)
for root, dirs, files in os.walk(home):
    for name in files + dirs:
        os.utime(os.path.join(root, name), (old, old), follow_symlinks=False)
print(made)
