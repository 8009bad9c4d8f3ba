#!/usr/bin/python3
"""The obvious alternative: load a fixed page as a tree with lxml, turn it a quarter turn and
write it back; over a whole package, every fixed page turned and every other part copied.
   turn.py page IN OUT       one fixed page file
   turn.py package IN OUT    an XPS package (zipfile, parts deflated at zlib's default level)
"""
import sys
import zipfile

from lxml import etree

PARSER = etree.XMLParser(huge_tree=True, resolve_entities=False, no_network=True, load_dtd=False)


def turn(root):
    ns = etree.QName(root).namespace
    width, height = root.get("Width"), root.get("Height")
    root.set("Width", height)
    root.set("Height", width)
    for box in ("ContentBox", "BleedBox"):
        value = root.get(box)
        if value:
            x, y, w, h = (float(v) for v in value.split(","))
            root.set(box, "%.2f,%.2f,%.2f,%.2f" % (float(height) - y - h, x, h, w))
    canvas = etree.Element("{%s}Canvas" % ns if ns else "Canvas")
    canvas.set("RenderTransform", "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f" % (0, 1, -1, 0, float(height), 0))
    for child in list(root):
        if isinstance(child.tag, str) and child.tag.endswith("FixedPage.Resources"):
            continue
        canvas.append(child)
    root.append(canvas)


def turn_bytes(data):
    root = etree.fromstring(data, PARSER)
    turn(root)
    return etree.tostring(root, encoding="UTF-8", xml_declaration=True)


def main():
    mode, source, target = sys.argv[1:4]
    if mode == "page":
        tree = etree.parse(source, PARSER)
        turn(tree.getroot())
        tree.write(target, encoding="UTF-8", xml_declaration=True)
    elif mode == "package":
        with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
            for info in zin.infolist():
                data = zin.read(info)
                if info.filename.endswith(".fpage"):
                    data = turn_bytes(data)
                zout.writestr(info.filename, data)
    else:
        sys.exit("usage: turn.py page|package IN OUT")


if __name__ == "__main__":
    main()
