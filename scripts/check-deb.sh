#!/usr/bin/env bash
# Checks the Debian packages that `cpack` made in the build folder ($1, build/release unless
# given): quillmere-cli depends on no Qt library and holds the command, its manual page and the
# completions for bash, zsh and fish; quillmere, when it was built, depends on quillmere-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
fail() { echo "check-deb: $*" >&2; exit 1; }

cli=$(ls "$build"/quillmere-cli_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$cli" ] || fail "no quillmere-cli package in $build (run cpack there first)"
depends=$(dpkg-deb -f "$cli" Depends)
echo "check-deb: $(basename "$cli") depends on: $depends"
if echo "$depends" | grep -qi 'qt\|qml'; then fail "quillmere-cli depends on Qt: $depends"; fi
contents=$(dpkg-deb -c "$cli" | awk '{print $NF}')
for file in ./usr/bin/quillmere ./usr/share/man/man1/quillmere.1.gz \
            ./usr/share/bash-completion/completions/quillmere ./usr/share/zsh/vendor-completions/_quillmere \
            ./usr/share/fish/vendor_completions.d/quillmere.fish; do
  echo "$contents" | grep -qx "$file" || fail "quillmere-cli lacks $file"
done
if echo "$contents" | grep -q 'Tarnwick\|applications/\|icons/'; then fail "quillmere-cli holds the app's files"; fi

app=$(ls "$build"/quillmere_*.deb 2>/dev/null | head -n 1 || true)
if [ -n "$app" ]; then
  dpkg-deb -f "$app" Depends | grep -q 'quillmere-cli (= ' || fail "quillmere does not depend on quillmere-cli"
  dpkg-deb -c "$app" | grep -q 'usr/bin/quillmere$' && fail "quillmere holds the command too"
  echo "check-deb: $(basename "$app") depends on quillmere-cli"
fi
echo "check-deb: packages are as they should be"
