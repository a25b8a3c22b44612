#!/usr/bin/env bash
# run_build_list.sh SOURCE BUILD: scripts/run's targets (scripts/run --build-list) build nothing of
# the tests, the benchmarks or the fuzz targets: not in BUILD, where the tests are configured, and
# not in the configuration scripts/run gives a fresh build folder, which must not even look for
# the test-only packages.
set -euo pipefail
src=$1 build=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }

{ read -r config; read -r targets; } < <(bash "$src/scripts/run" --build-list)
read -r -a config <<<"$config"
read -r -a targets <<<"$targets"
echo "configuration: ${config[*]}"
echo "targets: ${targets[*]}"
[ ${#targets[@]} -gt 0 ] || bad "no targets"

# What would be built for the targets, from scratch: test, benchmark or fuzz sources, their
# libraries, or the fuzz build.
check_commands() {
  local dir=$1 commands hits
  commands=$(ninja -C "$dir" -t commands "${targets[@]}") || { bad "$dir: ninja does not know the targets"; return; }
  hits=$(grep -E -e "$src/(tests|bench)/" -e 'gtest|gmock|benchmark|fuzz' <<<"$commands" || true)
  [ -z "$hits" ] || bad "$dir: the run's build list builds tests, benchmarks or fuzz targets:"$'\n'"$hits"
}

# 1. In this build: none of the targets is a test (ctest's names), a benchmark, a test fixture.
tests=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
for t in "${targets[@]}"; do
  grep -qx -- "$t" <<<"$tests" && bad "$t is a test"
  case $t in bench_*|benchmarks|fuzz_*|qf_fuzz*) bad "$t is a benchmark or fuzz target" ;; esac
done
check_commands "$build"

# 2. In the run's configuration, made fresh.
fresh="$build/run-build-list"
rm -rf "$fresh"
trap 'rm -rf "$fresh"' EXIT
cmake -S "$src" -B "$fresh" -G Ninja "${config[@]}" >"$fresh.log" 2>&1 || { cat "$fresh.log"; bad "configure failed"; exit 1; }
rm -f "$fresh.log"
if grep -E '^(GTest|GMock|benchmark)_DIR:' "$fresh/CMakeCache.txt" | grep -v NOTFOUND; then
  bad "the run's configuration looks for test-only packages"
fi
all=$(ninja -C "$fresh" -t targets all | sed -n 's/^\([^:]*\): phony$/\1/p')
for t in $tests; do
  grep -qx -- "$t" <<<"$all" && bad "the run's configuration defines the test $t"
done
grep -E '^(bench_|fuzz_)' <<<"$all" && bad "the run's configuration defines benchmarks or fuzz targets"
check_commands "$fresh"
programs=$(ninja -C "$fresh" -t commands "${targets[@]}" 2>/dev/null | grep -o ' -o bin/[^ ]*' | sed 's/ -o bin\///' | sort | tr '\n' ' ')
echo "programs linked: $programs"
[ "$programs" = "qf_camera qf_sign qf_upgrade " ] || bad "programs linked: $programs (qf_camera qf_sign qf_upgrade expected)"

[ $fail -eq 0 ] && echo "ok"
exit $fail
