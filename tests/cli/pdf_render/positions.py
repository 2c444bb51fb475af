# Passes the case's output through, then reads the words' boxes from a
# document with pdftotext -bbox and checks where the named words sit:
#   python3 positions.py PDF
# Each check prints its name and true or false, with the figures when false.
import re
import subprocess
import sys

print(sys.stdin.read(), end="")
html = subprocess.run(["pdftotext", "-bbox", sys.argv[1], "-"], capture_output=True, text=True, check=True).stdout
boxes = {}
for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html):
    boxes.setdefault(m.group(5), tuple(float(m.group(i)) for i in range(1, 5)))

# The content box of an A4 page with 12 mm margins, in points.
left, right = 12 * 72 / 25.4, 595.276 - 12 * 72 / 25.4
width = right - left


def check(name, ok, *figures):
    print(name, "true" if ok else "false " + " ".join(f"{f:.2f}" for f in figures))


def near(a, b, tolerance=1.5):
    return abs(a - b) <= tolerance


x0, y0, x1, y1 = 0, 1, 2, 3
b = boxes
check("header blocks share a line", near(b["Seller"][y0], b["Invoice"][y0], 0.1), b["Seller"][y0], b["Invoice"][y0])
check("seller at the left edge", near(b["Seller"][x0], left), b["Seller"][x0])
check("invoice number at the right edge", near(b["No.7"][x1], right), b["No.7"][x1])
check("gap between row items", near(b["Right"][x0] - b["Left"][x1], 9), b["Right"][x0] - b["Left"][x1])
total_x = right - width * 0.45 + width * 0.05
check("totals block right-aligned, 40% wide, 5% padding", near(b["Total"][x0], total_x), b["Total"][x0], total_x)
check("totals amount on the totals line", near(b["99.00"][y0], b["Total"][y0], 0.1), b["99.00"][y0])
check("percent margin", near(b["Half"][x0], left + width / 2), b["Half"][x0])
mid = (b["Mid"][x0] + b["Mid"][x1]) / 2
check("centred item", near(mid, left + width / 2), mid)
check("space-around", near(b["P"][x0] - left, right - b["Q"][x1], 1.0), b["P"][x0] - left, right - b["Q"][x1])
check("column items end at the right", near(b["Up"][x1], right) and near(b["Down"][x1], right), b["Up"][x1])
tight = b["Two"][y0] - b["One"][y0]
spaced = b["Down"][y0] - b["Up"][y0]
check("column gap of 20pt", near(spaced - tight, 20, 0.5), spaced - tight)
check("reversed row", b["Second"][x1] < b["First"][x0] and near(b["First"][x1], right), b["First"][x1])
# Word boxes span the line, so a centred short line starts half the
# difference of the heights below the top of the 60pt item.
line = b["Short"][y1] - b["Short"][y0]
check("row items centred across", near(b["Short"][y0] - b["Tall"][y0], (60 - line) / 2, 1.0),
      b["Short"][y0] - b["Tall"][y0], line)
check("vertical percent margin of the width", near(b["Below"][y0] - b["Above"][y0], line + width / 10, 0.5),
      b["Below"][y0] - b["Above"][y0], line + width / 10)
check("percent cell padding of the table width", near(b["Cell"][x0], left + 1.5 + width / 10), b["Cell"][x0])
check("shrunk items share a line", near(b["Alpha"][y0], b["Beta"][y0], 0.1), b["Alpha"][y0], b["Beta"][y0])
widest = max(box[x1] for box in boxes.values())
check("nothing runs past the right margin", widest <= right + 0.5, widest)
check("a flex list item has no marker", "1." in b and "2." in b and "3." not in b)
# The row is 60pt tall; the body's bottom alignment reaches the cells
# without one of their own, the 60pt cell's content included.
top = b["Top"][y0]
check("cells by vertical-align", near(b["Middle"][y0] - top, (60 - line) / 2, 1.0) and
      near(b["Bottom"][y0] - top, 60 - line, 1.0) and near(b["Cell60"][y0] - top, 60 - line, 1.0),
      b["Middle"][y0] - top, b["Bottom"][y0] - top, b["Cell60"][y0] - top)
# A column measured from its own text must not come back a hair short.
check("a shrunk cell keeps its word whole", "Cell61" in b and "Next" in b)
