#!/usr/bin/env python3
"""Writes example.xps: a small XPS print job of three portrait pages without print tickets of
their own, so that the user's ticket (tray5-ticket.xml) decides for every page.

Each page is drawn asymmetrically (a corner mark, a bar along the bottom, a stripe on the
right) so that a turned page is easy to tell from the original.

    python3 examples/make-example.py [OUTPUT]
"""
import sys
import zipfile

FIXED_REPRESENTATION = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"
REQUIRED_RESOURCE = "http://schemas.microsoft.com/xps/2005/06/required-resource"

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>
  <Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>
  <Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>
  <Default Extension="dict" ContentType="application/vnd.ms-package.xps-resourcedictionary+xml"/>
</Types>
"""

ROOT_RELS = f"""<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="R0" Type="{FIXED_REPRESENTATION}" Target="/FixedDocumentSequence.fdseq"/>
</Relationships>
"""

SEQUENCE = """<?xml version="1.0" encoding="utf-8"?>
<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">
  <DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>
</FixedDocumentSequence>
"""

WIDTH, HEIGHT = 816, 1056  # Letter at 96 units per inch

# Colours per page, so pages differ from one another.
COLOURS = ["#FFCC2222", "#FF2255CC", "#FF22AA44"]

RESOURCES = """<?xml version="1.0" encoding="utf-8"?>
<ResourceDictionary xmlns="http://schemas.microsoft.com/xps/2005/06"
                    xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key">
  <SolidColorBrush x:Key="Frame" Color="#FF333333"/>
</ResourceDictionary>
"""


def page(number):
    colour = COLOURS[(number - 1) % len(COLOURS)]
    return f"""<?xml version="1.0" encoding="utf-8"?>
<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="{WIDTH}" Height="{HEIGHT}" xml:lang="en-US">
  <FixedPage.Resources>
    <ResourceDictionary Source="/Resources/Shared.dict"/>
  </FixedPage.Resources>
  <Path Data="M 0,0 L {WIDTH},0 {WIDTH},{HEIGHT} 0,{HEIGHT} Z" Fill="#FFFFFFFF"/>
  <Path Data="M 48,48 L 336,48 336,240 48,240 Z" Fill="{colour}"/>
  <Path Data="M 48,{HEIGHT - 144} L {WIDTH - 48},{HEIGHT - 144} {WIDTH - 48},{HEIGHT - 48} 48,{HEIGHT - 48} Z" Fill="{{StaticResource Frame}}"/>
  <Path Data="M {WIDTH - 120},300 L {WIDTH - 72},300 {WIDTH - 72},{HEIGHT - 240} {WIDTH - 120},{HEIGHT - 240} Z" Fill="#FF888888"/>
  <Path Data="M 400,400 L {400 + 60 * number},400 400,{400 + 90 * number} Z" Fill="{colour}"/>
</FixedPage>
"""


def page_rels():
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="R1" Type="{REQUIRED_RESOURCE}" Target="/Resources/Shared.dict"/>
</Relationships>
"""


def document(pages):
    refs = "\n".join(f'  <PageContent Source="Pages/{n}.fpage" Width="{WIDTH}" Height="{HEIGHT}"/>'
                     for n in range(1, pages + 1))
    return f"""<?xml version="1.0" encoding="utf-8"?>
<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">
{refs}
</FixedDocument>
"""


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "examples/example.xps"
    pages = 3
    # Fixed timestamps make the file the same on every run.
    def add(z, name, text):
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, text.encode("utf-8"))

    with zipfile.ZipFile(output, "w") as z:
        add(z, "[Content_Types].xml", CONTENT_TYPES)
        add(z, "_rels/.rels", ROOT_RELS)
        add(z, "FixedDocumentSequence.fdseq", SEQUENCE)
        add(z, "Documents/1/FixedDocument.fdoc", document(pages))
        add(z, "Resources/Shared.dict", RESOURCES)
        for n in range(1, pages + 1):
            add(z, f"Documents/1/Pages/{n}.fpage", page(n))
            add(z, f"Documents/1/Pages/_rels/{n}.fpage.rels", page_rels())


if __name__ == "__main__":
    main()
