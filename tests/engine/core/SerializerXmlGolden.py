#!/usr/bin/env python3
"""Golden XML document for SerializerXmlTest.cpp, written from the document
rules alone: one element per line, a tab per level, CR LF, property elements
named by their type, arrays with a count and unnamed elements, an "id" on
objects referred to twice, f32 values as "%.9g" and f64 values as "%.17g".

Run it to print the C++ string literal that the test holds."""
import struct


def g9(x):
    # The value as a 32-bit float, printed with nine significant digits.
    return '%.9g' % struct.unpack('<f', struct.pack('<f', x))[0]


def g17(x):
    return '%.17g' % x


def escape(t):
    return t.replace('&', '&amp;').replace('"', '&quot;').replace('<', '&lt;').replace('>', '&gt;')


lines = [
    '<?xml version="1.0" encoding="utf-8"?>',
    '<class name="Orvex Scene 1.0" type="SerXDoc">',
    '\t<u32 name="mCount" value="12"/>',
    '\t<array name="mWeights" type="f32" count="3">',
] + ['\t\t<f32 value="%s"/>' % g9(v) for v in (0.1, 1e-7, 3.0)] + [
    '\t</array>',
    '\t<classref name="mA" type="SerLeaf" id="1">',
    '\t\t<u32 name="mValue" value="5"/>',
    '\t\t<f32 name="mWeight" value="%s"/>' % g9(-1e-30),
    '\t\t<string name="mName" value="%s"/>' % escape('a & "b" <c>'),
    '\t</classref>',
    '\t<classref name="mB" type="SerLeaf" id="1"/>',
    '\t<classref name="mNull" type="null"/>',
    '\t<f64 name="mPrecise" value="%s"/>' % g17(0.1),
    '</class>',
]

if __name__ == '__main__':
    for line in lines:
        print('    "%s\\r\\n"' % line.replace('\\', '\\\\').replace('"', '\\"').replace('\t', '\\t'))
