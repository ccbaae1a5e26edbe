# Shared steps of the two top-level commands: install what is missing, configure and build.
# Sourced, not run.

QUOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUOR_JOBS=${QUOR_JOBS:-$(nproc)}

quor_packages=(
  cmake ninja-build g++ file
  googletest libgtest-dev libbenchmark-dev libsqlite3-dev libssl-dev sox tzdata unicode-data
  g++-mingw-w64-i686 wine wine32:i386
  clang libclang-rt-14-dev
)

quor_install_missing() {
  local missing=()
  local p
  for p in "${quor_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# quor_build NAME [cmake options...]: configures build/NAME once and builds it (from the tree
# in QUOR_SOURCE when set, else from the top).
quor_build() {
  local name=$1
  shift
  local dir="$QUOR_ROOT/build/$name"
  mkdir -p "$QUOR_ROOT/build"
  echo "== building $name"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "${QUOR_SOURCE:-$QUOR_ROOT}" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
      { cat "$dir.configure.log"; return 1; }
  fi
  ninja -C "$dir" -j "$QUOR_JOBS" >"$dir.build.log" 2>&1 || { tail -60 "$dir.build.log"; return 1; }
}

# Native is the optimised Release build (-O3): it keeps warnings as errors where GCC warns most.
quor_build_native() { quor_build native -DCMAKE_BUILD_TYPE=Release; }
quor_build_win32() { quor_build win32 -DCMAKE_TOOLCHAIN_FILE="$QUOR_ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo; }
quor_build_asan() { quor_build asan -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON; }
# The fuzz targets (fuzz/): clang with libFuzzer and the sanitizers, a tree of their own.
quor_build_fuzz() {
  CC=clang CXX=clang++ QUOR_SOURCE="$QUOR_ROOT/fuzz" quor_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
