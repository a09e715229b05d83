#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG. The PNGs are kept in the
# repository, so only a change of the drawing needs this. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
icons="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src/app/icons"
name=org.kestrova.Kestrova
for size in 48 128 256; do
    mkdir -p "$icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$icons/$name.svg" -o "$icons/${size}x${size}/$name.png"
done
