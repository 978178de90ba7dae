#!/usr/bin/env python3
"""Helpers of bench/fidelity.sh (standard library only).

  fidelity.py site FOLDER            writes the generated designer site
  fidelity.py serve FOLDER LOG       serves FOLDER on 127.0.0.1 (an ephemeral
                                     port, printed), one requested path a line in LOG
  fidelity.py coverage LOG TREE      share of the paths in LOG (the page's
                                     materials) that TREE holds a file for
  fidelity.py diff A.png B.png       share of pixels that differ
"""
import http.server
import os
import struct
import sys
import zlib


# ---- PNG -------------------------------------------------------------------

def write_png(path, width, height, row_of):
    """row_of(y) -> bytes of one RGB row."""
    raw = b"".join(b"\x00" + row_of(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def striped(path, width, height, colour_a, colour_b, stripe=12):
    row_a = bytes(colour_a) * width
    row_b = bytes(colour_b) * width
    write_png(path, width, height, lambda y: row_a if (y // stripe) % 2 == 0 else row_b)


def checkered(path, width, height, colour_a, colour_b, cell=16):
    rows = []
    for phase in (0, 1):
        rows.append(b"".join(bytes(colour_a if ((x // cell) + phase) % 2 == 0 else colour_b)
                             for x in range(width)))
    write_png(path, width, height, lambda y: rows[(y // cell) % 2])


def read_png(path):
    """(width, height, rows of RGBA-or-RGB bytes) of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour_type in (2, 6), (depth, colour_type)
            channels = 3 if colour_type == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def diff(a_path, b_path):
    wa, ha, ca, a = read_png(a_path)
    wb, hb, cb, b = read_png(b_path)
    if (wa, ha) != (wb, hb):
        return 1.0
    differing = 0
    for row_a, row_b in zip(a, b):
        if row_a == row_b:
            continue
        for x in range(wa):
            pa, pb = row_a[x * ca:x * ca + 3], row_b[x * cb:x * cb + 3]
            if any(abs(p - q) > 8 for p, q in zip(pa, pb)):
                differing += 1
    return differing / (wa * ha)


# ---- the designer site -------------------------------------------------------

PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>Atelier North - brand and interface design</title>
<link rel="stylesheet" href="/css/main.css?v=3">
<link rel="icon" href="/img/favicon.png">
<link rel="preload" as="image" href="img/hero-fg.png">
<link rel="modulepreload" href="/js/app.js">
<style>
@import "css/extra.css";
.hero { background: #123 url('/img/hero-bg.png') repeat-x; }
.quote { background-image: url(img/quote.png); }
</style>
<script src="/vendor/chart.js/Chart.min.js"></script>
</head><body>
<header class="top"><a href="/"><img src="/img/logo.png" width="200" height="60" alt="Atelier North"></a>
<nav><a href="work.html">Work</a> <a href="about.html">About</a> <a href="contact.php">Contact</a></nav></header>
<section class="hero"><h1 class="display">Quiet brands, loud ideas</h1>
<img src="img/hero-fg.png" width="300" height="120" alt=""></section>
<section class="banner"></section>
<section class="cards">
CARDS
</section>
<section class="media">
<img src="img/photo-small.png" srcset="img/photo-1x.png 1x, img/photo-2x.png 2x" width="360" height="240" alt="Studio">
<picture><source srcset="img/pic-wide.png"><img src="img/pic-fallback.png" width="360" height="240" alt="Desk"></picture>
<img class="lazy" src="img/blank.png" data-src="img/lazy.png" width="360" height="240" alt="Sketches">
</section>
<section class="more">
<video poster="media/poster.png" width="400" height="225"></video>
<canvas id="chart" width="400" height="225"></canvas>
<svg width="120" height="120"><use href="/img/icons.svg#dot"/></svg>
<div class="badge" id="badge">static</div>
</section>
<section class="quote"><p>Design is how it works.</p></section>
<script>
document.querySelectorAll("img.lazy").forEach(function (img) { img.src = img.dataset.src; });
drawChart(document.getElementById("chart"));
</script>
<script type="module" src="/js/app.js"></script>
</body></html>
"""

CARD = '<div class="card" style="background-image: url(\'/img/card-{n}.png\')"><h3>Project {n}</h3></div>'

MAIN_CSS = """@import "parts/fonts.css";
@import url(parts/layout.css);
body { margin: 0; font: 16px/1.4 sans-serif; background: url(/img/paper.png); }
.top { height: 80px; background: url("../img/top.png") repeat-x; display: flex; align-items: center; gap: 40px; }
.banner { height: 120px; background-image: image-set("../img/banner.png" 1x, "../img/banner@2x.png" 2x); }
.badge { width: 120px; height: 40px; background: #ccc; display: inline-block; }
"""

FONTS_CSS = """@font-face { font-family: "BenchDisplay"; src: url(/fonts/display.ttf) format("truetype"); }
.display { font-family: "BenchDisplay", monospace; font-size: 56px; color: white; margin: 0; padding: 30px; }
"""

LAYOUT_CSS = """.hero { height: 300px; }
.cards { display: grid; grid-template-columns: repeat(3, 1fr); gap: 12px; padding: 12px; }
.card { height: 200px; background-size: cover; }
.card h3 { margin: 0; padding: 8px; color: #fff; }
.media, .more { display: flex; gap: 12px; padding: 12px; flex-wrap: wrap; }
.quote { height: 140px; font-size: 28px; padding: 20px; }
"""

EXTRA_CSS = """.more { background: url(../img/more-bg.png); }
"""

CHART_JS = """function drawChart(canvas) {
  var g = canvas.getContext("2d");
  var colours = ["#e63946", "#f1a208", "#2a9d8f", "#264653", "#8338ec"];
  for (var i = 0; i < 5; i++) { g.fillStyle = colours[i]; g.fillRect(20 + i * 75, 200 - i * 35 - 40, 60, i * 35 + 40); }
}
"""

APP_JS = """import { paint } from "./components/badge.js";
paint(document.getElementById("badge"));
"""
BADGE_JS = """import { accent } from "../util/colours.js";
export function paint(el) { el.style.background = accent; el.textContent = "module"; }
"""
COLOURS_JS = """export const accent = "#ff006e";
"""

ICONS_SVG = """<svg xmlns="http://www.w3.org/2000/svg"><symbol id="dot" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5" fill="#3a86ff"/></symbol></svg>
"""


def make_site(root):
    def path(rel):
        full = os.path.join(root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        return full

    def text(rel, content):
        with open(path(rel), "w") as f:
            f.write(content)

    cards = "\n".join(CARD.format(n=n) for n in range(1, 7))
    text("index.html", PAGE.replace("CARDS", cards))
    text("css/main.css", MAIN_CSS)
    text("css/parts/fonts.css", FONTS_CSS)
    text("css/parts/layout.css", LAYOUT_CSS)
    text("css/extra.css", EXTRA_CSS)
    text("vendor/chart.js/Chart.min.js", CHART_JS)
    text("js/app.js", APP_JS)
    text("js/components/badge.js", BADGE_JS)
    text("js/util/colours.js", COLOURS_JS)
    text("img/icons.svg", ICONS_SVG)
    with open("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "rb") as f:
        font = f.read()
    with open(path("fonts/display.ttf"), "wb") as f:
        f.write(font)

    palette = [(230, 57, 70), (241, 162, 8), (42, 157, 143), (38, 70, 83), (131, 56, 236),
               (58, 134, 255), (255, 0, 110), (6, 214, 160), (17, 138, 178), (7, 59, 76)]
    striped(path("img/logo.png"), 200, 60, palette[0], palette[1])
    striped(path("img/hero-bg.png"), 40, 300, palette[3], palette[8], 30)
    checkered(path("img/hero-fg.png"), 300, 120, palette[6], palette[7])
    striped(path("img/top.png"), 20, 80, (250, 250, 250), (230, 230, 240), 8)
    checkered(path("img/paper.png"), 64, 64, (246, 241, 231), (236, 228, 212), 32)
    striped(path("img/banner.png"), 1200, 120, palette[4], palette[5], 20)
    striped(path("img/banner@2x.png"), 2400, 240, palette[4], palette[5], 40)
    for n in range(1, 7):
        checkered(path("img/card-%d.png" % n), 400, 200, palette[n % 10], palette[(n + 3) % 10], 20 + n * 4)
    striped(path("img/photo-small.png"), 36, 24, (0, 0, 0), (255, 255, 255), 2)
    checkered(path("img/photo-1x.png"), 360, 240, palette[2], palette[9], 24)
    checkered(path("img/photo-2x.png"), 720, 480, palette[2], palette[9], 48)
    striped(path("img/pic-wide.png"), 360, 240, palette[7], palette[0], 16)
    striped(path("img/pic-fallback.png"), 360, 240, (128, 128, 128), (96, 96, 96), 16)
    striped(path("img/blank.png"), 4, 4, (255, 255, 255), (255, 255, 255))
    checkered(path("img/lazy.png"), 360, 240, palette[8], palette[1], 30)
    striped(path("media/poster.png"), 400, 225, palette[5], palette[3], 25)
    checkered(path("img/more-bg.png"), 48, 48, (220, 235, 250), (200, 220, 245), 24)
    striped(path("img/quote.png"), 30, 140, (255, 240, 200), (250, 225, 170), 14)
    striped(path("img/favicon.png"), 16, 16, palette[0], palette[0])


# ---- serving and coverage ------------------------------------------------------

def serve(folder, log_path):
    log = open(log_path, "a", buffering=1)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def do_GET(self):
            log.write(self.path + "\n")
            super().do_GET()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("serving at http://127.0.0.1:%d/index.html" % server.server_address[1], flush=True)
    server.serve_forever()


def coverage(log_path, tree):
    wanted = []
    for line in open(log_path):
        path = line.strip().split("?")[0].split("#")[0]
        if path and path not in ("/", "/index.html") and path not in wanted:
            wanted.append(path)
    names = set()
    for _, _, files in os.walk(tree):
        # A copy may keep the query in the name ("main.css?v=3").
        names.update(name.split("?")[0] for name in files)
    found = [p for p in wanted if os.path.basename(p) in names]
    missing = [p for p in wanted if os.path.basename(p) not in names]
    return len(found), len(wanted), missing


def main():
    command = sys.argv[1]
    if command == "site":
        make_site(sys.argv[2])
    elif command == "serve":
        serve(sys.argv[2], sys.argv[3])
    elif command == "coverage":
        found, wanted, missing = coverage(sys.argv[2], sys.argv[3])
        print("%d %d %s" % (found, wanted, " ".join(missing)))
    elif command == "diff":
        print("%.4f" % diff(sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
