#!/usr/bin/env python3
"""Fills the Version column of an MSI's File table from each file's own version resource.

wixl leaves it empty. Windows Installer decides by it whether a file on disk is replaced in an
upgrade or a repair, and deployment tools show it; a file without a version resource keeps an
empty one.

    set_msi_file_versions.py FILE.msi SOURCE-FOLDER    (run where msitools' msiinfo and msibuild are)
"""

import pathlib
import struct
import subprocess
import sys
import tempfile

# VS_FIXEDFILEINFO begins with this signature; the file version follows the structure version.
FIXED_FILE_INFO = struct.pack("<I", 0xFEEF04BD)


def file_version(path):
    data = path.read_bytes()
    at = data.find(FIXED_FILE_INFO)
    if at < 0:
        return ""
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main(msi, sources):
    text = subprocess.run(["msiinfo", "export", msi, "File"], check=True,
                          capture_output=True).stdout.decode("utf-8")
    rows = text.split("\r\n")
    columns = rows[0].split("\t")
    name, version = columns.index("FileName"), columns.index("Version")
    for i in range(3, len(rows)):
        if not rows[i]:
            continue
        cells = rows[i].split("\t")
        # A long name follows the short one after "|".
        cells[version] = file_version(pathlib.Path(sources) / cells[name].split("|")[-1])
        rows[i] = "\t".join(cells)
    with tempfile.TemporaryDirectory() as folder:
        table = pathlib.Path(folder) / "File.idt"
        table.write_bytes("\r\n".join(rows).encode("utf-8"))
        subprocess.run(["msibuild", msi, "-i", str(table)], check=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
