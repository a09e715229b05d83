#!/usr/bin/env bash
# Runs the fuzz targets of a -DKESTROVA_FUZZ=ON build for a fixed time each, starting from a
# copy of the seed corpus in fuzz/corpus: what a run adds goes to the copy, never into the
# repository.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      (every target of the build when none is named)
# Targets run side by side, as many at a time as there are processors (KESTROVA_FUZZ_PARALLEL
# sets another number). Each run works in WORK/<target> (WORK is KESTROVA_FUZZ_WORK, else a
# new temporary directory): its log, its grown corpus and, after a finding, the input that
# caused it. fuzz/<target>.dict, where there is one, gives libFuzzer the tokens that matter.
# A finding fails the script, with the end of the log and the input in hex.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
targets=("$@")
# No target named: every one the build has (fuzz/CMakeLists.txt lists them in targets.txt).
if [ ${#targets[@]} -eq 0 ]; then
    if [ ! -f "$build/fuzz/targets.txt" ]; then
        echo "$build/fuzz/targets.txt: not a -DKESTROVA_FUZZ=ON build" >&2
        exit 2
    fi
    mapfile -t targets < <(grep -v '^$' "$build/fuzz/targets.txt")
fi
parallel="${KESTROVA_FUZZ_PARALLEL:-$(nproc)}"
work="${KESTROVA_FUZZ_WORK:-$(mktemp -d /tmp/kestrova-fuzz.XXXXXX)}"

# Longest input that each target is given.
max_len() {
    case "$1" in
        fuzz_strtoint) echo 256 ;;
        *) echo 4096 ;;
    esac
}

# Stack traces with function names, where the symbolizer is installed.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    for s in llvm-symbolizer-14 llvm-symbolizer; do
        if command -v "$s" >/dev/null; then
            export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"
            break
        fi
    done
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
    local target="$1" dir="$work/$1"
    local binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$target: no binary at $binary" >"$dir.result"
        return 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/findings"
    cp "$here/corpus/$target/." -r "$dir/corpus/"
    local options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25
                   -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/findings/")
    [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
    local status=0
    (cd "$dir" && "$binary" "${options[@]}" corpus) >"$dir/log" 2>&1 || status=$?
    local runs
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")"
    if [ "$status" -eq 0 ]; then
        echo "$target: no finding in ${seconds} s, ${runs:-?} inputs run" >"$dir.result"
        return 0
    fi
    {
        echo "$target: FINDING (exit $status) after ${runs:-?} inputs; log $dir/log"
        grep -v -E '^#[0-9]+|^INFO:|^MS:|^base64:' "$dir/log" | tail -n 60
        for input in "$dir"/findings/*; do
            [ -f "$input" ] || continue
            echo "input $input:"
            od -A x -t x1z -v "$input" | awk 'NR <= 40'
        done
    } >"$dir.result"
    return 1
}

mkdir -p "$work"
echo "fuzzing ${targets[*]} for ${seconds} s each, ${parallel} at a time, in $work"
for target in "${targets[@]}"; do
    rm -f "$work/$target.result"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_one "$target" &
done
wait || true
failed=0
for target in "${targets[@]}"; do
    if [ -f "$work/$target.result" ]; then
        cat "$work/$target.result"
        grep -q "^$target: no finding" "$work/$target.result" || failed=1
    else
        echo "$target: no result"
        failed=1
    fi
done
exit "$failed"
