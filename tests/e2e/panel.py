"""The real program's now-playing panel read from screenshots, for the end-to-end tests.

Each row's value is compared, pixel for pixel (within a few levels of smoothing), with a rendering
of a text in the program's fonts and colour by pango-view; the local station's clock and current
song are read from its control port. Positions are those of the window at 96 DPI.
"""
import json
import subprocess
import urllib.request
from datetime import datetime

W = 730                      # the window's width in pixels
PANEL_X, PANEL_Y = 170, 26   # the panel's top-left corner in the window
VALUE_X, VALUE_W = 105, 454  # where the values start in the panel, and the room to its edge
# Rows compared, in panel pixels: the part of each text cell that no other text reaches (the
# title's descenders reach into the album's cell, the album's into the time left's).
# Cell y, first row compared in the cell, rows compared, font size in pixels.
ROWS = {"artist": (25, 0, 35, 19), "title": (60, 0, 20, 16), "album": (80, 3, 18, 16)}
COUNTDOWN = (101, 2, 16, 16)
PLACEHOLDERS = ("Titelname", "Artistenname", "Albumname")


def same(a, b):
    """Two regions a few levels of smoothing apart at most, in every pixel."""
    return len(a) == len(b) and all(abs(x - y) <= 48 for x, y in zip(a, b))


def clock(text):
    """Seconds of a service timestamp's first 19 characters (no zone)."""
    return int(datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").timestamp())


def duration(seconds):
    """The countdown's text for less than an hour."""
    return f"{seconds // 60:02d} : {seconds % 60:02d}"


def playlist_songs(path):
    """(title, artist, album) of every song of the station's playlist."""
    songs = json.load(open(path, encoding="utf-8"))["songs"]
    return [(s["title"], s["artist"]["name"], s["album"]) for s in songs]


class Panel:
    def __init__(self, work, window, control, faces):
        self.work, self.window, self.control, self.faces = work, window, control, faces
        self.renders = {}

    def render(self, text, px, rows, skip=0):
        """TEXT as the program draws it at a value's x, rows skip..skip+rows of its cell."""
        key = (text, px, rows, skip)
        if key not in self.renders:
            cell = f"{self.work}/cell.png"
            subprocess.run(["pango-view", "-q", "--backend=cairo", "--margin=0",
                            "--background=#000000", "--foreground=#7c86a0",
                            f"--font={self.faces} {px}px", f"--text={text}", "-o", cell],
                           check=True)
            self.renders[key] = subprocess.run(
                ["convert", cell, "-background", "black", "-extent",
                 f"{VALUE_W}x{rows + skip}", "-crop", f"{VALUE_W}x{rows}+0+{skip}", "+repage",
                 "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return self.renders[key]

    @staticmethod
    def region(shot, y, rows):
        """The value part of panel rows y..y+rows of a screenshot."""
        x0 = (PANEL_X + VALUE_X) * 3
        return b"".join(shot[((PANEL_Y + y + r) * W) * 3 + x0:((PANEL_Y + y + r) * W) * 3 + x0
                             + VALUE_W * 3] for r in range(rows))

    def shot(self):
        """The window's picture, raw RGB. A grab that hangs (it did, once, on a busy machine) is
        given up after a while and tried again."""
        for attempt in range(3):
            try:
                grab = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                                      capture_output=True, timeout=20)
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise
                continue
            if grab.returncode != 0:
                raise RuntimeError(f"import failed: {grab.stderr.decode(errors='replace')}")
            return grab.stdout

    def shows(self, shot, row, text):
        """Whether the row ("artist", "title", "album") shows TEXT."""
        y, skip, rows, px = ROWS[row]
        return same(self.region(shot, y + skip, rows), self.render(text, px, rows, skip))

    def song_shown(self, shot, candidates):
        """The (title, artist, album) of CANDIDATES (or the placeholders) whose three rows the
        screenshot shows, or None."""
        for title, artist, album in list(candidates) + [PLACEHOLDERS]:
            texts = {"artist": artist, "title": title, "album": album}
            if all(self.shows(shot, row, texts[row]) for row in ROWS):
                return (title, artist, album)
        return None

    def countdown_blank(self, shot):
        y, skip, rows, _ = COUNTDOWN
        return not any(self.region(shot, y + skip, rows))

    def countdown_shows(self, shot, seconds):
        y, skip, rows, px = COUNTDOWN
        return same(self.region(shot, y + skip, rows),
                    self.render(duration(seconds), px, rows, skip))

    def station(self):
        """The station's clock and the song record it names now."""
        state = json.load(urllib.request.urlopen(f"{self.control}/_control", timeout=5))
        return clock(state["clock"]), state["current_song"]

    def fault(self, name, only=None):
        """Switches a fault of the station on (everything else normal unless ONLY names one)."""
        query = f"fault={name}" + (f"&only={only}" if only else "")
        request = urllib.request.Request(f"{self.control}/_control?{query}", method="POST")
        urllib.request.urlopen(request, timeout=5).read()
