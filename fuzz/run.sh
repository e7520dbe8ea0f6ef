#!/bin/bash
# Runs the fuzz targets: fuzz/run.sh BUILD_DIR SECONDS JOBS [TARGET...]
# Each target runs SECONDS on its corpus (kept in BUILD_DIR/fuzz/corpus/NAME
# between runs) seeded from BUILD_DIR/fuzz/seeds/NAME, at most JOBS at once.
# Findings go to BUILD_DIR/fuzz/findings/NAME/, each run's output to
# BUILD_DIR/fuzz/logs/NAME.log. Exits 1 when any target found something.
set -u
build=${1:?build folder}
seconds=${2:-60}
jobs=${3:-6}
shift 3 2>/dev/null || shift $#
fuzz="$(cd "$build" && pwd)/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then read -r -a targets < "$fuzz/targets.txt"; fi

rm -rf "$fuzz/seeds"
"$fuzz/fuzz_seeds" "$fuzz/seeds" || exit 1

run_one() {
    local name=$1 fuzz=$2 seconds=$3 max_len=300000
    [ "$name" = state ] && max_len=400000  # a state file holds the whole RAM
    mkdir -p "$fuzz/corpus/$name" "$fuzz/findings/$name" "$fuzz/seeds/$name" "$fuzz/logs" "$fuzz/tmp/$name"
    # The readers' own limits are 256 MB of unpacked data and a tape array of
    # 150 MB: 3 GB of memory and 20 s per input leave room for both.
    TMPDIR="$fuzz/tmp/$name" "$fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
        -malloc_limit_mb=1024 -max_len=$max_len -print_final_stats=1 \
        -artifact_prefix="$fuzz/findings/$name/" "$fuzz/corpus/$name" "$fuzz/seeds/$name" \
        > "$fuzz/logs/$name.log" 2>&1
    local rc=$?
    rm -rf "$fuzz/tmp/$name"
    local execs
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$fuzz/logs/$name.log" | grep -o '[0-9]*$')
    if [ $rc -eq 0 ]; then
        echo "fuzz_$name: ok, ${execs:-?} runs, $(ls "$fuzz/corpus/$name" | wc -l) corpus files"
    else
        echo "fuzz_$name: FOUND (exit $rc): $(ls "$fuzz/findings/$name" | tr '\n' ' ')- see $fuzz/logs/$name.log"
    fi
    return $rc
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$fuzz" "$seconds"
