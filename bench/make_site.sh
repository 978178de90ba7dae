#!/usr/bin/env bash
# Writes the benchmarks' site into SITE_FOLDER: index.html naming N materials,
# 80% images, 10% style sheets (each naming one image of its own by url()),
# 10% scripts. Used by bench/materials.sh and bench/gui.sh.
#   bench/make_site.sh SITE_FOLDER N
set -euo pipefail
site=$1
materials=$2
mkdir -p "$site/img" "$site/css" "$site/js"
images=$((materials * 8 / 10)); sheets=$((materials / 10)); scripts=$((materials - images - sheets))
{
  echo '<html><head><title>bench</title>'
  for ((i = 0; i < sheets; i++)); do echo "<link rel=\"stylesheet\" href=\"css/s$i.css\">"; done
  for ((i = 0; i < scripts; i++)); do echo "<script src=\"js/j$i.js\"></script>"; done
  echo '</head><body>'
  for ((i = 0; i < images; i++)); do echo "<img src=\"img/i$i.gif\" alt=\"\">"; done
  echo '</body></html>'
} > "$site/index.html"
for ((i = 0; i < images; i++)); do head -c $((1024 + i % 4096)) /dev/urandom > "$site/img/i$i.gif"; done
for ((i = 0; i < sheets; i++)); do
  echo ".c$i { background: url(../img/bg$i.gif); }" > "$site/css/s$i.css"
  head -c 2048 /dev/urandom > "$site/img/bg$i.gif"
done
for ((i = 0; i < scripts; i++)); do echo "var v$i = $i;" > "$site/js/j$i.js"; done
