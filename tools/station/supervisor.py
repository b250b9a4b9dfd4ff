#!/usr/bin/env python3
"""Runs the local station in the foreground: Icecast, the stream source (ffmpeg fed with the
station's loop) and the service. tools/station/station.sh prepares the state folder and starts
this program; it is not meant to be run by hand.

Every process started here gets SIGTERM when this one dies (setpriv --pdeathsig); Icecast, run
as root, drops its root rights and with them that setting, so it runs under a small shell that
stops it. Each carries ORMELUND_STATION=<state folder> in its environment, by which station.sh
and the tests know the processes of a station. No password appears on a command line. This
program stops everything and exits when it gets SIGTERM, SIGINT or SIGHUP, when the watched
process (--watch-pid, the caller of "station.sh start") ends, or when Icecast or the service die.
SIGUSR1 stops the stream source and SIGUSR2 starts it again. A request in run/stream-fault
(written by "station.sh stream-fault", taken and removed here within 0.2 s) puts a fault on the
stream itself: "hang" passes nothing more to Icecast, which keeps its listeners' connections open
and sends them nothing (until its source timeout of 10 s drops the mount); "silence SECONDS" sends
that many seconds of exact digital silence in place of the loop's audio, after which the loop goes
on where the timeline is; "normal" ends either. With --no-stream only the service runs: no
Icecast, no source, no audio, for tests of the service's answers alone.

The source plays the loop at the position the station's timeline has reached, so after an
outage the stream goes on with the song that the service names. The loop is fed to ffmpeg frame
by frame: the feeder keeps its own count of samples and picks each frame from it, so the audio
never drifts from the timeline, however many times the loop goes round.
"""

import argparse
import base64
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

RATE = 44100
FRAME_SAMPLES = 1152
# Samples before the first sound of an MP3 made by LAME: encoder delay 576 plus decoder delay 529.
CODEC_DELAY = 1105
MOUNT = "/192kbps/;"
ICECAST_STARTS = 3
BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]


def log(text):
    print(time.strftime("%H:%M:%S ") + text, file=sys.stderr, flush=True)


def log_tail(path, lines=8):
    """Repeats the end of a child's log in this one, which is what station.sh shows when the
    station does not start."""
    try:
        with open(path, "rb") as file:
            tail = file.read().decode("utf-8", "replace").splitlines()[-lines:]
    except OSError:
        return
    for line in tail:
        log(f"  | {line}")


def mp3_frames(data):
    """The audio frames of an MPEG-1 Layer III file (the LAME info frame left out)."""
    frames = []
    position = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        position = 10 + size
    while position + 4 <= len(data):
        header = data[position:position + 4]
        if header[0] != 0xFF or header[1] & 0xFE != 0xFA:
            raise ValueError(f"no MPEG-1 Layer III frame at byte {position}")
        bitrate = BITRATES[header[2] >> 4] * 1000
        if header[2] >> 2 & 3 != 0 or bitrate == 0:
            raise ValueError(f"frame at byte {position} is not 44.1 kHz CBR")
        length = 144 * bitrate // RATE + (header[2] >> 1 & 1)
        frame = data[position:position + length]
        if len(frame) == length and not (not frames and (b"Info" in frame or b"Xing" in frame)):
            frames.append(frame)
        position += length
    return frames


def silent_frame(frame):
    """A frame of exact digital silence in the format of `frame`: its header without padding or
    checksum, and nothing else (no main data, every side-info field zero), which decodes to
    zeros."""
    length = 144 * BITRATES[frame[2] >> 4] * 1000 // RATE
    return bytes([0xFF, 0xFB, frame[2] & ~0x02 & 0xFF, frame[3]]) + bytes(length - 4)


def process_start_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[19]
    except OSError:
        return None


class Source:
    """The stream source: ffmpeg, fed frame by frame by one thread, paces the loop in real time
    into a pipe, and a second thread sends what comes out to Icecast as a source client (HTTP
    PUT with Basic authentication). The password goes from its file to the socket: it never
    appears on a command line. When either side fails, ffmpeg is stopped, so the source ends as a
    whole."""

    def __init__(self, args, frames, loop_samples, epoch, password):
        self.args = args
        self.frames = frames
        self.loop_samples = loop_samples
        self.epoch = epoch
        self.password = password
        self.process = None
        self.wanted = True
        self.hang = False  # nothing passed to Icecast
        self.silent_frames = 0  # frames of silence still to send in place of the loop's
        self.silence = silent_frame(frames[0])

    def start(self):
        samples = round((time.time() - self.epoch) * RATE)
        log_file = open(os.path.join(self.args.state, "logs", "ffmpeg.log"), "ab")
        self.process = subprocess.Popen(
            ["setpriv", "--pdeathsig", "TERM", "ffmpeg", "-nostdin", "-hide_banner",
             "-loglevel", "warning", "-re", "-f", "mp3", "-i", "pipe:0", "-c:a", "copy",
             "-f", "mp3", "pipe:1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log_file)
        log_file.close()
        threading.Thread(target=self.feed, args=(self.process, samples), daemon=True).start()
        threading.Thread(target=self.send, args=(self.process,), daemon=True).start()
        write_pid(self.args.state, "ffmpeg", self.process.pid)
        log(f"stream source started (pid {self.process.pid}) at {samples / RATE:.1f} s of the "
            f"timeline, loop position {samples % self.loop_samples / RATE:.1f} s")

    def feed(self, process, samples):
        try:
            while process.poll() is None:
                index = (samples % self.loop_samples + CODEC_DELAY) // FRAME_SAMPLES
                if self.silent_frames > 0:
                    self.silent_frames -= 1
                    process.stdin.write(self.silence)
                else:
                    process.stdin.write(self.frames[min(index, len(self.frames) - 1)])
                samples += FRAME_SAMPLES
        except (BrokenPipeError, ValueError, OSError):
            pass

    def send(self, process):
        try:
            with socket.create_connection(("127.0.0.1", self.args.stream_port), 10) as icecast:
                credentials = base64.b64encode(f"source:{self.password}".encode()).decode()
                icecast.sendall(
                    f"PUT {MOUNT} HTTP/1.1\r\n"
                    f"Host: 127.0.0.1:{self.args.stream_port}\r\n"
                    f"Authorization: Basic {credentials}\r\n"
                    "Content-Type: audio/mpeg\r\n"
                    "Ice-Name: Ormelund-Radio (local)\r\n"
                    "Ice-Public: 0\r\n"
                    "Expect: 100-continue\r\n\r\n".encode())
                answer = b""
                while b"\r\n\r\n" not in answer and len(answer) < 4096:
                    data = icecast.recv(4096)
                    if not data:
                        break
                    answer += data
                status = answer.split(b"\r\n", 1)[0].decode("latin-1")
                if status.split(" ")[1:2] not in (["100"], ["200"]):
                    log(f"Icecast refused the stream source: {status or 'no answer'}")
                    return
                icecast.settimeout(None)
                while True:
                    data = process.stdout.read1(65536)
                    if not data:
                        return
                    if not self.hang:
                        icecast.sendall(data)
        except (OSError, ValueError) as error:
            if process.poll() is None:
                log(f"the stream source lost Icecast: {error}")
        finally:
            if process.poll() is None:
                process.terminate()

    def stop(self):
        if self.process:
            stop_process(self.process, "stream source")
            self.process = None
        remove_pid(self.args.state, "ffmpeg")


def stop_process(process, name, grace=5.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            log(f"{name} did not stop in {grace} s: killing it")
            process.kill()
            process.wait()
    for pipe in (process.stdin, process.stdout):
        if pipe:
            try:
                pipe.close()
            except OSError:
                pass


def write_pid(state, name, pid):
    with open(os.path.join(state, "run", f"{name}.pid"), "w") as file:
        file.write(f"{pid}\n")


def remove_pid(state, name):
    try:
        os.remove(os.path.join(state, "run", f"{name}.pid"))
    except FileNotFoundError:
        pass


def port_open(port):
    with socket.socket() as probe:
        probe.settimeout(0.5)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def mount_live(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status-json.xsl", timeout=2) as r:
            return f'{MOUNT}"'.encode() in r.read()
    except OSError:
        return False


def wait_for(test, seconds, alive):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return True
        if not alive():
            return False
        time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser(description="Runs the local station in the foreground.")
    parser.add_argument("--state", required=True)
    parser.add_argument("--playlist", required=True)
    parser.add_argument("--api-port", type=int, required=True)
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--stream-port", type=int, required=True)
    parser.add_argument("--watch-pid", type=int, default=0)
    parser.add_argument("--no-stream", action="store_true",
                        help="run the service alone (no Icecast, no stream source)")
    parser.add_argument("service_options", nargs=argparse.REMAINDER,
                        help="options handed on to service.py")
    args = parser.parse_args()
    if args.service_options[:1] == ["--"]:
        args.service_options = args.service_options[1:]
    state = args.state
    here = os.path.dirname(os.path.abspath(__file__))
    requests = []
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2):
        signal.signal(signum, lambda signum, frame: requests.append(signum))
    stop_requested = lambda: any(s not in (signal.SIGUSR1, signal.SIGUSR2) for s in requests)
    watched_since = process_start_time(args.watch_pid) if args.watch_pid else None
    if args.watch_pid and watched_since is None:
        log(f"the process to watch ({args.watch_pid}) is not running")
        return 1

    stream = not args.no_stream
    if stream:
        with open(args.playlist, encoding="utf-8") as file:
            songs = json.load(file)["songs"]
        with open(os.path.join(state, "audio", "loop.mp3"), "rb") as file:
            frames = mp3_frames(file.read())
        loop_samples = sum(int(song["length"]) for song in songs) * RATE
        with open(os.path.join(state, "icecast", "source-password")) as file:
            password = file.read().strip()

    children = {}
    source = None

    def shut_down(status):
        if source:
            source.stop()
        for name in ("service", "icecast"):
            if name in children:
                stop_process(children[name], name)
                remove_pid(state, name)
        for name in ("ready", "stream"):
            try:
                os.remove(os.path.join(state, "run", name))
            except FileNotFoundError:
                pass
        log(f"station stopped ({'cleanly' if status == 0 else 'after a failure'})")
        return status

    os.environ["ORMELUND_STATION"] = state
    log(f"starting the station in {state}" + ("" if stream else " (the service alone)"))
    icecast_alive = lambda: children["icecast"].poll() is None and not stop_requested()

    def start_icecast():
        icecast_log = open(os.path.join(state, "logs", "icecast.out"), "ab")
        children["icecast"] = subprocess.Popen(
            ["setpriv", "--pdeathsig", "TERM", "bash", "-c",
             'trap \'kill -TERM $child 2>/dev/null; wait $child; exit 0\' TERM INT HUP; '
             'icecast2 -c "$1" & child=$!; echo $child >"$2"; wait $child',
             "icecast-guard", os.path.join(state, "icecast", "icecast.xml"),
             os.path.join(state, "run", "icecast.pid")],
            stdin=subprocess.DEVNULL, stdout=icecast_log, stderr=icecast_log)
        icecast_log.close()
        return wait_for(lambda: port_open(args.stream_port), 15, icecast_alive)

    # Icecast 2.4 has been seen to crash (SIGSEGV) within a second of its start on a loaded
    # machine, once in a few hundred starts. While the station starts, an Icecast that ended by
    # itself is started again, ICECAST_STARTS times in all; a crash once the station is ready
    # still stops the station.
    icecast_starts = 0

    def icecast_again():
        ended = children["icecast"].poll() is not None
        if stop_requested() or not ended or icecast_starts >= ICECAST_STARTS:
            return False
        log(f"Icecast ended as the station started (status {children['icecast'].returncode}): "
            "starting it again")
        return True

    def icecast_up():
        nonlocal icecast_starts
        while True:
            icecast_starts += 1
            if start_icecast():
                return True
            if not icecast_again():
                return False

    if stream and not icecast_up():
        if stop_requested():
            return shut_down(0)
        log(f"Icecast did not open port {args.stream_port}: see logs/icecast.out and "
            f"icecast/log/error.log")
        log_tail(os.path.join(state, "logs", "icecast.out"))
        log_tail(os.path.join(state, "icecast", "log", "error.log"))
        return shut_down(1)

    epoch = time.time()
    if stream:
        source = Source(args, frames, loop_samples, epoch, password)
        source.start()
    with open(os.path.join(state, "run", "stream"), "w") as file:
        file.write("on\n" if stream else "none\n")

    service_log = open(os.path.join(state, "logs", "service.log"), "ab")
    children["service"] = subprocess.Popen(
        ["setpriv", "--pdeathsig", "TERM", sys.executable, os.path.join(here, "service.py"),
         "--playlist", args.playlist, "--port", str(args.api_port),
         "--control-port", str(args.control_port), "--epoch", repr(epoch),
         "--cert", os.path.join(state, "tls", "server.pem"),
         "--key", os.path.join(state, "tls", "server.key")] + args.service_options,
        stdin=subprocess.DEVNULL, stdout=service_log, stderr=service_log)
    service_log.close()
    write_pid(state, "service", children["service"].pid)
    service_alive = lambda: children["service"].poll() is None and not stop_requested()
    if not wait_for(lambda: port_open(args.control_port) and port_open(args.api_port), 15,
                    service_alive):
        if stop_requested():
            return shut_down(0)
        log("the service did not start: see logs/service.log")
        log_tail(os.path.join(state, "logs", "service.log"))
        return shut_down(1)
    while stream and not wait_for(lambda: mount_live(args.stream_port), 15,
                                  lambda: icecast_alive() and source.process.poll() is None):
        if stop_requested():
            return shut_down(0)
        if icecast_again():
            source.stop()
            if icecast_up():
                source.start()
                continue
            if stop_requested():
                return shut_down(0)
        log(f"the mount {MOUNT} did not go live: see logs/ffmpeg.log")
        log_tail(os.path.join(state, "logs", "ffmpeg.log"))
        log_tail(os.path.join(state, "logs", "icecast.out"))
        return shut_down(1)
    with open(os.path.join(state, "run", "ready"), "w") as file:
        file.write(f"{epoch!r}\n")
    log("station ready")

    restarts = []
    fault_request = os.path.join(state, "run", "stream-fault")
    while True:
        time.sleep(0.2)
        if stream and os.path.exists(fault_request):
            with open(fault_request) as file:
                fault = file.read().split()
            os.remove(fault_request)
            if fault[:1] == ["silence"] and len(fault) == 2:
                source.silent_frames = round(float(fault[1]) * RATE / FRAME_SAMPLES)
            elif fault == ["normal"]:
                source.silent_frames = 0
            source.hang = fault == ["hang"]
            log(f"stream fault: {' '.join(fault)}")
        while requests:
            signum = requests.pop(0)
            if signum in (signal.SIGUSR1, signal.SIGUSR2) and not stream:
                log("this station has no stream to stop or start")
            elif signum == signal.SIGUSR1 and source.wanted:
                source.wanted = False
                source.stop()
                with open(os.path.join(state, "run", "stream"), "w") as file:
                    file.write("off\n")
                log("stream source stopped on request")
            elif signum == signal.SIGUSR2 and not source.wanted:
                source.wanted = True
                source.start()
                with open(os.path.join(state, "run", "stream"), "w") as file:
                    file.write("on\n")
            elif signum not in (signal.SIGUSR1, signal.SIGUSR2):
                log(f"stopping on signal {signal.Signals(signum).name}")
                return shut_down(0)
        if args.watch_pid and process_start_time(args.watch_pid) != watched_since:
            log(f"the watched process {args.watch_pid} has ended: stopping")
            return shut_down(0)
        for name, process in children.items():
            if process.poll() is not None:
                log(f"{name} ended unexpectedly (status {process.returncode})")
                return shut_down(1)
        if source and source.wanted and source.process and source.process.poll() is not None:
            # Icecast can drop a source; a real station's playout reconnects, so does this one.
            now = time.monotonic()
            restarts = [t for t in restarts if now - t < 60] + [now]
            log(f"stream source ended (status {source.process.returncode}): restarting")
            source.process = None
            if len(restarts) > 5:
                log("the stream source keeps failing: see logs/ffmpeg.log")
                return shut_down(1)
            time.sleep(1)
            source.start()


if __name__ == "__main__":
    sys.exit(main())
