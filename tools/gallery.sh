#!/usr/bin/env bash
# Regenerates docs/gallery/*.png and docs/gallery.md: every style of the key
# bar, drawn by the real DLL (tools/kbshot under Wine), at 1:1 and at 2:1;
# the key bar at 125, 150, 200 and 300 % (Wine prefixes of 120 to 288 DPI);
# and docs/demo.png, the demo after its scripted session.
# Usage: tools/gallery.sh [--width 32|64] [build-dir]
#   (default: 32 bits in build; the 64-bit tree is build64)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh
width=32
if [ "${1:-}" = --width ]; then width=$2; shift 2; fi
width_check gallery "$width"
build="${1:-$(width_tree "$width" build)}"
out=docs/gallery

# name | kbshot style | client size | options | caption
shots=(
  "default-normal|0|400x50||Default style, normal size class (50 px high)"
  "default-small|0|400x38||Default style, small size class (38 px high: below 43)"
  "openend-normal|openend|400x50||KBS_OPENEND: eight buttons, no reverse; the keys may end before the last frame"
  "openend-small|openend|400x38||KBS_OPENEND, small"
  "onerow-normal|onerow|400x44||KBS_ONEROW: one row, larger edit buttons at the right end"
  "onerow-small|onerow|400x30||KBS_ONEROW, small"
  "nomove-normal|nomove|400x50||KBS_NOMOVEBUTTONS: no move-key buttons; the others keep their places"
  "nomove-small|nomove|400x38||KBS_NOMOVEBUTTONS, small"
  "nomove-onerow-normal|nomove+onerow|400x44||KBS_NOMOVEBUTTONS with KBS_ONEROW: three edit buttons, a longer track"
  "openend-onerow-normal|openend+onerow|400x44||KBS_OPENEND with KBS_ONEROW"
  "openend-nomove-normal|openend+nomove|400x50||KBS_OPENEND with KBS_NOMOVEBUTTONS"
  "openend-nomove-onerow-small|openend+nomove+onerow|400x30||KBS_OPENEND, KBS_NOMOVEBUTTONS and KBS_ONEROW, small: two edit buttons"
  "lastkeyfree-normal|lastkeyfree|400x50||KBS_LASTKEYFREE: drawn as the default style; the key at the last frame may be deleted and dragged"
  "frame0-normal|0|400x50|frame=0|At frame 0, on the first key: previous frame and previous key are grey"
  "lastframe-small|0|400x38|frame=100|At the last frame, on the last key, small"
  "pressed-add-normal|0|400x50|press=4|Add key held down"
  "pressed-next-onerow|onerow|400x44|press=1|Next frame held down, one-row layout"
  "disabled-normal|0|400x50|disabled|Disabled (EnableWindow FALSE)"
  "disabled-small|0|400x38|disabled|Disabled, small"
  "keyboard-focus-normal|keyboard|400x50|focus|KBS_KEYBOARD with the focus: the focus rectangle inside the outline, around the track"
  "keyboard-focus-onerow-small|keyboard+onerow|400x30|focus|KBS_KEYBOARD with the focus, one-row layout, small"
)

# At higher DPIs: dpi | name | kbshot style | client size | caption. Each
# size is a 96-DPI size times the scale, as a host sizes its key bar per DPI.
dpi_shots=(
  "120|dpi125-default-normal|0|375x62||125 % (120 DPI), default style, normal size class: 300 x 50 at 96 DPI"
  "120|dpi125-default-small|0|375x47||125 %, small size class (below 54 px at this scale)"
  "144|dpi150-default-normal|0|450x75||150 % (144 DPI), default style, normal size class: 300 x 50 at 96 DPI"
  "144|dpi150-default-small|0|450x57||150 %, small size class (below 65 px at this scale)"
  "144|dpi150-onerow-normal|onerow|450x66||150 %, KBS_ONEROW"
  "192|dpi200-default-normal|0|600x100||200 % (192 DPI), default style, normal size class"
  "192|dpi200-default-small|0|600x76||200 %, small size class (below 86 px)"
  "192|dpi200-onerow-normal|onerow|600x88||200 %, KBS_ONEROW"
  "288|dpi300-default-normal|0|900x150||300 % (288 DPI), default style, normal size class"
  "288|dpi300-default-small|0|900x114||300 %, small size class (below 129 px)"
  "288|dpi300-onerow-normal|onerow|900x132||300 %, KBS_ONEROW"
  "192|dpi200-keyboard-focus|keyboard|600x100|focus|200 %, KBS_KEYBOARD with the focus: the focus rectangle just inside the outline"
)

bash tools/setup.sh
width_build "$build" "$width" kbshot keybar_demo

args=()
for s in "${shots[@]}"; do
  IFS='|' read -r name style size opts caption <<<"$s"
  shot="$name:$style:$size"
  [ -n "$opts" ] && shot="$shot:$opts"
  args+=("$shot")
done

rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX="$PWD/$build/wine/wineprefix"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$build/wine-run.sh" "$build/bin/kbshot.exe" "Z:$PWD/$out" --scale 2 "${args[@]}" >/dev/null
# One process per DPI, each in the prefix of that DPI (wine-run.sh).
for dpi in 120 144 192 288; do
  args=()
  for s in "${dpi_shots[@]}"; do
    IFS='|' read -r d name style size opts caption <<<"$s"
    if [ "$d" = "$dpi" ]; then
      shot="$name:$style:$size"
      [ -n "$opts" ] && shot="$shot:$opts"
      args+=("$shot")
    fi
  done
  KEYBAR_DPI=$dpi "$build/wine-run.sh" "$build/bin/kbshot.exe" "Z:$PWD/$out" "${args[@]}" >/dev/null
done

{
  echo "# Gallery"
  echo
  echo "Every style of the key bar as the real \`tovexgx.dll\` draws it, made by \`tools/kbshot\` under"
  echo "Wine with the system colours of a fresh prefix. A sample list: keys at frames 0, 20, 45, 48, 70"
  echo "and 100 of 100, the current frame 45 unless the caption says otherwise. Each picture is shown at"
  echo "twice its size; the link under it opens the real pixels. Regenerate with \`bash tools/gallery.sh\`."
  echo
  for s in "${shots[@]}"; do
    IFS='|' read -r name style size opts caption <<<"$s"
    [ -f "$out/$name.png" ] || { echo "gallery: $name.png was not written" >&2; exit 1; }
    echo "**$caption**"
    echo
    echo "![$name](gallery/$name-x2.png)"
    echo
    echo "[$name.png](gallery/$name.png), client area ${size/x/ × } px"
    echo
  done
  echo "## At higher DPI"
  echo
  echo "The key bar in a DPI-aware host at 125, 150, 200 and 300 %, each in a Wine prefix of that DPI, the"
  echo "client area the 96-DPI size times the scale. Shown at their real size: every picture is the 96-DPI"
  echo "art made larger without mixing colours (docs/reference.md, \"Scale\")."
  echo
  for s in "${dpi_shots[@]}"; do
    IFS='|' read -r d name style size opts caption <<<"$s"
    [ -f "$out/$name.png" ] || { echo "gallery: $name.png was not written" >&2; exit 1; }
    echo "**$caption**"
    echo
    echo "![$name](gallery/$name.png)"
    echo
    echo "client area ${size/x/ × } px"
    echo
  done
} > docs/gallery.md
sh demo/headless.sh "$build" "$build/demo.png" >/dev/null
cp "$build/demo.png" docs/demo.png
echo "gallery: $(ls "$out" | wc -l) pictures in $out, index docs/gallery.md; the demo in docs/demo.png"
