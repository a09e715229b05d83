#!/usr/bin/env bash
# Starts Kestrova under Xvfb, loads a log through the real file dialog, runs a view and writes a
# PNG of the screen. Needs the packages xvfb, xdotool and imagemagick.
#   scripts/screenshot.sh [--log FILE] [--view range|keyword|crawler] [--keyword TEXT]
#                         [--engine INDEX] [--scale FACTOR] [-o OUT.png]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${KESTROVA_BINARY:-$here/build/src/app/kestrova}"
log="$here/samples/u_ex261201.log"
view=range
keyword=baiduspider
engine=0
scale=1
out="$here/docs/screenshot.png"
while [ $# -gt 0 ]; do
    case "$1" in
        --log) log="$(realpath "$2")"; shift 2 ;;
        --view) view="$2"; shift 2 ;;
        --keyword) keyword="$2"; shift 2 ;;
        --engine) engine="$2"; shift 2 ;;
        --scale) scale="$2"; shift 2 ;;
        -o) out="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

display=":$((90 + RANDOM % 100))"
# A screen that holds the window at any scale.
screen="$(python3 -c "print(f'{round(1600 * $scale)}x{round(1000 * $scale)}x24')")"
Xvfb "$display" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() { kill "${app_pid:-}" "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY="$display"
sleep 1

QT_SCALE_FACTOR="$scale" "$binary" &
app_pid=$!
window="$(xdotool search --sync --name '^Kestrova1' | head -1)"
sleep 1
s() { python3 -c "print(round($1 * $scale))"; }   # a layout position at this scale
click() { xdotool mousemove --window "$window" "$(s "$1")" "$(s "$2")" click 1; sleep 0.4; }

# " 文 件 " menu, then its first item "加载IIS日志文件".
click 20 10
click 50 34
sleep 1.5
[ -n "${KESTROVA_SHOT_DEBUG:-}" ] && import -window root "${out%.png}-dialog.png"
xdotool type --delay 5 "$log"
xdotool key Return
sleep 2

# The menu bar is about 22 pixels high; controls sit below it, offset by the tab bar (about 25).
top=$((22 + 25))
case "$view" in
    range) click 250 $((top + 31)) ;;                       # ButtonReadID "查看"
    keyword)
        click 815 $((top + 31))                              # Edit_SearchKey
        xdotool type --delay 5 "$keyword"
        click 920 $((top + 31)) ;;                           # Button3 "查看"
    crawler)
        click 120 34                                         # the crawler tab
        for ((i = 0; i < engine; i++)); do
            click 210 $((top + 31)); xdotool key Down Return; sleep 0.3
        done
        click 330 $((top + 31)) ;;                           # Button_ReadSpider "查看"
esac
sleep 2
mkdir -p "$(dirname "$out")"
import -window root -trim +repage "$out"   # the window alone, without the empty screen around it
echo "wrote $out"
