"""Renders the pictures of resources/pictures.table, whose head describes the notation.

usage: pictures.py render TABLE BUNDLE QRC_FILE    renders a bundle beside QRC_FILE, which lists it
       pictures.py export TABLE BUNDLE FOLDER      renders a bundle at its own size into FOLDER, as files named
                                                   by the rows' names
       pictures.py check TABLE ROOT                fails on a resource path in the code that has no picture
"""

import functools
import hashlib
import io
import math
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.ttLib import TTFont
from PIL import Image

from sources import place, source_files

ICON_FONT = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
ICON_NAMES = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"
ILLUSTRATIONS = Path(__file__).resolve().parent.parent / "illustrations"
CODE_FOLDERS = ["common", "uikit", "recovery", "survey", "feedback", "installer", "resources/styles"]

PALETTE = {
    "accent": "#269af3", "accent-hover": "#1287e3", "accent-pressed": "#0b72c6", "tint": "#e3f2fc",
    "tint-strong": "#bfe0fa", "deleted": "#ff8957", "success": "#3cc47c", "warning": "#ffb020", "danger": "#f0524f",
    "ink": "#2b2b2b", "muted": "#707070", "faint": "#a1a1a1", "line": "#c5c8c9", "panel": "#f2f5f7",
}


@dataclass
class Picture:
    bundle: str
    name: str
    width: int
    height: int
    layers: str
    frames: int
    frame_ms: int


# The table

def variants(row):
    """Expands "a_{x,y} ... {1,2}" to "a_x ... 1" and "a_y ... 2"."""
    choice = re.compile(r"(?<!\$)\{([^{}]*)\}")
    counts = {group.count(",") + 1 for group in choice.findall(row)}
    if len(counts) > 1:
        raise ValueError("the braces of one row must hold equally many choices")
    return [choice.sub(lambda m: m[1].split(",")[i], row) for i in range(counts.pop() if counts else 1)]


def read_table(table):
    pictures, bundle, folder = {}, "", ""
    for number, line in enumerate(Path(table).read_text(encoding="utf-8").splitlines(), 1):
        try:
            if heading := re.fullmatch(r"\[(\w+) :/(.*)\]", line):
                bundle, folder = heading.groups()
            elif line and not line.startswith("#"):
                for row in variants(line):
                    name, size, layers = (cell.strip() for cell in row.split("|"))
                    width, height, frames, frame_ms = re.fullmatch(r"(\d+)x(\d+)(?: +(\d+)x(\d+)ms)?", size).groups(1)
                    if folder + name in pictures:
                        raise ValueError(f"{name} is listed twice")
                    pictures[folder + name] = Picture(bundle, folder + name, int(width), int(height), layers,
                                                      int(frames), int(frame_ms))
        except (ValueError, AttributeError) as error:
            sys.exit(f"{table}:{number}: {error}")
    return pictures


# Drawing: every picture becomes an SVG document

@functools.cache
def icon_font():
    names = re.findall(r'"?([\w-]+)"?:\s*"?\\?([0-9a-f]{4,6})\b', Path(ICON_NAMES).read_text())
    return TTFont(ICON_FONT), {name: int(code, 16) for name, code in names}


def glyph(name, x, y, size, fill="muted", rotate=0, opacity=1):
    """An icon-font glyph centred on (x, y)."""
    font, codes = icon_font()
    glyphs = font.getGlyphSet()
    pen = SVGPathPen(glyphs)
    glyphs[font.getBestCmap()[codes[name]]].draw(pen)
    em = font["head"].unitsPerEm
    scale = float(size) / em
    return (f'<path fill="{fill}" opacity="{opacity}" d="{pen.getCommands()}" transform="translate({x} {y}) '
            f'rotate({rotate}) scale({scale} {-scale}) translate({-em / 2} {-em / 2})"/>')


def box(x, y, w, h, fill="none", stroke="none", line=1, radius=0, opacity=1):
    """A rectangle centred on (x, y), with its outline inside."""
    inset = 0 if stroke == "none" else float(line)
    w, h = float(w) - inset, float(h) - inset
    return (f'<rect x="{float(x) - w / 2}" y="{float(y) - h / 2}" width="{w}" height="{h}" rx="{radius}" '
            f'fill="{fill}" stroke="{stroke}" stroke-width="{line}" opacity="{opacity}"/>')


def evaluate(text, values):
    """Replaces each ${expression}."""
    names = {**vars(math), "min": min, "max": max, "abs": abs, "int": int, **values}
    return re.sub(r"\$\{([^{}]*)\}", lambda m: str(eval(m[1], {"__builtins__": {}}, names)), text)


def illustration(file, x, y, w, h, values):
    svg = evaluate((ILLUSTRATIONS / file).read_text(encoding="utf-8"), values)
    svg = re.sub(r"<glyph ([^>]*)/>", lambda m: glyph(**dict(re.findall(r'(\w+)="([^"]*)"', m[1]))), svg)
    w, h = float(w), float(h)
    return svg.replace("<svg", f'<svg x="{float(x) - w / 2}" y="{float(y) - h / 2}" width="{w}" height="{h}"', 1)


def number_or_text(text):
    try:
        return float(text)
    except ValueError:
        return text


def draw_layer(layer, width, height, t):
    kind, *words = shlex.split(layer)
    subject = words.pop(0) if kind in ("glyph", "svg") else None
    options = {"x": width / 2, "y": height / 2, **dict(word.split("=", 1) for word in words)}
    side = min(width, height)
    if kind == "glyph":
        return glyph(subject, **{"size": side, **options})
    if kind == "box":
        return box(**{"w": width, "h": height, **options})
    if kind == "disc":
        size = options.pop("size", side)
        return box(w=size, h=size, radius=size, **options)
    if kind == "svg":
        frame = [options.pop(key, default) for key, default in (("x", 0), ("y", 0), ("w", width), ("h", height))]
        return illustration(subject, *frame, {"t": t, **{key: number_or_text(v) for key, v in options.items()}})
    raise ValueError(f"unknown layer {kind}")


def draw_frames(picture):
    """The picture as one SVG document a frame."""
    def draw(t):
        layers = evaluate(picture.layers, {"t": t}).split(";")
        body = "".join(draw_layer(layer, picture.width, picture.height, t) for layer in layers)
        body = re.sub(r'\b(fill|stroke|stop-color|flood-color)="([a-z-]+)"',
                      lambda m: f'{m[1]}="{PALETTE.get(m[2], m[2])}"', body)
        return f'<svg xmlns="http://www.w3.org/2000/svg" width="{picture.width}" height="{picture.height}">{body}</svg>'

    try:
        return [draw(frame / picture.frames) for frame in range(picture.frames)]
    except Exception as error:
        sys.exit(f"{picture.name}: {error!r}")


# Rendering

def rasterise(svg, scale):
    return subprocess.run(["rsvg-convert", "--zoom", str(scale)], input=svg.encode(), stdout=subprocess.PIPE,
                          check=True).stdout


def gif_frame(png):
    """A GIF pixel is opaque or clear, so soft edges are blended with white, the colour of the pages."""
    image = Image.open(io.BytesIO(png)).convert("RGBA")
    frame = Image.alpha_composite(Image.new("RGBA", image.size, "white"), image).convert("RGB").quantize(255)
    colours = frame.getpalette()[:255 * 3]
    frame.putpalette(colours + [0] * (255 * 3 - len(colours)) + [255, 0, 255])
    frame.paste(255, image.getchannel("A").point(lambda alpha: 255 if alpha < 32 else 0))
    return frame


def encode(picture, frames, scale):
    if picture.name.endswith(".gif"):
        first, *rest = (gif_frame(rasterise(frame, scale)) for frame in frames)
        output = io.BytesIO()
        first.save(output, "GIF", save_all=True, append_images=rest, duration=picture.frame_ms, loop=0, disposal=2,
                   transparency=255, optimize=False)
        return output.getvalue()
    return rasterise(frames[0], scale)


def render(table, bundle, qrc):
    """Files are named after what they show, so only changed pictures are rendered again."""
    folder = Path(qrc).with_suffix("")
    folder.mkdir(parents=True, exist_ok=True)
    renderer = Path(__file__).read_text(encoding="utf-8")
    entries, jobs = [], {}
    for picture in read_table(table).values():
        if picture.bundle != bundle:
            continue
        frames = draw_frames(picture)
        stem, suffix = picture.name.rsplit(".", 1)
        for scale, mark in ((1, ""), (2, "@2x")):
            digest = hashlib.sha1(repr((renderer, frames, picture.frame_ms, scale)).encode()).hexdigest()
            file = folder / f"{digest}.{suffix}"
            entries.append(f"<file alias={quoteattr(f'{stem}{mark}.{suffix}')}>{escape(str(file))}</file>\n")
            if not file.exists():
                jobs[file] = (picture, frames, scale)
    with ThreadPoolExecutor() as pool:
        for file, content in zip(jobs, pool.map(lambda job: encode(*job), jobs.values())):
            file.write_bytes(content)
    Path(qrc).write_text(f"<RCC><qresource>\n{''.join(entries)}</qresource></RCC>\n", encoding="utf-8")


def export(table, bundle, folder):
    """For files outside the programs, such as the desktop icon, that are looked up by their path."""
    for picture in read_table(table).values():
        if picture.bundle == bundle:
            file = Path(folder) / picture.name
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_bytes(encode(picture, draw_frames(picture), 1))


# Checking

def used_pictures(code):
    """Yields (offset, resource name) of the pictures that a source file names in full."""
    for match in re.finditer(r':/(?!/)([^"\'\n%:;()<>&]+\.(?:png|gif))', code):
        yield match.start(), match[1]
    for match in re.finditer(r'setButtonImageStyle\([^,]+,\s*"([^"]+)",\s*"([^"]+)"', code):
        for state in ("normal", "hover", "click"):
            yield match.start(), f"{match[1]}/{match[2]}_{state}.png"


def check(table, root):
    pictures = read_table(table)
    errors = [f"{place(path, code, offset)}: there is no picture :/{name}"
              for path, code in source_files(root, CODE_FOLDERS, {".cpp", ".h", ".ui", ".qss"})
              for offset, name in used_pictures(code) if name not in pictures]
    if errors:
        sys.exit("\n".join(errors))


if __name__ == "__main__":
    {"render": render, "export": export, "check": check}[sys.argv[1]](*sys.argv[2:])
