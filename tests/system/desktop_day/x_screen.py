"""The screen of an X server read over its own socket (GetImage), and PNG
files written from raw pixels: a look at the screen starts no program.
Starting ImageMagick for each look was more than half of a desktop part's
CPU, spent on loading it and on its pixel cache rather than on the pixels."""
import os
import socket
import struct
import zlib

X_PROTOCOL = 11
GET_IMAGE = 73
Z_PIXMAP = 2


class ScreenReader:
    """One connection to display :number; grab() gives the pixels of a
    rectangle of the root window as raw RGB (3 bytes a pixel, row by row).
    The server answers a GetImage as one whole, as it was drawn then."""

    def __init__(self, number, timeout):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            # The abstract socket first, as the X clients do: it is the one of
            # the server in this network namespace, where the socket file is
            # shared by every namespace.
            try:
                self.sock.connect(f"\0/tmp/.X11-unix/X{number}")
            except (ConnectionRefusedError, FileNotFoundError):
                self.sock.close()
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(timeout)
                self.sock.connect(f"/tmp/.X11-unix/X{number}")
            # Byte order "l" (little-endian), protocol 11.0, no authorisation.
            self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, X_PROTOCOL, 0, 0, 0))
            status, reason_length, _, _, length = struct.unpack("<BBHHH", self.read(8))
            setup = self.read(length * 4)
            if status != 1:
                raise RuntimeError(f"X server :{number} refused the connection: "
                                   + setup[:reason_length].decode(errors="replace"))
            self.root, self.depth = self.parse_setup(setup)
        except BaseException:
            self.sock.close()
            raise

    @staticmethod
    def parse_setup(setup):
        """The first screen's root window; refuses a pixel layout other than
        the one Xvfb's 24-bit screens have (32 bits a pixel, little-endian)."""
        vendor_length = struct.unpack_from("<H", setup, 16)[0]
        screens, formats, image_byte_order = setup[20], setup[21], setup[22]
        at = 32 + (vendor_length + 3) // 4 * 4
        bits_per_pixel = {}
        for _ in range(formats):
            bits_per_pixel[setup[at]] = setup[at + 1]
            at += 8
        if screens < 1:
            raise RuntimeError("the X server has no screen")
        root = struct.unpack_from("<I", setup, at)[0]
        depth = setup[at + 38]
        if depth != 24 or bits_per_pixel.get(depth) != 32 or image_byte_order != 0:
            raise RuntimeError(f"unexpected X pixel layout: depth {depth}, {bits_per_pixel.get(depth)} bits a pixel,"
                               f" byte order {image_byte_order}")
        return root, depth

    def read(self, size):
        data = bytearray(size)
        view = memoryview(data)
        got = 0
        while got < size:
            n = self.sock.recv_into(view[got:])
            if n == 0:
                raise RuntimeError("the X server closed the connection")
            got += n
        return data

    def grab(self, rect):
        """The pixels of rect (left, top, right, bottom) as raw RGB."""
        left, top, right, bottom = rect
        width, height = right - left, bottom - top
        self.sock.sendall(struct.pack("<BBHIhhHHI", GET_IMAGE, Z_PIXMAP, 5, self.root, left, top, width, height,
                                      0xFFFFFFFF))
        head = self.read(32)
        # Events every client gets whether it asked or not (MappingNotify
        # after xdotool's keyboard changes) may come first.
        while head[0] > 1:
            head = self.read(32)
        if head[0] == 0:
            raise RuntimeError(f"X GetImage of {rect} failed: error code {head[1]}")
        length = struct.unpack_from("<I", head, 4)[0]
        pixels = self.read(length * 4)   # B, G, R, unused: a 24-bit screen's rows need no padding
        if len(pixels) != width * height * 4:
            raise RuntimeError(f"X GetImage of {rect} gave {len(pixels)} bytes, not {width * height * 4}")
        rgb = bytearray(width * height * 3)
        rgb[0::3] = pixels[2::4]
        rgb[1::3] = pixels[1::4]
        rgb[2::3] = pixels[0::4]
        return bytes(rgb)

    def close(self):
        self.sock.close()


def write_png(path, rgb, size):
    """Raw RGB pixels of size (width, height) as an 8-bit RGB PNG file."""
    width, height = size
    row = width * 3
    if len(rgb) != row * height:
        raise ValueError(f"{len(rgb)} bytes are not {width} x {height} RGB pixels")
    lines = b"".join(b"\0" + rgb[y * row:(y + 1) * row] for y in range(height))   # filter "none" on every row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(lines, 6)) + chunk(b"IEND", b""))
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(png)
    os.replace(temporary, path)
