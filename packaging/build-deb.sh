#!/usr/bin/env bash
# Builds the Debian package from a packaged build (per-user data folders) in build-deb/ and
# leaves vantorel_<version>_<arch>.deb at the root of the source tree.
#   needs: what ./dev.sh installs (among it help2man, dpkg-dev and file)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVANTOREL_PACKAGED=ON -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-deb
(cd build-deb && cpack -G DEB)
deb=$(ls -t build-deb/vantorel_*.deb | head -n 1)
cp "$deb" .
echo "Built $(basename "$deb")"
