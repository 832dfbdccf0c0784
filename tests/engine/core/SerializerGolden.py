#!/usr/bin/env python3
"""Golden "ZVS" files for SerializerTest.cpp, encoded from the file layout
alone (header, layout block, object records), independently of the C++ code.

Run it to print the byte arrays that the test holds."""
import struct
import zlib


def class_id(name):
    # CRC-32 of the name without the final inversion, 31 bits.
    return (zlib.crc32(name.encode()) ^ 0xFFFFFFFF) & 0x7FFFFFFF


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def f32(v):
    return struct.pack('<f', v)


def type_word(code, flags, size):
    return code | (flags & 0xFF) << 8 | (size & 0x7FFF) << 16


def zvs(tag, classes, objects):
    """classes: [(name, [(prop name, type code, flags, element size)])]"""
    pool = b''
    offsets = {}
    for _, props in classes:
        for pname, _, _, _ in props:
            if pname not in offsets:
                offsets[pname] = len(pool)
                pool += pname.encode() + b'\0'
    pool += b'\0' * (-len(pool) % 4)
    layouts_size = sum(8 + 24 * len(p) for _, p in classes)
    pool_start = 4 * len(classes) + layouts_size
    block = b''
    at = 4 * len(classes)
    for _, props in classes:
        block += u32(at)
        at += 8 + 24 * len(props)
    for name, props in classes:
        block += u32(class_id(name)) + u32(len(props))
        for pname, code, flags, size in props:
            block += u32(pool_start + offsets[pname]) + u32(type_word(code, flags, size)) + b'\0' * 16
    block += pool
    return b'ZVS\0' + u16(8) + u16(tag) + u32(len(classes)) + u32(len(block)) + block + objects


def record(index, cls, body=None):
    word = index << 16 | cls << 1 | (1 if body is not None else 0)
    if body is None:
        return u32(word)
    return u32(word) + u32(4 + len(body)) + body


NULL = u32(0xFFFE)


def prop(*elements):
    return u32(len(elements)) + b''.join(elements)


def show(name, data):
    print('// %s: %d bytes' % (name, len(data)))
    for i in range(0, len(data), 16):
        print('    ' + ', '.join('0x%02X' % b for b in data[i:i + 16]) + ',')


# The worked example: one u32 field "mValue" holding 5.
one = zvs(0x0102, [('SerOne', [('mValue', 6, 0, 4)])], record(0, 0, prop(u32(5))))
assert len(one) == 76

# A root with a shared leaf, a null reference, a u16 array, and a leaf
# that points back at the root.
root_props = [('mA', 6, 0, 4), ('mFirst', 2, 0, 4), ('mSecond', 2, 0, 4), ('mNull', 2, 0, 4),
              ('mList', 5, 0x20, 2)]
leaf_props = [('mName', 14, 0, 4), ('mW', 12, 0, 4), ('mBack', 2, 0, 4)]
leaf_body = prop(b'leaf\0') + prop(f32(1.5)) + prop(record(0, 0))
root_body = (prop(u32(7)) + prop(record(1, 1, leaf_body)) + prop(record(1, 1)) + prop(NULL) +
             prop(u16(1), u16(2), u16(3)))
graph = zvs(0x0042, [('SerGRoot', root_props), ('SerGLeaf', leaf_props)], record(0, 0, root_body))

if __name__ == '__main__':
    for n in ('SerOne', 'SerGRoot', 'SerGLeaf'):
        print('// class id %s = 0x%08X' % (n, class_id(n)))
    show('kOneFile', one)
    show('kGraphFile', graph)
