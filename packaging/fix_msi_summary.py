#!/usr/bin/env python3
"""Makes an MSI written by wixl the same bytes for the same sources.

wixl stamps the package's summary with a fresh random package code and the current time
(creation and last-saved), and has no setting for either. This rewrites, in place, every time in
the summary with the one given, and the package code (revision number) with one made from the
package's contents: a name-based UUID of the file's SHA-256, taken with the times set and the
package code zero. Two packages that differ in anything then never share a package code, which
Windows Installer takes to mean the same package. All other bytes stay; the values have fixed
sizes, so nothing in the compound file moves.

    fix_msi_summary.py FILE.msi UNIX-TIME
"""

import hashlib

import struct
import sys
import uuid

SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
END_OF_CHAIN = 0xFFFFFFFE
SUMMARY = "\x05SummaryInformation"
SUMMARY_FORMAT = uuid.UUID("F29F85E0-4FF9-1068-AB91-08002B27B3D9").bytes_le
PID_REVNUMBER = 9
# Names the package codes made from contents.
PACKAGE_CODE_NAMESPACE = uuid.UUID("8B0E5D6C-2F1A-4C3B-9E7D-6A5B4C3D2E1F")
VT_LPSTR = 30
VT_FILETIME = 64


class CompoundFile:
    """Just enough of a compound file to find one stream's bytes where they lie in the file."""

    def __init__(self, data):
        if data[:8] != SIGNATURE:
            raise SystemExit("not a compound file")
        self.data = data
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector = 1 << struct.unpack_from("<H", data, 0x20)[0]
        self.mini_cutoff = struct.unpack_from("<I", data, 0x38)[0]
        fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
        next_difat, difat_count = struct.unpack_from("<II", data, 0x44)
        for _ in range(difat_count):
            entries = struct.unpack_from(f"<{self.sector // 4}I", data, self.offset(next_difat))
            fat_sectors += entries[:-1]
            next_difat = entries[-1]
        count = struct.unpack_from("<I", data, 0x2C)[0]
        self.fat = []
        for s in fat_sectors[:count]:
            self.fat += struct.unpack_from(f"<{self.sector // 4}I", data, self.offset(s))
        self.mini_fat = []
        for s in self.chain(struct.unpack_from("<I", data, 0x3C)[0]):
            self.mini_fat += struct.unpack_from(f"<{self.sector // 4}I", data, self.offset(s))
        self.entries = []
        for s in self.chain(struct.unpack_from("<I", data, 0x30)[0]):
            for at in range(self.offset(s), self.offset(s) + self.sector, 128):
                length = struct.unpack_from("<H", data, at + 64)[0]
                name = data[at:at + max(length - 2, 0)].decode("utf-16-le")
                start, size = struct.unpack_from("<IQ", data, at + 116)
                self.entries.append((name, start, size))
        root_start, root_size = self.entries[0][1], self.entries[0][2]
        self.mini_stream = self.places(self.chain(root_start), self.sector, self.offset, root_size)

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        out = []
        while start != END_OF_CHAIN and start < len(table):
            out.append(start)
            start = table[start]
        return out

    @staticmethod
    def places(sectors, size, where, total):
        """The file offset of every byte of a stream made of `sectors`."""
        out = []
        for s in sectors:
            base = where(s)
            out += range(base, base + size)
        return out[:total]

    def stream(self, wanted):
        for name, start, size in self.entries:
            if name != wanted:
                continue
            if size < self.mini_cutoff:
                return self.places(self.chain(start, self.mini_fat), self.mini_sector,
                                   lambda s: self.mini_stream[s * self.mini_sector], size)
            return self.places(self.chain(start), self.sector, self.offset, size)
        raise SystemExit(f"no stream {wanted!r}")


def rewrite_summary(data, package_code, unix_time):
    cfb = CompoundFile(data)
    places = cfb.stream(SUMMARY)
    stream = bytearray(data[p] for p in places)
    if bytes(stream[28:44]) != SUMMARY_FORMAT:
        raise SystemExit("the summary stream is not a summary property set")
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    code = ("{" + str(package_code).upper() + "}").encode("ascii") + b"\0"
    filetime = (int(unix_time) + 11644473600) * 10_000_000
    changed = 0
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        at += section
        kind = struct.unpack_from("<I", stream, at)[0]
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            if length != len(code):
                raise SystemExit(f"package code of {length} bytes, expected {len(code)}")
            stream[at + 8:at + 8 + length] = code
            changed += 1
        elif kind == VT_FILETIME:
            struct.pack_into("<Q", stream, at + 4, filetime)
            changed += 1
    if changed == 0:
        raise SystemExit("nothing to fix in the summary")
    for place, byte in zip(places, stream):
        data[place] = byte


def main(path, unix_time):
    data = bytearray(open(path, "rb").read())
    rewrite_summary(data, uuid.UUID(int=0), unix_time)
    contents = hashlib.sha256(data).hexdigest()
    rewrite_summary(data, uuid.uuid5(PACKAGE_CODE_NAMESPACE, contents), unix_time)
    open(path, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
