#!/usr/bin/python3
"""Compares the value cipher with Debian's pycryptodome Blowfish, byte for byte.

The ".cfg" cipher reads each 8-byte block as two little-endian 32-bit words;
pycryptodome reads them big-endian. Swapping the bytes of every 4-byte word of
the plain text, the initialisation vector and the cipher text turns one into
the other, so the reference is: swap, Blowfish-CBC, swap, Base64 with a line
feed after every 64 characters.
"""
import array
import base64
import random
import subprocess
import sys

from Cryptodome.Cipher import Blowfish

IV = b"qodarnuz"
KEY = "qv5hw"


def swap_words(data):
    # array's byteswap does in C what a loop over the words would do in
    # Python: the multi-megabyte samples otherwise cost most of the run.
    words = array.array("I", data)
    words.byteswap()
    return words.tobytes()


def reference_encrypt(plain, key):
    plain = plain.split(b"\0", 1)[0]
    padded = plain + b"\0" * (-len(plain) % 8)
    cipher = Blowfish.new(key.encode(), Blowfish.MODE_CBC, iv=swap_words(IV))
    text = base64.b64encode(swap_words(cipher.encrypt(swap_words(padded)))).decode()
    return "\n".join(text[i:i + 64] for i in range(0, len(text), 64)).encode()


def probe(binary, mode, key, data):
    run = subprocess.run([binary, mode, key], input=data, capture_output=True, timeout=120)
    return run.returncode, run.stdout


def main():
    binary = sys.argv[1]
    rng = random.Random(20240611)
    failures = []

    def check(label, ok):
        if not ok:
            failures.append(label)

    # Plain lengths around the block and line boundaries under every key, then
    # a multi-megabyte configuration-like text with Japanese in UTF-8 and
    # Shift_JIS bytes under the system's key (the other keys differ only in
    # the key schedule, which the short samples cover; the long ones are what
    # the sanitizer builds spend most of this test on).
    samples = [bytes(rng.randrange(1, 256) for _ in range(n)) for n in (1, 7, 8, 9, 15, 16, 47, 48, 49, 63, 64, 65, 200)]
    big = "".join('\t<camera name="カメラ%d" value="&amp; &lt;x&gt;"/>\r\n' % i for i in range(60000))
    cases = [(key, plain) for key in (KEY, "plex7", "a-much-longer-system-name-0123456789") for plain in samples]
    cases += [(KEY, big.encode("utf-8")), (KEY, big.encode("cp932"))]
    for key, plain in cases:
        label = "key %s, %d bytes" % (key, len(plain))
        code, cipher = probe(binary, "encrypt", key, plain)
        check(label + ": encrypt", code == 0 and cipher == reference_encrypt(plain, key))
        code, back = probe(binary, "decrypt", key, cipher)
        check(label + ": decrypt", code == 0 and back == plain + b"\0" * (-len(plain) % 8))

    # Length 0: nothing to encipher.
    code, cipher = probe(binary, "encrypt", KEY, b"")
    check("empty encrypt", code == 0 and cipher == b"")

    # Carriage returns inserted by an editor are ignored.
    plain = b"<?xml version=\"1.0\"?>\r\n" * 10
    crlf = reference_encrypt(plain, KEY).replace(b"\n", b"\r\n")
    code, back = probe(binary, "decrypt", KEY, crlf)
    check("CRLF cipher text", code == 0 and back.rstrip(b"\0") == plain)

    # A wrong key deciphers into other bytes, never into the plain text.
    code, back = probe(binary, "decrypt", "wrong", reference_encrypt(plain, KEY))
    check("wrong key", code == 0 and back.rstrip(b"\0") != plain)

    # Bad Base64 is refused.
    good = reference_encrypt(b"12345678", KEY)
    for label, bad in (("length not a multiple of 4", good[:-1]),
                       ("padding inside", b"AAAA=AAAAAAA"),
                       ("decoded length not a multiple of 8", b"QUJD")):
        code, _ = probe(binary, "decrypt", KEY, bad)
        check("bad base64: " + label, code != 0)

    for label in failures:
        print("FAIL:", label)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
