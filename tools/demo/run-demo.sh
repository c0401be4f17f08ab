#!/usr/bin/env bash
# make demo: converts the synthetic sample course in a fresh install root,
# then a synthetic predecessor course with Sablemoor, and prints what the
# course catalogue then holds through the course manager. Exits non-zero when any
# step fails. DEMO_SIZE=WxH sets the hole grid (default 600x1200);
# DEMO_KEEP=1 keeps the install root.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build/default}
size=${DEMO_SIZE:-600x1200}

for program in Holtmere dxtex Quarrin make-old-course make-predecessor-course convert-predecessor course-summary demo-install-root; do
  [ -x "$build/bin/$program" ] || { echo "demo: $build/bin/$program is missing; build first" >&2; exit 1; }
done
[ -f "$build/lib/libTavro.so" ] || { echo "demo: the image library $build/lib/libTavro.so is missing; build first" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/greenhollow-demo.XXXXXX")
if [ "${DEMO_KEEP:-0}" = 1 ]; then
  echo "demo: install root kept in $root"
else
  trap 'rm -rf "$root"' EXIT
fi

export GREENHOLLOW_REGISTRY=$root/registry
unset TAVRO_DRIVERNAME  # Holtmere loads the image library from beside its own folder
install=$root/install
mkdir -p "$install/bin"
cp "$build/bin/dxtex" "$build/bin/Quarrin" "$install/bin/"
"$build/bin/demo-install-root" "$install"

course=$root/old/LarkspurDowns
echo "== making the sample course ($size cells per hole) in $course"
"$build/bin/make-old-course" "$course" --size "$size"

echo "== converting it"
start=$(date +%s.%N)
"$build/bin/Holtmere" "$course"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "converted in %.2f s\n", b - a }' 

echo "== making a synthetic predecessor installation, the reference library and the panorama bowl"
"$build/bin/make-predecessor-course" "$root/predecessor" --install "$install" --quarrin "$build/bin/Quarrin" --dxtex "$build/bin/dxtex"

echo "== converting the predecessor course with Sablemoor (through its dialog's presenter)"
"$build/bin/convert-predecessor"

echo "== the catalogue, read back"
"$build/bin/course-summary"
