"""The demo's sample advertisements: 960 x 540 pictures drawn here, our own.

Each has a vertical gradient of its own colours, so that no row of one
picture equals a row of another, a diagonal band, a disc and a headline in
chunky block letters. Drawing is deterministic.
"""

import os

from png import write_png

WIDTH, HEIGHT = 960, 540

# 5 x 7 block letters, one string per row, "#" for ink.
GLYPHS = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    " ": ["     "] * 7,
}

# File name, headline, gradient top and bottom, band, disc, letters.
ADVERTS = [
    ("01-fresh-coffee.png", "FRESH COFFEE", (120, 60, 30), (240, 180, 110), (90, 40, 20), (255, 236, 200),
     (255, 255, 255)),
    ("02-city-bikes.png", "CITY BIKES", (10, 90, 160), (120, 220, 240), (0, 60, 120), (255, 210, 0),
     (255, 255, 255)),
    ("03-summer-sale.png", "SUMMER SALE", (250, 80, 90), (255, 200, 60), (200, 30, 80), (255, 255, 160),
     (40, 20, 60)),
    ("04-new-tours.png", "NEW TOURS", (20, 120, 70), (170, 230, 120), (10, 80, 50), (250, 250, 250),
     (20, 40, 30)),
]


def mix(a, b, t):
    return bytes(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def draw(headline, top, bottom, band, disc, letters):
    scale = 12
    text_width = (len(headline) * 6 - 1) * scale
    text_left = (WIDTH - text_width) // 2
    text_top = 330
    rows = []
    for y in range(HEIGHT):
        row = bytearray(mix(top, bottom, y / (HEIGHT - 1)) * WIDTH)
        # A band falling to the right, 90 pixels wide.
        start = max(0, y * 2 - 300)
        end = min(WIDTH, y * 2 - 210)
        if start < end:
            row[start * 3:end * 3] = bytes(band) * (end - start)
        # A disc of radius 110 centred at (700, 150).
        dy = y - 150
        if abs(dy) <= 110:
            half = int((110 * 110 - dy * dy) ** 0.5)
            row[(700 - half) * 3:(700 + half) * 3] = bytes(disc) * (2 * half)
        glyph_row = (y - text_top) // scale
        if 0 <= glyph_row < 7:
            for i, letter in enumerate(headline):
                for column, cell in enumerate(GLYPHS[letter][glyph_row]):
                    if cell == "#":
                        x = text_left + (i * 6 + column) * scale
                        row[x * 3:(x + scale) * 3] = bytes(letters) * scale
        rows.append(bytes(row))
    return b"".join(rows)


def make_pictures(folder):
    """Writes every advert into `folder` and returns [(path, rgb bytes)] in playlist order."""
    os.makedirs(folder, exist_ok=True)
    made = []
    for name, *design in ADVERTS:
        rgb = draw(*design)
        path = os.path.join(folder, name)
        write_png(path, WIDTH, HEIGHT, rgb)
        made.append((path, rgb))
    return made
