#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, through apt-get; a user other than root is
# asked for sudo, and only when something is missing.
#   install-deps.sh             what building and running the player with its local station need
#   install-deps.sh --headless  that, and what running it without a display needs: a private X
#                               display with a window manager and a screenshot tool, and a
#                               PulseAudio for a null sink unless the machine has a sound server
#   install-deps.sh --test      everything building, running and testing need (tools/test.sh)
#                               and generates the locales the tests read the program in
#   --dry-run                   prints the missing packages, one a line, and installs nothing
# A sound server is never installed where one is present: PipeWire, pipewire-pulse or PulseAudio
# installed as a package, or the user's sound server socket in $XDG_RUNTIME_DIR.
set -euo pipefail

build=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
  libssl-dev nlohmann-json3-dev libpulse-dev gettext)
# The player: its fonts, sound output through GStreamer (with the "bad" plugins the engine
# recommends: without them it says so on the terminal at every start), the web engine's sandbox
# and the message bus of the engine's own (dbus-daemon).
run=(fonts-open-sans fonts-dejavu-core gstreamer1.0-pulseaudio gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav bubblewrap xdg-dbus-proxy
  dbus-daemon)
# The local station.
station=(icecast2 ffmpeg sox lame openssl curl python3)
# Without a display: tools/test-env.sh's desktop and the screenshot.
headless=(xvfb xauth openbox wmctrl x11-xserver-utils xdotool imagemagick dbus)
sound_server=(pulseaudio pulseaudio-utils)
test=(clang libclang-rt-dev clang-format libgtest-dev libx11-dev libxtst-dev x11-utils procps
  psmisc iproute2 pango1.0-tools dbus-x11 desktop-file-utils appstream dpkg-dev file sudo
  xserver-xorg-core xserver-xorg-video-dummy playerctl python3-pyatspi python3-dbusmock at-spi2-core
  shellcheck dunst xclip nodejs tzdata libglib2.0-bin strace tinyproxy gsettings-desktop-schemas
  glib-networking locales)
# The languages the tests read the program in (glibc ignores LANGUAGE while the locale is C).
test_locales=(sv_SE.UTF-8 de_DE.UTF-8)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

sound_server_present() {
  local package runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  for package in pipewire pipewire-pulse pulseaudio; do
    installed "$package" && return 0
  done
  [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ]
}

mode=run
dry_run=""
for option in "$@"; do
  case $option in
    --headless | --test) mode=${option#--} ;;
    --dry-run) dry_run=1 ;;
    *)
      sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
      exit 2
      ;;
  esac
done

wanted=("${build[@]}" "${run[@]}" "${station[@]}")
case $mode in
  headless)
    wanted+=("${headless[@]}")
    sound_server_present || wanted+=("${sound_server[@]}")
    ;;
  test) wanted+=("${headless[@]}" "${sound_server[@]}" "${test[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
# Locales the tests need that glibc does not have yet.
locales_missing=()
if [ "$mode" = test ]; then
  for name in "${test_locales[@]}"; do
    short=$(echo "${name%%.*}.utf8" | tr '[:upper:]' '[:lower:]')
    locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qxF "$short" ||
      locales_missing+=("$name")
  done
fi
if [ -n "$dry_run" ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  [ ${#locales_missing[@]} -eq 0 ] || printf 'locale %s\n' "${locales_missing[@]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || [ ${#locales_missing[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "install-deps: missing: ${missing[*]} ${locales_missing[*]}; install them as root" \
      "(there is no sudo)" >&2
    exit 1
  }
  echo "install-deps: installing ${missing[*]} ${locales_missing[*]} (sudo asks for your password)"
  sudo=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi
if [ ${#locales_missing[@]} -gt 0 ]; then
  for name in "${locales_missing[@]}"; do
    grep -qE "^[[:space:]]*${name}[[:space:]]+UTF-8" /etc/locale.gen 2>/dev/null ||
      echo "$name UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen
fi
