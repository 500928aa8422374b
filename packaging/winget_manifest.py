#!/usr/bin/env python3
"""Writes the winget manifest of a release (winget's multi-file form, manifest version 1.10.0)
into <release folder>/winget/: the version, installer and default-locale files for the per-user
installer and the MSI, from the release's own files. scripts/release.sh runs it after
release_check.sh has written SHA256SUMS.

    winget_manifest.py <release folder> --version X.Y.Z --about https://SERVICE-HOST/
                       [--base-url https://downloads.example/dornavik/X.Y.Z] [--license TEXT]

The base address is where the release's files are served from; each installer's address is it
and the file's name. It may also come from DORNAVIK_RELEASE_BASE_URL.

Nothing is written, and the exit code is 1, when the address is not https, an installer is
missing, SHA256SUMS does not hold the files' own hashes, or the MSI says another version.
"""

import argparse
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys

MANIFEST_VERSION = "1.10.0"
IDENTIFIER = "Dornavik.Dornavik"
LOCALE = "en-US"
PUBLISHER = "Dornavik"
NAME = "Dornavik"
# The name of the per-user installer's uninstall entry (dornavik.nsi's IDENTIFIER): winget finds
# an installed copy by it.
NSIS_ENTRY = "app.dornavik.masaustu"
SHORT_DESCRIPTION = ("Dornavik's desktop program: the Dornavik web application in a window of "
                     "its own.")
# Windows 10 and later: the program's random source and the WebView2 runtime need them.
MINIMUM_OS = "10.0.0.0"
# The per-user installer's documented exit codes, as winget should read them. 2 (stopped by an
# error) is any failure, which winget reports as such without a mapping.
NSIS_RETURN_CODES = (
    (1, "cancelledByUser"),
    (1618, "packageInUse"),
    (1638, "alreadyInstalled"),
)
# The MSI does not fetch the runtime (the per-user installer does): winget installs it first.
MSI_DEPENDENCIES = {"PackageDependencies": [{"PackageIdentifier": "Microsoft.EdgeWebView2Runtime"}]}
SCHEMA = "https://aka.ms/winget-manifest.{}.{}.schema.json"


class Refused(Exception):
    pass


def installer_names(version):
    return f"dornavik-{version}-x64-setup.exe", f"dornavik-{version}-x64.msi"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def checked_hashes(folder, names):
    """The files' SHA-256, which SHA256SUMS must already say: the manifest and the sums never
    disagree."""
    sums_path = folder / "SHA256SUMS"
    if not sums_path.is_file():
        raise Refused(f"no SHA256SUMS in {folder} (release_check.sh writes it)")
    listed = {}
    for line in sums_path.read_text().splitlines():
        found = re.fullmatch(r"([0-9a-fA-F]{64}) [ *](.+)", line)
        if found:
            listed[found.group(2)] = found.group(1).lower()
    hashes = {}
    for name in names:
        if not (folder / name).is_file():
            raise Refused(f"{name} is not in {folder}")
        actual = sha256(folder / name)
        if listed.get(name) != actual:
            raise Refused(f"SHA256SUMS does not hold the SHA-256 of {name} ({actual})")
        hashes[name] = actual.upper()
    return hashes


def msi_properties(msi):
    result = subprocess.run(["msiinfo", "export", str(msi), "Property"], capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise Refused(f"msiinfo cannot read {msi.name}: {result.stderr.strip()}")
    rows = result.stdout.replace("\r\n", "\n").split("\n")[3:]
    return dict(row.split("\t", 1) for row in rows if "\t" in row)


def manifests(version, base_url, about, license_text, hashes, msi):
    setup, msi_name = installer_names(version)
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    nsis = {
        "Architecture": "x64",
        "InstallerType": "nullsoft",
        "Scope": "user",
        "InstallerUrl": f"{base_url}/{setup}",
        "InstallerSha256": hashes[setup],
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S",
                              "InstallLocation": "/D=<INSTALLPATH>"},
        "ExpectedReturnCodes": [{"InstallerReturnCode": code, "ReturnResponse": response}
                                for code, response in NSIS_RETURN_CODES],
        "UpgradeBehavior": "install",
        "ProductCode": NSIS_ENTRY,
        "AppsAndFeaturesEntries": [{"DisplayName": NAME, "Publisher": PUBLISHER,
                                    "DisplayVersion": version, "ProductCode": NSIS_ENTRY}],
    }
    windows_installer = {
        "Architecture": "x64",
        "InstallerType": "msi",
        "Scope": "machine",
        "InstallerUrl": f"{base_url}/{msi_name}",
        "InstallerSha256": hashes[msi_name],
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"InstallLocation": 'INSTALLDIR="<INSTALLPATH>"'},
        "UpgradeBehavior": "install",
        "ElevationRequirement": "elevationRequired",
        "ProductCode": msi["ProductCode"],
        "AppsAndFeaturesEntries": [{"DisplayName": NAME, "Publisher": PUBLISHER,
                                    "DisplayVersion": version, "ProductCode": msi["ProductCode"],
                                    "UpgradeCode": msi["UpgradeCode"]}],
        "Dependencies": MSI_DEPENDENCIES,
    }
    return {
        f"{IDENTIFIER}.yaml": ("version", {
            **common, "DefaultLocale": LOCALE}),
        f"{IDENTIFIER}.installer.yaml": ("installer", {
            **common, "MinimumOSVersion": MINIMUM_OS, "Platform": ["Windows.Desktop"],
            "InstallerLocale": LOCALE, "Installers": [nsis, windows_installer]}),
        f"{IDENTIFIER}.locale.{LOCALE}.yaml": ("defaultLocale", {
            **common, "PackageLocale": LOCALE, "Publisher": PUBLISHER, "PublisherUrl": about,
            "PackageName": NAME, "PackageUrl": about, "License": license_text,
            "ShortDescription": SHORT_DESCRIPTION, "Moniker": "dornavik"}),
    }


def yaml_lines(value, indent=""):
    """The few YAML shapes a manifest needs: mappings, sequences, quoted strings, integers. A JSON
    string is a YAML double-quoted scalar."""
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append(f"{indent}{key}:")
                lines += yaml_lines(item, indent + "  ")
            else:
                lines.append(f"{indent}{key}: {json.dumps(item)}")
    else:
        for item in value:
            nested = yaml_lines(item, indent + "  ") if isinstance(item, (dict, list)) else [
                f"{indent}  {json.dumps(item)}"]
            lines.append(f"{indent}- {nested[0].lstrip()}")
            lines += nested[1:]
    return lines


def write(folder, version, base_url, about, license_text):
    if not re.fullmatch(r"https://[^/\s?#]+(/[^\s?#]*)?", base_url or ""):
        raise Refused(f"the download address must be an https:// address, got {base_url!r}")
    base_url = base_url.rstrip("/")
    names = installer_names(version)
    hashes = checked_hashes(folder, names)
    msi = msi_properties(folder / names[1])
    if msi.get("ProductVersion") != version:
        raise Refused(f"{names[1]} is version {msi.get('ProductVersion')!r}, not {version}")
    out = folder / "winget"
    out.mkdir(exist_ok=True)
    written = []
    for file_name, (kind, content) in manifests(version, base_url, about, license_text, hashes,
                                                msi).items():
        header = f"# yaml-language-server: $schema={SCHEMA.format(kind, MANIFEST_VERSION)}"
        text = "\n".join([header, *yaml_lines({**content, "ManifestType": kind,
                                                "ManifestVersion": MANIFEST_VERSION}), ""])
        (out / file_name).write_text(text)
        written.append(out / file_name)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--about", required=True, help="the publisher's and package's web page")
    parser.add_argument("--base-url", default=os.environ.get("DORNAVIK_RELEASE_BASE_URL"),
                        help="where the release's files are served (DORNAVIK_RELEASE_BASE_URL)")
    parser.add_argument("--license", default="Proprietary", help="the package's licence")
    args = parser.parse_args()
    try:
        written = write(args.folder, args.version, args.base_url, args.about, args.license)
    except Refused as refusal:
        print(f"winget manifest: {refusal}", file=sys.stderr)
        return 1
    for path in written:
        print(f"release: {path.relative_to(args.folder)} written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
