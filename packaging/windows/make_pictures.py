"""The setup's pictures, drawn from the application's icon in its own colours (those of the
placeholder page): the side picture of the welcome and finish pages (164x314) and the header
of the other pages (150x57), as the 24-bit bitmaps NSIS takes.

    make_pictures.py <icon PNG, 256x256> <side picture .bmp> <header .bmp>
"""

import sys

from PIL import Image

BACKGROUND = (0x0B, 0x12, 0x20)  # #0B1220, the page's background
ACCENT = (0x94, 0xA6, 0xBF)  # #94A6BF, its secondary text


def gradient(size, top, bottom):
    """A vertical blend from top to bottom."""
    width, height = size
    picture = Image.new("RGB", size)
    for y in range(height):
        t = y / max(height - 1, 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        picture.paste(colour, (0, y, width, y + 1))
    return picture


def place(picture, icon, side, centre):
    scaled = icon.resize((side, side), Image.LANCZOS)
    x, y = centre[0] - side // 2, centre[1] - side // 2
    picture.paste(scaled, (x, y), scaled)


def main(icon_path, side_path, header_path):
    icon = Image.open(icon_path).convert("RGBA")
    # Slightly lighter at the bottom, so the dark icon stands out near the top.
    lighter = tuple(round(c + (a - c) * 0.18) for c, a in zip(BACKGROUND, ACCENT))
    side = gradient((164, 314), BACKGROUND, lighter)
    place(side, icon, 112, (82, 100))
    side.paste(ACCENT, (32, 176, 132, 178))
    side.save(side_path, format="BMP")

    header = Image.new("RGB", (150, 57), BACKGROUND)
    place(header, icon, 45, (75, 28))
    header.save(header_path, format="BMP")


if __name__ == "__main__":
    main(*sys.argv[1:4])
