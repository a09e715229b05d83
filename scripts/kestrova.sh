#!/usr/bin/env bash
# Builds Kestrova on Debian 12 and either starts the viewer or runs every test.
#   scripts/kestrova.sh run    build, then start the viewer
#   scripts/kestrova.sh test   build, then run the whole test suite (headless)
#   scripts/kestrova.sh ci     what CI runs: `test`, then the suite again under AddressSanitizer
#                              and UndefinedBehaviorSanitizer (build-asan), then every fuzz
#                              target for 40 s from the seed corpus (clang, build-fuzz)
# Missing Debian packages are installed first (as root, or through sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTROVA_BUILD_DIR:-$here/build}"

# Qt Charts (the crawler-insight window) needs the OpenGL module's CMake files too.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libgtest-dev
          libc-ares-dev libcurl4-openssl-dev libarchive-dev nlohmann-json3-dev dnsmasq-base python3 openssl
          fonts-wqy-microhei xvfb xauth desktop-file-utils qt6-translations-l10n)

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
    ci)
        # clang with its sanitizer and libFuzzer runtimes, and the symbolizer for readable
        # stack traces, for the fuzz build only.
        packages+=(clang-14 libclang-rt-14-dev llvm-14)
        install_missing
        stage() { echo "==== $1 (${SECONDS} s since the start)"; }
        stage "build and test"
        build
        (cd "$build_dir" &&
            QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

        # The whole suite again, instrumented; leaks are reported too.
        stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
        asan_dir="${KESTROVA_ASAN_BUILD_DIR:-$here/build-asan}"
        cmake -S "$here" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKESTROVA_SANITIZE=ON >/dev/null
        cmake --build "$asan_dir" --parallel "$(nproc)"
        (cd "$asan_dir" &&
            QT_QPA_PLATFORM=offscreen \
            ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --output-on-failure --parallel "$(nproc)" --timeout 1200)

        stage "fuzz"
        fuzz_dir="${KESTROVA_FUZZ_BUILD_DIR:-$here/build-fuzz}"
        cmake -S "$here" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=clang++-14 -DKESTROVA_FUZZ=ON >/dev/null
        cmake --build "$fuzz_dir" --parallel "$(nproc)" --target \
            fuzz_decode_lines fuzz_split_fill fuzz_strtoint fuzz_filters fuzz_row_store fuzz_summary fuzz_ranges
        bash "$here/fuzz/run.sh" "$fuzz_dir" "${KESTROVA_FUZZ_SECONDS:-40}"
        stage "done"
        ;;
    *)
        echo "usage: $0 run|test|ci" >&2
        exit 2
        ;;
esac
