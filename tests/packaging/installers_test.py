#!/usr/bin/env python3
"""The release artefacts, run for real in the suite's Wine prefix.

    installers_test.py <case> --wine wine.sh --state <wine state> [options of the case]

Cases: nsis_lifecycle, nsis_runtime_step, nsis_install_over, msi_lifecycle, signing,
winget_switches. Each leaves the prefix as it found it: nothing of Dornavik installed.
"""

import argparse
import getpass
import hashlib
import os
import pathlib
import shlex
import shutil
import socket
import subprocess
import sys
import time

from checks import check, failures

IDENTIFIER = "app.dornavik.masaustu"
NSIS_ENTRY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER
MACHINE_ENTRIES = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
RUNTIME_CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_PER_MACHINE = "HKLM\\SOFTWARE\\WOW6432Node\\" + RUNTIME_CLIENT
RUNTIME_PER_USER = "HKCU\\Software\\" + RUNTIME_CLIENT
# What the program does on a machine without a web view runtime: its dialog, then fail-fast.
MISSING_RUNTIME_END = "window=Error\nexit=0xC0000409\n"
# The installer's exit codes: Dornavik running (deployment tools retry), another version stays.
# Wine hands only the low byte of a Windows exit code on to the Unix side.
EXIT_RUNNING = 1618 & 0xFF
EXIT_OTHER_VERSION = 1638 & 0xFF


def user_name(drive_c):
    """The prefix's user: Wine names the profile after the Unix user."""
    users = [p.name for p in (drive_c / "users").iterdir() if p.name != "Public"]
    return getpass.getuser() if getpass.getuser() in users or len(users) != 1 else users[0]


class Wine:
    def __init__(self, script, state):
        self.script = script
        self.state = pathlib.Path(state)
        self.drive_c = self.state / "prefix" / "drive_c"
        self.user = self.drive_c / "users" / user_name(self.drive_c)
        self.local = self.user / "AppData" / "Local"

    def run(self, *arguments, environment=None):
        env = dict(os.environ, **(environment or {}))
        result = subprocess.run(["bash", self.script, str(self.state), *map(str, arguments)],
                                env=env, capture_output=True, text=True, errors="replace")
        # reg.exe always writes a line, found or not: one that wrote nothing never started, and
        # its exit code would read as a value not found (issue 37). Said, not retried.
        if arguments and arguments[0] == "reg" and not result.stdout and not result.stderr:
            print(f"FAILED START: wine {' '.join(map(str, arguments))} ended with exit code "
                  f"{result.returncode} having written nothing", flush=True)
        return result

    def windows_path(self, path):
        return "Z:" + str(path).replace("/", "\\")

    def reg_query(self, key, name):
        """The value's text, or None when the key or value is not there."""
        result = self.run("reg", "query", key, "/v", name)
        if result.returncode != 0:
            return None
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def reg_has_key(self, key):
        return self.run("reg", "query", key).returncode == 0

    def reg_set(self, key, name, value):
        result = self.run("reg", "add", key, "/v", name, "/d", value, "/f")
        assert result.returncode == 0, result.stderr

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f")


def files_in(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def same_bytes(a, b):
    return hashlib.sha256(a.read_bytes()).digest() == hashlib.sha256(b.read_bytes()).digest()


def wait_until(condition, seconds=300):
    """Polls: a loaded machine may take long, and no test here measures time."""
    for _ in range(seconds * 2):
        if condition():
            return True
        time.sleep(0.5)
    return condition()


class PerUser:
    """Where the per-user installer puts things in the prefix."""

    def __init__(self, wine, about=None):
        self.wine = wine
        self.about = about
        self.folder = wine.local / "Programs" / "Dornavik"
        self.shortcut = (wine.user / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                         "Start Menu" / "Programs" / "Dornavik.lnk")
        self.profile = wine.local / IDENTIFIER

    def clean(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        self.shortcut.unlink(missing_ok=True)
        shutil.rmtree(self.profile, ignore_errors=True)
        self.wine.reg_delete(NSIS_ENTRY)

    def install(self, installer, environment=None):
        result = self.wine.run(installer, "/S", environment=environment)
        check(result.returncode == 0, f"{installer.name} /S ended with {result.returncode}")
        return result

    def quiet_uninstall(self):
        """Runs the entry's quiet uninstall command as a deployment tool does; its exit code."""
        command = self.wine.reg_query(NSIS_ENTRY, "QuietUninstallString")
        if not check(command is not None, "no QuietUninstallString"):
            return None
        program, _, rest = command.partition('" ')
        # The folder after "_?=" may hold spaces: it is the rest of the line.
        switches, _, folder = rest.partition("_?=")
        arguments = switches.split() + (["_?=" + folder] if folder else [])
        return self.wine.run(program.strip('"'), *arguments).returncode

    def uninstall_silently(self):
        """The quiet uninstall returns once the program, its shortcut and entry are gone, with its
        exit code; only the uninstaller's own file, held while it runs, and the folder go after."""
        code = self.quiet_uninstall()
        check(code == 0, f"the quiet uninstall ended with {code}")
        left = [name for name in files_in(self.folder) if name != "uninstall.exe"]
        check(not left and not self.wine.reg_has_key(NSIS_ENTRY) and not self.shortcut.exists(),
              f"the quiet uninstall returned before it was done: {left}")
        check(wait_until(lambda: not self.folder.exists()), "the uninstaller's file is left")

    def check_installed(self, stage, version):
        check(files_in(self.folder) == ["WebView2Loader.dll", "dornavik.exe", "uninstall.exe"],
              f"installed files: {files_in(self.folder)}")
        for name in ("dornavik.exe", "WebView2Loader.dll"):
            if (self.folder / name).exists():
                check(same_bytes(self.folder / name, stage / name), f"{name} differs from the build's")
        check(points_to_program(self.shortcut), "no Start-menu shortcut to the program")
        location = "C:\\users\\" + self.wine.user.name + "\\AppData\\Local\\Programs\\Dornavik"
        expected = {
            "DisplayName": "Dornavik",
            "DisplayVersion": version,
            "Publisher": "Dornavik",
            "DisplayIcon": location + "\\dornavik.exe,0",
            "InstallLocation": location,
            "UninstallString": f'"{location}\\uninstall.exe" _?={location}',
            "QuietUninstallString": f'"{location}\\uninstall.exe" /S _?={location}',
            "URLInfoAbout": self.about,
            "HelpLink": self.about,
        }
        for name, value in expected.items():
            got = self.wine.reg_query(NSIS_ENTRY, name)
            check(got == value, f"entry {name}: {got!r}, expected {value!r}")
        # The day of the installation, as Windows writes it; a run across midnight has two.
        days = {time.strftime("%Y%m%d", time.localtime(time.time() - s)) for s in (0, 600)}
        got = self.wine.reg_query(NSIS_ENTRY, "InstallDate")
        check(got in days, f"entry InstallDate: {got!r}, expected one of {sorted(days)}")
        size = self.wine.reg_query(NSIS_ENTRY, "EstimatedSize")
        # Kilobytes, of what is installed (rounding aside).
        installed = sum(p.stat().st_size for p in self.folder.iterdir()) // 1024
        check(size is not None and abs(int(size, 16) - installed) <= 3,
              f"entry EstimatedSize: {size!r}, installed {installed} KB")


def points_to_program(shortcut):
    """A shell link that names the program (its target path is kept as text in the link)."""
    if shortcut is None or not shortcut.is_file():
        return False
    data = shortcut.read_bytes().lower()
    return b"dornavik.exe" in data or "dornavik.exe".encode("utf-16-le") in data


def keep_profile(folder):
    """Makes a profile folder with a file in it, as the web view would have."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "Local State").write_text("kept")


def check_starts(wine, start_program, program):
    result = wine.run(start_program, wine.windows_path(program) if str(program).startswith("/")
                      else program)
    print("started:", result.stdout.replace("\r\n", "; ").strip(), flush=True)
    check(result.stdout.replace("\r\n", "\n") == MISSING_RUNTIME_END,
          f"the installed program: {result.stdout!r} {result.stderr[-2000:]!r}")


def nsis_lifecycle(args, wine):
    place = PerUser(wine, args.about)
    place.clean()
    keep_profile(place.profile)
    # A runtime registered: the release installer skips its download (tested on its own).
    wine.reg_set(RUNTIME_PER_USER, "pv", "120.0.2210.91")
    try:
        place.install(args.installer)
    finally:
        wine.reg_delete(RUNTIME_PER_USER)
    place.check_installed(args.stage, args.version)
    check_starts(wine, args.start_program, place.folder / "dornavik.exe")

    wine.reg_set(RUNTIME_PER_USER, "pv", "120.0.2210.91")
    try:
        closes_missing_runtime_copy(args, wine, place)
        refuses_while_running(args, wine, place, args.newer_installer)
        place.install(args.newer_installer)
    finally:
        wine.reg_delete(RUNTIME_PER_USER)
    place.check_installed(args.stage, args.newer_version)
    entries = wine.run("reg", "query",
                       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s").stdout
    check(entries.count("DisplayName    REG_SZ    Dornavik") == 1,
          "not exactly one Dornavik entry after the upgrade")

    place.uninstall_silently()
    check(not place.folder.exists(), f"left behind: {files_in(place.folder)}")
    check(not place.shortcut.exists(), "the shortcut is left")
    check(not wine.reg_has_key(NSIS_ENTRY), "the uninstall entry is left")
    check((place.profile / "Local State").is_file(), "the profile folder was removed")
    place.clean()


def nsis_install_over(args, wine):
    """The per-user installer over what is already there."""
    place = PerUser(wine)
    place.clean()
    machine = PerMachine(wine)
    wine.reg_set(RUNTIME_PER_USER, "pv", "120.0.2210.91")
    older, newer = (args.installer, args.version), (args.newer_installer, args.newer_version)
    cases = [
        # (what, installed before (installer, version) or "msi", installer, switches,
        #  expected exit code, version installed after or None)
        ("over an older version", older, newer, [], 0, args.newer_version),
        ("over the same version", older, older, [], 0, args.version),
        ("over a newer version", newer, older, [], EXIT_OTHER_VERSION, args.newer_version),
        ("over a newer version with /ALLOWDOWNGRADE", newer, older, ["/ALLOWDOWNGRADE"], 0,
         args.version),
        ("beside the MSI's per-machine install", "msi", older, [], EXIT_OTHER_VERSION, None),
    ]
    try:
        for what, before, (installer, _), switches, expected_code, expected_version in cases:
            print("case:", what, flush=True)
            place.clean()
            if before == "msi":
                machine.msiexec("/i", wine.windows_path(args.msi), "/qn")
            else:
                place.install(before[0])
            try:
                result = wine.run(installer, "/S", *switches)
                check(result.returncode == expected_code,
                      f"{what}: ended with {result.returncode}, expected {expected_code}")
                got = wine.reg_query(NSIS_ENTRY, "DisplayVersion")
                check(got == expected_version, f"{what}: entry version {got!r}, expected "
                                               f"{expected_version!r}")
                if expected_version is None:
                    check(not place.folder.exists(), f"{what}: installed {files_in(place.folder)}")
            finally:
                if before == "msi":
                    machine.msiexec("/x", wine.windows_path(args.msi), "/qn")
    finally:
        wine.reg_delete(RUNTIME_PER_USER)
        place.clean()


def closes_missing_runtime_copy(args, wine, place):
    """A copy of the installed program showing its missing-runtime dialog (the copy a user runs
    the installer beside) is closed by the installer, which then completes."""
    program = subprocess.Popen(["bash", args.wine, args.state, place.folder / "dornavik.exe"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Its dialog may come later than the installer's first look: the installer looks again
        # for 20 seconds.
        time.sleep(2)
        result = wine.run(args.installer, "/S")
        check(result.returncode == 0,
              f"installing beside the missing-runtime dialog ended with {result.returncode}")
        check(wait_until(lambda: program.poll() is not None, 60),
              "the program showing its missing-runtime dialog was not closed")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def refuses_while_running(args, wine, place, installer):
    """With the installed program's image held as a running program holds it (and nothing that
    closes), a silent upgrade ends with an error and leaves every installed file as it was."""
    flags = pathlib.Path(args.state) / "hold"
    shutil.rmtree(flags, ignore_errors=True)
    flags.mkdir()
    program = place.folder / "dornavik.exe"
    holder = subprocess.Popen(
        ["bash", args.wine, args.state, args.start_program, "--hold", wine.windows_path(program),
         wine.windows_path(flags / "ready"), wine.windows_path(flags / "release")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check(wait_until(lambda: (flags / "ready").exists()), "the holder did not start"):
            return
        before = {name: (place.folder / name).stat().st_mtime_ns for name in files_in(place.folder)}
        result = wine.run(installer, "/S")
        check(result.returncode == EXIT_RUNNING, f"installing over a running program ended with "
                                                 f"{result.returncode}, expected {EXIT_RUNNING}")
        code = place.quiet_uninstall()
        check(code == EXIT_RUNNING, f"the quiet uninstall of a running program ended with {code}, "
                                    f"expected {EXIT_RUNNING}")
        after = {name: (place.folder / name).stat().st_mtime_ns for name in files_in(place.folder)}
        check(before == after, "files were replaced or removed under a running program")
        check(wine.reg_query(NSIS_ENTRY, "DisplayVersion") == args.version,
              "the entry changed under a running program")
    finally:
        (flags / "release").touch()
        holder.wait(timeout=600)


def make_signing_certificate(work, name, issuer=None):
    """A throwaway code-signing certificate of `name`, self-signed or issued by the root in the
    folder `issuer` (root.pem, root.key.pem): its PKCS#12 bundle (the issuer's certificate in it,
    for the signature to carry), password and DER."""
    stem = work / (name.replace(" ", "-") + ("-issued" if issuer else ""))
    key, cert, bundle, der = (stem.with_suffix(s) for s in (".key.pem", ".pem", ".p12", ".der"))
    password = "run-only-" + os.urandom(6).hex()
    subject = ["-subj", "/CN=" + name, "-addext", "extendedKeyUsage=codeSigning"]
    if issuer:
        request = stem.with_suffix(".csr")
        subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", request, *subject], check=True, capture_output=True)
        extensions = stem.with_suffix(".ext")
        extensions.write_text("basicConstraints=critical,CA:FALSE\n"
                              "keyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=codeSigning\n")
        subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", issuer / "root.pem",
                        "-CAkey", issuer / "root.key.pem", "-set_serial",
                        str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
                        "-extfile", extensions, "-out", cert], check=True, capture_output=True)
        chain = ["-certfile", str(issuer / "root.pem")]
    else:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", *subject], check=True, capture_output=True)
        chain = []
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, *chain,
                    "-out", bundle, "-passout", "pass:" + password], check=True,
                   capture_output=True)
    subprocess.run(["openssl", "x509", "-in", cert, "-outform", "der", "-out", der], check=True)
    return bundle, password, der


def sign_with(bundle, password, source, target):
    subprocess.run(["osslsigncode", "sign", "-pkcs12", str(bundle), "-pass", password,
                    "-h", "sha256", "-in", str(source), "-out", str(target)],
                   check=True, capture_output=True)


def root_key(der):
    """Where the prefix keeps a trusted root: its SHA-1 names the key."""
    return ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" +
            hashlib.sha1(der.read_bytes()).hexdigest().upper())


class SilentServer:
    """Takes connections on the port and never answers: an offline or captive network."""

    def __init__(self, port):
        self.socket = socket.create_server(("127.0.0.1", port))
        self.socket.listen(16)

    def close(self):
        self.socket.close()


OFFLINE_INSTALLER = "MicrosoftEdgeWebView2RuntimeInstallerX64.exe"


# The helper's answers for each file (outcome.hpp): 0 runs it, 6 no valid signature, 7 a root
# that is not the publisher's, 8 another of the publisher's programs.
HELPER_CASES = [
    ("tests' helper", "signed", {0}),
    ("tests' helper", "unsigned", {6}),
    ("tests' helper", "tampered", {6}),
    ("tests' helper", "name-only signer", {7}),
    ("tests' helper", "wrong signer", {7}),
    ("tests' helper", "another Microsoft program", {8}),
    # The shipped helper knows nothing of the tests' root, trusted by the prefix as it is.
    ("shipped helper", "signed", {7}),
    ("shipped helper", "name-only signer", {7}),
    # A file Microsoft signed that is no runtime installer (the SDK's loader): refused either
    # way. Wine 8's policy for Microsoft's roots does not know the 2011 root its chain ends at
    # (7); Windows' does, and the version resource refuses it (8).
    ("shipped helper", "Microsoft-signed loader", {7, 8}),
]


def check_helpers(args, wine, stand_ins):
    helpers = {"tests' helper": args.test_helper,
               "shipped helper": args.stage / "runtime-setup.exe"}
    files = dict(stand_ins, **{"Microsoft-signed loader": args.microsoft_signed})
    for helper, what, expected in HELPER_CASES:
        result = wine.run(helpers[helper], "check", wine.windows_path(files[what]))
        check(result.returncode in expected,
              f"{helper} on the {what} file: {result.returncode}, expected one of {expected}")


def nsis_runtime_step(args, wine):
    place = PerUser(wine)
    place.clean()
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    log = pathlib.Path(args.state) / "stand-in.log"
    # The tests' root stands for Microsoft's: the runtime's installer signed under it runs. A
    # certificate of the same name under another root the machine trusts, another trusted
    # signer, another Microsoft program, an unsigned or a changed file do not.
    test_root = pathlib.Path(args.test_root)
    microsoft = make_signing_certificate(work, "Microsoft Corporation", issuer=test_root)
    name_only = make_signing_certificate(work, "Microsoft Corporation")
    other = make_signing_certificate(work, "Someone else")
    stand_ins = {"unsigned": args.stand_in}
    for what, program, (bundle, password, _) in (
            ("signed", args.stand_in, microsoft),
            ("name-only signer", args.stand_in, name_only),
            ("wrong signer", args.stand_in, other),
            ("another Microsoft program", args.other_program, microsoft)):
        stand_ins[what] = work / (what.replace(" ", "-") + ".exe")
        sign_with(bundle, password, program, stand_ins[what])
    tampered = bytearray(stand_ins["signed"].read_bytes())
    tampered[len(tampered) // 3] ^= 0x01
    stand_ins["tampered"] = work / "tampered.exe"
    stand_ins["tampered"].write_bytes(bytes(tampered))
    trusted = [test_root / "root.der", name_only[2], other[2]]

    runs_it = ["/silent /install"]
    cases = [
        # (what, registered (key, pv), installer, its switches, offline file beside it,
        #  silent server, stand-in exit code, expected stand-in runs)
        ("registered per machine", (RUNTIME_PER_MACHINE, "120.0.2210.91"), args.stand_in_installer,
         [], "signed", False, 0, []),
        ("registered per user", (RUNTIME_PER_USER, "120.0.2210.91"), args.stand_in_installer, [],
         "signed", False, 0, []),
        ("a version of 0.0.0.0 is none", (RUNTIME_PER_USER, "0.0.0.0"), args.stand_in_installer,
         [], "signed", False, 0, runs_it),
        ("offline installer signed by the signer", None, args.stand_in_installer, [], "signed",
         False, 0, runs_it),
        ("offline installer unsigned", None, args.stand_in_installer, [], "unsigned", False, 0, []),
        ("offline installer of another signer", None, args.stand_in_installer, [], "wrong signer",
         False, 0, []),
        ("offline installer whose signer has only Microsoft's name", None, args.stand_in_installer,
         [], "name-only signer", False, 0, []),
        ("offline file of another Microsoft program", None, args.stand_in_installer, [],
         "another Microsoft program", False, 0, []),
        ("offline installer changed after signing", None, args.stand_in_installer, [], "tampered",
         False, 0, []),
        ("the runtime's installer fails", None, args.stand_in_installer, [], "signed", False, 1603,
         runs_it),
        ("/NORUNTIME", None, args.stand_in_installer, ["/NORUNTIME"], "signed", False, 0, []),
        ("an address that is not https", None, args.stand_in_installer, [], None, False, 0, []),
        ("nothing answers at the address", None, args.nowhere_installer, [], None, False, 0, []),
        ("the download never ends", None, args.nowhere_installer, [], None, True, 0, []),
    ]
    for der in trusted:
        trust = wine.run(args.trust_root, wine.windows_path(der))
        check(trust.returncode == 0, f"trust_root {der.name}: {trust.returncode}")
    try:
        check_helpers(args, wine, stand_ins)
        for what, registered, installer, switches, offline, silent, stand_in_exit, expected in cases:
            print("case:", what, flush=True)
            log.unlink(missing_ok=True)
            folder = work / "setup"
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir()
            setup = folder / installer.name
            shutil.copy(installer, setup)
            if offline:
                shutil.copy(stand_ins[offline], folder / OFFLINE_INSTALLER)
            server = SilentServer(args.silent_port) if silent else None
            if registered:
                wine.reg_set(registered[0], "pv", registered[1])
            try:
                result = wine.run(setup, "/S", *switches, environment={
                    "DORNAVIK_STAND_IN_LOG": wine.windows_path(log),
                    "DORNAVIK_STAND_IN_EXIT": str(stand_in_exit)})
                check(result.returncode == 0, f"{what}: the installer ended with {result.returncode}")
            finally:
                if registered:
                    wine.reg_delete(registered[0])
                if server:
                    server.close()
            runs = log.read_text().splitlines() if log.exists() else []
            check(runs == expected, f"{what}: the runtime's installer ran {runs}, expected {expected}")
            # Whatever the runtime step did, the program is installed.
            check((place.folder / "dornavik.exe").is_file(), f"{what}: the program is not installed")
            check(wine.reg_query(NSIS_ENTRY, "DisplayVersion") == args.version, f"{what}: no entry")
    finally:
        for der in trusted:
            wine.reg_delete(root_key(der))
    place.uninstall_silently()
    place.clean()


def nsis_signing(args, wine, work, signing_env, verify):
    """The installer and the uninstaller it writes, signed as makensis makes them."""
    stage = work / "stage"
    shutil.rmtree(stage, ignore_errors=True)
    stage.mkdir(parents=True)
    for name in ("dornavik.exe", "WebView2Loader.dll", "icon.ico", "runtime-setup.exe"):
        shutil.copy(args.stage / name, stage / name)
    run_sign(args, signing_env, stage / "dornavik.exe")
    run_sign(args, signing_env, stage / "runtime-setup.exe")
    verify(stage / "runtime-setup.exe", True)
    installer = work / "signed-setup.exe"
    result = subprocess.run(
        ["makensis", "-V2", f"-DVERSION={args.version}", f"-DSTAGE={stage}",
         f"-DICON={stage / 'icon.ico'}", "-DBOOTSTRAPPER=file:///Z:/nowhere.exe",
         f"-DOUTFILE={installer}", f"-DSIGN=bash {args.sign_script}",
         f"-DMSI_UPGRADE_CODE={{{args.upgrade_code}}}", "-DABOUT=https://dornavik.example/",
         str(args.nsis_script)],
        env=signing_env, capture_output=True, text=True)
    if not check(result.returncode == 0, f"makensis: {result.stdout}{result.stderr}"):
        return []
    place = PerUser(wine)
    place.clean()
    place.install(installer)
    signed = [installer, place.folder / "uninstall.exe", place.folder / "dornavik.exe"]
    for path in signed:
        verify(path, True)
    kept = [work / p.name for p in signed[1:]]
    for path, copy in zip(signed[1:], kept):
        if path.exists():
            shutil.copy(path, copy)
    place.uninstall_silently()
    place.clean()
    return [installer] + kept


def run_sign(args, signing_env, path):
    result = subprocess.run(["bash", str(args.sign_script), str(path)], env=signing_env,
                            capture_output=True, text=True)
    check(result.returncode == 0 and "not signed" not in result.stdout and "signed" in result.stdout,
          f"sign.sh {path.name}: {result.stdout}{result.stderr}")


def signing(args, wine):
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # A throwaway code-signing certificate, made for this run only.
    key, cert, bundle = work / "key.pem", work / "cert.pem", work / "signing.p12"
    password = "run-only-" + os.urandom(6).hex()
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=Dornavik test signing",
                    "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", bundle,
                    "-passout", "pass:" + password], check=True, capture_output=True)
    signing_env = dict(os.environ, DORNAVIK_SIGN_PKCS12=str(bundle),
                       DORNAVIK_SIGN_PASSWORD=password, SOURCE_DATE_EPOCH="1700000000",
                       DORNAVIK_SIGN_TEST_BUILD="1")
    signing_env.pop("DORNAVIK_SIGN_TIMESTAMP_URL", None)

    def verify(path, should_pass):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(path)],
                                capture_output=True, text=True)
        passed = result.returncode == 0 and "Signature verification: ok" in result.stdout
        check(passed == should_pass,
              f"osslsigncode verify {path.name}: {'passed' if passed else 'failed'}, expected "
              f"{'pass' if should_pass else 'fail'}\n{result.stdout[-1500:]}{result.stderr[-500:]}")

    msi = work / "signed.msi"
    shutil.copy(args.msi, msi)
    run_sign(args, signing_env, msi)
    verify(msi, True)
    signed = nsis_signing(args, wine, work, signing_env, verify) + [msi]

    release_check(args, work, cert, msi, signed[0] if len(signed) > 1 else msi)

    # An unsigned file does not pass; a signed one changed afterwards does not either.
    verify(args.msi, False)
    for path in signed:
        if not path.exists():
            continue
        changed = work / ("changed-" + path.name)
        data = bytearray(path.read_bytes())
        data[len(data) // 3] ^= 0x01
        changed.write_bytes(bytes(data))
        verify(changed, False)


def release_check(args, work, cert, msi, installer):
    """release_check.sh over a release folder: sums and verified signatures, or a refusal."""
    env = dict(os.environ, DORNAVIK_SIGN_VERIFY_CAFILE=str(cert))
    cases = [
        # (what, files (source, name), signed?, expected to pass, text its error names)
        ("signed artefacts", [(msi, "a.msi"), (installer, "a-setup.exe")], "signed", True, None),
        ("a signed artefact changed", [(msi, "a.msi"), (installer, "a-setup.exe")], "signed",
         False, "a-setup.exe"),
        ("an unsigned artefact in a signed release", [(args.msi, "a.msi")], "signed", False,
         "a.msi"),
        ("an unsigned release", [(args.msi, "a.msi")], "unsigned", True, None),
    ]
    for what, files, signed, passes, named in cases:
        folder = work / "release"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        for source, name in files:
            shutil.copy(source, folder / name)
        if what == "a signed artefact changed":
            data = bytearray((folder / "a-setup.exe").read_bytes())
            data[len(data) // 3] ^= 0x01
            (folder / "a-setup.exe").write_bytes(bytes(data))
        result = subprocess.run(["bash", str(args.release_check), str(folder), signed], env=env,
                                capture_output=True, text=True)
        sums = folder / "SHA256SUMS"
        check((result.returncode == 0) == passes,
              f"release_check {what}: ended with {result.returncode}\n{result.stderr[-800:]}")
        if passes:
            expected = "".join(f"{hashlib.sha256((folder / name).read_bytes()).hexdigest()}  {name}\n"
                               for name in sorted(name for _, name in files))
            got = sums.read_text() if sums.exists() else None
            check(got == expected, f"release_check {what}: SHA256SUMS {got!r}, expected {expected!r}")
        else:
            check(not sums.exists(), f"release_check {what}: SHA256SUMS written")
            check(named in result.stderr, f"release_check {what}: the error names no {named}")


class PerMachine:
    def __init__(self, wine):
        self.wine = wine
        self.folder = wine.drive_c / "Program Files" / "Dornavik"
        # The all-users Start menu on Windows; Wine's Windows Installer resolves ProgramMenuFolder
        # to the user's even in a per-machine installation.
        self.shortcuts = [
            wine.drive_c / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
            "Dornavik.lnk",
            PerUser(wine).shortcut]

    def shortcut(self):
        found = [p for p in self.shortcuts if p.exists()]
        return found[0] if len(found) == 1 else None

    def msiexec(self, *arguments):
        result = self.wine.run("msiexec", *arguments)
        check(result.returncode == 0, f"msiexec {' '.join(map(str, arguments))}: {result.returncode}")

    def check_installed(self, stage, version, product_code):
        check(files_in(self.folder) == ["WebView2Loader.dll", "dornavik.exe"],
              f"installed files: {files_in(self.folder)}")
        for name in ("dornavik.exe", "WebView2Loader.dll"):
            if (self.folder / name).exists():
                check(same_bytes(self.folder / name, stage / name), f"{name} differs from the build's")
        check(points_to_program(self.shortcut()), "no Start-menu shortcut to the program")
        entry = MACHINE_ENTRIES + "{" + product_code + "}"
        for name, value in (("DisplayName", "Dornavik"), ("DisplayVersion", version),
                            ("Publisher", "Dornavik")):
            got = self.wine.reg_query(entry, name)
            check(got == value, f"entry {name}: {got!r}, expected {value!r}")


def msi_lifecycle(args, wine):
    place = PerMachine(wine)
    profile = PerUser(wine).profile
    for code in (args.product_code, args.newer_product_code):
        wine.run("msiexec", "/x", "{" + code + "}", "/qn")
    shutil.rmtree(profile, ignore_errors=True)
    keep_profile(profile)
    place.msiexec("/i", wine.windows_path(args.msi), "/qn")
    place.check_installed(args.stage, args.version, args.product_code)
    check_starts(wine, args.start_program, place.folder / "dornavik.exe")

    place.msiexec("/i", wine.windows_path(args.newer_msi), "/qn")
    place.check_installed(args.stage, args.newer_version, args.newer_product_code)
    check(not wine.reg_has_key(MACHINE_ENTRIES + "{" + args.product_code + "}"),
          "the older version's entry is left after the upgrade")

    place.msiexec("/x", wine.windows_path(args.newer_msi), "/qn")
    check(not place.folder.exists(), f"left behind: {files_in(place.folder)}")
    check(not any(p.exists() for p in place.shortcuts), "the shortcut is left")
    check(not wine.reg_has_key(MACHINE_ENTRIES + "{" + args.newer_product_code + "}"),
          "the uninstall entry is left")
    check((profile / "Local State").is_file(), "the profile folder was removed")
    shutil.rmtree(profile, ignore_errors=True)


def winget_switches(args, wine):
    """Each installer run as winget runs it from the release's manifest: its silent switches and
    its install-location switch with a folder of the user's; exit code 0, the files there."""
    import yaml  # only this case reads the manifest

    manifest = yaml.safe_load(args.manifest.read_text())
    switches = {entry["InstallerType"]: entry["InstallerSwitches"]
                for entry in manifest["Installers"]}
    # winget puts the folder in place of the token; NSIS takes /D= only unquoted, so no spaces.
    folder = wine.drive_c / "wingetfolder"
    shutil.rmtree(folder, ignore_errors=True)

    def arguments(line):
        """A command line's arguments as Windows splits them: quotes group and go, backslashes
        stay. Wine puts the quotes back where a program needs them."""
        lexer = shlex.shlex(line, posix=True)
        lexer.whitespace_split, lexer.escape = True, ""
        return list(lexer)

    place = PerUser(wine)
    place.clean()
    place.folder = folder / "user"
    nsis = switches["nullsoft"]
    line = nsis["Silent"] + " " + nsis["InstallLocation"].replace(
        "<INSTALLPATH>", "C:\\wingetfolder\\user")
    wine.reg_set(RUNTIME_PER_USER, "pv", "120.0.2210.91")
    try:
        code = wine.run(args.installer, *arguments(line)).returncode
    finally:
        wine.reg_delete(RUNTIME_PER_USER)
    check(code == 0, f"{args.installer.name} {line} ended with {code}")
    check(files_in(place.folder) == ["WebView2Loader.dll", "dornavik.exe", "uninstall.exe"],
          f"installed into {place.folder}: {files_in(place.folder)}")
    place.uninstall_silently()
    place.clean()

    # winget's own silent switches for an MSI, then the manifest's install location.
    target = folder / "machine"
    location = switches["msi"]["InstallLocation"].replace("<INSTALLPATH>",
                                                          "C:\\wingetfolder\\machine")
    product = "{" + args.product_code + "}"
    wine.run("msiexec", "/x", product, "/qn")
    result = wine.run("msiexec", "/i", wine.windows_path(args.msi), "/quiet", "/norestart",
                      *arguments(location))
    check(result.returncode == 0, f"msiexec /i … {location}: {result.returncode}")
    check(files_in(target) == ["WebView2Loader.dll", "dornavik.exe"],
          f"installed into {target}: {files_in(target)}")
    # Wine's Windows Installer removes files from the folder it resolves now, not from where the
    # product went: it is told the folder again.
    result = wine.run("msiexec", "/x", product, "/quiet", "/norestart", *arguments(location))
    check(result.returncode == 0 and not target.exists(),
          f"msiexec /x: {result.returncode}, left {files_in(target)}")
    shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["nsis_lifecycle", "nsis_runtime_step", "nsis_install_over",
                                         "msi_lifecycle", "signing", "winget_switches"])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--stage", type=pathlib.Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--newer-version", required=True)
    parser.add_argument("--start-program", type=pathlib.Path, required=True)
    for name in ("installer", "newer-installer", "stand-in-installer", "nowhere-installer", "msi",
                 "newer-msi", "nsis-script", "sign-script", "stand-in", "other-program",
                 "trust-root", "test-root", "test-helper", "microsoft-signed",
                 "release-check", "manifest"):
        parser.add_argument("--" + name, type=pathlib.Path)
    for name in ("product-code", "newer-product-code", "work", "upgrade-code", "about"):
        parser.add_argument("--" + name)
    parser.add_argument("--silent-port", type=int)
    args = parser.parse_args()
    wine = Wine(args.wine, args.state)
    globals()[args.case](args, wine)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
