#!/usr/bin/env bash
# Starts Kestrova under Xvfb, loads a log through the real file dialog, runs a view and writes a
# PNG of the screen. Needs the packages xvfb, xdotool and imagemagick.
#   scripts/screenshot.sh [--log FILE] [--view range|keyword|crawler|insight] [--keyword TEXT]
#                         [--engine INDEX] [--scale FACTOR] [-o OUT.png]
# --view insight opens 工具 → 蜘蛛分析… at +08:00 and verifies the crawlers against a dnsmasq the
# script starts on loopback (needs dnsmasq): most crawler addresses get the engine's own name, some
# a foreign one or none, so genuine and fake ones show. Settings and cache live in a scratch folder.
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
cleanup() {
    kill "${app_pid:-}" "${dns_pid:-}" "$xvfb_pid" 2>/dev/null || true
    [ -n "${scratch:-}" ] && rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY="$display"
sleep 1

if [ "$view" = insight ]; then
    scratch="$(mktemp -d)"
    export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
    port="$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    mkdir -p "$XDG_CONFIG_HOME/Kestrova"
    printf '[insight]\ndnsServer=127.0.0.1:%s\ntzMinutes=480\n' "$port" >"$XDG_CONFIG_HOME/Kestrova/Kestrova.conf"
    python3 - "$log" "$port" >"$scratch/dnsmasq.conf" <<'PY'
import re, sys
log, port = sys.argv[1], sys.argv[2]
engines = [("baiduspider", "baiduspider-{}.crawl.baidu.com"), ("googlebot", "crawl-{}.googlebot.com"),
           ("sogou+web+spider", "sogouspider-{}.crawl.sogou.com"), ("bingbot", "msnbot-{}.search.msn.com"),
           ("360spider", "spider-{}.360.cn")]
print(f"port={port}\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\nno-poll\n"
      "local=/in-addr.arpa/\nlocal=/ip6.arpa/")
seen = {}
for line in open(log, encoding="utf-8", errors="replace"):
    f = line.split(" ")
    if line.startswith("#") or len(f) < 10:
        continue
    ua = f[9].lower()
    for token, name in engines:
        if token in ua and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", f[8]):
            seen.setdefault(f[8], name)
            break
for n, (ip, name) in enumerate(sorted(seen.items())):
    arpa = ".".join(reversed(ip.split("."))) + ".in-addr.arpa"
    dashed = ip.replace(".", "-")
    if n % 11 == 3:
        continue                                   # no reverse name at all
    host = f"vps-{dashed}.cheap-hosting.example" if n % 7 == 2 else name.format(dashed)
    print(f"ptr-record={arpa},{host}\naddress=/{host}/{ip}")
PY
    dnsmasq --no-daemon --conf-file="$scratch/dnsmasq.conf" 2>"$scratch/dnsmasq.err" &
    dns_pid=$!
fi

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
if [ "$view" = insight ]; then
    click 78 10                                              # " 工 具 "
    click 100 34                                             # its one item 蜘蛛分析…
    insight="$(xdotool search --sync --name '蜘蛛分析' | head -1)"
    xdotool windowmove "$insight" 0 0 windowsize "$insight" "$(s 1180)" "$(s 860)"
    sleep 2
    xdotool mousemove --window "$insight" "$(s 600)" "$(s 45)" click 1; sleep 0.3   # focus: the source line
    xdotool key F5                                           # 验证真伪
    sleep 4
    import -window "$insight" "$out"
    echo "wrote $out"
    exit 0
fi
import -window root -trim +repage "$out"   # the window alone, without the empty screen around it
echo "wrote $out"
