"""Checks the shipped programs as files: 32-bit console programs of at most 256 KB, system DLL
imports only, the version resource, the elevation manifest, (for the uninstaller) the removal
script resource byte for byte, and the Authenticode signature. Prints each file's size and its
signer.

  check_shipped [--require-signature] [--ca FILE] PROGRAM.exe...

A signed program fails when its signature is broken: a digest that does not match the file, a
signature that does not verify, an invalid PE checksum or more than one signature. With --ca, its
chain must lead to the certificate authority in FILE (PEM). With --require-signature, an
unsigned program fails too."""

import argparse
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from kit import authenticode
from kit import check_imports  # one list of the DLLs a shipped program may import
from kit.program_version import program_version

VERSION = program_version()

MAX_SIZE = 256 * 1024
EXPECTED_STRINGS = {
    "install.exe": {"FileVersion": VERSION, "ProductVersion": VERSION,
                    "InternalName": "install", "OriginalFilename": "install.exe",
                    "FileDescription": "tarnwick App Installer"},
    "uninstall.exe": {"FileVersion": VERSION, "ProductVersion": VERSION,
                      "InternalName": "uninstall", "OriginalFilename": "uninstall.exe",
                      "FileDescription": "Uninstaller for tarnwick apps"},
}


class PeFile:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine = struct.unpack_from("<H", data, pe + 4)[0]
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            offset = table + 40 * i
            vsize, rva, rawsize, rawptr = struct.unpack_from("<IIII", data, offset + 8)
            self.sections.append((rva, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} outside every section")

    def resources(self):
        """Maps (type, id) to bytes; named types and ids are strings."""
        found = {}
        base = self.offset(self.resource_rva)

        def name_of(entry_name):
            if entry_name & 0x80000000:
                at = base + (entry_name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return entry_name

        def walk(directory, path):
            named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + ids):
                entry_name, target = struct.unpack_from("<II", self.data,
                                                        base + directory + 16 + 8 * i)
                key = path + [name_of(entry_name)]
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    at = self.offset(rva)
                    found[(key[0], key[1])] = self.data[at:at + size]

        walk(0, [])
        return found


def version_strings(block):
    """The key/value texts of a version resource, and its fixed file version."""
    strings = {}

    def parse(at, end):
        while at < end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if kind == 1 and value_length:
                text = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
                strings[key] = text.rstrip("\0")
                children = (value_at + 2 * value_length + 3) & ~3
            else:
                if key == "VS_VERSION_INFO" and value_length:
                    ms, ls = struct.unpack_from("<II", block, value_at + 8)
                    strings["(fixed)"] = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
                    strings["(translation)"] = None
                children = (value_at + value_length + 3) & ~3
            if key in ("VS_VERSION_INFO", "StringFileInfo", "VarFileInfo") or (
                    len(key) == 8 and kind == 1 and value_length == 0):
                strings.setdefault("(blocks)", []).append(key)
                parse(children, at + length)
            at = (at + length + 3) & ~3

    parse(0, len(block))
    return strings


def signature_report(data, options):
    """(facts, problems): the lines that describe the file's signature, and its failures."""
    try:
        signature = authenticode.Signature(data)
    except (ValueError, IndexError, struct.error) as error:
        return [], [f"signature cannot be read: {error}"]
    if signature.count == 0:
        return ["signature: none"], ["not signed"] if options.require_signature else []
    facts, problems = [], []
    try:
        signer = signature.signer_certificate()
        algorithm, signed = signature.signed_digest()
    except (ValueError, IndexError) as error:
        return [], [f"signature cannot be read: {error}"]
    if signer is None:
        problems.append("the signature holds no certificate with the signer's issuer and "
                        "serial number")
    else:
        facts.append(f"signed by: {authenticode.subject(signer)}")
        facts.append(f"signer certificate SHA-256: {authenticode.thumbprint(signer)}")
    if signature.count > 1:
        problems.append(f"{signature.count} signatures; a shipped program carries one")
    if signature.file_digest(algorithm) == signed:
        facts.append(f"digest: {algorithm.upper()} {signed.hex().upper()}, matches the file")
    else:
        problems.append("digest does not match the signature: the file changed after signing")
    verified, reason = signature.signature_verifies()
    if not verified:
        problems.append(f"the signature does not verify with the signer's key: {reason}")
    in_header, computed = signature.checksums()
    if in_header != computed:
        problems.append(f"invalid PE checksum: {in_header:08X} in the header, "
                        f"{computed:08X} computed")
    if options.ca and signer is not None:
        trusted, reason = signature.chain_leads_to(options.ca)
        if trusted:
            facts.append(f"chain: leads to {options.ca}")
        else:
            problems.append(f"chain does not lead to {options.ca}: {reason}")
    return facts, problems


def check(path, options):
    problems = []
    name = os.path.basename(path).lower()
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = PeFile(data)
    except (ValueError, struct.error):
        print(f"{path}: {len(data)} bytes")
        print("  FAILED: not a Windows program (no PE header)")
        return False
    if len(data) > MAX_SIZE:
        problems.append(f"larger than {MAX_SIZE // 1024} KB")
    if pe.machine != 0x14C or pe.magic != 0x10B:
        problems.append(f"not PE32 i386 (machine {pe.machine:#x}, magic {pe.magic:#x})")
    if pe.subsystem != 3:
        problems.append(f"subsystem {pe.subsystem}, not console (3)")
    try:
        dlls = sorted({dll.lower() for dll in
                       check_imports.imported_dlls("i686-w64-mingw32-objdump", path)})
    except RuntimeError as error:
        dlls = []
        problems.append(f"imports cannot be read: {error}")
    foreign = [dll for dll in dlls if dll not in check_imports.ALLOWED]
    if foreign:
        problems.append(f"imports beyond the system DLLs: {foreign}")
    resources = pe.resources()
    version = resources.get((16, 1))
    if version is None:
        problems.append("no version resource")
    else:
        strings = version_strings(version)
        if strings.get("(fixed)") != VERSION:
            problems.append(f"fixed file version {strings.get('(fixed)')}")
        if "040904E4" not in strings.get("(blocks)", []):
            problems.append("no U.S. English string table (040904E4)")
        for key, value in EXPECTED_STRINGS.get(name, {}).items():
            if strings.get(key) != value:
                problems.append(f"{key} is {strings.get(key)!r}, not {value!r}")
    manifest = resources.get((24, 1), b"")
    if b'level="requireAdministrator"' not in manifest:
        problems.append("no manifest asking for requireAdministrator")
    if name == "uninstall.exe":
        with open(os.path.join(ROOT, "uninstall", "fullremoval.bat"), "rb") as f:
            script = f.read()
        if resources.get(("BATCH", 1)) != script:
            problems.append("BATCH 1 differs from uninstall/fullremoval.bat")
    try:
        facts, signature_problems = signature_report(data, options)
    except FileNotFoundError as error:
        facts, signature_problems = [], [f"the signature cannot be checked: {error.filename} "
                                         "not found (scripts/setup installs it)"]
    problems += signature_problems
    print(f"{path}: {len(data)} bytes ({len(data) / 1024:.0f} KB), imports {', '.join(dlls)}")
    for fact in facts:
        print(f"  {fact}")
    for problem in problems:
        print(f"  FAILED: {problem}")
    return not problems


def main():
    parser = argparse.ArgumentParser(
        prog="check_shipped",
        description=__doc__.splitlines()[0],
        usage="%(prog)s [--require-signature] [--ca FILE] PROGRAM.exe...")
    parser.add_argument("--require-signature", action="store_true",
                        help="an unsigned program fails")
    parser.add_argument("--ca", metavar="FILE",
                        help="certificate authority (PEM) that each signature's chain must "
                             "lead to")
    parser.add_argument("programs", nargs="+", metavar="PROGRAM.exe")
    options = parser.parse_args()
    if options.ca and not os.path.isfile(options.ca):
        parser.error(f"--ca {options.ca}: no such file")
    # A path that names nothing is a mistake in the command, not a program that failed its checks.
    for path in options.programs:
        if not os.path.isfile(path):
            what = "is a folder, not a program" if os.path.isdir(path) else "does not exist"
            print(f"check_shipped: {path} {what}; give the built programs, such as "
                  "out/win32/install.exe", file=sys.stderr)
            return 2
    results = [check(path, options) for path in options.programs]
    passed = sum(results)
    print(f"shipped: {passed} passed, {len(results) - passed} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
