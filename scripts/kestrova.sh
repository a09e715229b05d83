#!/usr/bin/env bash
# Builds Kestrova on Debian 12 and either starts the viewer or runs every test.
#   scripts/kestrova.sh run    build, then start the viewer
#   scripts/kestrova.sh test   build, then run the whole test suite (headless)
#   scripts/kestrova.sh ci     what CI runs: `test`, then one clang build (build-asan) with
#                              AddressSanitizer and UndefinedBehaviorSanitizer that runs the whole
#                              suite again and holds the fuzz targets, each run for 40 s from the
#                              seed corpus
# Missing Debian packages are installed first (as root, or through sudo).
#
# Compiles go through ccache when it is installed (`test` and `ci` install it). Its folder is
# outside the clone, so every clone and every build of the machine shares it:
# KESTROVA_CCACHE_DIR, else CCACHE_DIR, else /var/cache/kestrova/ccache for root and
# ${XDG_CACHE_HOME:-~/.cache}/kestrova/ccache for anyone else. KESTROVA_CCACHE=0 compiles
# without it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTROVA_BUILD_DIR:-$here/build}"

# Qt Charts (the crawler-insight window) needs the OpenGL module's CMake files too; QtKeychain
# keeps the window's ClickHouse password in the desktop's secret store.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libgtest-dev qtkeychain-qt6-dev
          libc-ares-dev libcurl4-openssl-dev libarchive-dev libsqlite3-dev libexpat1-dev nlohmann-json3-dev dnsmasq-base python3 openssl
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

# The compiler launcher for cmake, with ccache's settings exported; nothing without ccache.
launcher=()
use_ccache() {
    [ "${KESTROVA_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null || return 0
    local dir="${KESTROVA_CCACHE_DIR:-${CCACHE_DIR:-}}"
    if [ -z "$dir" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            dir=/var/cache/kestrova/ccache
        else
            dir="${XDG_CACHE_HOME:-$HOME/.cache}/kestrova/ccache"
        fi
    fi
    mkdir -p "$dir" || return 0
    export CCACHE_DIR="$dir"
    # Paths under the clone are hashed relative to it, and the build folder is left out of the
    # hash, so that a fresh clone in another folder finds what an earlier one compiled.
    export CCACHE_BASEDIR="$here"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    # The plain build, the instrumented one and their test programs, kept with room to spare.
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# build DIR [cmake options...]: configures DIR and builds every target.
build() {
    local dir="$1"
    shift
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${launcher[@]+"${launcher[@]}"} "$@" \
        >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

# The ten tests that took longest, from ctest's output in FILE (not Testing/Temporary: a test
# that lists the suite with `ctest -N` writes LastTest.log anew). awk reads all of sort's output:
# `head` would close the pipe after ten lines, and sort's SIGPIPE fails the script under pipefail.
slowest_tests() {
    echo "---- the ten slowest tests ($1)"
    sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$1" |
        sort -rn | awk 'NR <= 10 { printf "%8.2f s  %s\n", $1, $2 }'
}

# suite DIR TIMEOUT: the whole suite of DIR, headless, as many tests at a time as there are
# processors; then its slowest tests, whether it passed or not.
suite() {
    local dir="$1" timeout="$2" status=0
    (cd "$dir" && QT_QPA_PLATFORM=offscreen \
        ctest --output-on-failure --parallel "$(nproc)" --timeout "$timeout") |
        tee "$dir/ctest-output.log" || status=$?
    slowest_tests "$dir/ctest-output.log"
    return "$status"
}

case "${1:-}" in
    run)
        install_missing
        use_ccache
        build "$build_dir"
        exec "$build_dir/src/app/kestrova"
        ;;
    test)
        # The ClickHouse store's tests start a server of their own.
        packages+=(ccache clickhouse-server clickhouse-client)
        install_missing
        use_ccache
        build "$build_dir"
        suite "$build_dir" 600
        ;;
    ci)
        # clang with its sanitizer and libFuzzer runtimes, and the symbolizer for readable
        # stack traces, for the instrumented build.
        packages+=(ccache clang-14 libclang-rt-14-dev llvm-14 clickhouse-server clickhouse-client)
        install_missing
        use_ccache
        [ ${#launcher[@]} -eq 0 ] || ccache --zero-stats >/dev/null
        stages=()
        stage_start=$SECONDS
        stage() {
            [ -z "${stage_name:-}" ] || stages+=("$(printf '%6d s  %s' $((SECONDS - stage_start)) "$stage_name")")
            stage_name="$1"
            stage_start=$SECONDS
            [ -z "$1" ] || echo "==== $1 (${SECONDS} s since the start)"
        }
        stage "build and test"
        build "$build_dir"
        suite "$build_dir" 600

        # The whole suite again, instrumented; leaks are reported too. The same build holds the
        # fuzz targets: its libraries are compiled once for both.
        stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
        asan_dir="${KESTROVA_ASAN_BUILD_DIR:-$here/build-asan}"
        export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
        # Line tables are all a sanitizer's report needs: a tenth less compile time, objects
        # less than half the size.
        build "$asan_dir" -DCMAKE_CXX_COMPILER=clang++-14 -DKESTROVA_SANITIZE=ON -DKESTROVA_FUZZ=ON \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
        (export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1
         export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
         suite "$asan_dir" 1200)

        stage "fuzz"
        bash "$here/fuzz/run.sh" "$asan_dir" "${KESTROVA_FUZZ_SECONDS:-40}"
        stage ""
        echo "==== done in ${SECONDS} s"
        printf '%s\n' "${stages[@]}"
        if [ ${#launcher[@]} -gt 0 ]; then
            echo "---- ccache ($CCACHE_DIR)"
            ccache --show-stats
        fi
        ;;
    *)
        echo "usage: $0 run|test|ci" >&2
        exit 2
        ;;
esac
