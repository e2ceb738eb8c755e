"""Reads the Authenticode signature of a PE file and checks it, each fact on its own: how many
signatures the file carries, the signer's certificate (picked out of the signature by issuer and
serial number), whether the file's digest matches the signed one, whether the signature verifies
with the signer's key, whether the PE checksum is right, and whether the chain leads to a given
certificate authority. The cryptography is OpenSSL's (the `openssl` command)."""

import base64
import hashlib
import os
import struct
import subprocess
import tempfile

NESTED_SIGNATURE_OID = bytes.fromhex("2b060104018237020401")  # 1.3.6.1.4.1.311.2.4.1
DIGEST_ALGORITHMS = {
    bytes.fromhex("2b0e03021a"): "sha1",
    bytes.fromhex("608648016503040201"): "sha256",
    bytes.fromhex("608648016503040202"): "sha384",
    bytes.fromhex("608648016503040203"): "sha512",
}
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2


class Der:
    """One DER element: its tag, its whole encoding and its content."""

    def __init__(self, data, at=0):
        if at + 2 > len(data):
            raise ValueError("DER element cut short")
        self.tag = data[at]
        length = data[at + 1]
        header = 2
        if length == 0x80:
            raise ValueError("indefinite length: not DER")
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[at + 2:at + 2 + count], "big")
            header += count
        self.end = at + header + length
        if self.end > len(data):
            raise ValueError("DER element longer than its container")
        self.encoding = data[at:self.end]
        self.content = data[at + header:self.end]

    def children(self):
        found, at = [], 0
        while at < len(self.content):
            child = Der(self.content, at)
            found.append(child)
            at = child.end
        return found


class Signature:
    """What a PE file's certificate table says. `count` is 0 for an unsigned file."""

    def __init__(self, data):
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.checksum_at = optional + 64
        directories = optional + (96 if magic == 0x10B else 112)
        self.directory_at = directories + 4 * 8
        self.table_at, self.table_size = struct.unpack_from("<II", data, self.directory_at)
        self.data = data
        self.count = 0
        self.pkcs7 = None
        if self.table_size == 0:
            return
        if self.table_at + self.table_size != len(data):
            raise ValueError("the certificate table is not at the end of the file")
        at = self.table_at
        while at + 8 <= len(data):
            length, _revision, kind = struct.unpack_from("<IHH", data, at)
            if length < 8:
                raise ValueError("broken certificate table entry")
            if kind == WIN_CERT_TYPE_PKCS_SIGNED_DATA:
                self.count += 1
                if self.pkcs7 is None:
                    self.pkcs7 = Der(data, at + 8).encoding
            at += (length + 7) & ~7
        if self.pkcs7 is None:
            raise ValueError("the certificate table holds no PKCS#7 signature")
        signed_data = Der(self.pkcs7).children()[1].children()[0].children()
        self.content = signed_data[2].children()[1].children()[0]
        self.certificates = [certificate.encoding for part in signed_data if part.tag == 0xA0
                             for certificate in part.children()]
        signer = signed_data[-1].children()[0].children()
        self.signer_id = signer[1].children()
        for attribute in (a for part in signer if part.tag == 0xA1 for a in part.children()):
            kind, values = attribute.children()
            if kind.content == NESTED_SIGNATURE_OID:
                self.count += len(values.children())

    def signer_certificate(self):
        """The certificate whose issuer and serial number are the signer's, or None."""
        issuer, serial = (part.encoding for part in self.signer_id)
        for certificate in self.certificates:
            fields = Der(certificate).children()[0].children()
            if fields[0].tag == 0xA0:
                fields = fields[1:]
            if fields[0].encoding == serial and fields[2].encoding == issuer:
                return certificate
        return None

    def signed_digest(self):
        """(hashlib name, digest) that the signature holds for the file."""
        algorithm, digest = self.content.children()[1].children()
        oid = algorithm.children()[0].content
        if oid not in DIGEST_ALGORITHMS:
            raise ValueError(f"unknown digest algorithm {oid.hex()}")
        return DIGEST_ALGORITHMS[oid], digest.content

    def file_digest(self, name):
        """The file's Authenticode digest: everything but the checksum, the certificate table's
        directory entry and the table itself."""
        data, digest = self.data, hashlib.new(name)
        digest.update(data[:self.checksum_at])
        digest.update(data[self.checksum_at + 4:self.directory_at])
        digest.update(data[self.directory_at + 8:self.table_at])
        return digest.digest()

    def checksums(self):
        """(checksum in the header, checksum of the file)."""
        data = self.data + b"\0" * (len(self.data) % 2)
        total = 0
        for (word,) in struct.iter_unpack("<H", data):
            total += word
        total -= sum(struct.unpack_from("<HH", data, self.checksum_at))
        while total >> 16:
            total = (total & 0xFFFF) + (total >> 16)
        return struct.unpack_from("<I", self.data, self.checksum_at)[0], total + len(self.data)

    def signature_verifies(self):
        """(True, "") when the signer's key signed this content, else (False, OpenSSL's reason)."""
        with tempfile.TemporaryDirectory() as folder:
            signature = write(folder, "signature.der", self.pkcs7)
            content = write(folder, "content.bin", self.content.content)
            completed = openssl("smime", "-verify", "-noverify", "-binary", "-inform", "DER",
                                "-in", signature, "-content", content, "-out", os.devnull)
        return completed.returncode == 0, last_reason(completed.stderr)

    def chain_leads_to(self, ca_file):
        """(True, "") when the signer's certificate chains up to ca_file through the
        certificates in the signature, else (False, OpenSSL's reason)."""
        signer = self.signer_certificate()
        with tempfile.TemporaryDirectory() as folder:
            others = write(folder, "others.pem",
                           b"".join(pem(c) for c in self.certificates if c != signer))
            leaf = write(folder, "signer.pem", pem(signer))
            completed = openssl("verify", "-CAfile", ca_file, "-untrusted", others, leaf)
        return completed.returncode == 0, last_reason(completed.stdout + completed.stderr)


def subject(certificate):
    """The certificate's subject as Windows shows it, the last part first: CN=..., O=..."""
    completed = openssl("x509", "-inform", "DER", "-noout", "-subject",
                        "-nameopt", "RFC2253,-esc_msb", stdin=certificate)
    return completed.stdout.decode(errors="replace").strip().partition("=")[2]


def thumbprint(certificate):
    """SHA-256 of the certificate, as `openssl x509 -fingerprint -sha256` writes it."""
    return ":".join(f"{b:02X}" for b in hashlib.sha256(certificate).digest())


def pem(certificate):
    body = base64.encodebytes(certificate).decode().replace("\n", "")
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return ("-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) +
            "\n-----END CERTIFICATE-----\n").encode()


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def openssl(*args, stdin=None):
    return subprocess.run(["openssl", *args], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False, text=stdin is None)


def last_reason(text):
    if isinstance(text, bytes):
        text = text.decode(errors="replace")
    for line in text.splitlines():
        if line.startswith("error ") and ":" in line:
            return line.partition(":")[2].strip()
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""
