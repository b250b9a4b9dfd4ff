#!/usr/bin/env python3
"""Runs a command with the kernel's process accounting on and prints where the machine's CPU
time went while it ran, by kind of program (compilers, the web engine, test programs...), from
every process that ended meanwhile, the command's own and any other. Needs root and the acct
package (accton, dump-acct; installed when missing).

Usage: tools/cpu-by-program.py [--top N] COMMAND [ARG...]
The command's exit status is this script's; the table goes to standard error after it.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Kinds by the first 15 characters of a program's name, as the kernel records it; first match.
KINDS = [
    ("compilers and build", ("cc1", "c++", "g++", "gcc", "clang", "ld", "as", "collect2",
                             "cmake", "gmake", "make", "ninja", "ar", "ranlib", "lto")),
    # The kernel names a process after the thread that ended last: the engine's processes mostly
    # end under the names of their worker threads, and GStreamer's under an element's.
    ("web engine", ("WebKit", "bwrap", "xdg-dbus-proxy", "gst-plugin-sca", "JITWorker",
                    "WatchDogQueue", "PressureMonitor", "HeapHelper", "VBlankMonitor",
                    "DataURLDecoder", "rruptDispatcher", "ReceiveQueue", "pool-WebKit",
                    "source:src", "aqueue:src", "JSC ", "AudioQueue", "Memory")),
    ("test programs and the player", ("ui_tests", "unit_tests", "unit_toolkit_te",
                                      "ormelund-radio", "bare_page", "fuzz_", "ctest")),
    ("Python", ("python",)),
    ("X, sound and bus", ("Xvfb", "Xorg", "openbox", "pulseaudio", "pactl", "parec", "pacat",
                          "dbus", "at-spi", "dunst", "xclip", "xprop", "xrdb", "xdpyinfo",
                          "xwininfo", "playerctl", "gdbus")),
    ("station tools", ("icecast", "ffmpeg", "lame", "openssl", "curl")),
    ("image and sound tools", ("convert", "import", "magick", "pango-view", "xdotool", "wmctrl",
                               "sox", "compare", "identify")),
    ("lint, packages, git", ("clang-format", "shellcheck", "git", "apt", "dpkg", "http",
                             "gpgv", "cpack", "file")),
    ("shell and small tools", ("bash", "sh", "timeout", "sleep", "awk", "mawk", "sed", "grep",
                               "cat", "head", "tail", "stat", "date", "tr", "cut", "wc", "env",
                               "mktemp", "rm", "cp", "mkdir", "ls", "ip", "unshare", "setpriv",
                               "kill", "ps", "find", "sort", "paste", "seq", "tee", "nice",
                               "renice", "inotifywait", "flock", "chmod", "mv", "id")),
]


def kind_of(name):
    for kind, prefixes in KINDS:
        if any(name == p or name.startswith(p) for p in prefixes):
            return kind
    return "other"


def main():
    args = sys.argv[1:]
    top = 12
    if args[:1] == ["--top"]:
        top, args = int(args[1]), args[2:]
    if not args:
        sys.exit(__doc__)
    if not shutil.which("accton"):
        subprocess.run(["apt-get", "install", "-y", "-qq", "acct"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL)
    folder = tempfile.mkdtemp()
    log = os.path.join(folder, "pacct")
    open(log, "w").close()
    subprocess.run(["accton", log], check=True, stdout=subprocess.DEVNULL)
    start = time.monotonic()
    try:
        status = subprocess.call(args)
    finally:
        subprocess.run(["accton", "off"], stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    by_kind, by_name = collections.Counter(), collections.Counter()
    processes = 0
    dump = subprocess.run(["dump-acct", log], capture_output=True, text=True).stdout
    for line in dump.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 5:
            continue
        # dump-acct gives user and system time in the kernel's accounting ticks (100 a second).
        cpu = (float(fields[2]) + float(fields[3])) / 100
        by_kind[kind_of(fields[0])] += cpu
        by_name[fields[0]] += cpu
        processes += 1
    shutil.rmtree(folder)
    total = sum(by_kind.values())
    out = sys.stderr
    print(f"== CPU by program: {total:.0f} CPU-s in {wall:.0f} s wall, {processes} processes",
          file=out)
    for kind, cpu in by_kind.most_common():
        print(f"{kind:32} {cpu:8.0f} CPU-s", file=out)
    print(f"-- the {top} programs that took most", file=out)
    for name, cpu in by_name.most_common(top):
        print(f"{name:32} {cpu:8.0f} CPU-s", file=out)
    sys.exit(status)


if __name__ == "__main__":
    main()
