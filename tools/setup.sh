#!/usr/bin/env bash
# Set-up shared by every tool script: installs the Debian packages the build needs
# when they are missing, then configures and builds one build directory.
#   tools/setup.sh release|test|bench|fuzz
# With ZAVEL_WERROR=ON in the environment, warnings are errors (as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake ninja-build pkg-config python3 ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzstd-dev libminizip-dev libmbedtls-dev libenet-dev libwebsockets-dev
  libminiupnpc-dev libpng-dev libpcre2-dev libbox2d-dev
  zip unzip gzip zstd python3-enet lua5.4 time)
[ "${1:-release}" = fuzz ] && PACKAGES+=(clang libclang-rt-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test build's script key, a fixture of the encrypted-script tests (tests/scripts/files/).
TEST_SCRIPT_KEY=7a6176656c2d746573742d6b65792d6e6f742d612d7365637265742d2d2d2d21

kind="${1:-release}"
jobs="$(nproc)"
case "$kind" in
  release) dir=build/release; flags=(-DCMAKE_BUILD_TYPE=Release -DZAVEL_TESTS=OFF -DZAVEL_BENCH=OFF) ;;
  bench)   dir=build/release; flags=(-DCMAKE_BUILD_TYPE=Release -DZAVEL_TESTS=OFF -DZAVEL_BENCH=ON) ;;
  test)    dir=build/test;    flags=(-DCMAKE_BUILD_TYPE=Debug -DZAVEL_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
                                   -DZAVEL_SCRIPT_ENCRYPTION_KEY="$TEST_SCRIPT_KEY") ;;
  fuzz)    dir=build/fuzz;    flags=(-DCMAKE_BUILD_TYPE=Debug -DZAVEL_FUZZ=ON -DZAVEL_TESTS=ON
                                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-g -O1") ;;
  *) echo "usage: tools/setup.sh release|test|bench|fuzz" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DZAVEL_WERROR="${ZAVEL_WERROR:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs"
