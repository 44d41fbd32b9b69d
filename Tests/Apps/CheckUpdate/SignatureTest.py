#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check-update's signature facts: a file signed at test time with a throw-away
key, the same file with one byte changed after signing (and with the signed
digest then replaced to match), unsigned files against the digests two
signing tools (sbsign, osslsigncode) sign for them, the signed image behind
other data, bytes after the certificate table, and certificate tables, headers
and sections whose sizes lie.

Usage: SignatureTest.py CHECK_UPDATE SAMPLES_DIR [unittest args]"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

CHECK_UPDATE, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:3])
SUBJECT = "CN = Throwaway Update Signer, O = Flash Update Tests"
ISSUER = "CN = Throwaway Test CA, O = Flash Update Tests"
WORK = None
SIGNED = None


def path(name):
    return os.path.join(WORK.name, name)


def make(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=WORK.name)


def sbsign(image):
    with open(path("in.efi"), "wb") as out:
        out.write(image)
    make(["sbsign", "--key", "signer.key", "--cert", "signer.pem", "--output", "out.efi", "in.efi"])
    with open(path("out.efi"), "rb") as source:
        return source.read()


def osslsigncode(image):
    with open(path("in.efi"), "wb") as out:
        out.write(image)
    if os.path.exists(path("out.efi")):
        os.remove(path("out.efi"))
    make(["osslsigncode", "sign", "-key", "signer.key", "-certs", "signer.pem", "-in", "in.efi", "-out", "out.efi"])
    with open(path("out.efi"), "rb") as source:
        return source.read()


SIGNERS = [sbsign, osslsigncode]


def judged(image):
    """Whether sbverify and osslsigncode accept the signed image (with the signer's certificate)."""
    with open(path("judged.efi"), "wb") as out:
        out.write(image)
    verdicts = []
    for cmd in (["sbverify", "--cert", "signer.pem", "judged.efi"],
                ["osslsigncode", "verify", "-CAfile", "ca.pem", "-in", "judged.efi"]):
        verdicts.append(subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       cwd=WORK.name).returncode == 0)
    return verdicts


def setUpModule():
    global WORK, SIGNED
    WORK = tempfile.TemporaryDirectory()
    # A throw-away CA and a signer certificate it issued, so subject and issuer differ.
    make(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
          "-days", "2", "-subj", "/CN=Throwaway Test CA/O=Flash Update Tests"])
    make(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
          "-subj", "/CN=Throwaway Update Signer/O=Flash Update Tests"])
    make(["openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
          "-out", "signer.pem", "-days", "2"])
    make(["sbsign", "--key", "signer.key", "--cert", "signer.pem", "--output", path("signed.efi"),
          os.path.join(SAMPLES, "TavroUpdate.efi")])
    with open(path("signed.efi"), "rb") as source:
        SIGNED = source.read()


def tearDownModule():
    WORK.cleanup()


def check(data, name="f.efi", *args):
    with open(path(name), "wb") as out:
        out.write(data)
    done = subprocess.run([CHECK_UPDATE, *args, path(name)], capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def signature(data):
    code, out, err = check(data, "f.efi", "--json")
    report = json.loads(out)
    return code, report["signature"], [w["code"] for w in report["warnings"]]


def optional_header(image):
    return struct.unpack_from("<I", image, 0x3C)[0] + 24


def table_entry(image):
    """Offset of the certificate-table directory entry of a PE32+ image."""
    return optional_header(image) + 112 + 4 * 8


def patched(image, at, fmt, *values):
    data = bytearray(image)
    struct.pack_into(fmt, data, at, *values)
    return bytes(data)


def with_headers_size(image, size):
    return patched(image, optional_header(image) + 60, "<I", size)


def with_sections_covering(image, offset, size):
    """Every section's raw data set to the same size bytes at offset."""
    sections = struct.unpack_from("<H", image, optional_header(image) - 24 + 6)[0]
    table = optional_header(image) + struct.unpack_from("<H", image, optional_header(image) - 24 + 20)[0]
    for index in range(sections):
        image = patched(image, table + 40 * index + 16, "<II", size, offset)
    return image


def with_table(image, offset, size):
    data = bytearray(image)
    struct.pack_into("<II", data, table_entry(image), offset, size)
    return bytes(data)


def with_entry_header(image, length=None, revision=None, kind=None):
    data = bytearray(image)
    table = struct.unpack_from("<I", image, table_entry(image))[0]
    old = struct.unpack_from("<IHH", image, table)
    struct.pack_into("<IHH", data, table, length if length is not None else old[0],
                     revision if revision is not None else old[1], kind if kind is not None else old[2])
    return bytes(data)


class SignatureFacts(unittest.TestCase):
    def test_signed_file(self):
        code, facts, warnings = signature(SIGNED)
        self.assertEqual(code, 0)
        self.assertEqual(facts["state"], "signed")
        self.assertEqual((facts["subject"], facts["issuer"]), (SUBJECT, ISSUER))
        self.assertEqual(facts["digestAlgorithm"], "sha256")
        self.assertEqual(facts["signedDigest"], facts["imageDigest"])
        self.assertTrue(facts["digestMatches"])
        self.assertTrue(facts["signatureVerifies"])
        self.assertEqual(facts["certificateTable"]["offset"] + facts["certificateTable"]["size"], len(SIGNED))
        self.assertEqual(warnings, [])
        code, out, _ = check(SIGNED)
        self.assertIn("  signature:    Authenticode, certificate table at 0x%X (%d bytes)\n" % (
            facts["certificateTable"]["offset"], facts["certificateTable"]["size"]), out)
        self.assertIn("  signer:       " + SUBJECT + "\n", out)
        self.assertIn("  issuer:       " + ISSUER + "\n", out)
        self.assertIn("  digest:       sha256 " + facts["signedDigest"] + "\n", out)
        self.assertIn(", matches the signed digest\n", out)
        self.assertIn("  signed by:    the signer's key: the signature checks out", out)

    def test_one_byte_changed_after_signing(self):
        data = bytearray(SIGNED)
        data[0x500] ^= 0x01  # inside the first section's data
        code, facts, warnings = signature(bytes(data))
        self.assertEqual(code, 0)  # the screen takes any application; the mismatch is for people
        self.assertEqual(facts["state"], "signed")
        self.assertFalse(facts["digestMatches"])
        self.assertNotEqual(facts["signedDigest"], facts["imageDigest"])
        self.assertTrue(facts["signatureVerifies"])  # what was signed is intact; the image is not
        self.assertEqual(warnings, ["signature-digest-mismatch"])
        self.assertIn("does NOT match the signed digest", check(bytes(data))[1])

    def test_signed_digest_replaced_by_the_changed_image_hash(self):
        data = bytearray(SIGNED)
        data[0x500] ^= 0x01
        _, changed, _ = signature(bytes(data))
        signed = bytes.fromhex(changed["signedDigest"])
        self.assertEqual(data.count(signed), 1)
        at = data.find(signed)
        data[at:at + len(signed)] = bytes.fromhex(changed["imageDigest"])
        code, facts, warnings = signature(bytes(data))
        self.assertEqual(code, 0)
        self.assertTrue(facts["digestMatches"])
        self.assertFalse(facts["signatureVerifies"])
        self.assertEqual(warnings, ["signature-invalid"])
        self.assertIn("  signed by:    NOT the signer's key", check(bytes(data))[1])

    def test_unsigned_files_hash_as_signing_tools_sign_them(self):
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            sample = source.read()
        self.assertEqual(len(sample) % 8, 0)
        cases = [
            ("the sample", sample),
            # Hashed after the sections up to the table; signers pad to 8 bytes and hash the padding.
            ("5 bytes after the sections", sample + b"\x5a" * 5),
            ("a size not a multiple of 8", sample + b"\xa5" * 3),
        ]
        for what, unsigned in cases:
            _, facts, warnings = signature(unsigned)
            self.assertEqual((facts["state"], facts["certificateTable"], facts["digestMatches"], warnings),
                             ("unsigned", None, None, []), what)
            self.assertIn("  signature:    none (no certificate table)", check(unsigned)[1])
            for signer in SIGNERS:
                with self.subTest(what, signer=signer.__name__):
                    signed = signer(unsigned)
                    code, signed_facts, warnings = signature(signed)
                    self.assertEqual(facts["imageDigest"], signed_facts["signedDigest"])
                    self.assertEqual(code, 0)
                    self.assertTrue(signed_facts["digestMatches"])
                    self.assertEqual(signed_facts["bytesAfterTable"], 0)
                    self.assertEqual(warnings, [])

    def test_without_a_table_entry_only_the_checksum_is_left_out(self):
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            sample = source.read()
        # Four directories: the bytes where the fifth would be are hashed like any other.
        data = patched(patched(sample, optional_header(sample) + 108, "<I", 4), table_entry(sample), "<II", 0x200, 8)
        checksum = optional_header(sample) + 64
        _, facts, warnings = signature(data)
        self.assertEqual((facts["state"], warnings), ("unsigned", []))
        self.assertEqual(facts["imageDigest"], hashlib.sha256(data[:checksum] + data[checksum + 4:]).hexdigest())

    def test_signed_image_behind_other_data(self):
        code, facts, _ = signature(b"\0" * 0x200 + SIGNED)
        self.assertEqual(code, 0)
        self.assertTrue(facts["digestMatches"] and facts["signatureVerifies"])
        self.assertEqual(facts["subject"], SUBJECT)

    def test_bytes_after_the_table_are_not_called_signed(self):
        table = struct.unpack_from("<II", SIGNED, table_entry(SIGNED))
        cases = [
            ("200 bytes appended", SIGNED + bytes(range(200)), 200),
            ("a table one byte short of the end", with_table(SIGNED, table[0], table[1] - 1), 1),
        ]
        for what, data, outside in cases:
            with self.subTest(what):
                self.assertEqual(judged(data), [False, False])
                code, facts, warnings = signature(data)
                self.assertEqual(code, 0)
                self.assertEqual(facts["state"], "signed")
                self.assertFalse(facts["digestMatches"])
                self.assertEqual(facts["bytesAfterTable"], outside)
                self.assertEqual(warnings, ["signature-bytes-outside"])
                out = check(data)[1]
                self.assertIn("warning: %d of the %d bytes the caller receives lie after the certificate table, "
                              "outside the signed hash" % (outside, len(data)), out)
                self.assertIn(", does NOT match the signed digest; %d bytes after the certificate table are not "
                              "hashed\n" % outside, out)

    def test_tables_headers_and_sections_whose_sizes_lie(self):
        table = struct.unpack_from("<II", SIGNED, table_entry(SIGNED))
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            short_headers = with_headers_size(source.read(), 0x180)
        cases = [
            ("past the end", with_table(SIGNED, table[0], table[1] + 8), "reaches past the end of the image"),
            ("wraps 32 bits", with_table(SIGNED, 0xFFFFFFF8, 0x10), "reaches past the end of the image"),
            ("inside the headers", with_table(SIGNED, 0x40, 0x100), "lies inside the image's headers or sections"),
            ("too small", with_table(SIGNED, table[0], 4), "too few for an entry"),
            ("entry longer than table", with_entry_header(SIGNED, length=table[1] + 1), "first entry claims"),
            ("entry shorter than its header", with_entry_header(SIGNED, length=4), "first entry claims 4 bytes"),
            ("entry cuts the signature", with_entry_header(SIGNED, length=100), "cannot be read as PKCS#7"),
            ("not PKCS#7", with_entry_header(SIGNED, kind=1), "is not a PKCS#7 signature"),
            ("garbage", SIGNED[:table[0] + 8] + b"\x30\x82\xff\xff" + bytes(table[1] - 12),
             "cannot be read as PKCS#7"),
            # Both tools sign such headers, each with a hash of its own.
            ("headers short of the section table, sbsign", sbsign(short_headers),
             "the headers' size 0x180 stops short of the section table's end at 0x"),
            ("headers short of the section table, osslsigncode", osslsigncode(short_headers),
             "the headers' size 0x180 stops short of the section table's end at 0x"),
            ("sections overlapping past the image's size", with_sections_covering(SIGNED, 0, len(SIGNED)),
             "the sections' data overlap: the first 2 sections hold"),
        ]
        for what, data, problem in cases:
            with self.subTest(what):
                code, facts, warnings = signature(data)
                self.assertEqual(code, 0)
                self.assertEqual(facts["state"], "malformed")
                self.assertIn(problem, facts["problem"])
                self.assertIsNone(facts["digestMatches"])
                self.assertIsNone(facts["signatureVerifies"])
                self.assertEqual(warnings, ["signature-malformed"])
                self.assertRegex(check(data)[1], r"\n  signature:    unreadable: .*" + re.escape(problem))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
