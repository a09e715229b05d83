#!/usr/bin/env bash
# Builds Kestrova on Debian 12 and either starts the viewer or runs every test.
#   scripts/kestrova.sh run    build, then start the viewer
#   scripts/kestrova.sh test   build, then run the whole test suite (headless)
# Missing Debian packages are installed first (as root, or through sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTROVA_BUILD_DIR:-$here/build}"

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libgtest-dev
          fonts-wqy-microhei xvfb xauth)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build_dir" --parallel "$(nproc)"
}

case "${1:-}" in
    run)
        install_missing
        build
        exec "$build_dir/src/app/kestrova"
        ;;
    test)
        install_missing
        build
        cd "$build_dir"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
