#!/bin/sh
# Loads a log larger than a cgroup's memory limit and checks that the load ends with the error
# "Out of memory" (exit 1) instead of being killed by the system (exit 137).
#
#   bench/oom_cgroup.sh [--build DIR] [--limit 1536M] [--size 1700M] [--file LOG] [--showall]
#
# With --showall the log is loaded and then every line is listed: with a limit the load fits in
# but the rows do not (a 1 GiB log under 1125M), the listing must stop with the same error.
#
# Needs a cgroup it may create: a writable cgroup v2 subtree with the memory controller (a
# delegated one, or root on a v2 system), a writable version 1 memory hierarchy (root on a v1
# system), else `systemd-run --user --scope`. Where there is none it says so and exits 0
# without measuring. Never run inside the test suite.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
limit=1536M
size=1700M
file=""
command=load
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --file) file=$2; shift 2 ;;
        --showall) command=showall; shift ;;
        *) echo "usage: $0 [--build DIR] [--limit BYTES] [--size BYTES] [--file LOG] [--showall]" >&2; exit 2 ;;
    esac
done
bench="$build/bench/kestrova-bench"
[ -x "$bench" ] || { echo "no $bench: build kestrova-bench first" >&2; exit 2; }

bytes() {  # 1536M -> bytes
    case "$1" in
        *G) echo $(( ${1%G} * 1024 * 1024 * 1024 )) ;;
        *M) echo $(( ${1%M} * 1024 * 1024 )) ;;
        *K) echo $(( ${1%K} * 1024 )) ;;
        *) echo "$1" ;;
    esac
}

# A cgroup v2 group of our own, under the one this shell is in.
group=""
v2root=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
own=$(sed -n 's/^0:://p' /proc/self/cgroup)
if [ -n "$v2root" ] && [ -n "$own" ] && grep -qw memory "$v2root$own/cgroup.controllers" 2>/dev/null; then
    candidate="$v2root$own/kestrova-oom-$$"
    if mkdir "$candidate" 2>/dev/null; then
        if echo "$(bytes "$limit")" > "$candidate/memory.max" 2>/dev/null; then
            group=$candidate
        else
            rmdir "$candidate"
        fi
    fi
fi
# Else a group of our own in the version 1 memory hierarchy, under the one this shell is in.
v1root=$(awk '$3 == "cgroup" && $4 ~ /(^|,)memory(,|$)/ { print $2; exit }' /proc/mounts)
v1own=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}://p' /proc/self/cgroup)
if [ -z "$group" ] && [ -n "$v1root" ] && [ -n "$v1own" ]; then
    candidate="$v1root${v1own%/}/kestrova-oom-$$"
    if mkdir "$candidate" 2>/dev/null; then
        if echo "$(bytes "$limit")" > "$candidate/memory.limit_in_bytes" 2>/dev/null; then
            # No swap to fall back on: memory and swap together get the same limit.
            [ -w "$candidate/memory.memsw.limit_in_bytes" ] &&
                echo "$(bytes "$limit")" > "$candidate/memory.memsw.limit_in_bytes" 2>/dev/null
            group=$candidate
        else
            rmdir "$candidate"
        fi
    fi
fi
run_limited() {
    if [ -n "$group" ]; then
        sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$@"
    else
        systemd-run --user --scope --quiet -p MemoryMax="$(bytes "$limit")" -p MemorySwapMax=0 "$@"
    fi
}
if [ -z "$group" ] && ! systemd-run --user --scope --quiet -p MemoryMax=64M true 2>/dev/null; then
    echo "SKIP: no cgroup with a memory limit can be created here (neither a cgroup v2 nor a v1"
    echo "      memory hierarchy writable for us, and no user systemd); nothing measured"
    exit 0
fi
cleanup() { [ -n "$group" ] && rmdir "$group" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "$file" ]; then
    file="/tmp/kestrova-oom-$size.log"
    [ -f "$file" ] || "$build/tools/kestrova-loggen" --size "$size" --seed 7 -o "$file"
fi
echo "$command: $file ($(stat -c %s "$file") bytes), memory limit: $limit${group:+ (cgroup $group)}"
set +e
output=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} run_limited "$bench" "$command" "$file" 2>&1)
status=$?
set -e
echo "$output"
if [ "$status" -eq 1 ] && echo "$output" | grep -q "Out of memory"; then
    echo "PASS: refused with \"Out of memory\" (exit 1)"
elif [ "$status" -eq 0 ]; then
    echo "loaded within the limit (exit 0): the file fits; pick a larger --size"
else
    echo "FAIL: exit $status (137: killed by the system)"
    exit 1
fi
