#!/usr/bin/env python3
"""Magnitude response of the equaliser's bands from the Audio EQ Cookbook
biquad formulas at 48000 Hz, in double precision, written independently of
the code under test. Prints the gains (dB) that EqMixTest.cpp expects."""
import cmath
import math

FS = 48000.0


def peaking(f0, gain_db, q):
    a = 10 ** (gain_db / 40)
    w0 = 2 * math.pi * f0 / FS
    alpha = math.sin(w0) / (2 * q)
    return ([1 + alpha * a, -2 * math.cos(w0), 1 - alpha * a],
            [1 + alpha / a, -2 * math.cos(w0), 1 - alpha / a])


def highpass(f0):
    w0 = 2 * math.pi * f0 / FS
    alpha = math.sin(w0) / (2 * (1 / math.sqrt(2)))
    c = math.cos(w0)
    return ([(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + alpha, -2 * c, 1 - alpha])


def gain_db(ba, f):
    b, a = ba
    z = cmath.exp(-1j * 2 * math.pi * f / FS)
    h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    return 20 * math.log10(abs(h))


print("peak400_6dB_at_400 %.4f" % gain_db(peaking(400, 6, 0.7071), 400))
print("peak400_6dB_at_4000 %.4f" % gain_db(peaking(400, 6, 0.7071), 4000))
print("highpass100_at_20 %.4f" % gain_db(highpass(100), 20))
print("highpass100_at_1000 %.4f" % gain_db(highpass(100), 1000))
