"""Damages compiled units for the tests of their loading.

    qmufile.py copy FROM TO KIND      TO := FROM refused in one way: version,
                                      cpu, target, short, damaged
    qmufile.py flip FILE OFFSET [X]   FILE's byte at OFFSET xor X (0xFF); a
                                      negative OFFSET counts from the end
    qmufile.py reseal FILE            the data checksum of FILE made right
                                      again, so that only the loader's
                                      checks of the entries see the damage
    qmufile.py renumber FILE NR NEW   the last main entry numbered NR gets
                                      the number NEW, the file resealed
    qmufile.py rename FILE OLD NEW    the one text OLD becomes NEW (of the
                                      same length), the file resealed

The header is 44 bytes; its last field is the data checksum, the CRC-32
of the 40 bytes before it and then of every byte after the header.
"""
import sys
import zlib

HEADER = 44
CHECKSUM_AT = 40


def read(name):
    with open(name, "rb") as f:
        return bytearray(f.read())


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def reseal(data):
    crc = zlib.crc32(bytes(data[HEADER:]), zlib.crc32(bytes(data[:CHECKSUM_AT])))
    data[CHECKSUM_AT:HEADER] = crc.to_bytes(4, "little")
    return data


def refused(data, kind):
    if kind == "version":
        data[3:6] = b"208"
    elif kind == "cpu":
        data[8] ^= 0x7F
    elif kind == "target":
        data[10] ^= 0x7F
    elif kind == "short":
        return data[:HEADER - 1]
    elif kind == "damaged":
        data[len(data) // 2] ^= 0x01
        return data
    else:
        raise SystemExit("unknown kind " + kind)
    return reseal(data)


def entries(data):
    """(offset, kind, number) of every entry header, in file order."""
    pos = HEADER
    while pos + 6 <= len(data):
        size = int.from_bytes(data[pos:pos + 4], "little", signed=True)
        yield pos, data[pos + 4], data[pos + 5]
        pos += 6 + size


def main(argv):
    cmd = argv[1]
    if cmd == "copy":
        write(argv[3], refused(read(argv[2]), argv[4]))
    elif cmd == "flip":
        data = read(argv[2])
        at = int(argv[3], 0)
        data[at] ^= int(argv[4], 0) if len(argv) > 4 else 0xFF
        write(argv[2], data)
    elif cmd == "reseal":
        write(argv[2], reseal(read(argv[2])))
    elif cmd == "renumber":
        data = read(argv[2])
        nr, new = int(argv[3]), int(argv[4])
        at = [pos for pos, kind, n in entries(data) if kind == 1 and n == nr]
        if not at:
            raise SystemExit("no entry %d" % nr)
        data[at[-1] + 5] = new
        write(argv[2], reseal(data))
    elif cmd == "rename":
        data = read(argv[2])
        old, new = argv[3].encode(), argv[4].encode()
        if data.count(old) != 1 or len(old) != len(new):
            raise SystemExit("%s is not there once" % argv[3])
        write(argv[2], reseal(bytearray(bytes(data).replace(old, new))))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
