#!/usr/bin/env python3
"""Checks a built Windows executable: image header, exactly the resources it must carry and
nothing else, and imports that need nothing but the system's own DLLs.

    check_executable.py PROGRAM.exe ICON_FOLDER

ICON_FOLDER holds icon-<side>.png, the images the icon group must carry byte for byte. Needs
Debian's python3-pefile. Prints one line a failed check and exits 1 if any failed.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

ICON_SIDES = (16, 24, 32, 48, 64, 256)
ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

VERSION_STRINGS = [
    ("CompanyName", "Dornavik"),
    ("FileDescription", "Dornavik"),
    ("FileVersion", "1.0.0"),
    ("ProductName", "Dornavik"),
    ("ProductVersion", "1.0.0"),
]

ASSEMBLY = "urn:schemas-microsoft-com:asm.v1"
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}

# DLLs every Windows since 6.0 has in its system folder. Anything else (a mingw runtime DLL such
# as libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll, or WebView2Loader.dll, which
# the program loads itself) would have to ship beside the program or stop it from starting.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "ws2_32.dll", "dwmapi.dll", "shcore.dll",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def resources(pe):
    """{type: {id: {language: bytes}}} for every resource of the image."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return found
    for kind in root.entries:
        kind_id = kind.id if kind.name is None else str(kind.name)
        for entry in kind.directory.entries:
            entry_id = entry.id if entry.name is None else str(entry.name)
            for language in entry.directory.entries:
                data = language.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                found.setdefault(kind_id, {}).setdefault(entry_id, {})[language.id] = blob
    return found


def version_block(data, offset):
    """One VS_VERSIONINFO-style block: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\x00\x00":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = version_block(data, pos)
        children.append(child)
        pos = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def check_header(pe):
    header = pe.FILE_HEADER
    optional = pe.OPTIONAL_HEADER
    check(header.Machine == 0x8664, f"machine is {header.Machine:#x}, not x86-64")
    check(optional.Magic == 0x20B, "not a 64-bit (PE32+) image")
    check(optional.Subsystem == 2, f"subsystem is {optional.Subsystem}, not the Windows GUI")
    check((optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion) == (6, 0),
          "operating-system version is not 6.0")
    check((optional.MajorSubsystemVersion, optional.MinorSubsystemVersion) == (6, 0),
          "subsystem version is not 6.0")
    check(header.TimeDateStamp == 0, "the header carries a link timestamp")


def check_icons(found, icon_folder):
    images = [open(f"{icon_folder}/icon-{side}.png", "rb").read() for side in ICON_SIDES]
    icons = found.get(RT_ICON, {})
    check(sorted(icons) == list(range(1, 7)), f"icon images are {sorted(icons)}, not 1 to 6")
    for number, (side, image) in enumerate(zip(ICON_SIDES, images), start=1):
        languages = icons.get(number, {})
        if not check(list(languages) == [ENGLISH_US], f"icon image {number} is not in 1033 alone"):
            continue
        blob = languages[ENGLISH_US]
        check(blob[:8] == PNG_SIGNATURE, f"icon image {number} is not PNG-compressed")
        check(blob == image, f"icon image {number} is not the drawn {side} x {side} image")
        if blob[:8] == PNG_SIGNATURE:
            width, height, depth, colour = struct.unpack(">IIBB", blob[16:26])
            check((width, height, depth, colour) == (side, side, 8, 6),
                  f"icon image {number} is not {side} x {side} 8-bit RGBA")

    groups = found.get(RT_GROUP_ICON, {})
    if not check(list(groups) == [32512], f"icon groups are {list(groups)}, not 32512 alone"):
        return
    if not check(list(groups[32512]) == [ENGLISH_US], "icon group 32512 is not in 1033 alone"):
        return
    group = groups[32512][ENGLISH_US]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    check((reserved, kind, count) == (0, 1, 6), "icon group header is not an icon directory of 6")
    check(len(group) == 6 + 14 * 6, "icon group has trailing bytes")
    for index, (side, image) in enumerate(zip(ICON_SIDES, images)):
        entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        check(entry == (side % 256, side % 256, 0, 0, 1, 32, len(image), index + 1),
              f"icon group entry {index + 1} is {entry}")


def check_version(found):
    versions = found.get(RT_VERSION, {})
    if not check(list(versions) == [1], f"version resources are {list(versions)}, not 1 alone"):
        return
    if not check(list(versions[1]) == [ENGLISH_US], "version 1 is not in 1033 alone"):
        return
    key, fixed, _, children, _ = version_block(versions[1][ENGLISH_US], 0)
    check(key == "VS_VERSION_INFO", "version resource is not VS_VERSION_INFO")
    fields = struct.unpack("<13I", fixed)
    check(fields == (0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x00040004,
                     1, 0, 0, 0), f"fixed version part is {[hex(f) for f in fields]}")
    check([child[0] for child in children] == ["StringFileInfo", "VarFileInfo"],
          f"version blocks are {[child[0] for child in children]}")
    for child in children:
        if child[0] == "StringFileInfo":
            tables = child[3]
            check([table[0] for table in tables] == ["000004b0"],
                  f"string tables are {[table[0] for table in tables]}")
            for table in tables:
                strings = [(entry[0], entry[1].decode("utf-16-le").rstrip("\x00"))
                           for entry in table[3]]
                check(strings == VERSION_STRINGS, f"version strings are {strings}")
        if child[0] == "VarFileInfo":
            variables = [(var[0], var[1]) for var in child[3]]
            check(variables == [("Translation", struct.pack("<HH", 0x0000, 0x04B0))],
                  f"version variables are {variables}")


def check_manifest(found):
    manifests = found.get(RT_MANIFEST, {})
    if not check(list(manifests) == [1], f"manifests are {list(manifests)}, not 1 alone"):
        return
    if not check(list(manifests[1]) == [ENGLISH_US], "manifest 1 is not in 1033 alone"):
        return
    root = ElementTree.fromstring(manifests[1][ENGLISH_US])
    check(root.tag == f"{{{ASSEMBLY}}}assembly", f"manifest root is {root.tag}")
    check(root.attrib == {"manifestVersion": "1.0"}, f"manifest attributes are {root.attrib}")
    # Exactly one path of elements: no execution level, DPI setting or supported systems.
    path = []
    node = root
    while len(node) > 0:
        if not check(len(node) == 1, f"{node.tag} has {len(node)} children, not one"):
            return
        node = node[0]
        path.append(node.tag.replace(f"{{{ASSEMBLY}}}", ""))
    check(path == ["dependency", "dependentAssembly", "assemblyIdentity"],
          f"manifest holds {path}")
    check(node.attrib == COMMON_CONTROLS, f"the dependency is {node.attrib}")


def check_imports(pe):
    imported = sorted(entry.dll.decode().lower()
                      for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    foreign = [name for name in imported
               if name not in SYSTEM_DLLS and not name.startswith("api-ms-win-")]
    check(not foreign, f"imports DLLs that are not the system's: {foreign}")
    print("imports:", " ".join(imported))


def main(program, icon_folder):
    pe = pefile.PE(program)
    check_header(pe)
    found = resources(pe)
    check(sorted(found) == sorted([RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST]),
          f"resource types are {sorted(found, key=str)}")
    check_icons(found, icon_folder)
    check_version(found)
    check_manifest(found)
    check_imports(pe)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
