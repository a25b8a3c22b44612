# The OSD's font "/qf/app/courbd.ttf": a bold monospaced face with Courier New's metrics
# (47-pixel lines and 24-pixel advances at 40 points), Liberation Mono Bold from fonts-liberation2.
set -euo pipefail
dst="$QF_ROOT_DIR/qf/app/courbd.ttf"
[ -e "$dst" ] && exit 0
for f in /usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf \
         /usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf; do
  if [ -f "$f" ]; then cp -f "$f" "$dst"; exit 0; fi
done
echo "mkroot: no Liberation Mono Bold font (install fonts-liberation2); the OSD draws no text" >&2
