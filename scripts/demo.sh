#!/usr/bin/env bash
# Builds veldar_converter, writes a synthetic mMR acquisition in the e7 tools'
# formats once into build/demo, and converts it with every correction
# (randoms, scatter, normalisation, mu-map attenuation) on all cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target veldar_converter make_demo_acquisition
cd build
# The mu-map header is the generator's last file: without it an earlier
# generation was cut short; without the normalisation header demo_norm.h33
# the files are not those the command below names. Either way the
# acquisition is written again.
[ -f demo/demo_umap.v.hdr ] && [ -f demo/demo_norm.h33 ] || ./make_demo_acquisition demo demo
# Header paths relative to the working directory: the data files named in
# them are then looked up next to their headers.
./veldar_converter -o demo_run -p demo/demo_prompts.s.hdr -n demo/demo_norm.h33 \
  -r demo/demo_randoms.s.hdr -s demo/demo_scatter.s.hdr -a demo/demo_umap.v.hdr \
  -T "$(nproc)" -v 1
events=$(sed -n 's/^Number of events: //p' demo_run/demo_run.vdh)
echo "Output: $(pwd)/demo_run/demo_run.vdh, demo_run.vdf ($events events) and demo_run.log"
