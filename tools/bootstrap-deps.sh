#!/usr/bin/env bash
# Fetches the third-party sources from Debian's source packages and builds them
# as static libraries for one mingw target (i686, the default, or x86_64) into
# a cache folder (.deps/<arch> in the project root, ignored by git). Each
# library's step leaves a stamp that records the source package's version, the
# compiler and the flags it was built with; a second run rebuilds only a
# library whose stamp no longer matches what this script would build.
#
#   bootstrap-deps.sh [i686|x86_64]
#
#   boost1.81  -> headers (one merged include tree), libboost_filesystem.a,
#                 libboost_iostreams.a (the bzip2 filter only)
#   bzip2      -> libbz2.a (stdcall entry points, see BZ_EXPORT below)
#   googletest -> libgtest.a, libgtest_main.a, libgmock.a
set -euo pipefail

# The exact source packages built (Debian 12's). A build is reproducible only
# with the same sources: a version the archive no longer offers stops the
# bootstrap instead of silently building another one.
boost_version=1.81.0-5+deb12u1
bzip2_version=1.0.8-5
googletest_version=1.12.1-0.2

root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
deps=${QV_DEPS_DIR:-$root/.deps}
src=$deps/src/$arch
prefix=$deps/$arch
downloads=$deps/downloads
mkdir -p "$src" "$downloads" "$prefix/include" "$prefix/lib"

CXX=$arch-w64-mingw32-g++-posix
CC=$arch-w64-mingw32-gcc-posix
AR=$arch-w64-mingw32-ar
jobs=$(nproc)
# Vista is the oldest Windows the installer supports; keep newer imports out.
common=(-O2 -D_WIN32_WINNT=0x0600 -DWINVER=0x0600 -DUNICODE -D_UNICODE)

die() { echo "bootstrap-deps.sh: $*" >&2; exit 1; }

# Prints the path of the upstream tarball of source package $1 at Debian
# version $2, downloading the source package once.
fetch() { # package version
  local pkg=$1 version=$2
  local upstream=${version#*:}        # no epoch in file names
  upstream=${upstream%-*}             # no Debian revision in the orig tarball's name
  local dsc="$downloads/${pkg}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    local log
    if ! log=$(cd "$downloads" && apt-get source --download-only "$pkg=$version" 2>&1); then
      local offered
      offered=$(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | paste -sd ' ' -)
      die "source package $pkg version $version is not available (apt offers: ${offered:-none};" \
          "are deb-src entries configured and apt-get update run?):"$'\n'"$log"
    fi
  fi
  local tarball
  tarball=$(ls "$downloads/${pkg}_${upstream}.orig.tar."* 2>/dev/null | head -n 1)
  [ -n "$tarball" ] || die "source package $pkg $version brought no ${pkg}_${upstream}.orig.tar.*"
  echo "$tarball"
}

# A library's stamp: what it was built from and how. The library is current
# when its stamp holds exactly this text.
stamp_text() { # package version flags...
  local pkg=$1 version=$2; shift 2
  printf 'package=%s\nversion=%s\ncompiler=%s %s\nflags=%s\n' \
    "$pkg" "$version" "$CXX" "$($CXX -dumpfullversion 2>/dev/null || $CXX -dumpversion)" "$*"
}
is_current() { # stamp-file expected-text
  [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]
}

compile_all() { # out-dir compiler flags... -- sources...
  local out=$1; shift
  local cc=$1; shift
  local flags=() srcs=()
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done; shift
  srcs=("$@")
  mkdir -p "$out"
  printf '%s\n' "${srcs[@]}" | xargs -P "$jobs" -I{} sh -c \
    'f="$1"; shift; o="$0/$(basename "$f").o"; "$@" -c "$f" -o "$o"' "$out" {} "$cc" "${flags[@]}"
}

# --- bzip2 -------------------------------------------------------------------
bzip2_flags=("${common[@]}" -DBZ_EXPORT=)
bzip2_stamp=$(stamp_text bzip2 "$bzip2_version" "${bzip2_flags[@]}")
if ! is_current "$prefix/.bzip2.done" "$bzip2_stamp"; then
  rm -f "$prefix/.bzip2.done"
  tarball=$(fetch bzip2 "$bzip2_version")
  rm -rf "$src/bzip2"; mkdir -p "$src/bzip2"
  tar -xzf "$tarball" -C "$src/bzip2" --strip-components=1
  b=$src/bzip2
  # On _WIN32 bzlib.h declares the entry points WINAPI; BZ_EXPORT makes it
  # declare functions (not DLL import pointers). Consumers define it too.
  compile_all "$b/obj" "$CC" "${bzip2_flags[@]}" -I"$b" -- \
    "$b"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
  rm -f "$prefix/lib/libbz2.a"
  $AR rcs "$prefix/lib/libbz2.a" "$b"/obj/*.o
  cp "$b/bzlib.h" "$prefix/include/"
  echo "$bzip2_stamp" >"$prefix/.bzip2.done"
fi

# --- Boost -------------------------------------------------------------------
boost_fs_flags=("${common[@]}" -std=c++20 -DBOOST_FILESYSTEM_SOURCE -DBOOST_FILESYSTEM_STATIC_LINK=1
                -DBOOST_FILESYSTEM_HAS_BCRYPT -DBOOST_ALL_NO_LIB)
boost_io_flags=("${common[@]}" -std=c++17 -DBOOST_IOSTREAMS_STATIC_LINK=1 -DBOOST_ALL_NO_LIB -DBZ_EXPORT=)
# The bzip2 filter is compiled against bzlib.h: a new bzip2 rebuilds it.
boost_stamp=$(stamp_text boost1.81 "$boost_version" filesystem: "${boost_fs_flags[@]}" \
              iostreams: "${boost_io_flags[@]}" bzip2: "$bzip2_version")
if ! is_current "$prefix/.boost.done" "$boost_stamp"; then
  rm -f "$prefix/.boost.done"
  tarball=$(fetch boost1.81 "$boost_version")
  rm -rf "$src/boost" "$prefix/include/boost"
  # The orig tarball has Boost's git layout: every library brings its own
  # include/boost folder. Extract only those and the sources we compile, then
  # merge the include folders into one tree.
  tar -xJf "$tarball" -C "$src" --wildcards \
    'boost/libs/*/include/*' \
    'boost/libs/filesystem/src/*' 'boost/libs/iostreams/src/bzip2.cpp'
  mkdir -p "$prefix/include/boost"
  for inc in "$src"/boost/libs/*/include "$src"/boost/libs/numeric/*/include; do
    [ -d "$inc/boost" ] && cp -a "$inc/boost/." "$prefix/include/boost/"
  done
  fs=$src/boost/libs/filesystem/src
  # Boost.Filesystem's sources use std::atomic_ref when the standard has it.
  compile_all "$src/boost/obj-fs" "$CXX" "${boost_fs_flags[@]}" -I"$prefix/include" -I"$fs" -- "$fs"/*.cpp
  compile_all "$src/boost/obj-io" "$CXX" "${boost_io_flags[@]}" \
    -I"$prefix/include" -- "$src/boost/libs/iostreams/src/bzip2.cpp"
  rm -f "$prefix/lib/libboost_filesystem.a" "$prefix/lib/libboost_iostreams.a"
  $AR rcs "$prefix/lib/libboost_filesystem.a" "$src"/boost/obj-fs/*.o
  $AR rcs "$prefix/lib/libboost_iostreams.a" "$src"/boost/obj-io/*.o
  echo "$boost_stamp" >"$prefix/.boost.done"
fi

# --- GoogleTest --------------------------------------------------------------
googletest_flags=("${common[@]}" -std=c++17)
googletest_stamp=$(stamp_text googletest "$googletest_version" "${googletest_flags[@]}")
if ! is_current "$prefix/.googletest.done" "$googletest_stamp"; then
  rm -f "$prefix/.googletest.done"
  tarball=$(fetch googletest "$googletest_version")
  rm -rf "$src/googletest"; mkdir -p "$src/googletest"
  tar -xzf "$tarball" -C "$src/googletest" --strip-components=1
  g=$src/googletest
  compile_all "$g/obj" "$CXX" "${googletest_flags[@]}" -I"$g/googletest/include" -I"$g/googletest" \
    -I"$g/googlemock/include" -I"$g/googlemock" -- \
    "$g/googletest/src/gtest-all.cc" "$g/googletest/src/gtest_main.cc" "$g/googlemock/src/gmock-all.cc"
  rm -f "$prefix"/lib/libgtest*.a "$prefix/lib/libgmock.a"
  $AR rcs "$prefix/lib/libgtest.a" "$g/obj/gtest-all.cc.o"
  $AR rcs "$prefix/lib/libgtest_main.a" "$g/obj/gtest_main.cc.o"
  $AR rcs "$prefix/lib/libgmock.a" "$g/obj/gmock-all.cc.o"
  rm -rf "$prefix/include/gtest" "$prefix/include/gmock"
  cp -a "$g/googletest/include/gtest" "$g/googlemock/include/gmock" "$prefix/include/"
  echo "$googletest_stamp" >"$prefix/.googletest.done"
fi
echo "dependencies ready in $prefix"
