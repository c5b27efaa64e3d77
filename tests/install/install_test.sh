#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds the consumer program against that
# prefix alone, the way an app's build would: once with pkg-config, once with find_package.
# Each build is run; the test fails when a file is missing, a build fails or a run fails.
# Usage: install_test.sh <build dir>
set -euo pipefail

build="$(cd "${1:?usage: install_test.sh <build dir>}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in cmake pkg-config c++ cc; do
  command -v "$tool" >/dev/null || { echo "install test: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# What an app needs, and only that.
lib="$(find "$prefix" -name 'liblumora.so' | head -n 1)"
pc="$(find "$prefix" -name 'lumora.pc' | head -n 1)"
config="$(find "$prefix" -name 'LumoraConfig.cmake' | head -n 1)"
for f in "$lib" "$pc" "$config" "$prefix/include/lumora/lumora.h" \
         "$prefix/include/lumora/lumora_service_controller.h" "$prefix/include/lumora/mmps.h"; do
  [ -n "$f" ] && [ -e "$f" ] || { echo "install test: missing installed file ($f)" >&2; exit 1; }
done
[ -e "$(dirname "$config")/LumoraConfigVersion.cmake" ] ||
  { echo "install test: missing LumoraConfigVersion.cmake" >&2; exit 1; }
if find "$prefix/include" -type f ! -path '*/include/lumora/*' | grep -q .; then
  echo "install test: headers outside include/lumora" >&2; exit 1
fi
libdir="$(dirname "$lib")"

# The consumer is copied away from the source tree: nothing but the prefix is on its paths.
src="$work/consumer"
cp -r "$here/consumer" "$src"

# 1. pkg-config (the prefix is found from the .pc file's own place).
export PKG_CONFIG_PATH="$(dirname "$pc")"
export PKG_CONFIG_LIBDIR="$(dirname "$pc")"
[ "$(pkg-config --modversion lumora)" != "" ]
cflags="$(pkg-config --cflags lumora)"
libs="$(pkg-config --libs lumora)"
mkdir -p "$work/pc"
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror $cflags -c "$src/consumer_c.c" -o "$work/pc/consumer_c.o"
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -Werror $cflags "$src/consumer.cpp" "$work/pc/consumer_c.o" \
  $libs -Wl,-rpath,"$libdir" -o "$work/pc/consumer"
out_pc="$(env -u LD_LIBRARY_PATH "$work/pc/consumer")"
ldd "$work/pc/consumer" | grep -q "$libdir/liblumora.so" ||
  { echo "install test: the pkg-config consumer does not load the installed library" >&2; exit 1; }
echo "pkg-config consumer: $out_pc"

# 2. find_package (CMAKE_PREFIX_PATH names the prefix and nothing else).
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
cmake -S "$src" -B "$work/cm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/cm.log"
cmake --build "$work/cm" >>"$work/cm.log"
out_cm="$(env -u LD_LIBRARY_PATH "$work/cm/lumora_consumer")"
ldd "$work/cm/lumora_consumer" | grep -q "$libdir/liblumora.so" ||
  { echo "install test: the find_package consumer does not load the installed library" >&2; exit 1; }
echo "find_package consumer: $out_cm"

[ "$out_pc" = "$out_cm" ] || { echo "install test: the two consumers disagree" >&2; exit 1; }
echo "install test passed"
