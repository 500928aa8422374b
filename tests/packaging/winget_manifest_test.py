#!/usr/bin/env python3
"""The winget manifest of the release: made from the release's files as scripts/release.sh makes
it, each file valid against winget's published schema, and saying what the files themselves say
(hashes, version, the MSI's codes and scope, the installer's entry, exit codes and switches).
Manifests changed in one field each are caught, and the generator refuses what it cannot vouch for.

    winget_manifest_test.py --generator winget_manifest.py --schemas DIR --release-check SH
                            --installer SETUP.EXE --msi FILE.MSI --nsis-script dornavik.nsi
                            --version X.Y.Z --about URL --product-code GUID --work DIR
"""

import argparse
import copy
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import jsonschema
import pefile
import yaml

from checks import check, failures

BASE_URL = "https://downloads.example/dornavik"
IDENTIFIER = "Dornavik.Dornavik"
# file name -> the schema it follows
FILES = {
    f"{IDENTIFIER}.yaml": "version",
    f"{IDENTIFIER}.installer.yaml": "installer",
    f"{IDENTIFIER}.locale.en-US.yaml": "defaultLocale",
}
VERSION_FILE, INSTALLER_FILE, LOCALE_FILE = FILES
# NSIS's own exit code for a user's cancel; the script's other codes are its EXIT_* defines.
NSIS_CANCELLED = 1
# winget's InstallLocation token, and NSIS's own switches beside the script's GetOptions ones.
NSIS_OWN_SWITCHES = {"/S", "/D=<INSTALLPATH>"}


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def msi_properties(msi):
    text = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True,
                          capture_output=True, text=True).stdout
    rows = text.replace("\r\n", "\n").split("\n")[3:]
    return dict(row.split("\t", 1) for row in rows if "\t" in row)


def product_version(path):
    pe = pefile.PE(str(path), fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                value = table.entries.get(b"ProductVersion")
                if value:
                    return value.decode()
    return None


def nsis_facts(script):
    """What the installer's script declares: its defines, the exit codes it sets, the switches it
    reads and its execution level."""
    text = pathlib.Path(script).read_text()
    defines = dict(re.findall(r'^!define (\w+) "?([^"\n]*)"?$', text, re.M))
    codes = {int(value) for name, value in defines.items() if name.startswith("EXIT_")}
    switches = set(re.findall(r'\$\{GetOptions\} \S+ "(/\w+)"', text))
    level = re.search(r"^RequestExecutionLevel (\w+)", text, re.M)
    return defines, codes, switches, level.group(1) if level else None


class Release:
    """The facts the manifest must repeat, read from the artefacts and the installer's script."""

    def __init__(self, args, folder):
        self.version = args.version
        self.folder = folder
        self.product_code = "{" + args.product_code + "}"
        self.msi = msi_properties(args.msi)
        self.installer_version = product_version(args.installer)
        self.defines, self.exit_codes, self.switches, self.level = nsis_facts(args.nsis_script)
        self.sums = dict(reversed(line.split(maxsplit=1))
                         for line in (folder / "SHA256SUMS").read_text().splitlines())
        self.schemas = {
            kind: json.loads((args.schemas / f"manifest.{kind}.1.10.0.json").read_text())
            for kind in set(FILES.values())}


def problems(documents, release):
    """Everything wrong with a manifest, as messages: schema errors, then facts that differ."""
    found = []
    for name, kind in FILES.items():
        validator = jsonschema.Draft7Validator(
            release.schemas[kind], format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)
        found += [f"{name}: schema: {'/'.join(map(str, error.absolute_path))}: {error.message}"
                  for error in validator.iter_errors(documents[name])]
    for name, document in documents.items():
        if {document.get("PackageVersion")} != {release.version, release.installer_version}:
            found.append(f"{name}: PackageVersion {document.get('PackageVersion')!r}, the "
                         f"release is {release.version} (installer's resource: "
                         f"{release.installer_version})")
    installers = documents[INSTALLER_FILE].get("Installers", [])
    by_type = {entry.get("InstallerType"): entry for entry in installers}
    if set(by_type) != {"nullsoft", "msi"} or len(installers) != 2:
        return found + [f"installers {sorted(map(str, by_type))}, expected nullsoft and msi"]
    for entry in installers:
        url = entry.get("InstallerUrl", "")
        file_name = url.rsplit("/", 1)[-1]
        path = release.folder / file_name
        if url != f"{BASE_URL}/{file_name}" or not path.is_file():
            found.append(f"{entry['InstallerType']}: InstallerUrl {url!r} is not a release file")
            continue
        actual = sha256(path)
        if str(entry.get("InstallerSha256", "")).lower() != actual:
            found.append(f"{file_name}: InstallerSha256 {entry.get('InstallerSha256')}, the "
                         f"file's SHA-256 is {actual}")
        if release.sums.get(file_name) != actual:
            found.append(f"{file_name}: SHA256SUMS says {release.sums.get(file_name)}")
        for arp in entry.get("AppsAndFeaturesEntries", []):
            if arp.get("DisplayVersion") != release.version:
                found.append(f"{file_name}: DisplayVersion {arp.get('DisplayVersion')!r}")
    msi, nsis = by_type["msi"], by_type["nullsoft"]
    codes = {release.msi.get("ProductCode"), release.product_code}
    for where, value in [("ProductCode", msi.get("ProductCode"))] + [
            ("entry's ProductCode", arp.get("ProductCode"))
            for arp in msi.get("AppsAndFeaturesEntries", [])]:
        if codes != {value}:
            found.append(f"msi: {where} {value}, the MSI's Property table has "
                         f"{release.msi.get('ProductCode')}, CMake made {release.product_code}")
    for arp in msi.get("AppsAndFeaturesEntries", []):
        if arp.get("UpgradeCode") != release.msi.get("UpgradeCode"):
            found.append(f"msi: UpgradeCode {arp.get('UpgradeCode')}, the MSI's is "
                         f"{release.msi.get('UpgradeCode')}")
    if (msi.get("Scope") == "machine") != (release.msi.get("ALLUSERS") == "1"):
        found.append(f"msi: Scope {msi.get('Scope')!r}, ALLUSERS {release.msi.get('ALLUSERS')!r}")
    if (nsis.get("Scope") == "user") != (release.level == "user"):
        found.append(f"nullsoft: Scope {nsis.get('Scope')!r}, "
                     f"RequestExecutionLevel {release.level}")
    entry_names = {nsis.get("ProductCode")} | {
        arp.get("ProductCode") for arp in nsis.get("AppsAndFeaturesEntries", [])}
    if entry_names != {release.defines.get("IDENTIFIER")}:
        found.append(f"nullsoft: ProductCode {sorted(map(str, entry_names))}, the uninstall entry "
                     f"is {release.defines.get('IDENTIFIER')}")
    for arp in nsis.get("AppsAndFeaturesEntries", []):
        for key, define in (("DisplayName", "PRODUCT"), ("Publisher", "PUBLISHER")):
            if arp.get(key) != release.defines.get(define):
                found.append(f"nullsoft: {key} {arp.get(key)!r}, the script's "
                             f"{release.defines.get(define)!r}")
    mapped = {item.get("InstallerReturnCode") for item in nsis.get("ExpectedReturnCodes") or []}
    if not release.exit_codes <= mapped or not mapped <= release.exit_codes | {NSIS_CANCELLED}:
        found.append(f"nullsoft: ExpectedReturnCodes {sorted(map(str, mapped))}, the script "
                     f"returns {sorted(release.exit_codes | {NSIS_CANCELLED})}")
    switches = nsis.get("InstallerSwitches") or {}
    if switches.get("Silent") != "/S" or switches.get("SilentWithProgress") != "/S":
        found.append(f"nullsoft: silent switches {switches}, NSIS's is /S")
    known = NSIS_OWN_SWITCHES | release.switches
    for key, value in switches.items():
        unknown = [word for word in str(value).split() if word not in known]
        if unknown:
            found.append(f"nullsoft: {key} passes {unknown}, which the installer does not take")
    return found


def generate(args, folder, base_url=BASE_URL, version=None):
    env = dict(os.environ)
    env.pop("DORNAVIK_RELEASE_BASE_URL", None)
    if base_url is not None:
        env["DORNAVIK_RELEASE_BASE_URL"] = base_url
    return subprocess.run([sys.executable, str(args.generator), str(folder), "--version",
                           version or args.version, "--about", args.about],
                          env=env, capture_output=True, text=True)


def fresh_release(args, name):
    """A release folder as scripts/release.sh leaves it: the two artefacts and SHA256SUMS."""
    folder = args.work / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(args.installer, folder)
    shutil.copy(args.msi, folder)
    subprocess.run(["bash", str(args.release_check), str(folder)], check=True,
                   capture_output=True)
    return folder


def change(documents, file_name, path, value):
    """A copy of the manifest with one field set (value None: removed)."""
    changed = copy.deepcopy(documents)
    target = changed[file_name]
    for key in path[:-1]:
        target = target[key]
    if value is None:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return changed


def main():
    parser = argparse.ArgumentParser()
    for name in ("generator", "schemas", "release-check", "installer", "msi", "nsis-script",
                 "work"):
        parser.add_argument("--" + name, type=pathlib.Path, required=True)
    for name in ("version", "about", "product-code"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    folder = fresh_release(args, "release")
    result = generate(args, folder)
    if not check(result.returncode == 0, f"generator failed: {result.stderr.strip()}"):
        return 1
    release = Release(args, folder)
    documents = {name: yaml.safe_load((folder / "winget" / name).read_text()) for name in FILES}
    for problem in problems(documents, release):
        check(False, f"generated manifest: {problem}")

    # One field changed each: (what, file, field's path, value, a word of the problem expected)
    nsis, msi = ["Installers", 0], ["Installers", 1]
    other_hash = sha256(args.msi).upper()
    newer_product = "{00000000-0000-5000-8000-000000000000}"
    cases = [
        ("the MSI's hash on the installer", INSTALLER_FILE, nsis + ["InstallerSha256"], other_hash,
         "InstallerSha256"),
        ("a hash that is not hex", INSTALLER_FILE, msi + ["InstallerSha256"], "Z" * 64, "schema"),
        ("NSIS under a name winget does not know", INSTALLER_FILE, nsis + ["InstallerType"],
         "nsis", "schema"),
        ("0 as an expected return code", INSTALLER_FILE,
         nsis + ["ExpectedReturnCodes", 0, "InstallerReturnCode"], 0, "schema"),
        ("a response winget does not know", INSTALLER_FILE,
         nsis + ["ExpectedReturnCodes", 1, "ReturnResponse"], "retryLater", "schema"),
        ("an exit code of the script left out", INSTALLER_FILE, nsis + ["ExpectedReturnCodes"],
         [{"InstallerReturnCode": 1, "ReturnResponse": "cancelledByUser"}], "ExpectedReturnCodes"),
        ("a code the installer never returns", INSTALLER_FILE,
         nsis + ["ExpectedReturnCodes", 0, "InstallerReturnCode"], 3010, "ExpectedReturnCodes"),
        ("another product code", INSTALLER_FILE, msi + ["ProductCode"], newer_product,
         "ProductCode"),
        ("another upgrade code", INSTALLER_FILE,
         msi + ["AppsAndFeaturesEntries", 0, "UpgradeCode"], newer_product, "UpgradeCode"),
        ("the MSI per user", INSTALLER_FILE, msi + ["Scope"], "user", "Scope"),
        ("the installer per machine", INSTALLER_FILE, nsis + ["Scope"], "machine", "Scope"),
        ("a scope winget does not know", INSTALLER_FILE, nsis + ["Scope"], "perUser", "schema"),
        ("the silent switch of another installer", INSTALLER_FILE,
         nsis + ["InstallerSwitches", "Silent"], "/VERYSILENT", "silent"),
        ("a switch the installer does not take", INSTALLER_FILE,
         nsis + ["InstallerSwitches", "Custom"], "/NORUNTIME /QUIET", "does not take"),
        ("another uninstall entry", INSTALLER_FILE, nsis + ["ProductCode"], "Dornavik",
         "uninstall entry"),
        ("an address outside the release", INSTALLER_FILE, msi + ["InstallerUrl"],
         f"{BASE_URL}/dornavik.msi", "InstallerUrl"),
        ("an address that is not one", INSTALLER_FILE, msi + ["InstallerUrl"], "dornavik.msi",
         "schema"),
        ("another version in the version file", VERSION_FILE, ["PackageVersion"], "0.9.0",
         "PackageVersion"),
        ("another version in the entry", INSTALLER_FILE,
         nsis + ["AppsAndFeaturesEntries", 0, "DisplayVersion"], "0.9.0", "DisplayVersion"),
        ("a locale without its licence", LOCALE_FILE, ["License"], None, "schema"),
        ("the version file's type", VERSION_FILE, ["ManifestType"], "installer", "schema"),
        ("a manifest version that is not one", LOCALE_FILE, ["ManifestVersion"], "1.10", "schema"),
    ]
    for what, file_name, path, value, expected in cases:
        found = problems(change(documents, file_name, path, value), release)
        check(any(expected in problem for problem in found),
              f"{what}: not caught ({expected!r} expected, found {found})")

    # The generator refuses, and writes nothing: (what, how the release is spoilt, address,
    # version, a word of the refusal)
    def spoil_installer(folder):
        path = folder / args.installer.name
        data = bytearray(path.read_bytes())
        data[-1] ^= 0x01
        path.write_bytes(bytes(data))

    def rename_as_other_version(folder):
        for name in (args.installer.name, args.msi.name):
            path = folder / name
            path.rename(folder / path.name.replace(f"-{args.version}-", "-9.9.9-"))
        subprocess.run(["bash", str(args.release_check), str(folder)], check=True,
                       capture_output=True)

    refusals = [
        ("no address", None, None, None, "https://"),
        ("an http address", None, "http://downloads.example/dornavik", None, "https://"),
        ("an installer changed after SHA256SUMS", spoil_installer, BASE_URL, None, "SHA256SUMS"),
        ("no SHA256SUMS", lambda folder: (folder / "SHA256SUMS").unlink(), BASE_URL, None,
         "SHA256SUMS"),
        ("a version the files do not carry", None, BASE_URL, "9.9.9", "is not in"),
        ("files named for a version the MSI is not", rename_as_other_version, BASE_URL, "9.9.9",
         "not 9.9.9"),
    ]
    for index, (what, spoil, base_url, version, expected) in enumerate(refusals):
        spoilt = fresh_release(args, f"refused{index}")
        if spoil:
            spoil(spoilt)
        result = generate(args, spoilt, base_url, version)
        check(result.returncode == 1 and expected in result.stderr,
              f"{what}: exit {result.returncode}, {result.stderr.strip()!r}")
        check(not (spoilt / "winget").exists(), f"{what}: a manifest was written")

    print(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
