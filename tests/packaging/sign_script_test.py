#!/usr/bin/env python3
"""packaging/sign.sh against a stand-in for osslsigncode on PATH that takes only the options of
Debian 12's osslsigncode 2.5 and records its arguments and standard input.

    sign_script_test.py <sign.sh> <osslsigncode stand-in> <work folder>
"""

import os
import pathlib
import shutil
import stat
import subprocess
import sys

EPOCH = "1700000000"
PASSWORD = "pass with spaces"
STAMP = "http://timestamp.test"

# (what, environment, stand-in failure, expected exit 0, expected arguments after `sign`
#  (FILE: the file signed), what the error output must hold)
CASES = [
    ("a PKCS#12 file with a time-stamping server",
     {"DORNAVIK_SIGN_PKCS12": "KEYS/cert.p12", "DORNAVIK_SIGN_TIMESTAMP_URL": STAMP}, None, True,
     ["-pkcs12", "KEYS/cert.p12", "-readpass", "/dev/stdin", "-h", "sha256", "-n", "Dornavik",
      "-ts", STAMP, "-in", "FILE", "-out", "FILE.signed"], ""),
    ("a PKCS#12 file in a test build, signed at the source's time",
     {"DORNAVIK_SIGN_PKCS12": "KEYS/cert.p12", "DORNAVIK_SIGN_TEST_BUILD": "1"}, None, True,
     ["-pkcs12", "KEYS/cert.p12", "-readpass", "/dev/stdin", "-h", "sha256", "-n", "Dornavik",
      "-time", EPOCH, "-in", "FILE", "-out", "FILE.signed"], ""),
    ("a PKCS#11 key through its module",
     {"DORNAVIK_SIGN_PKCS11_MODULE": "/usr/lib/token.so", "DORNAVIK_SIGN_PKCS11_KEY":
      "pkcs11:token=Release;object=code", "DORNAVIK_SIGN_CERTS": "KEYS/chain.pem",
      "DORNAVIK_SIGN_TIMESTAMP_URL": STAMP}, None, True,
     ["-pkcs11module", "/usr/lib/token.so", "-certs", "KEYS/chain.pem", "-key",
      "pkcs11:token=Release;object=code", "-readpass", "/dev/stdin", "-h", "sha256", "-n",
      "Dornavik", "-ts", STAMP, "-in", "FILE", "-out", "FILE.signed"], ""),
    ("a PKCS#11 key through an engine",
     {"DORNAVIK_SIGN_PKCS11_ENGINE": "/usr/lib/engines-3/pkcs11.so",
      "DORNAVIK_SIGN_PKCS11_MODULE": "/usr/lib/token.so", "DORNAVIK_SIGN_PKCS11_KEY": "01",
      "DORNAVIK_SIGN_CERTS": "KEYS/chain.pem", "DORNAVIK_SIGN_TIMESTAMP_URL": STAMP}, None, True,
     ["-pkcs11engine", "/usr/lib/engines-3/pkcs11.so", "-pkcs11module", "/usr/lib/token.so",
      "-certs", "KEYS/chain.pem", "-key", "01", "-readpass", "/dev/stdin", "-h", "sha256", "-n",
      "Dornavik", "-ts", STAMP, "-in", "FILE", "-out", "FILE.signed"], ""),
    ("a release without a time-stamping server is refused",
     {"DORNAVIK_SIGN_PKCS12": "KEYS/cert.p12"}, None, False, None, "DORNAVIK_SIGN_TIMESTAMP_URL"),
    ("a PKCS#11 key without its certificates is refused",
     {"DORNAVIK_SIGN_PKCS11_MODULE": "/usr/lib/token.so", "DORNAVIK_SIGN_PKCS11_KEY": "01",
      "DORNAVIK_SIGN_TIMESTAMP_URL": STAMP}, None, False, None, "DORNAVIK_SIGN_CERTS"),
    ("the tool's error is shown",
     {"DORNAVIK_SIGN_PKCS12": "KEYS/cert.p12", "DORNAVIK_SIGN_TEST_BUILD": "1"},
     "Failed to read private key", False,
     ["-pkcs12", "KEYS/cert.p12", "-readpass", "/dev/stdin", "-h", "sha256", "-n", "Dornavik",
      "-time", EPOCH, "-in", "FILE", "-out", "FILE.signed"], "Failed to read private key"),
]


def main():
    sign_script, stand_in, work = (pathlib.Path(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    keys, bin_folder, record = work / "keys", work / "bin", work / "record"
    for folder in (keys, bin_folder, record):
        folder.mkdir(parents=True)
    for name in ("cert.p12", "chain.pem"):
        (keys / name).write_bytes(b"not read by the stand-in")
    tool = bin_folder / "osslsigncode"
    shutil.copy(stand_in, tool)
    tool.chmod(tool.stat().st_mode | stat.S_IXUSR)
    failures = []
    for what, settings, fail, succeeds, arguments, error_text in CASES:
        target = work / "program.exe"
        target.write_bytes(b"MZ program")
        for leftover in record.iterdir():
            leftover.unlink()
        env = {k: v for k, v in os.environ.items() if not k.startswith("DORNAVIK_SIGN_")}
        env.update({k: v.replace("KEYS", str(keys)) for k, v in settings.items()})
        env.update(PATH=f"{bin_folder}:{env['PATH']}", STAND_IN_RECORD=str(record),
                   SOURCE_DATE_EPOCH=EPOCH, DORNAVIK_SIGN_PASSWORD=PASSWORD)
        if fail:
            env["STAND_IN_FAIL"] = fail
        result = subprocess.run(["bash", str(sign_script), str(target)], env=env,
                                capture_output=True, text=True)
        problems = []
        if (result.returncode == 0) != succeeds:
            problems.append(f"exit code {result.returncode}")
        ran = (record / "arguments").exists()
        expected = None if arguments is None else ["sign"] + [
            a.replace("FILE", str(target)).replace("KEYS", str(keys)) for a in arguments]
        if expected is None and ran:
            problems.append("osslsigncode ran")
        if expected is not None:
            got = (record / "arguments").read_text().splitlines() if ran else None
            if got != expected:
                problems.append(f"arguments {got}, expected {expected}")
            stdin = (record / "stdin").read_text() if ran else None
            if stdin != PASSWORD:
                problems.append(f"standard input {stdin!r}")
        if succeeds and target.read_bytes() != b"MZ program" + b"signed":
            problems.append("the file was not replaced by the signed one")
        if not succeeds and target.read_bytes() != b"MZ program":
            problems.append("the file changed though signing failed")
        if error_text not in result.stderr:
            problems.append(f"standard error lacks {error_text!r}")
        if PASSWORD in result.stdout + result.stderr:
            problems.append("the password was printed")
        print(("FAILED: " if problems else "ok: ") + what, flush=True)
        for problem in problems:
            print("   ", problem, flush=True)
        if problems:
            print("    output:", (result.stdout + result.stderr).strip()[-800:], flush=True)
            failures.append(what)
    print(f"{len(failures)} case(s) failed" if failures else "all cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
