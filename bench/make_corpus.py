#!/usr/bin/python3
"""Rebuilds bench/corpus/ (git-ignored): a 24-megapixel photo-like RGB JPEG
made from smooth gradients, shapes and sensor-like noise, so that every run
and every machine measures the same pixels."""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def make_photo(path, width=6000, height=4000):
    # A soft studio backdrop: two gradients multiplied together.
    horizontal = Image.linear_gradient("L").resize((width, height)).rotate(90, expand=False)
    vertical = Image.linear_gradient("L").resize((width, height))
    base = Image.merge("RGB", (horizontal, vertical, Image.new("L", (width, height), 170)))
    draw = ImageDraw.Draw(base)
    # A "product": ellipses and boxes with hard and soft edges.
    for i in range(40):
        x = (i * 733) % (width - 800)
        y = (i * 421) % (height - 800)
        colour = ((i * 53) % 256, (i * 97) % 256, (i * 31) % 256)
        if i % 2:
            draw.ellipse((x, y, x + 300 + i * 10, y + 200 + i * 7), fill=colour)
        else:
            draw.rectangle((x, y, x + 250 + i * 9, y + 350 + i * 5), fill=colour, outline=(0, 0, 0), width=6)
    base = base.filter(ImageFilter.GaussianBlur(1.2))
    noise = Image.effect_noise((width, height), 18).convert("RGB")
    photo = Image.blend(base, noise, 0.08)
    photo.save(path, "JPEG", quality=92, subsampling=0)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    path = os.path.join(CORPUS, "photo_24mp.jpg")
    if os.path.exists(path) and "--force" not in sys.argv:
        print(path)
        return
    make_photo(path)
    print(path)


if __name__ == "__main__":
    main()
