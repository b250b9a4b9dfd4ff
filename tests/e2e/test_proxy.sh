#!/usr/bin/env bash
# End-to-end: the desktop's proxy, as GNOME sets it (GSettings with its keyfile back end, the
# exceptions emptied), with a real proxy on loopback (tinyproxy, its log of every connection) and
# the real program against the local station (songs change every 4.5 s).
# - Manual proxy: every request to the service is a CONNECT tunnel through the proxy (as many as
#   the service logged), the stream is fetched through it too, the songs arrive and it plays.
# - The proxy stopped: no request reaches the service (nothing goes direct) and no stream
#   connection either, while the panel keeps the song it showed.
# - Mode none: the requests and the stream go direct, nothing through the proxy.
# - Looked up again after a network change: the settings turned to the proxy while the program
#   runs change nothing until the network changes (an address on the loopback), then the requests
#   go through the proxy.
# Usage: bash test_proxy.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

command -v tinyproxy >/dev/null || e2e_fail "tinyproxy is installed (tools/install-deps.sh --test)"
TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"

proxy_log=$e2e_work/tinyproxy.log
cat >"$e2e_work/tinyproxy.conf" <<EOF
Port 8888
Listen 127.0.0.1
Allow 127.0.0.1
Timeout 60
MaxClients 20
ConnectPort 8443
LogLevel Connect
LogFile "$proxy_log"
EOF
proxy_start() {
  tinyproxy -d -c "$e2e_work/tinyproxy.conf" >>"$e2e_work/tinyproxy.out" 2>&1 &
  proxy_pid=$!
  wait_until 50 eval 'ss -Htln "( sport = :8888 )" | grep -q 8888' || e2e_fail "tinyproxy listens"
}
proxy_start

# GNOME's proxy settings in the keyfile back end, read by the program and by its web engine.
export GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=GNOME
proxy_mode() { # proxy_mode manual|none
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile.new" <<EOF
[system/proxy]
mode='$1'
ignore-hosts=@as []

[system/proxy/http]
host='127.0.0.1'
port=8888

[system/proxy/https]
host='127.0.0.1'
port=8888
EOF
  mv "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile.new" "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
}

requests() { grep -c ' request {' "$e2e_station/logs/service.log"; }
tunnels() { grep -c 'Request (file descriptor [0-9]*): CONNECT localhost:8443 ' "$proxy_log"; }
proxied_streams() { grep -c 'Request (file descriptor [0-9]*): GET http://localhost:8000/' "$proxy_log"; }
through_proxy() { grep -c 'Request (file descriptor' "$proxy_log"; }
direct_streams() { # the engine's connections to the stream's port itself
  ss -Htnp state established '( dport = :8000 )' | grep -c '"WebKitNetworkPr"'
}
history=$HOME/.local/state/qmr/Ormelund-Radio/history.jsonl
songs() { if [ -s "$history" ]; then wc -l <"$history"; else echo 0; fi; }
plays() {
  e2e_record_start "$e2e_work/$1.raw"
  wait_until 300 e2e_sounding "$e2e_work/$1.raw"
  e2e_record_stop
  e2e_sounding "$e2e_work/$1.raw"
}
# The panel's artist, title and album rows (not the countdown below them), as the screen shows
# them.
rows_picture() { e2e_shot "$e2e_work/window.png" && convert "$e2e_work/window.png" -crop 559x75+170+51 +repage "$1"; }

# --- a manual proxy ----------------------------------------------------------------------------
proxy_mode manual
e2e_program_start || e2e_fail "the program opens its window"
check "through the proxy the program plays" plays manual
nap 6
e2e_program_stop
served=$(requests)
tunnelled=$(tunnels)
check "the service was asked ($served requests)" [ "$served" -ge 6 ]
check "every request to the service came through a tunnel of the proxy ($served requests, \
$tunnelled tunnels)" eval '[ "$tunnelled" -ge "$served" ] && [ "$tunnelled" -le "$((served + 1))" ]'
check "the stream came through the proxy ($(proxied_streams))" [ "$(proxied_streams)" -ge 1 ]
check "the songs arrived through it ($(songs) in the history)" [ "$(songs)" -ge 1 ]

# --- the proxy stopped ---------------------------------------------------------------------------
e2e_program_start || e2e_fail "the program opens its window again"
wait_until 100 eval '[ "$(songs)" -ge 2 ]'
stop_process "$proxy_pid"
nap 1.5
rows_picture "$e2e_work/rows-before.png"
before=$(requests)
nap 8
rows_picture "$e2e_work/rows-after.png"
check "with the proxy stopped, nothing reaches the service ($before requests, then $(requests))" \
  [ "$(requests)" = "$before" ]
check "and no stream connection goes direct ($(direct_streams))" [ "$(direct_streams)" = 0 ]
check "the panel keeps the song it showed" \
  cmp -s <(e2e_rgb "$e2e_work/rows-before.png" -) <(e2e_rgb "$e2e_work/rows-after.png" -)
e2e_program_stop

# --- mode none -----------------------------------------------------------------------------------
proxy_start
proxy_mode none
: >"$proxy_log"
before=$(requests)
e2e_program_start || e2e_fail "the program opens its window in mode none"
check "in mode none the program plays" plays none
nap 4
check "in mode none the service is asked ($(($(requests) - before)) requests)" \
  [ "$(($(requests) - before))" -ge 5 ]
check "directly: nothing went through the proxy ($(through_proxy))" [ "$(through_proxy)" = 0 ]
check "the stream too ($(direct_streams) direct connection)" [ "$(direct_streams)" = 1 ]

# --- looked up again after a network change ------------------------------------------------------
proxy_mode manual
nap 3
check "the settings changed while the program runs: the route it looked up stays \
($(through_proxy) through the proxy)" [ "$(through_proxy)" = 0 ]
ip addr add 10.97.0.1/24 dev lo || e2e_fail "the test's network namespace takes an address"
wait_until "$(e2e_bound 3)0" eval '[ "$(tunnels)" -ge 2 ]'
check "after a network change the requests go through the proxy ($(tunnels) tunnels)" \
  [ "$(tunnels)" -ge 2 ]
e2e_program_stop
stop_process "$proxy_pid"
