#!/usr/bin/env bash
# Builds veldar_converter and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target veldar_converter
# The conversion run is not wired yet: this shows the program's help.
./build/veldar_converter
