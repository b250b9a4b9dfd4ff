#!/usr/bin/env python3
"""The local station's service: the radio-hosting service's two resources over HTTPS on loopback.

  GET /time                                  the station clock, a JSON string such as
                                             "2026-12-11 10:00:00+01:00"
  GET /station/ormelund-radio/current_song   the song on air, a JSON object with every member
  GET /station/<other id>/current_song       a JSON error object, status 404

The clock starts at the moment the stream source starts (--epoch) and runs --time-scale times
faster than real time. The song on air follows the playlist in a loop: song i is on air from its
offset in the loop to offset + length, so at scale 1 the service names what the stream plays.
--song-lengths replaces the playlist's lengths in this timeline (the audio keeps its own); --lead
names each song that many seconds before it is heard.

A second, plain-HTTP listener on --control-port serves the control resources and the same two
resources without faults (the target of the "redirect-http" fault):

  GET|POST /_control                          state: faults, counts, clock, song, timeline
  GET|POST /_control?fault=NAME               this fault on its resources, all else normal
  GET|POST /_control?fault=NAME&only=time|song   this fault on one resource, the other unchanged
  GET|POST /_control?reset_counts=1           zero the request counts
  GET      /_counts                           request counts per path
  GET      /_served                           the last normal answers of the two resources,
                                              oldest first: [station clock, "time", null, null]
                                              or [station clock, "song", title, ends_at]
"""

import argparse
import json
import math
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
from collections import Counter, deque
from datetime import datetime, timedelta, timezone
from urllib.parse import parse_qs, urlsplit

import serving

ZONE = timezone(timedelta(hours=1))
ZONE_TEXT = "+01:00"
STATION_ID = "ormelund-radio"
BOTH = ("time", "song")

# Each fault and the resources it changes unless the switch names one ("only=").
FAULTS = {
    "normal": BOTH,
    "down": (),  # the HTTPS port closes, connections are refused; any other switch reopens it
    "hang": BOTH,  # the request is read and never answered
    "late": BOTH,  # the normal answer, LATE_SECONDS after the request came
    "far": BOTH,  # the normal answer, made on arrival and sent FAR_SECONDS later: a far service
    "slow": BOTH,  # the body is sent one byte a second
    "reset": BOTH,  # the connection is reset halfway through the body
    "big": BOTH,  # a valid answer padded to 5 MiB, sent chunked
    "empty": BOTH,  # status 200 with an empty body
    "redirect-loop": BOTH,  # 302 to the same address, for ever
    "redirect-http": BOTH,  # 302 to the same path over plain HTTP (the control port)
    "error500": BOTH,  # an HTML page with status 500
    "error503": BOTH,  # a JSON error object with status 503, as an overloaded service answers
    "json-array": BOTH,  # the normal answer inside a JSON array
    "json-string": ("song",),  # a JSON string in place of the song object
    "nulls": ("song",),  # every member of the song null
    "wrong-types": ("song",),  # members of the wrong JSON types
    "invalid-utf8": ("song",),  # the title holds bytes that are not UTF-8
    "huge-title": ("song",),  # a title of 100,000 characters
    "long-texts": ("song",),  # artist, title and album too long for one line, reaching high and low
    "mixed-case": ("song",),  # member names in other letter cases (Title, ALBUM)
    "bad-ends-at": ("song",),  # ends_at is not a timestamp, started_at is
    "title-newline": ("song",),  # the title holds a line break
    "same-song": ("song",),  # the first song of the playlist in every slot, with the slot's times
    "clock-t": ("time",),  # "2026-12-11T10:00:00+01:00"
    "clock-before-1970": ("time",),  # "1969-12-31 23:59:58+01:00"
    "clock-garbage": ("time",),  # a JSON string that is no timestamp
    "clock-bare": ("time",),  # the 19 characters of the timestamp, no quotes, no zone
}
LATE_SECONDS = 2
# A service on another continent: a new TLS connection costs three round trips of ~100 ms.
FAR_SECONDS = 0.3
BIG_SIZE = 5 * 1024 * 1024
# Texts that run past the player's panel, with capitals and marks above and letters below the line.
LONG_ARTIST = "Ångström & Bjørklund — Gyllene Pojkar och Flickor från Fjällbacka"
LONG_TEXTS = {"title": "Fjärilsdansen på Skärgårdsbryggan, Ypperligt Gjutjärn ÅÄÖ ÉÍ gjpqy",
              "album": "Ögonblick i Gjutjärnsgrytan — Sjöjungfruns Jätteäventyr (Utökad)"}
HUGE_TITLE_LENGTH = 100_000


def log(text):
    now = time.time()
    stamp = time.strftime("%H:%M:%S", time.localtime(now)) + f".{int(now % 1 * 1000):03d}"
    print(f"{stamp} {text}", file=sys.stderr, flush=True)


def format_time(seconds):
    """A service timestamp of the station's zone for whole seconds since 1970 (UTC)."""
    return datetime.fromtimestamp(seconds, ZONE).strftime("%Y-%m-%d %H:%M:%S") + ZONE_TEXT


def parse_time(text):
    """Seconds since 1970 (UTC) of "YYYY-MM-DD hh:mm:ss" read in the station's zone."""
    moment = datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").replace(tzinfo=ZONE)
    return int(moment.timestamp())


class Timeline:
    """The station clock and the playlist in time, in whole seconds of the station clock."""

    def __init__(self, songs, epoch, time_scale, lengths, clock_start, lead):
        self.songs = songs
        self.epoch = epoch
        self.time_scale = time_scale
        self.lengths = [lengths[i % len(lengths)] if lengths else int(song["length"])
                        for i, song in enumerate(songs)]
        self.offsets = [sum(self.lengths[:i]) for i in range(len(songs))]
        self.total = sum(self.lengths)
        self.start = parse_time(clock_start) if clock_start else int(epoch)
        self.lead = lead

    def clock(self):
        elapsed = max(0.0, (time.time() - self.epoch) * self.time_scale)
        return self.start + math.floor(elapsed)

    def song_at(self, clock):
        """(index, started_at, ends_at) of the song on air at the clock value."""
        loops, position = divmod(clock - self.start + self.lead, self.total)
        index = max(i for i, offset in enumerate(self.offsets) if offset <= position)
        started = self.start + loops * self.total + self.offsets[index] - self.lead
        return index, started, started + self.lengths[index]

    def describe(self):
        return {"epoch": self.epoch, "clock_start": format_time(self.start),
                "time_scale": self.time_scale, "lengths": self.lengths, "lead": self.lead}


class Station:
    """What the listeners share: timeline, playlist, faults and request counts."""

    def __init__(self, timeline, api_port, control_port):
        self.timeline = timeline
        self.api_port = api_port
        self.control_port = control_port
        self.lock = threading.Lock()
        self.faults = {"time": "normal", "song": "normal"}
        self.down = False
        self.counts = Counter()
        self.connections = serving.Connections()
        # What each answer of the API said and when, for tests that judge a listener by the
        # requests it really made rather than by a schedule of their own.
        self.served = deque(maxlen=4096)
        self.stopping = threading.Event()

    def song_record(self, clock, same_song=False):
        """The record of the song on air; with same_song, that of the playlist's first song in
        the slot of the song on air (its times, its length)."""
        index, started, ends = self.timeline.song_at(clock)
        song = self.songs[0 if same_song else index]
        artist = song["artist"]
        base = f"https://localhost:{self.api_port}"
        return {
            "id": song["id"],
            "type": "song",
            "title": song["title"],
            "album": song["album"],
            "length": self.timeline.lengths[index],
            "genre": song["genre"],
            "releaseyear": song["releaseyear"],
            "created_at": song["created_at"],
            "artist": {
                "name": artist["name"],
                "laut_id": artist["laut_id"],
                "url": f"{base}/artists/{artist['slug']}",
                "laut_url": f"{base}/artist/{artist['slug']}",
                "image": f"{base}/images/{artist['slug']}.jpg",
                "thumb": f"{base}/images/{artist['slug']}-thumb.jpg",
            },
            "started_at": format_time(started),
            "ends_at": format_time(ends),
        }

    @property
    def songs(self):
        return self.timeline.songs

    def state(self):
        clock = self.timeline.clock()
        with self.lock:
            return {"faults": dict(self.faults), "down": self.down, "counts": dict(self.counts),
                    "clock": format_time(clock), "current_song": self.song_record(clock),
                    "timeline": self.timeline.describe(), "known_faults": sorted(FAULTS)}


def to_json(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def answer_body(station, resource, fault, clock):
    """(status, content type, body bytes) of a resource under a fault that shapes the content."""
    if resource == "time":
        normal = json.dumps(format_time(clock)).encode()
        shaped = {
            "clock-t": lambda: json.dumps(format_time(clock).replace(" ", "T")).encode(),
            "clock-before-1970": lambda: b'"1969-12-31 23:59:58+01:00"',
            "clock-garbage": lambda: b'"half past the cuckoo"',
            "clock-bare": lambda: format_time(clock)[:19].encode(),
        }
    else:
        record = station.song_record(clock)
        normal = to_json(record)
        shaped = {
            "json-string": lambda: to_json(f"{record['artist']['name']} - {record['title']}"),
            "nulls": lambda: to_json({name: None for name in record}),
            "wrong-types": lambda: to_json(wrong_types(record)),
            "invalid-utf8": lambda: to_json(dict(record, title="@TITLE@")).replace(
                b"@TITLE@", b"Fj\xe4ril \xff\xfe i f\xc3"),
            "huge-title": lambda: to_json(dict(record, title=huge_title())),
            "long-texts": lambda: to_json(dict(record, **LONG_TEXTS, artist=dict(
                record["artist"], name=LONG_ARTIST))),
            "mixed-case": lambda: to_json(mixed_case(record)),
            "bad-ends-at": lambda: to_json(dict(record, ends_at="when it is over")),
            "title-newline": lambda: to_json(dict(record, title=record["title"] + "\nLive")),
            "same-song": lambda: to_json(station.song_record(clock, same_song=True)),
        }
    if fault in shaped:
        return 200, "application/json; charset=utf-8", shaped[fault]()
    if fault == "json-array":
        return 200, "application/json; charset=utf-8", b"[" + normal + b"]"
    if fault == "empty":
        return 200, "application/json; charset=utf-8", b""
    if fault == "error500":
        return 500, "text/html; charset=utf-8", (
            b"<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
            b"<body><h1>Internal Server Error</h1><p>The station is having a bad day.</p>"
            b"</body></html>\n")
    if fault == "error503":
        return 503, "application/json; charset=utf-8", to_json(
            {"error": "Service Unavailable", "status": 503})
    if fault == "big":
        if resource == "time":
            return 200, "application/json; charset=utf-8", normal.ljust(BIG_SIZE, b" ")
        padded = to_json(dict(record, padding="@PAD@"))
        fill = b"x" * (BIG_SIZE - len(padded) + len(b"@PAD@"))
        return 200, "application/json; charset=utf-8", padded.replace(b"@PAD@", fill)
    return 200, "application/json; charset=utf-8", normal


def wrong_types(record):
    return dict(record, id=str(record["id"]), title=4711, album=[record["album"]],
                length=str(record["length"]), genre={"name": record["genre"]},
                releaseyear=True, artist=record["artist"]["name"],
                started_at=1765443600, ends_at=False)


def huge_title():
    return ("Ørnen flyger över Ormelund " * (HUGE_TITLE_LENGTH // 20))[:HUGE_TITLE_LENGTH]


def mixed_case(record):
    names = {"id": "ID", "type": "Type", "title": "Title", "album": "ALBUM", "length": "Length",
             "genre": "GENRE", "releaseyear": "ReleaseYear", "created_at": "Created_At",
             "artist": "Artist", "started_at": "Started_At", "ends_at": "ENDS_AT",
             "name": "Name", "laut_id": "Laut_Id", "url": "URL", "laut_url": "Laut_URL",
             "image": "Image", "thumb": "THUMB"}
    return {names[key]: mixed_case(value) if isinstance(value, dict) else value
            for key, value in record.items()}


class ResetConnection(ConnectionAbortedError):
    """The answer ended the connection with a reset; nothing more is written."""


class Handler(serving.Handler):
    server_version = "OrmelundLocalStation/1.0"
    timeout = 30

    def do_GET(self):
        self.respond()

    def do_POST(self):
        self.respond()

    def respond(self):
        station = self.server.station
        url = urlsplit(self.path)
        path = url.path
        if self.server.control and path in ("/_control", "/_counts", "/_served"):
            return self.control(station, path, parse_qs(url.query))
        if self.command != "GET":
            return self.send_json(405, {"error": "method not allowed"})
        resource = None
        if path == "/time":
            resource = "time"
        elif path.startswith("/station/") and path.endswith("/current_song"):
            resource = "song"
        key = path if not self.server.control else "http:" + path
        with station.lock:
            station.counts[key] += 1
            fault = station.faults[resource] if resource and not self.server.control else "normal"
        self.fault = fault
        self.log_request_as_received()
        if resource is None:
            return self.send_json(404, {"error": "Not found", "status": 404})
        if fault == "hang":
            return self.hang()
        if fault == "late" and station.stopping.wait(LATE_SECONDS):
            return
        far = fault == "far"
        if far:
            fault = "normal"  # answered as usual, the connection kept as well, only later
        if fault == "redirect-loop":
            return self.redirect(self.path)
        if fault == "redirect-http":
            host = (self.headers.get("Host") or "localhost").rsplit(":", 1)[0] or "localhost"
            return self.redirect(f"http://{host}:{station.control_port}{self.path}")
        station_id = path[len("/station/"):-len("/current_song")]
        if resource == "song" and station_id != STATION_ID and fault == "normal":
            return self.send_json(404, {"error": "Station not found", "status": 404,
                                        "station": station_id})
        clock = station.timeline.clock()
        status, content_type, body = answer_body(station, resource, fault, clock)
        if fault == "normal":
            record = station.song_record(clock) if resource == "song" else {}
            with station.lock:
                station.served.append((format_time(clock), resource, record.get("title"),
                                       record.get("ends_at")))
        if far and station.stopping.wait(FAR_SECONDS):
            return  # the answer, made on arrival, is on its way as long as a far network takes
        if fault == "big":
            return self.send_chunked(status, content_type, body)
        # A normal answer leaves the connection open, as web servers do, so that a client that
        # would send its next request on it does (and the request log shows it).
        self.send_head(status, content_type, len(body), keep=fault == "normal")
        if fault == "slow":
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                if i + 1 < len(body) and station.stopping.wait(1.0):
                    return
        elif fault == "reset":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            # Give the client time to read the first half, or the reset may discard it unread.
            station.stopping.wait(0.5)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            raise ResetConnection()
        else:
            self.wfile.write(body)

    def control(self, station, path, query):
        if path == "/_counts":
            with station.lock:
                return self.send_json(200, dict(station.counts))
        if path == "/_served":
            with station.lock:
                return self.send_json(200, list(station.served))
        if "reset_counts" in query:
            with station.lock:
                station.counts.clear()
        if "fault" in query:
            name = query["fault"][0]
            only = query.get("only", [None])[0]
            if name not in FAULTS or only not in (None, "time", "song"):
                return self.send_json(400, {"error": f"unknown fault {name!r} or only={only!r}",
                                            "known_faults": sorted(FAULTS)})
            if not self.server.switch_fault(name, only):
                return self.send_json(409, {"error": "the service port could not be opened"})
        self.send_json(200, station.state())

    def log_request_as_received(self):
        """One line per request as it came on the wire: "request {json}" with the request line,
        the headers in their order, the client's address, the connection's number (counted from
        1 over the service's run) and, over TLS, the protocol and whether the client resumed an
        earlier session."""
        log("request " + json.dumps(dict(self.record(), fault=self.fault), ensure_ascii=False))

    def hang(self):
        # Keep the connection open without a word until the client gives up or the service stops.
        while not self.server.station.stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.5)
            if readable:
                try:
                    if not self.connection.recv(1024):
                        return
                except (OSError, ssl.SSLError):
                    return

    def redirect(self, location):
        body = b"Moved\n"
        self.send_head(302, "text/plain", len(body), headers=[("Location", location)])
        self.wfile.write(body)

    def send_json(self, status, value):
        body = to_json(value)
        self.send_head(status, "application/json; charset=utf-8", len(body))
        self.wfile.write(body)

    def send_head(self, status, content_type, length, keep=False, headers=()):
        super().send_head(status, content_type, length, keep, headers)
        self.wfile.flush()
        self.logged(status, keep)

    def send_chunked(self, status, content_type, body, keep=False):
        self.logged(status)
        super().send_chunked(status, content_type, body, keep)

    def logged(self, status, keep=False):
        self.close_connection = not keep
        scheme = "http" if self.server.control else "https"
        log(f"{scheme} {self.command} {self.path} {status} fault={getattr(self, 'fault', '-')}")

class Listener(serving.Listener):
    """One listening socket of the service, the HTTPS port's or the control port's."""

    def __init__(self, address, station, tls, control, switch_fault):
        self.station = station
        self.control = control
        self.switch_fault = switch_fault
        super().__init__(address, Handler, station.connections, tls,
                         on_tls_error=lambda error: log(f"tls handshake failed: {error}"))

    def handle_error(self, request, client_address):
        log(f"connection error: {sys.exc_info()[1]!r}")


def open_listeners(port, **kwargs):
    """Listeners on 127.0.0.1 and, where the machine has it, ::1; each serves in a thread."""
    listeners = [Listener(("127.0.0.1", port), **kwargs)]
    if socket.has_ipv6:
        try:
            listeners.append(Listener(("::1", port), **kwargs))
        except OSError as error:
            log(f"no listener on [::1]:{port}: {error}")
    return [listener.serve_in_background() for listener in listeners]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--playlist", required=True)
    parser.add_argument("--cert", required=True, help="server certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--control-port", type=int, default=8444)
    parser.add_argument("--epoch", type=float, default=None,
                        help="moment the stream source started (seconds since 1970); now")
    parser.add_argument("--time-scale", type=float, default=1.0)
    parser.add_argument("--song-lengths", default="",
                        help="comma-separated seconds replacing the playlist's lengths, cycled")
    parser.add_argument("--clock-start", default="",
                        help='clock at the epoch, "YYYY-MM-DD hh:mm:ss" in +01:00; the real time')
    parser.add_argument("--lead", type=int, default=0)
    parser.add_argument("--check", action="store_true", help="only check the settings")
    args = parser.parse_args()
    if args.time_scale <= 0:
        parser.error("--time-scale must be positive")
    try:
        lengths = [int(n) for n in args.song_lengths.split(",") if n.strip()]
    except ValueError:
        lengths = [0]
    if any(n <= 0 for n in lengths):
        parser.error("--song-lengths must be whole seconds above 0, separated by commas")

    with open(args.playlist, encoding="utf-8") as file:
        songs = json.load(file)["songs"]
    epoch = args.epoch if args.epoch is not None else time.time()
    try:
        timeline = Timeline(songs, epoch, args.time_scale, lengths, args.clock_start, args.lead)
    except ValueError:
        parser.error(f"--clock-start {args.clock_start!r} is not YYYY-MM-DD hh:mm:ss")
    if args.check:
        return
    station = Station(timeline, args.port, args.control_port)

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    service = {"listeners": []}
    switching = threading.Lock()

    def switch_fault(name, only):
        """Applies a fault switch; opens or closes the HTTPS port for "down" and "normal"."""
        with switching:
            down = name == "down"
            if down and service["listeners"]:
                for listener in service["listeners"]:
                    listener.shutdown()
                    listener.server_close()
                service["listeners"] = []
            if not down and not service["listeners"]:
                try:
                    service["listeners"] = open_listeners(args.port, station=station, tls=tls,
                                                          control=False,
                                                          switch_fault=switch_fault)
                except OSError as error:
                    log(f"cannot listen on port {args.port}: {error}")
                    return False
            with station.lock:
                station.down = down
                if not only:
                    station.faults = {"time": "normal", "song": "normal"}
                for resource in ((only,) if only else FAULTS[name]):
                    station.faults[resource] = name
            log(f"fault {name}{' only ' + only if only else ''}: {station.faults} down={down}")
            return True

    switch_fault("normal", None)
    if not service["listeners"]:
        sys.exit(1)
    open_listeners(args.control_port, station=station, tls=None, control=True,
                   switch_fault=switch_fault)

    def stop(signum, frame):
        station.stopping.set()

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
    log(f"service on https://localhost:{args.port}, control on http://127.0.0.1:"
        f"{args.control_port}, clock starts {format_time(timeline.start)} x{args.time_scale}")
    station.stopping.wait()
    log("service stopped")


if __name__ == "__main__":
    main()
