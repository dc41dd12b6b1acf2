#!/usr/bin/env python3
"""An archive reader of its own, written from the volume layout alone.

    archive_reader.py DIR NAME OUT

reads the catalogue DIR/NAME.000 (typed value text) and the data volumes
DIR/NAME.001 onwards, and writes every stored file to OUT/<group type>/<its
name in the catalogue, "\\" made "/">, after checking each block's archive id,
length and checksum. It prints one line a file: group type, name, size.
"""
import os
import sys


def parse_value(text, i):
    kind = text[i:i + 1]
    i += 1
    if kind in (b"N", b"C"):
        space = text.index(b" ", i)
        length = int(text[i:space])
        body = text[space + 1:space + 1 + length]
        if len(body) != length:
            raise ValueError("short value")
        i = space + 1 + length
        return (float(body) if kind == b"N" else body), i
    if kind == b"D":
        return text[i:i + 10], i + 10
    if kind == b"L":
        return text[i:i + 1] == b"T", i + 1
    if kind == b"A":
        space = text.index(b" ", i)
        count = int(text[i:space])
        i = space + 1
        items = []
        for _ in range(count):
            item, i = parse_value(text, i)
            items.append(item)
        return items, i
    return None, i


def checksum(chunk):
    total = 0
    for k, b in enumerate(chunk):
        nxt = chunk[k + 1] if k + 1 < len(chunk) else 0
        total += b + 256 * nxt
    return (total & 0xFFFFFF) | ((len(chunk) % 256) << 24)


def unpack(data):
    if len(data) < 2 or data[0] != 0x9E or data[1] != 0x9E:
        return data
    out = bytearray()
    k = 2
    while k + 3 <= len(data):
        if data[k] != 0:
            return data
        out += bytes([data[k + 2]]) * data[k + 1]
        k += 3
    return bytes(out)


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def read_file(directory, name, archive_id, part, offset, blocks):
    out = bytearray()
    while blocks > 0:
        path = os.path.join(directory, "%s.%03d" % (name, part))
        with open(path, "rb") as volume:
            volume.seek(offset)
            head = volume.read(17)
            data = volume.read(u32(head, 0)) if len(head) == 17 else b""
        if len(head) < 17 or len(data) < u32(head, 0):
            part, offset = part + 1, 0  # the rest of the stream is in the next volume
            continue
        if u32(head, 4) != archive_id:
            raise ValueError("block of another archive")
        method, raw_length, sum_ = head[8], u32(head, 9), u32(head, 13)
        chunk = unpack(data) if method == 2 else data
        if method not in (0, 2) or len(chunk) != raw_length or checksum(chunk) != sum_:
            raise ValueError("damaged block")
        out += chunk
        offset += 17 + len(data)
        blocks -= 1
    return bytes(out)


def main():
    directory, name, out_dir = sys.argv[1:4]
    with open(os.path.join(directory, name + ".000"), "rb") as f:
        catalogue, _ = parse_value(f.read(), 0)
    archive_id = int(catalogue[0])
    for group in catalogue[7]:
        group_type = group[7].decode("cp852")
        for entry in group[5]:
            if entry[6] != 0:  # not stored
                continue
            file_name = entry[0].decode("cp852").strip()
            data = read_file(directory, name, archive_id, int(entry[3]), int(entry[4]), int(entry[5]))
            if len(data) != int(entry[2]):
                raise ValueError("%s: %d bytes, stored %d" % (file_name, len(data), int(entry[2])))
            parts = file_name.split("\\")
            if any(p in ("", ".", "..") or ":" in p for p in parts):
                raise ValueError("name leading out: " + file_name)
            target = os.path.join(out_dir, group_type, *parts)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
            print("%s %s %d" % (group_type, file_name, len(data)))


if __name__ == "__main__":
    main()
