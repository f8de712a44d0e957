#!/usr/bin/env bash
# Installs everything Quillmere needs to build, test and run.
# Debian/Ubuntu: apt packages (sudo when not root). macOS: Homebrew packages when Homebrew is
# installed, otherwise the command that installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -s)" = "Darwin" ]; then
  BREW_PACKAGES=(cmake ninja qt nlohmann-json cli11 googletest google-benchmark node librsvg)
  if ! command -v brew >/dev/null 2>&1; then
    echo "On macOS install the toolchain with Homebrew (https://brew.sh), then run this script again:"
    echo "  brew install ${BREW_PACKAGES[*]}"
    exit 1
  fi
  missing=()
  for p in "${BREW_PACKAGES[@]}"; do
    brew list --versions "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    brew install "${missing[@]}"
  fi
  if [ ! -d third_party/icons/node_modules/lucide-static ]; then
    npm ci --prefix third_party/icons --no-audit --no-fund --loglevel=error
  fi
  echo "setup: done"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libqt6svg6 qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript
  qml6-module-qtqml
  qt6-qpa-plugins
  xvfb xauth fonts-dejavu-core
  dbus-daemon libglib2.0-bin
  python3
  librsvg2-bin dpkg-dev file desktop-file-utils appstream
  man-db zsh fish
  btrfs-progs xfsprogs
  # The tools whose caches the tests fill and clean with the tools' own commands.
  python3-pip cargo golang-go util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js may come from outside Debian (with its own npm); install Debian's only when absent.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

# The icon set (ISC-licensed SVGs), pinned by package-lock.json.
if [ ! -d third_party/icons/node_modules/lucide-static ]; then
  npm ci --prefix third_party/icons --no-audit --no-fund --loglevel=error
fi
# pnpm and Yarn, pinned by package-lock.json, for the tests of their caches.
if [ ! -x third_party/pkgtools/node_modules/.bin/pnpm ] || [ ! -x third_party/pkgtools/node_modules/.bin/yarn ]; then
  npm ci --prefix third_party/pkgtools --no-audit --no-fund --loglevel=error
fi
echo "setup: done"
