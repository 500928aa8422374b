#!/usr/bin/env python3
"""What the release files say about themselves, read from the files: one project version in the
program's and the installer's version resources, the MSI's ProductVersion and file versions and
the file names; the MSI's plain (not advertised) shortcut; a package code made from contents.

    release_files_test.py --version X.Y.Z --stage DIR --installer SETUP.EXE --msi FILE.MSI
                          --fix-summary fix_msi_summary.py --source-date-epoch SECONDS
                          --about https://SERVICE-HOST/
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pefile

from checks import check, failures


def version_resource(path):
    """(fixed file version, fixed product version, {string key: value}) of a PE file."""
    pe = pefile.PE(str(path), fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None, None, {}
    fixed = pe.VS_FIXEDFILEINFO[0]

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return (dotted(fixed.FileVersionMS, fixed.FileVersionLS),
            dotted(fixed.ProductVersionMS, fixed.ProductVersionLS), strings)


def msi_table(msi, table):
    """Rows of an MSI table as dictionaries, through msitools."""
    text = subprocess.run(["msiinfo", "export", str(msi), table], check=True,
                          capture_output=True, text=True).stdout
    lines = text.split("\r\n") if "\r\n" in text else text.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def package_code(msi):
    text = subprocess.run(["msiinfo", "suminfo", str(msi)], check=True, capture_output=True,
                          text=True).stdout
    found = re.search(r"Revision number \(UUID\): (\{[0-9A-F-]+\})", text)
    return found.group(1) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-date-epoch", required=True)
    parser.add_argument("--about", required=True)
    for name in ("stage", "installer", "msi", "fix-summary"):
        parser.add_argument("--" + name, type=pathlib.Path, required=True)
    args = parser.parse_args()
    version, four = args.version, args.version + ".0"

    # (file, fixed versions expected, strings expected)
    resources = [
        (args.stage / "dornavik.exe", four, {"FileVersion": version, "ProductVersion": version}),
        (args.installer, four, {"FileVersion": version, "ProductVersion": version}),
    ]
    for path, fixed, strings in resources:
        file_version, product_version, found = version_resource(path)
        check(file_version == fixed and product_version == fixed,
              f"{path.name}: fixed versions {file_version}, {product_version}, expected {fixed}")
        for key, value in strings.items():
            check(found.get(key) == value, f"{path.name}: {key} {found.get(key)!r}, expected {value!r}")

    for path in (args.installer, args.msi):
        check(version in path.name, f"{path.name} does not carry {version}")

    properties = {row["Property"]: row["Value"] for row in msi_table(args.msi, "Property")}
    check(properties.get("ProductVersion") == version,
          f"MSI ProductVersion {properties.get('ProductVersion')!r}, expected {version!r}")
    files = {row["File"]: row for row in msi_table(args.msi, "File")}
    program = files.get("dornavik.exe", {})
    check(program.get("Version") == four,
          f"MSI file dornavik.exe: version {program.get('Version')!r}, expected {four!r}")

    # An advertised shortcut names a feature as its target; a plain one names the file.
    features = {row["Feature"] for row in msi_table(args.msi, "Feature")}
    for row in msi_table(args.msi, "Shortcut"):
        check(row["Target"] not in features and row["Target"].endswith("dornavik.exe"),
              f"MSI shortcut {row['Shortcut']}: target {row['Target']!r} is not the program")
    check(properties.get("DISABLEADVTSHORTCUTS") == "1",
          "MSI: DISABLEADVTSHORTCUTS is not 1")
    for name in ("ARPURLINFOABOUT", "ARPHELPLINK"):
        check(properties.get(name) == args.about,
              f"MSI {name}: {properties.get(name)!r}, expected {args.about!r}")

    # The package code is the contents': the same bytes give it again, one byte more another.
    code = package_code(args.msi)
    with tempfile.TemporaryDirectory() as scratch:
        again, other = pathlib.Path(scratch) / "again.msi", pathlib.Path(scratch) / "other.msi"
        shutil.copy(args.msi, again)
        subprocess.run([sys.executable, str(args.fix_summary), str(again),
                        args.source_date_epoch], check=True)
        data = bytearray(args.msi.read_bytes())
        data[len(data) // 2] ^= 0x01
        other.write_bytes(bytes(data))
        subprocess.run([sys.executable, str(args.fix_summary), str(other),
                        args.source_date_epoch], check=True)
        check(package_code(again) == code,
              f"package code {code} is not the contents' ({package_code(again)})")
        check(package_code(other) != code, "another package has the same package code")

    print(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
