"""Signing at build time, and the release check of signed programs.

A throwaway certificate authority and code-signing certificate, made here with openssl, sign an
i686 build of the two programs in a build folder of its own (SIGNING_TEST_DIR). Nothing secret
is kept anywhere else."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("SIGNING_TEST_DIR", os.path.join(ROOT, "build", "signed-test"))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CERTS = os.path.join(BUILD, "certs")
OUT = os.path.join(BUILD, "out")
SIGNED = os.path.join(BUILD, "signed")
PROGRAMS = ("install.exe", "uninstall.exe")
SIGNER_SUBJECT = "CN=tarnwick test signer,O=tarnwick"
PASSWORD = "throwaway-test-password"


def run(*args, check=True):
    completed = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, check=False)
    if check and completed.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed:\n{completed.stdout}")
    return completed


def cert_path(name):
    return os.path.join(CERTS, name)


def make_certificates():
    """ca.pem signs signer.pem (code signing); chain.pem is signer + CA; signer.p12 holds both
    with the key under PASSWORD; stranger.pem is an authority that signed nothing."""
    shutil.rmtree(CERTS, ignore_errors=True)
    os.makedirs(CERTS)
    for ca, subject in (("ca", "/CN=tarnwick test root"), ("stranger", "/CN=someone else")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", subject, "-keyout", cert_path(f"{ca}.key"), "-out", cert_path(f"{ca}.pem"),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(cert_path("signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj",
        "/O=tarnwick/CN=tarnwick test signer", "-keyout", cert_path("signer.key"),
        "-out", cert_path("signer.csr"))
    run("openssl", "x509", "-req", "-in", cert_path("signer.csr"), "-days", "2",
        "-CA", cert_path("ca.pem"), "-CAkey", cert_path("ca.key"), "-set_serial", "4242",
        "-extfile", cert_path("signer.ext"), "-out", cert_path("signer.pem"))
    with open(cert_path("chain.pem"), "w") as chain:
        for part in ("signer.pem", "ca.pem"):
            with open(cert_path(part)) as f:
                chain.write(f.read())
    for name, text in (("password", PASSWORD), ("wrong-password", "not the password")):
        with open(cert_path(name), "w") as f:
            f.write(text + "\n")
    run("openssl", "pkcs12", "-export", "-in", cert_path("signer.pem"),
        "-inkey", cert_path("signer.key"), "-certfile", cert_path("ca.pem"),
        "-passout", "file:" + cert_path("password"), "-out", cert_path("signer.p12"))


def configure(cert="", key="", password_file="", check=True):
    """Configures BUILD with exactly these signing settings."""
    return run(CMAKE, "-S", ROOT, "-B", BUILD, "-G", "Ninja",
               "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-i686.cmake"),
               "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DOUTPUT_DIR=" + OUT,
               "-DSIGNING_CERT=" + cert, "-DSIGNING_KEY=" + key,
               "-DSIGNING_PASSWORD_FILE=" + password_file, "-DSIGNING_TIMESTAMP_URL=",
               check=check)


def build(check=True):
    return run(CMAKE, "--build", BUILD, check=check)


def check_shipped(*args):
    return run(os.path.join(ROOT, "scripts", "check_shipped"), *args, check=False)


def programs(folder):
    return [os.path.join(folder, name) for name in PROGRAMS]


def setUpModule():
    make_certificates()
    configure(cert_path("chain.pem"), cert_path("signer.key"))
    build()
    shutil.rmtree(SIGNED, ignore_errors=True)
    os.makedirs(SIGNED)
    for path in programs(OUT):
        shutil.copy2(path, SIGNED)


def secrets():
    """Pieces of the signing key (PEM lines, the private end of its DER form) and the password."""
    with open(cert_path("signer.key")) as f:
        key_lines = [line for line in f.read().splitlines() if not line.startswith("-----")]
    run("openssl", "pkey", "-in", cert_path("signer.key"), "-outform", "DER",
        "-out", cert_path("signer.der"))
    with open(cert_path("signer.der"), "rb") as f:
        der = f.read()
    # The end of the DER key is its CRT coefficient: private, unlike the modulus.
    return [line.encode() for line in key_lines[1:-1:4]] + [der[-40:], PASSWORD.encode()]


def assert_no_secret_in(test, folder, output=""):
    """Neither the files under folder (the certificates aside) nor output hold a secret."""
    found = secrets()
    for secret in found:
        test.assertFalse(secret.decode(errors="replace") in output, "the output holds a secret")
    for path in glob.glob(os.path.join(folder, "**"), recursive=True):
        if path.startswith(CERTS) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        for secret in found:
            test.assertFalse(secret in data, f"{path} holds part of the key or password")


def flip_code_byte(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(sections):
        name, size, at = struct.unpack_from("<8s8xII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".text":
            data[at + size // 2] ^= 0xFF
            return
    raise AssertionError("no .text section")


def bump_checksum(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    checksum_at = pe + 24 + 64
    struct.pack_into("<I", data, checksum_at, struct.unpack_from("<I", data, checksum_at)[0] + 1)


class SignedProgramsTest(unittest.TestCase):
    """The programs that the build signed with the PEM chain and key."""

    def test_signed_programs_pass_the_release_check(self):
        result = check_shipped("--require-signature", "--ca", cert_path("ca.pem"),
                               *programs(SIGNED))
        self.assertEqual(result.returncode, 0, result.stdout)
        fingerprint = run("openssl", "x509", "-noout", "-fingerprint", "-sha256",
                          "-in", cert_path("signer.pem")).stdout.strip().partition("=")[2]
        for path in programs(SIGNED):
            with self.subTest(program=os.path.basename(path)):
                verify = run("osslsigncode", "verify", "-CAfile", cert_path("ca.pem"), "-in", path)
                calculated = [line.split(":", 1)[1].split()[0] for line in
                              verify.stdout.splitlines()
                              if line.startswith("Calculated message digest")]
                report = section_of(result.stdout, path)
                self.assertIn(f"  signed by: {SIGNER_SUBJECT}\n", report)
                self.assertIn(f"  signer certificate SHA-256: {fingerprint}\n", report)
                self.assertIn(f"  digest: SHA256 {calculated[0]}, matches the file\n", report)
                self.assertIn(f"  chain: leads to {cert_path('ca.pem')}\n", report)
                self.assertLessEqual(os.path.getsize(path), 256 * 1024)

    def test_each_fault_fails_with_its_own_line(self):
        nest = ["osslsigncode", "sign", "-nest", "-h", "sha256", "-certs", cert_path("chain.pem"),
                "-key", cert_path("signer.key")]
        cases = [
            # (case, change to the bytes, command that re-signs, authority, expected line)
            ("code byte flipped", flip_code_byte, None, "ca.pem",
             "FAILED: digest does not match the signature"),
            ("checksum changed", bump_checksum, None, "ca.pem", "FAILED: invalid PE checksum"),
            ("other authority", None, None, "stranger.pem",
             f"FAILED: chain does not lead to {cert_path('stranger.pem')}"),
            ("second signature", None, nest, "ca.pem",
             "FAILED: 2 signatures; a shipped program carries one"),
        ]
        with tempfile.TemporaryDirectory(dir=BUILD) as folder:
            for case, change, resign, authority, expected in cases:
                with self.subTest(case=case):
                    path = os.path.join(folder, case.replace(" ", "-") + ".exe")
                    with open(os.path.join(SIGNED, "install.exe"), "rb") as f:
                        data = bytearray(f.read())
                    if change:
                        change(data)
                    with open(path, "wb") as f:
                        f.write(data)
                    if resign:
                        run(*resign, "-in", path, "-out", path + ".nested")
                        os.replace(path + ".nested", path)
                    result = check_shipped("--require-signature", "--ca",
                                           cert_path(authority), path)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    failures = [line for line in result.stdout.splitlines() if "FAILED" in line]
                    self.assertTrue(failures[0].strip().startswith(expected), result.stdout)
                    # A flipped code byte also breaks the checksum; every other fault stands alone.
                    self.assertEqual(len(failures), 2 if change is flip_code_byte else 1,
                                     result.stdout)

    def test_the_key_stays_out_of_the_build_tree(self):
        assert_no_secret_in(self, BUILD)
        with open(os.path.join(BUILD, "build.ninja")) as f:
            self.assertIn(cert_path("signer.key"), f.read())

    def test_a_release_package_demands_signed_programs(self):
        with tempfile.TemporaryDirectory(dir=BUILD) as folder:
            unsigned = os.path.join(BUILD, "unsigned")
            cases = [
                # (programs, authority, exit code)
                (SIGNED, "ca.pem", 0),
                (SIGNED, "stranger.pem", 1),
                (unsigned, "ca.pem", 1),
            ]
            for i, (source, authority, code) in enumerate(cases):
                with self.subTest(programs=source, ca=authority):
                    out = os.path.join(folder, f"package{i}")
                    result = run(os.path.join(ROOT, "scripts", "make-package"),
                                 "--require-signature", "--ca", cert_path(authority),
                                 "--programs", source, "--out", out,
                                 os.path.join(ROOT, "examples", "demo-package"), check=False)
                    self.assertEqual(result.returncode, code, result.stdout)
                    self.assertEqual(os.path.exists(out), code == 0, result.stdout)
                    if code:
                        self.assertIn("no package made", result.stdout)


class SigningSettingsTest(unittest.TestCase):
    """Each case configures the build folder with its own settings and builds again (a relink
    and signing only: the objects stay)."""

    def test_unsigned_build_passes_only_without_the_flag(self):
        configured = configure()
        self.assertEqual(configured.stdout.count("Signing: off"), 1, configured.stdout)
        build()
        plain = check_shipped(*programs(OUT))
        self.assertEqual(plain.returncode, 0, plain.stdout)
        self.assertEqual(plain.stdout.count("  signature: none\n"), 2, plain.stdout)
        required = check_shipped("--require-signature", *programs(OUT))
        self.assertEqual(required.returncode, 1, required.stdout)
        self.assertEqual(required.stdout.count("  FAILED: not signed\n"), 2, required.stdout)

    def test_pkcs12_with_password_file_signs(self):
        configure(cert_path("signer.p12"), password_file=cert_path("password"))
        build()
        result = check_shipped("--require-signature", "--ca", cert_path("ca.pem"),
                               *programs(OUT))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.count(f"  signed by: {SIGNER_SUBJECT}\n"), 2)
        assert_no_secret_in(self, BUILD)

    def test_rebuild_signs_afresh_once(self):
        configure(cert_path("chain.pem"), cert_path("signer.key"))
        build()
        unsigned = os.path.join(BUILD, "unsigned", "install.exe")
        later = os.path.getmtime(unsigned) + 10
        os.utime(unsigned, (later, later))
        rebuilt = build()
        self.assertIn("Signing install.exe", rebuilt.stdout)
        result = check_shipped("--require-signature", "--ca", cert_path("ca.pem"),
                               *programs(OUT))
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_failed_signing_leaves_no_program(self):
        configure(cert_path("signer.p12"), password_file=cert_path("wrong-password"))
        os.utime(os.path.join(BUILD, "unsigned", "install.exe"))
        failed = build(check=False)
        self.assertNotEqual(failed.returncode, 0, failed.stdout)
        self.assertFalse(os.path.exists(os.path.join(OUT, "install.exe")), failed.stdout)
        self.assertNotIn("not the password", failed.stdout)
        assert_no_secret_in(self, BUILD, failed.stdout)

    def test_settings_that_cannot_sign_stop_the_configure(self):
        cases = [
            # (settings, expected text)
            ({"key": cert_path("signer.key")}, "need SIGNING_CERT"),
            ({"cert": cert_path("chain.pem")}, "set SIGNING_KEY"),
            ({"cert": cert_path("missing.pem"), "key": cert_path("signer.key")}, "not found"),
            ({"cert": cert_path("signer.p12"), "key": cert_path("signer.key")},
             "leave SIGNING_KEY empty"),
        ]
        for settings, expected in cases:
            with self.subTest(settings=settings):
                result = configure(**settings, check=False)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(expected, " ".join(result.stdout.split()))


def section_of(report, path):
    """The lines that check_shipped printed for one program."""
    lines = report.splitlines(keepends=True)
    start = next(i for i, line in enumerate(lines) if line.startswith(path + ":"))
    end = next((i for i in range(start + 1, len(lines)) if not lines[i].startswith(" ")),
               len(lines))
    return "".join(lines[start:end])


if __name__ == "__main__":
    unittest.main()
