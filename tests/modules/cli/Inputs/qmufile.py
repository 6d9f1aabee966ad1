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
    qmufile.py int64 FILE V1,V2,... I NEW
                                      the one run of the 64-bit values
                                      V1, V2, ... (little-endian, side by
                                      side, as a definition stores its
                                      bounds and sizes) gets NEW as its
                                      I-th value (from 0), the file
                                      resealed
    qmufile.py int32 FILE V1,... I NEW  the same for a run of 32-bit values
    qmufile.py byte FILE V1,... OFFSET NEW
                                      the byte at OFFSET (negative: before)
                                      from the start of the one run of the
                                      64-bit values V1, ... gets NEW, the
                                      file resealed
    qmufile.py hex FILE HEX N NEWHEX  the N-th (from 0) occurrence of the
                                      bytes HEX becomes NEWHEX (as long),
                                      the file resealed
    qmufile.py before FILE TEXT HEX NEWHEX
                                      the last bytes HEX before the one
                                      text TEXT become NEWHEX, the file
                                      resealed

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


def find_run(data, values, width):
    """Where the one run of the comma-separated values, each width bytes
    little-endian, starts."""
    run = b"".join(int(v, 0).to_bytes(width, "little", signed=True) for v in values.split(","))
    at = bytes(data).find(run)
    if at < 0 or bytes(data).find(run, at + 1) >= 0:
        raise SystemExit("%s is not there once" % values)
    return at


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
    elif cmd in ("int64", "int32", "byte"):
        data = read(argv[2])
        width = 4 if cmd == "int32" else 8
        at = find_run(data, argv[3], width)
        if cmd == "byte":
            data[at + int(argv[4], 0)] = int(argv[5], 0) & 0xFF
        else:
            at += width * int(argv[4])
            data[at:at + width] = int(argv[5], 0).to_bytes(width, "little", signed=True)
        write(argv[2], reseal(data))
    elif cmd in ("hex", "before"):
        data = read(argv[2])
        if cmd == "hex":
            old, new = bytes.fromhex(argv[3]), bytes.fromhex(argv[5])
            at = -1
            for _ in range(int(argv[4]) + 1):
                at = bytes(data).find(old, at + 1)
                if at < 0:
                    raise SystemExit("%s is not there %s times" % (argv[3], int(argv[4]) + 1))
        else:
            text, old, new = argv[3].encode(), bytes.fromhex(argv[4]), bytes.fromhex(argv[5])
            end = bytes(data).find(text)
            if end < 0 or bytes(data).find(text, end + 1) >= 0:
                raise SystemExit("%s is not there once" % argv[3])
            at = bytes(data).rfind(old, 0, end)
            if at < 0:
                raise SystemExit("%s is not before %s" % (argv[4], argv[3]))
        if len(old) != len(new):
            raise SystemExit("the bytes must keep their length")
        data[at:at + len(old)] = new
        write(argv[2], reseal(data))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
