#!/usr/bin/env bash
# End-to-end: tools/run.sh as an ordinary user on a desktop. A throwaway user (made in a private
# copy of /etc, so that it exists inside this test's namespaces only) with sudo rights gets a copy
# of the source tree, a desktop session of its own (this test's X display, a session bus and a
# PulseAudio of its own standing in for the desktop's sound server) and runs tools/run.sh there.
# Checked: nothing is installed and sudo is never called (every package is there); build/ belongs
# to the user; the player plays the local station through the user's sound server, with its web
# engine in bubblewrap's sandbox; no process of the player or the station runs as root; the
# player's close button ends it, the station and run.sh; the sound-server packages are as before.
# Then tools/install-deps.sh's choice of packages, with apt-get, dpkg-query and sudo replaced by
# recorders: sudo only for what is missing, the headless extras only without a display, and
# PulseAudio only where no sound server (package or socket) is present.
# The copy is built once, the player alone: about 3 to 5 minutes on two cores.
# Usage: bash test_run_as_user.sh <program> <source dir> <build dir> (the program is not used)
# shellcheck source-path=SCRIPTDIR source=lib.sh

# The user's build is a normal one whatever the suite's build is: the sanitizer suite skips it.
if grep -qs '^ORMELUND_SANITIZE:BOOL=ON' "${3:-}/CMakeCache.txt"; then
  echo "run as user: skipped in a sanitizer build (the user's build is a normal one)"
  exit 77
fi
source "$(dirname "$0")/lib.sh" "$@"

for tool in useradd runuser sudo git tar dpkg-query parec; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is there (tools/install-deps.sh --test)"
done

# --- the user, inside this test's mount namespace only --------------------------------------
cp -a /etc "$e2e_work/etc" || e2e_fail "/etc is copied"
mount --bind "$e2e_work/etc" /etc || e2e_fail "the copy of /etc is mounted"
user=radio-user
home=$e2e_work/home
useradd --home-dir "$home" --create-home --shell /bin/bash --user-group "$user" ||
  e2e_fail "the user is made"
sudo_log=$e2e_work/sudo.log
printf 'Defaults:%s logfile=%s\n%s ALL=(ALL:ALL) NOPASSWD: ALL\n' "$user" "$sudo_log" "$user" \
  >/etc/sudoers.d/radio-user
chmod 440 /etc/sudoers.d/radio-user
runtime=$home/runtime
mkdir -p "$runtime/pulse"
chmod 700 "$runtime" "$runtime/pulse"

tree=$home/ormelund-radio
mkdir -p "$tree"
git -C "$e2e_src" ls-files -z --cached --others --exclude-standard |
  (cd "$e2e_src" && tar -c --null -T - 2>/dev/null) | tar -x -C "$tree" ||
  e2e_fail "the source tree is copied"
chown -R "$user:$user" "$home"

as_user() { # as_user COMMAND...: runs COMMAND as the user, in the user's desktop session
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" \
    NO_AT_BRIDGE=1 LANG=C.UTF-8 "$@"
}

sound_packages() {
  dpkg-query -W -f='${Package} ${Status}\n' pulseaudio pipewire pipewire-pulse wireplumber \
    2>/dev/null
}
packages_before=$(sound_packages)

# The user's sound server, a null sink whose monitor this test records.
cat >"$home/sink.pa" <<EOF
load-module module-native-protocol-unix socket=$runtime/pulse/native
load-module module-null-sink sink_name=desktop_sink
set-default-sink desktop_sink
EOF
as_user setpriv --pdeathsig TERM pulseaudio -n -F "$home/sink.pa" --daemonize=no \
  --exit-idle-time=-1 --use-pid-file=no --disallow-exit </dev/null >"$e2e_work/pulse.log" 2>&1 &
for _ in {1..100}; do
  as_user pactl info >/dev/null 2>&1 && break
  nap 0.1
done
as_user pactl info >/dev/null 2>&1 || e2e_fail "the user's sound server starts"

# --- tools/run.sh ----------------------------------------------------------------------------
as_user dbus-run-session -- bash -c 'cd "$1" && JOBS=2 exec bash tools/run.sh' run "$tree" \
  </dev/null >"$e2e_work/run.log" 2>&1 &
run_pid=$!
window=""
for _ in {1..9000}; do # building takes minutes
  window=$(xdotool search --all --onlyvisible --class Ormelund-Radio 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$run_pid" 2>/dev/null || break
  nap 0.1
done
if [ -z "$window" ]; then
  tail -n 30 "$e2e_work/run.log" >&2
  e2e_fail "run.sh opens the player's window"
fi
e2e_window=$window

check "build/ and everything in it belongs to the user" \
  [ -z "$(find "$tree/build" ! -user "$user" -print -quit)" ]
check "the build holds the player" [ -x "$tree/build/ormelund-radio" ]
check "Icecast runs without changing its user" \
  bash -c '! grep -q changeowner "$1"' _ "$tree/build/station/icecast/icecast.xml"

parec_as_user() {
  as_user parec -d desktop_sink.monitor --latency-msec=20 --format=s16le --rate=44100 \
    --channels=2 --raw >"$1" 2>>"$e2e_work/parec.log"
}
parec_as_user "$e2e_work/sound.raw" &
recorder=$!
# Sound within 30 s: a second or two when the machine is quiet, far more when it is loaded.
wait_until 300 e2e_sounding "$e2e_work/sound.raw"
nap 1
rms=$(e2e_rms_last "$e2e_work/sound.raw" 1)
e2e_note "RMS $rms"
check "the player plays the station through the user's sound server (RMS $rms)" \
  e2e_sounding "$e2e_work/sound.raw"
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null

# The player's and the station's processes: "user comm args", one a line.
processes=$(ps -eo user:32=,comm=,args= | awk '
  $2 ~ /^(ormelund-radio|WebKitWebProces|WebKitNetworkPr|bwrap|xdg-dbus-proxy|icecast2|ffmpeg)$/ ||
  /tools\/station\/(supervisor|service)\.py/')
runs_as_user() { # runs_as_user KIND: a process of that name (or station script) runs as the user
  awk -v user="$user" -v kind="$1" \
    '$1 == user && ($2 == kind || index($0, "station/" kind))' <<<"$processes" | grep -q .
}
for kind in ormelund-radio WebKitWebProces WebKitNetworkPr bwrap icecast2 ffmpeg supervisor.py \
  service.py; do
  check "a process $kind runs, as the user" runs_as_user "$kind"
done
check "the web engine's sandbox starts for the user" \
  bash -c '! grep -q "sandbox cannot start" "$1"' _ "$e2e_work/run.log"
no_others() { ! awk -v user="$user" '$1 != user' <<<"$processes" | grep -q .; }
check "no process of the player or the station runs as another user:
$processes" no_others

# The user closes the player with its close button: run.sh stops the station and ends.
read -r x y < <(xdotool getwindowgeometry --shell "$window" | sed -n 's/^[XY]=//p' | paste -sd ' ')
xdotool mousemove "$((x + 684 + 23))" "$((y + 12))" click 1
ended=""
for _ in {1..300}; do
  kill -0 "$run_pid" 2>/dev/null || { ended=1; break; }
  nap 0.1
done
check "the close button ends the player and run.sh" [ -n "$ended" ]
wait "$run_pid"
check "run.sh ends with status 0" [ $? -eq 0 ]
check "the station has stopped" \
  bash -c '! ps -eo comm= | grep -qxE "icecast2|ffmpeg"'
check "sudo was never called" [ ! -s "$sudo_log" ]
check "the sound-server packages are as they were:
$(sound_packages)" [ "$(sound_packages)" = "$packages_before" ]

# --- which packages tools/install-deps.sh installs -------------------------------------------
# dpkg-query answers from FAKE_INSTALLED; sudo and apt-get write what they were asked to the
# log and do nothing else.
fake=$e2e_work/fake-bin
mkdir -p "$fake"
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/bash
for package in $FAKE_INSTALLED; do
  [ "$package" = "${!#}" ] && { echo "install ok installed"; exit 0; }
done
exit 1
EOF
printf '#!/bin/bash\necho "sudo $*" >>"$FAKE_LOG"\nexec "$@"\n' >"$fake/sudo"
printf '#!/bin/bash\necho "apt-get $*" >>"$FAKE_LOG"\n' >"$fake/apt-get"
chmod 755 "$fake"/*
chown -R "$user:$user" "$fake"
all_packages=$(as_user env FAKE_INSTALLED= PATH="$fake:/usr/bin:/bin" \
  bash "$tree/tools/install-deps.sh" --test --dry-run | tr '\n' ' ')

# install_deps RUNTIME INSTALLED OPTION...: what install-deps.sh asks of sudo and apt-get.
install_deps() {
  local runtime_dir=$1 installed=$2
  shift 2
  : >"$e2e_work/fake.log"
  chown "$user" "$e2e_work/fake.log"
  runuser -u "$user" -- env -i HOME="$home" PATH="$fake:/usr/bin:/bin" \
    XDG_RUNTIME_DIR="$runtime_dir" FAKE_INSTALLED="$installed" FAKE_LOG="$e2e_work/fake.log" \
    bash "$tree/tools/install-deps.sh" "$@" >/dev/null 2>&1
  cat "$e2e_work/fake.log"
}
without() { # without PACKAGE...: every package but these
  local package out=" $all_packages "
  for package in "$@"; do out=${out// $package / }; done
  echo "$out"
}
empty=$e2e_work/empty-runtime
pipewire_runtime=$e2e_work/pipewire-runtime
pulse_runtime=$e2e_work/pulse-runtime
mkdir -p "$empty" "$pipewire_runtime" "$pulse_runtime/pulse"
python3 -c '
import socket, sys
for path in sys.argv[1:]:
    socket.socket(socket.AF_UNIX).bind(path)' "$pipewire_runtime/pipewire-0" \
  "$pulse_runtime/pulse/native"
chown -R "$user" "$empty" "$pipewire_runtime" "$pulse_runtime"

check "nothing missing: no sudo, no apt-get" \
  [ -z "$(install_deps "$empty" "$all_packages")" ]
asked=$(install_deps "$empty" "$(without xdg-dbus-proxy icecast2)")
check "two missing: sudo apt-get update, then sudo apt-get install of those two; got:
$asked" [ "$asked" = "sudo apt-get update
apt-get update
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xdg-dbus-proxy icecast2
apt-get install -y --no-install-recommends xdg-dbus-proxy icecast2" ]

# choice RUNTIME INSTALLED [OPTION]: the packages install-deps.sh installs, on one line.
choice() {
  install_deps "$@" | sed -n 's/^apt-get install -y --no-install-recommends //p'
}
# chosen CHOICE [+|-]PACKAGE...: each +PACKAGE is in the choice, each -PACKAGE is not.
chosen() {
  local list=" $1 " want
  shift
  for want in "$@"; do
    case $want in
      +*) [[ $list == *" ${want#+} "* ]] || return 1 ;;
      -*) [[ $list != *" ${want#-} "* ]] || return 1 ;;
    esac
  done
}
# The player's packages missing, on a desktop (with a display) and on a bare machine.
bare=$(without bubblewrap xvfb openbox pulseaudio pulseaudio-utils pipewire pipewire-pulse)
got=$(choice "$empty" "$bare")
check "with a display: the player's packages, no headless extras, no PulseAudio ($got)" \
  chosen "$got" +bubblewrap -xvfb -openbox -pulseaudio -pulseaudio-utils
got=$(choice "$empty" "$bare" --headless)
check "without a display on a bare machine: Xvfb, openbox and PulseAudio ($got)" \
  chosen "$got" +bubblewrap +xvfb +openbox +pulseaudio +pulseaudio-utils
for case in "pipewire-pulse installed|$empty|$bare pipewire pipewire-pulse" \
  "a PipeWire socket|$pipewire_runtime|$bare" "a PulseAudio socket|$pulse_runtime|$bare"; do
  IFS='|' read -r name runtime_dir installed <<<"$case"
  got=$(choice "$runtime_dir" "$installed" --headless)
  check "without a display, $name: Xvfb but no PulseAudio ($got)" \
    chosen "$got" +xvfb +openbox -pulseaudio -pulseaudio-utils
done
got=$(choice "$pulse_runtime" "$bare" --test)
check "the test command installs PulseAudio for its null sink all the same ($got)" \
  chosen "$got" +xvfb +pulseaudio
