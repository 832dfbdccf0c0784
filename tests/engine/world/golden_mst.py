#!/usr/bin/env python3
# An independent writer of the compact meta-set file, straight from its
# layout: header "MST ", version 0, N and the record offsets; each record's
# seven words, its property and inner offsets; property records 16-byte
# aligned with their 16-byte header, inner records after a 4-byte pad, all
# depth-first. Names are matched by the CRC-32 register without the final
# inversion; class ids are that register masked to 31 bits.
#   python3 golden_mst.py > MetaSetGolden.inc
# It also writes the entries it was made from (to build the same set as XML)
# and the values createAll, createById and createByGroup must give.
import struct
import zlib


def name_crc(s):
    return zlib.crc32(s.encode()) ^ 0xFFFFFFFF


def class_id(s):
    return name_crc(s) & 0x7FFFFFFF


T_U8, T_S16, T_U32, T_S64, T_F32, T_F64, T_STRING, T_VECTOR3, T_CLASSREF = 4, 9, 6, 11, 12, 13, 14, 20, 2

THING, UNIT, PART = 'MstProbeThing', 'MstProbeUnit', 'MstProbePart'


def val(name, type_, count, data):
    return {'name': name, 'type': type_, 'count': count, 'data': data}


def u32s(*v): return struct.pack('<%dI' % len(v), *v)


# Top-level records; 'inner' entries fill embedded members.
records = [
    {'flag': 1, 'id': 10, 'group': 1, 'cls': class_id(THING), 'line': 0,
     'values': [val('mByte', T_U8, 1, b'\xc8'),
                val('mShort', T_S16, 1, struct.pack('<h', -1234)),
                val('mWord', T_U32, 1, u32s(0xDEADBEEF)),
                val('mLong', T_S64, 1, struct.pack('<q', -(1 << 40) - 5)),
                val('mScale', T_F32, 1, struct.pack('<f', 0.001)),
                val('mDouble', T_F64, 1, struct.pack('<d', 1234.5678)),
                val('mPos', T_VECTOR3, 1, struct.pack('<4f', 1.5, -2.0, 1000.0, 0.0)),
                val('mLabel', T_STRING, 1, b'\0' * 4),
                val('mTriple', T_U32, 3, u32s(7, 8, 9)),
                val('mNothing', T_U32, 1, u32s(5))],
     'inner': [{'member': 'mPart', 'cls': class_id(PART),
                'values': [val('mLevel', T_U32, 1, u32s(42)),
                           val('mWeight', T_F32, 1, struct.pack('<f', 250.25))],
                'inner': []}]},
    {'flag': 0, 'id': 11, 'group': 2, 'cls': class_id(UNIT), 'line': 3,
     'values': [val('mValue', T_U32, 1, u32s(111))], 'inner': []},
    {'flag': 1, 'id': 10, 'group': 1, 'cls': class_id(THING), 'line': 0,
     'values': [val('mLink', T_CLASSREF, 1, struct.pack('<i', 0)),
                val('mWord', T_U32, 1, b'\x01\x02'),          # shorter than its element
                val('mTriple', T_U32, 2, u32s(1, 2)),          # count differs from the array's
                val('mScale', T_U32, 1, u32s(3))],             # type differs
     'inner': []},
    {'flag': 1, 'id': 13, 'group': 3, 'cls': 0x12345, 'line': 0, 'values': [], 'inner': []},
    {'flag': 1, 'id': 12, 'group': 2, 'cls': class_id(UNIT), 'line': 5,
     'values': [val('mValue', T_U32, 1, u32s(222)),
                val('mLink', T_CLASSREF, 1, struct.pack('<i', 3))],   # a null place: unchanged
     'inner': []},
]


def write():
    out = bytearray()
    out += u32s(0x2054534D, 0, len(records))
    table = len(out)
    out += b'\0' * (4 * len(records))

    def record(r, top):
        at = len(out)
        first = r['flag'] if top else name_crc(r['member'])
        p, c = len(r['values']), len(r['inner'])
        out.extend(u32s(first, r.get('id', 0xFFFFFFFF), r.get('group', 0xFFFFFFFF), r['cls'],
                        r.get('line', 0), p, c))
        slots = len(out)
        out.extend(b'\0' * (4 * (p + c)))
        for k, v in enumerate(r['values']):
            while len(out) % 16:
                out.append(0)
            struct.pack_into('<I', out, slots + 4 * k, len(out))
            out.extend(u32s(name_crc(v['name']), v['type'], v['count'], len(v['data'])))
            out.extend(v['data'])
        while len(out) % 4:
            out.append(0)
        for k, inner in enumerate(r['inner']):
            struct.pack_into('<I', out, slots + 4 * (p + k), len(out))
            record(inner, False)
        return at

    for i, r in enumerate(records):
        struct.pack_into('<I', out, table + 4 * i, record(r, True))
    return bytes(out)


def c_bytes(b):
    return ', '.join('0x%02x' % x for x in b)


def entries():
    rows = []

    def walk(r, parent, top):
        me = len(rows)
        rows.append('{%d, "%s", %du, 0x%08xu, 0x%08xu, 0x%08xu, %du}' % (
            parent, '' if top else r['member'], r['flag'] if top else 0, r.get('id', 0xFFFFFFFF),
            r.get('group', 0xFFFFFFFF), r['cls'], r.get('line', 0)))
        for v in r['values']:
            values.append('{%d, "%s", %du, %du, {%s}, %du}' % (me, v['name'], v['type'], v['count'],
                                                              c_bytes(v['data']) or '0', len(v['data'])))
        for inner in r['inner']:
            walk(inner, me, False)

    values = []
    for r in records:
        walk(r, -1, True)
    return rows, values


# What each created object holds afterwards: (record, property path, kind, values).
# Defaults of the probe classes: every number 0, mLabel "preset", mLink null.
expect = [
    (0, 'mByte', 'u', [200]), (0, 'mShort', 's', [-1234]), (0, 'mWord', 'u', [0xDEADBEEF]),
    (0, 'mLong', 's', [-(1 << 40) - 5]), (0, 'mScale', 'f', [struct.unpack('<f', struct.pack('<f', 0.001))[0]]),
    (0, 'mDouble', 'f', [1234.5678]), (0, 'mPos', 'v', [1.5, -2.0, 1000.0, 0.0]), (0, 'mLabel', 't', []),
    (0, 'mTriple', 'a', [7, 8, 9]), (0, 'mPart.mLevel', 'u', [42]), (0, 'mPart.mWeight', 'f', [250.25]),
    (0, 'mLink', 'r', [-1]),
    (2, 'mLink', 'r', [0]), (2, 'mWord', 'u', [0]), (2, 'mTriple', 'a', [0, 0, 0]), (2, 'mScale', 'f', [0.0]),
    (2, 'mLabel', 'p', []), (2, 'mPart.mLevel', 'u', [0]),
    (4, 'mValue', 'u', [222]), (4, 'mLink', 'r', [-1]),
]

if __name__ == '__main__':
    data = write()
    rows, values = entries()
    print('// Written by golden_mst.py; do not edit.')
    print('static const uint8_t kMstGolden[] = {%s};' % c_bytes(data))
    print('static const GoldenEntry kMstEntries[] = {%s};' % ',\n    '.join(rows))
    print('static const GoldenValue kMstValues[] = {%s};' % ',\n    '.join(values))
    print('static const GoldenExpect kMstExpect[] = {%s};' % ',\n    '.join(
        '{%d, "%s", \'%s\', %d, {%s}}' % (r, p, k, len(v), ', '.join(repr(float(x)) for x in v) or '0')
        for r, p, k, v in expect))
    print('// createById(10) makes record 0; createById(11) record 1 (not created by createAll);')
    print('// createByGroup(2) records 1 and 4; group 3 only the unknown class.')
