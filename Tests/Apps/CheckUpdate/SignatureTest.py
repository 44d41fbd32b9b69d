#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check-update's signature facts: a file signed at test time with a throw-away
key, the same file with one byte changed after signing (and with the signed
digest then replaced to match), an unsigned file, the signed image behind
other data, and certificate tables whose sizes lie.

Usage: SignatureTest.py CHECK_UPDATE SAMPLES_DIR [unittest args]"""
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


def table_entry(image):
    """Offset of the certificate-table directory entry of a PE32+ image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    return pe + 24 + 112 + 4 * 8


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

    def test_unsigned_file_hashes_as_the_signer_hashed_it(self):
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            unsigned = source.read()
        _, signed_facts, _ = signature(SIGNED)
        code, facts, warnings = signature(unsigned)
        self.assertEqual(code, 0)
        self.assertEqual(facts["state"], "unsigned")
        self.assertIsNone(facts["certificateTable"])
        self.assertIsNone(facts["digestMatches"])
        self.assertEqual(facts["imageDigest"], signed_facts["signedDigest"])
        self.assertEqual(warnings, [])
        self.assertIn("  signature:    none (no certificate table)", check(unsigned)[1])

    def test_signed_image_behind_other_data(self):
        code, facts, _ = signature(b"\0" * 0x200 + SIGNED)
        self.assertEqual(code, 0)
        self.assertTrue(facts["digestMatches"] and facts["signatureVerifies"])
        self.assertEqual(facts["subject"], SUBJECT)

    def test_tables_whose_sizes_lie(self):
        table = struct.unpack_from("<II", SIGNED, table_entry(SIGNED))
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
