#!/usr/bin/env python3
"""Golden chain trajectories: an independent float32 integrator of the chain
unit's frame (link set-up, link forces, shape-keeping force, angle limits,
joint write-back, the chain step with its random force and damping),
written from the description of the records and kernels, not from the code.

Writes chain_golden.inc beside this script: the skeleton, the chains, the
unit parameters, the generator's starting words, the joint matrices and
model placement of every frame, and per frame each node's position and
velocity and the written matrix of every chain joint.

    /usr/bin/python3 chain_golden.py   (Debian's python3 with python3-numpy)
"""
import math
import os
import numpy as np

F = np.float32
EPS = F(1.1920929e-7)


def v(x, y, z):
    return np.array([x, y, z], dtype=F)


def dot(a, b):
    return F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2]))


def length(a):
    return F(np.sqrt(dot(a, a)))


def cross(a, b):
    return np.array([a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]], dtype=F)


def along_rows(d, m):
    """d.x row 0 + d.y row 1 + d.z row 2 (x, y, z of the rows)."""
    return (m[0, :3] * d[0] + m[1, :3] * d[1]) + m[2, :3] * d[2]


def row_len4(m, r):
    return F(np.sqrt(F(F(F(m[r, 0] * m[r, 0]) + F(m[r, 1] * m[r, 1])) + F(m[r, 2] * m[r, 2])) + F(m[r, 3] * m[r, 3])))


def quat_matrix(q):
    x, y, z, w = [F(c) for c in q]
    two = F(2)
    m = np.zeros((4, 4), dtype=F)
    m[0] = [F(1) - two * (y * y + z * z), two * (x * y + z * w), two * (x * z - y * w), 0]
    m[1] = [two * (x * y - z * w), F(1) - two * (x * x + z * z), two * (y * z + x * w), 0]
    m[2] = [two * (x * z + y * w), two * (y * z - x * w), F(1) - two * (x * x + y * y), 0]
    m[3] = [0, 0, 0, 1]
    return m


def shortest_arc(a, b):
    c = dot(a, b)
    if c >= F(-0.999):
        s = F(np.sqrt(F(F(c + F(1)) * F(2))))
        xyz = cross(a, b) * (F(1) / s)
        return np.array([xyz[0], xyz[1], xyz[2], s * F(0.5)], dtype=F)
    if abs(a[0]) < F(0.01):
        t = v(1, 0, 0)
    elif abs(a[1]) < F(0.01):
        t = v(0, 1, 0)
    else:
        t = v(0, 0, 1)
    n = cross(a, t)
    n = n * (F(1) / length(n))
    half = 1.5707963705062866
    return np.array([n[0] * F(math.sin(half)), n[1] * F(math.sin(half)), n[2] * F(math.sin(half)),
                     F(math.cos(half))], dtype=F)


def euler_zxy(x, y, z):
    sx, cx, sy, cy, sz, cz = F(math.sin(x)), F(math.cos(x)), F(math.sin(y)), F(math.cos(y)), F(math.sin(z)), F(math.cos(z))
    m = np.zeros((4, 4), dtype=F)
    m[0] = [cz * cy + sx * sy * sz, cx * sz, sx * cy * sz - cz * sy, 0]
    m[1] = [sx * cz * sy - cy * sz, cx * cz, sx * cz * cy + sz * sy, 0]
    m[2] = [cx * sy, -sx, cx * cy, 0]
    m[3] = [0, 0, 0, 1]
    return m


def get_euler_zxy(m):
    """(x, y, z) with m = Rz(z) Rx(x) Ry(y): x = asin(-m21)."""
    e = float(m[2, 1])
    if e >= 1.0:
        return F(-math.pi / 2), F(0), F(-math.atan2(float(m[0, 2]), float(m[0, 0])))
    if e <= -1.0:
        return F(math.pi / 2), F(0), F(math.atan2(float(m[0, 2]), float(m[0, 0])))
    return F(math.asin(-e)), F(math.atan2(float(m[2, 0]), float(m[2, 2]))), F(math.atan2(float(m[0, 1]), float(m[1, 1])))


def mul44(a, b):
    r = np.zeros((4, 4), dtype=F)
    for i in range(4):
        for j in range(4):
            r[i, j] = F(F(F(F(a[i, 0] * b[0, j]) + F(a[i, 1] * b[1, j])) + F(a[i, 2] * b[2, j])) + F(a[i, 3] * b[3, j]))
    return r


def slerp_identity(q, b):
    c = F(q[3])
    sign = F(1)
    if c < 0:
        sign, c = F(-1), -c
    if c >= F(0.9999999):
        w0, w1 = F(1) - b, b
    else:
        t = F(math.acos(float(c)))
        s = F(math.sin(float(t)))
        w0 = F(math.sin(float(F(F(1) - b) * t))) / s
        w1 = F(math.sin(float(b * t))) / s
    k = sign * w0
    return np.array([k * q[0], k * q[1], k * q[2], k * q[3] + w1], dtype=F)


class XorShift:
    """The generator as the geometry services describe it."""

    def __init__(self, words):
        self.s = list(words)

    def next(self):
        x, y, z, w = self.s
        t = (x ^ (x << 15)) & 0xFFFFFFFF
        w2 = w ^ (w >> 21) ^ t ^ (t >> 4)
        self.s = [y, z, w, w2 & 0xFFFFFFFF]
        return self.s[3]

    def r16(self):
        return self.next() & 0xFFFF


# ---- the scene ----

# Joints: (number, parent index, rest offset from the parent). Root at the
# model's origin; a head; a tail of five; two hair strands of two.
JOINTS = [
    (0, 0xFF, (0, 0, 0)),
    (1, 0, (0, 2, 0)),
    (10, 0, (0, 0, -1)), (11, 2, (0, 0, -1)), (12, 3, (0, -0.2, -1)), (13, 4, (0, 0, -1)), (14, 5, (0, 0, -1)),
    (20, 1, (0.5, 0, 0)), (21, 7, (0, -1, 0)),
    (30, 1, (-0.5, 0, 0)), (31, 9, (0, -1, 0)),
    (40, 0, (0, 0, 0)),   # carries the collision shapes; moved on its own in the shapes scenario
]


def node(joint, links, fixed=False, **kw):
    d = dict(joint=joint, links=links, flags=1 if fixed else 0, amin=(-3.2, -3.2, -3.2), amax=(3.2, 3.2, 3.2),
             stiff=1.0, ldamp=0.0, mass=1.0, limit=0, radius=0.1, damp=0.0, follow=0.0, bend=0.0,
             friction=0.0, colshape=0)
    d.update(kw)
    return d


SCENARIOS = []

# 1: a kind-1 tail with bend and angle limits, and a kind-1 hair pair linked
# sideways (loose links); random force drawn per node; free nodes carried
# with the model.
SCENARIOS.append(dict(
    name="LinkedTailAndHair",
    params=dict(gravity=0.98, speed_dump=0.05, solve=2, trans_apply_world=0, exforce=1, exforce_world=0,
                random_dumping=1, blend=0.0, random_exforce=(0.3, 0.1, 0.2), constant_exforce=(0.0, 0.0, 0.05),
                random_step=3.0, time_scale=1.0, loose=0.03, bend_ratio=0.5, delta=1.0),
    chains=[
        dict(kind=1, gscale=1.0, tscale=1.0, dscale=1.0, nodes=[
            node(10, [11], fixed=True),
            node(11, [10, 12], stiff=2.0, ldamp=0.1, limit=1, amin=(-0.4, -0.5, -0.3), amax=(0.4, 0.5, 0.3),
                 damp=0.05, bend=0.8),
            node(12, [11, 13], stiff=2.0, ldamp=0.1, limit=1, amin=(-0.2, -0.2, -0.2), amax=(0.2, 0.2, 0.2),
                 damp=0.05, bend=0.8, mass=0.5),
            node(13, [12, 14], stiff=2.0, ldamp=0.1, damp=0.05, bend=0.8, mass=0.0),
            node(14, [13], stiff=2.0, ldamp=0.1, limit=1, amin=(-0.6, -0.6, -0.6), amax=(0.6, 0.6, 0.6),
                 damp=0.05, bend=0.8),
        ]),
        dict(kind=1, gscale=0.5, tscale=1.0, dscale=2.0, nodes=[
            node(20, [21], fixed=True),
            node(21, [20, 31], stiff=3.0, ldamp=0.05, damp=0.1),
            node(30, [31], fixed=True),
            node(31, [30, 21], stiff=3.0, ldamp=0.05, damp=0.1),
        ]),
    ],
    seed=(0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978),
))

# 2: a kind-2 tail keeping its shape, following the model's move, limits off, a
# shared random force, motion blend on, a half time scale on the chain.
SCENARIOS.append(dict(
    name="ShapeKeepingBlended",
    params=dict(gravity=0.5, speed_dump=0.1, solve=3, trans_apply_world=1, exforce=1, exforce_world=1,
                random_dumping=0, blend=0.35, random_exforce=(0.2, 0.2, 0.2), constant_exforce=(0.1, 0.0, 0.0),
                random_step=2.0, time_scale=1.0, loose=0.2, bend_ratio=0.0, delta=1.5),
    chains=[
        dict(kind=2, gscale=1.0, tscale=0.5, dscale=1.0, nodes=[
            node(10, [11], fixed=True),
            node(11, [10, 12], stiff=0.5, follow=0.2, damp=0.1),
            node(12, [11, 13], stiff=0.5, follow=0.4, damp=0.1, mass=2.0),
            node(13, [12, 14], stiff=0.5, follow=0.6, damp=0.1),
            node(14, [13], stiff=0.5, follow=0.8, damp=0.1),
        ]),
    ],
    seed=(1, 2, 3, 4),
))

# 3: a kind-1 tail against the chain's own shapes on joint 40, which rises
# under the tail turning and scaled: a capsule and a sphere on the joint, a
# box off any joint and a turned box on the joint kept out of reach. Nodes
# 11 and 12 collide as spheres (friction by velocity), 13 and 14 as capsules
# towards their parents (friction by force); four solver iterations sweep
# the shapes in quarter steps.
SCENARIOS.append(dict(
    name="TailAgainstShapes",
    params=dict(gravity=0.2, speed_dump=0.2, solve=4, trans_apply_world=1, exforce=0, exforce_world=0,
                random_dumping=0, blend=0.0, random_exforce=(0.0, 0.0, 0.0), constant_exforce=(0.0, 0.0, 0.0),
                random_step=10.0, time_scale=1.0, loose=0.2, bend_ratio=0.0, delta=0.5),
    chains=[
        dict(kind=1, gscale=1.0, tscale=1.0, dscale=1.0, nodes=[
            node(10, [11], fixed=True),
            node(11, [10, 12], stiff=4.0, ldamp=0.3, damp=0.3, radius=0.3, friction=0.5),
            node(12, [11, 13], stiff=4.0, ldamp=0.3, damp=0.3, radius=0.3, friction=0.5),
            node(13, [12, 14], stiff=4.0, ldamp=0.3, damp=0.3, radius=0.2, friction=1.0, colshape=2),
            node(14, [13], stiff=4.0, ldamp=0.3, damp=0.3, radius=0.2, friction=1.0, colshape=2),
        ]),
    ],
    shapes=[
        dict(flags=1, joint=40, joint2=0xFFF, kind=1, a=(-1.5, 0, 0), b=(1.5, 0, 0), r=0.25, angle=(0, 0, 0)),
        dict(flags=1, joint=40, joint2=0xFFF, kind=0, a=(0, 0.1, -1.2), b=(0, 0, 0), r=0.3, angle=(0, 0, 0)),
        dict(flags=0, joint=0, joint2=0xFFF, kind=2, a=(12, 0, 0), b=(1, 1, 1), r=0, angle=(0, 0, 0)),
        dict(flags=1, joint=40, joint2=0xFFF, kind=3, a=(9, 0, 0), b=(1, 1, 1), r=0, angle=(0.3, 0.2, 0.1)),
    ],
    seed=(5, 6, 7, 8),
))

FRAMES = 10


def placement(f, scenario):
    """The model's rotation about y and its place at frame f."""
    if scenario == 0:
        angle = 0.15 * f
        pos = (0.3 * f, 0.05 * f * f, 0.2 * math.sin(0.7 * f))
    elif scenario == 2:
        angle = 0.0
        pos = (0.0, 0.0, 0.0)
    else:
        angle = -0.1 * f
        pos = (0.0, 0.0, 0.4 * f)
    q = (0.0, math.sin(angle / 2), 0.0, math.cos(angle / 2))
    return np.array(q, dtype=F), v(*pos)


def joint_worlds(q, pos, scenario=0, f=0):
    """World matrices of the rigid skeleton: local (translation) x parent;
    in the shapes scenario joint 40 turns about z, scaled 1.2, rising."""
    model = quat_matrix(q)
    model[3, :3] = pos
    out = []
    for (_, parent, off) in JOINTS:
        local = np.identity(4, dtype=F)
        local[3, :3] = off
        out.append(mul44(local, model if parent == 0xFF else out[parent]))
    if scenario == 2:
        a = 0.12 * f
        m = quat_matrix(np.array([0.0, 0.0, math.sin(a / 2), math.cos(a / 2)], dtype=F))
        m[:3, :3] = m[:3, :3] * F(1.2)
        m[3, :3] = v(0.03 * f, -1.3 + 0.08 * f, -3.6)
        out[len(JOINTS) - 1] = m
    return out


# ---- the chain's shapes, from the description ----

def euler_xyz_rows(x, y, z):
    sx, cx, sy, cy, sz, cz = F(math.sin(x)), F(math.cos(x)), F(math.sin(y)), F(math.cos(y)), F(math.sin(z)), F(math.cos(z))
    m = np.identity(4, dtype=F)
    m[0, :3] = [cy * cz, cy * sz, -sy]
    m[1, :3] = [sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy]
    m[2, :3] = [cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy]
    return m


def quat_of(m):
    """Trace method, row-vector convention."""
    t = F(F(m[0, 0] + m[1, 1]) + m[2, 2])
    if t > 0:
        w = F(F(np.sqrt(F(t + F(1)))) * F(0.5))
        f = F(F(0.25) / w)
        return np.array([F(m[1, 2] - m[2, 1]) * f, F(m[2, 0] - m[0, 2]) * f, F(m[0, 1] - m[1, 0]) * f, w], dtype=F)
    raise ValueError("the scene keeps the trace positive")


def placed(p, M):
    d = F(F(F(F(p[0] * M[0, 3]) + F(p[1] * M[1, 3])) + F(p[2] * M[2, 3])) + M[3, 3])
    if d == 0:
        return v(0, 0, 0)
    r = np.array([F(F(F(F(p[0] * M[0, k]) + F(p[1] * M[1, k])) + F(p[2] * M[2, k])) + M[3, k]) for k in range(3)], dtype=F)
    return r * (F(1) / d)


class Shape:
    pass


def seg_closest(p, q, x):
    d = q - p
    dd = dot(d, d)
    t = F(0) if dd == 0 else min(max(F(dot(x - p, d) / dd), F(0)), F(1))
    return p + d * t


def seg_seg(p1, q1, p2, q2):
    """Closest points of two segments (the scene keeps them well apart from parallel)."""
    d1, d2, r = q1 - p1, q2 - p2, p1 - p2
    a, e, f = float(dot(d1, d1)), float(dot(d2, d2)), float(dot(d2, r))
    c, b = float(dot(d1, r)), float(dot(d1, d2))
    den = a * e - b * b
    assert den > 1e-3 * a * e, "segments near parallel"
    s_ = min(max((b * f - c * e) / den, 0.0), 1.0)
    t_ = (b * s_ + f) / e
    if t_ < 0:
        t_, s_ = 0.0, min(max(-c / a, 0.0), 1.0)
    elif t_ > 1:
        t_, s_ = 1.0, min(max((b - c) / a, 0.0), 1.0)
    return p1 + d1 * F(s_), p2 + d2 * F(t_)


# ---- the unit, from the description ----

class Node:
    pass


class Unit:
    def __init__(self, sc):
        self.sc = sc
        p = sc["params"]
        self.p = p
        self.rng = XorShift(sc["seed"])
        self.shapes = []
        self.hits = 0
        self.timer = F(0)
        self.phase = F(0)
        self.table = {no: i for i, (no, _, _) in enumerate(JOINTS)}
        depth = {}
        for i, (no, parent, _) in enumerate(JOINTS):
            d, at = 0, parent
            while at != 0xFF:
                d += 1
                at = JOINTS[at][1]
            depth[no] = depth.get(no, 0) + d
        self.depth = depth

    def joint(self, world, no):
        return world[self.table[no]]

    def restart(self, world, q, pos):
        self.chains = []
        for ch in self.sc["chains"]:
            infos = ch["nodes"]
            nodes = []
            for i, info in enumerate(infos):
                J = self.joint(world, info["joint"])
                n = Node()
                n.matrix = np.identity(4, dtype=F)
                n.pos = J[3, :3].copy()
                n.prev = n.pos.copy()
                n.vel = v(0, 0, 0)
                n.force = v(0, 0, 0)
                n.exforce = v(0, 0, 0)
                n.rforce = v(0, 0, 0)
                n.aim = np.array([0, 0, 0, 1], dtype=F)
                n.joint = info["joint"]
                L = list(info["links"])
                n.link_node, n.link_kind, n.link_len, n.link_bend, n.link_dir = [], [], [], [], []
                dd = self.depth[info["joint"]]
                if not L:
                    n.end = 1
                else:
                    for a in range(len(L)):   # bubble sort by depth, stable
                        for b in range(len(L) - 1 - a):
                            if self.depth[L[b]] > self.depth[L[b + 1]]:
                                L[b], L[b + 1] = L[b + 1], L[b]
                    if self.depth[L[-1]] <= dd:
                        n.end = 2
                    elif self.depth[L[0]] > dd:
                        n.end = 1
                    else:
                        n.end = 0
                for lj in L:
                    m = next(k for k, o in enumerate(infos) if k != i and o["joint"] == lj)
                    J2 = self.joint(world, lj)
                    r = J2[3, :3] - J[3, :3]
                    a0, a1, a2 = row_len4(J2, 0), row_len4(J2, 1), row_len4(J2, 2)
                    n.link_node.append(m)
                    n.link_len.append(length(r))
                    n.link_bend.append(length(np.array([r[0] / a0, r[1] / a1, r[2] / a2], dtype=F)))
                    d = np.array([dot(J[0, :3], r), dot(J[1, :3], r), dot(J[2, :3], r)], dtype=F)
                    n.link_dir.append(d * (F(1) / length(d)))
                    ld = self.depth[lj]
                    n.link_kind.append(4 if dd > ld else 8 if dd == ld else 16)
                nodes.append(n)
            self.chains.append(nodes)
        self.prev_target = pos.copy()
        self.setup_shapes(world)

    def setup_shapes(self, world):
        self.shapes = []
        for R in self.sc.get("shapes", []):
            S = Shape()
            S.R = R
            S.attached = bool(R["flags"] & 1)
            S.kind = R["kind"]
            S.matrix = euler_xyz_rows(*R["angle"]) if S.kind == 3 else np.identity(4, dtype=F)
            S.target_matrix = S.matrix.copy()
            S.scale = v(1, 1, 1)
            S.tq = S.sq = S.eq = np.array([0, 0, 0, 1], dtype=F)
            S.tpos = S.pos = S.spos = v(0, 0, 0)
            S.sweep, S.sweep_step, S.pos_step = F(0), F(1), v(0, 0, 0)
            a, b, r = v(*R["a"]), v(*R["b"]), F(R["r"])
            M = self.joint(world, R["joint"]) if S.attached else None
            d = [row_len4(M, k) for k in range(3)] if M is not None else None
            if S.kind == 0:
                S.ga, S.gr = a, F(r * d[1]) if d else r
            elif S.kind == 1:
                if d:
                    S.ga = np.array([a[0] / d[0], a[1] / d[1], a[2] / d[2]], dtype=F)
                    S.gb = np.array([b[0] / d[0], b[1] / d[1], b[2] / d[2]], dtype=F)
                    S.gr = F(r * d[1])
                else:
                    S.ga, S.gb, S.gr = a, b, r
            else:
                S.ga, S.gb = a - b * F(0.5), a + b * F(0.5)
            self.shapes.append(S)
        # The targets are read before the snap: a shape starts at its joint,
        # not at the origin.
        self.shape_targets(world)
        self.snap_shapes()

    def snap_shapes(self):
        for S in self.shapes:
            if S.attached:
                S.eq = S.tq.copy()
                S.sq = S.eq.copy()
                S.spos = S.tpos.copy()
                S.pos = S.spos.copy()
                S.matrix = S.target_matrix.copy()

    def shape_targets(self, world):
        solve = min(self.p["solve"], 32)
        for S in self.shapes:
            if not S.attached:
                S.scale = v(1, 1, 1)
                continue
            J = self.joint(world, S.R["joint"]).copy()
            if S.kind == 3:
                E = euler_xyz_rows(*S.R["angle"])
                P = mul44(E, J)
                J[:3] = P[:3]
            S.target_matrix = J
            S.scale = np.array([row_len4(J, k) for k in range(3)], dtype=F)
            U = J.copy()
            for k in range(3):
                U[:, k] = J[:, k] / S.scale[k]
            S.tq = quat_of(U)
            S.tpos = J[3, :3].copy()
            inv = F(F(1) / F(solve))
            S.pos_step = (S.tpos - S.pos) * inv
            S.sweep_step = inv
            S.sweep = F(0)

    def begin_sweep(self):
        for S in self.shapes:
            if S.attached:
                S.pos = S.spos.copy()
                S.sq = S.eq.copy()
                S.sweep = F(0)

    def step_sweep(self):
        for S in self.shapes:
            if not S.attached:
                continue
            S.pos = S.pos + S.pos_step
            S.sweep = F(S.sweep + S.sweep_step)
            t = S.sweep
            qs, qt = S.sq, S.tq
            c = F(F(F(F(qt[0] * qs[0]) + F(qt[1] * qs[1])) + F(qt[2] * qs[2])) + F(qt[3] * qs[3]))
            sign = F(1)
            if c < 0:
                c, sign = -c, F(-1)
            if c < F(0.99999988):
                th = F(math.acos(float(c)))
                st = F(math.sin(float(th)))
                kt = F(F(math.sin(float(F(t * th)))) / st)
                ks = F(F(math.sin(float(F(F(F(1) - t) * th)))) / st)
            else:
                kt, ks = t, F(F(1) - t)
            q = qt * kt + qs * F(sign * ks)
            m = quat_matrix(q)
            m[3, :3] = S.pos
            S.matrix = m

    def collide_shapes(self, ch, nodes):
        for k, n in enumerate(nodes):
            I = ch["nodes"][k]
            if I["flags"] & 1:
                continue
            caps = I["colshape"] == 2
            links = range(len(n.link_node)) if caps else [None]
            for l in links:
                o = None
                A = n.pos.copy()
                if caps:
                    o = nodes[n.link_node[l]]
                    if o.joint > n.joint:
                        continue
                    B = o.pos.copy()
                for S in self.shapes:
                    M, sc = S.matrix, S.scale
                    far = None
                    if S.kind in (2, 3):
                        if S.kind == 2:
                            lo, hi = (M[3, :3] + S.ga) * sc, (M[3, :3] + S.gb) * sc
                            centre, reach = (lo + hi) * F(0.5), length(hi - lo) * F(0.5)
                        else:
                            mid = (S.ga + S.gb) * F(0.5)
                            centre = placed(mid * sc, M)
                            reach = length(sc * (S.gb - mid)) * F(max(row_len4(M, 0), row_len4(M, 1), row_len4(M, 2)))
                        dist = length((seg_closest(A, B, centre) if caps else A) - centre)
                        assert dist > reach + F(I["radius"]) + F(0.5), "a box within reach"
                        continue
                    if S.kind == 0:
                        c2, r2 = placed(S.ga, M), F(S.gr * sc[1])
                        pa = seg_closest(A, B, c2) if caps else A
                        pb = c2
                    else:
                        e0, e1, r2 = placed(S.ga, M), placed(S.gb, M), F(S.gr * sc[1])
                        if caps:
                            pa, pb = seg_seg(A, B, e0, e1)
                        else:
                            pa, pb = A, seg_closest(e0, e1, A)
                    d = pb - pa
                    dist = length(d)
                    sep = F(dist - F(F(I["radius"]) + r2))
                    if sep > 0:
                        continue
                    assert dist > F(1e-3), "coincident centres"
                    nn = d * (F(1) / dist)
                    byforce = caps
                    kk = dot(n.force if byforce else n.vel, nn)
                    fr = F(I["friction"])
                    if fr > 0 and kk > 0:
                        t = (n.force - nn * kk) * fr
                        n.force = n.force - t
                        if o is not None:
                            o.force = o.force - t
                    pnew = A + nn * sep
                    n.vel = n.vel + (pnew - n.pos)
                    n.pos = pnew
                    self.hits += 1

    def frame(self, world, q, pos):
        p = self.p
        A = world                       # joint buffer A: the animated matrices
        B = [m.copy() for m in world]   # joint buffer B starts as the capture
        self.target_move = pos - self.prev_target
        self.target_rot = quat_matrix(q)
        dt_frame = F(min(p["delta"], 2.0)) * F(p["time_scale"])
        self.shape_targets(world)
        for c, ch in enumerate(self.sc["chains"]):
            self.step(ch, self.chains[c], A, B, dt_frame)
        self.snap_shapes()
        self.prev_target = pos.copy()
        return B

    def draw3(self, amp):
        r = [self.rng.r16() for _ in range(3)]
        # The products in double: exact for a 16-bit word and a float.
        return np.array([F(float(r[i]) * float(amp[i]) * 2.0 ** -16) for i in range(3)], dtype=F)

    def step(self, ch, nodes, A, B, frame_step):
        p = self.p
        infos = ch["nodes"]
        N = len(nodes)
        dt = F(frame_step * F(ch["tscale"]))
        ts = F(F(p["time_scale"]) * F(ch["tscale"]))
        amp = [F(a) for a in p["random_exforce"]]
        draws = False
        if p["exforce"]:
            self.timer = F(self.timer - ts)
            if self.timer < 0:
                self.timer = F(p["random_step"])
                self.phase = F(0)
                draws = True
                nodes[0].rforce = self.draw3(amp)
            if F(F(p["random_step"]) / ts) < F(4):
                self.phase = F(1.5707964)
            else:
                self.phase = F(self.phase + F(F(3.1415927) / F(p["random_step"])) * ts)
        sphase = F(math.sin(float(self.phase)))
        tm = self.target_move
        for k, n in enumerate(nodes):
            I = infos[k]
            if I["flags"] & 1:
                n.pos = self.joint(A, I["joint"])[3, :3].copy()
            elif not p["trans_apply_world"]:
                n.pos = n.pos + tm
            if p["exforce"]:
                if draws:
                    n.rforce = self.draw3(amp) if p["random_dumping"] else nodes[0].rforce.copy()
                e = v(*p["constant_exforce"]) + n.rforce * sphase
                if not p["exforce_world"]:
                    e = along_rows(e, self.target_rot)
                n.exforce = e
            else:
                n.exforce = v(0, 0, 0)
        solve = min(p["solve"], 32)
        h = F(dt / F(solve * N)) if solve * N else F(0)
        self.begin_sweep()
        for _ in range(solve):
            self.step_sweep()
            for _ in range(N):
                if ch["kind"] == 1:
                    self.link_force(ch, nodes)
                elif ch["kind"] == 2:
                    self.shape_force(ch, nodes, A)
                if self.shapes:
                    self.collide_shapes(ch, nodes)
                self.limits(ch, nodes, A)
                for k, n in enumerate(nodes):
                    I = infos[k]
                    if I["flags"] & 1:
                        continue
                    m = F(I["mass"])
                    a = F(F(F(1) / m) * h) if m > 0 else h
                    n.vel = n.vel + n.force * a
                    n.pos = n.pos + n.vel * h
        l = F(F(ch["dscale"]) * F(p["speed_dump"]))
        for k, n in enumerate(nodes):
            n.vel = n.vel * F(F(1) - F(infos[k]["damp"]) * dt)
            if p["random_dumping"]:
                r = F(self.rng.r16())
                n.vel = n.vel * F(F(1) - F(F(F(r * l) * F(2.0 ** -16)) * dt))
            else:
                n.vel = n.vel * F(F(1) - l * dt)
        self.write(ch, nodes, A, B)

    def link_force(self, ch, nodes):
        p = self.p
        for k, n in enumerate(nodes):
            I = ch["nodes"][k]
            if I["flags"] & 1:
                continue
            Fv = v(0, -F(F(F(I["mass"]) * F(p["gravity"])) * F(ch["gscale"])), 0)
            vel = n.vel.copy()
            for l in range(len(n.link_node)):
                o = nodes[n.link_node[l]]
                d = o.pos - n.pos
                if dot(d, d) > EPS:
                    ln = length(d)
                    u = np.array([d[0] / ln, d[1] / ln, d[2] / ln], dtype=F)
                    e = F(ln - n.link_len[l])
                else:
                    u = n.link_dir[l]
                    e = F(0)
                if n.link_kind[l] == 8 and F(p["loose"]) > EPS:
                    z = F(n.link_len[l] * F(p["loose"]))
                    if z > abs(e):
                        e = F(0)
                    else:
                        e = F(e - z) if e > 0 else F(e + z)
                Fv = Fv + u * F(e * F(I["stiff"]))
                if n.link_kind[l] == 4:
                    w = along_rows(n.link_dir[l], o.matrix)
                    rest = o.pos - w * n.link_bend[l]
                    Fv = Fv + (rest - n.pos) * F(F(I["bend"]) * F(p["bend_ratio"]))
                Fv = Fv - (vel - o.vel) * F(I["ldamp"])
            n.force = n.exforce + Fv

    def shape_force(self, ch, nodes, A):
        p = self.p
        infos = ch["nodes"]
        anim = [self.joint(A, I["joint"])[3, :3] for I in infos]
        fixed = [k for k, I in enumerate(infos) if I["flags"] & 1]
        c = v(0, 0, 0)
        for k in fixed:
            c = c + anim[k]
        if fixed:
            c = c * (F(1) / F(len(fixed)))
        R = F(0)
        for a in anim:
            R = max(R, length(a - c))
        R = F(R * F(1.10000002))
        weighted = bool(fixed) and R > 0
        for k, n in enumerate(nodes):
            I = infos[k]
            if I["flags"] & 1:
                continue
            m = F(I["mass"])
            g = F(F(F(p["gravity"]) * F(ch["gscale"])) * m)
            W = self.target_move * F(m * F(I["stiff"])) if p["trans_apply_world"] else v(0, 0, 0)
            s = F(F(1) - length(anim[k] - c) / R) if weighted else F(1)
            e = anim[k] - n.pos
            f = F(F(1) - F(I["follow"]))
            sf = F(s * f)
            n.force = n.exforce + np.array([F(s * W[0]) + F(sf * e[0]), F(F(-g + F(s * W[1])) + F(sf * e[1])),
                                            F(s * W[2]) + F(sf * e[2])], dtype=F)

    def limits(self, ch, nodes, A):
        infos = ch["nodes"]
        for k, n in enumerate(nodes):
            I = infos[k]
            if (I["flags"] & 5) or not I["limit"] or not n.link_kind or n.link_kind[0] != 4:
                continue
            pi = n.link_node[0]
            Sp, Ip = nodes[pi], infos[pi]
            P = self.joint(A, Sp.joint) if (Ip["flags"] & 4) or (Sp.end & 1) else Sp.matrix
            lens = [row_len4(P, j) for j in range(3)]
            Pn = P.copy()
            for i in range(4):
                for j in range(3):
                    Pn[i, j] = P[i, j] / lens[j]
            d = Sp.pos - n.pos
            ln = length(d)
            if ln < EPS:
                continue
            u = np.array([d[0] / ln, d[1] / ln, d[2] / ln], dtype=F)
            L = np.array([dot(u, Pn[0, :3]), dot(u, Pn[1, :3]), dot(u, Pn[2, :3])], dtype=F)
            r = n.link_dir[0]
            ax, ay, az = get_euler_zxy(quat_matrix(shortest_arc(r, L)))
            ax = min(max(ax, F(I["amin"][0])), F(I["amax"][0]))
            ay = min(max(ay, F(I["amin"][1])), F(I["amax"][1]))
            az = min(max(az, F(I["amin"][2])), F(I["amax"][2]))
            Ll = along_rows(r, euler_zxy(ax, ay, az))
            o = n.pos.copy()
            w = along_rows(Ll, Pn)
            n.pos = Sp.pos - w * ln
            n.matrix = mul44(quat_matrix(shortest_arc(r, Ll)), P)
            n.matrix[3] = [n.pos[0], n.pos[1], n.pos[2], 1]
            m = n.pos - o
            if dot(m, m) > EPS:
                ml = length(m)
                nn = np.array([m[0] / ml, m[1] / ml, m[2] / ml], dtype=F)
                f = dot(nn, n.force)
                if f < 0:
                    n.force = n.force - nn * f
                # nor keeps the velocity that carried it across
                g = dot(nn, n.vel)
                if g < 0:
                    n.vel = n.vel - nn * g

    def write(self, ch, nodes, A, B):
        b = F(self.p["blend"])
        blend = b > EPS
        infos = ch["nodes"]
        ident = np.array([0, 0, 0, 1], dtype=F)
        for k, n in enumerate(nodes):
            I = infos[k]
            bi = self.table[I["joint"]]
            J = B[bi].copy()
            n.prev = n.pos.copy()
            if n.end == 1:
                B[bi] = J
                n.prev = n.pos.copy()
                continue
            q = ident
            for l in range(len(n.link_node)):
                if n.link_kind[l] != 4:
                    continue
                pi = n.link_node[l]
                Sp, Ip = nodes[pi], infos[pi]
                pb = self.table[Ip["joint"]]
                P = B[pb].copy()
                d = Sp.pos - n.pos
                if dot(d, d) >= EPS:
                    ln = length(d)
                    dr = np.array([d[0] / ln, d[1] / ln, d[2] / ln], dtype=F)
                else:
                    dr = n.link_dir[l]
                vv = along_rows(n.link_dir[l], P)
                vv = vv * (F(1) / length(vv))
                qa = shortest_arc(vv, dr)
                Sp.aim = qa
                keep = bool(Ip["flags"] & 4)
                qr = slerp_identity(qa, b) if blend else qa
                if not keep:
                    q = qr
                Pp = P.copy() if keep else mul44(P, quat_matrix(qr))
                if blend:
                    T = A[pb][3, :3]
                    t = Sp.pos + (T - Sp.pos) * b
                else:
                    t = Sp.pos
                Pp[3] = [t[0], t[1], t[2], 1]
                B[pb] = Pp
                Sp.matrix = Pp.copy()
            if n.end == 2:
                M = mul44(J, quat_matrix(q))
                if blend:
                    T = A[bi][3, :3]
                    t = n.pos + (T - n.pos) * b   # a blended tip's place blends as its parent's does
                else:
                    t = n.pos
                M[3] = [t[0], t[1], t[2], 1]
                n.matrix = M
                if not (I["flags"] & 4):
                    B[bi] = M
                else:
                    B[bi][3] = [n.pos[0], n.pos[1], n.pos[2], 1]
            if blend:
                for l in range(len(n.link_node)):
                    if n.link_kind[l] != 4:
                        continue
                    P2 = B[self.table[infos[n.link_node[l]]["joint"]]]
                    off = along_rows(n.link_dir[l] * -n.link_bend[l], P2)
                    t = P2[3, :3] + off
                    B[bi][3] = [t[0], t[1], t[2], 1]
                    break
            n.prev = n.pos.copy()


def fmt(x):
    s = "%.9g" % float(x)
    if not any(c in s for c in ".e"):
        s += ".0"
    return s + "f"


def main():
    out = []
    out.append("// Written by chain_golden.py; do not edit.")
    out.append("namespace golden {")
    out.append("struct Joint { uint8_t no, parent; float off[3]; };")
    out.append("const Joint kJoints[] = {")
    for (no, parent, off) in JOINTS:
        out.append("    {%d, %d, {%s}}," % (no, parent, ", ".join(fmt(c) for c in off)))
    out.append("};")
    out.append("struct Node { uint16_t joint; uint8_t flags, linkNum, links[4]; float amin[3], amax[3]; float stiff, "
               "ldamp, mass; uint8_t limit; float radius, damp, follow, bend, friction; uint8_t colShape; };")
    out.append("struct Shape { uint32_t flags; uint16_t joint, joint2; uint8_t kind; float a[3], b[3], r, angle[3]; };")
    out.append("struct Chain { uint8_t kind; float gscale, tscale, dscale; uint32_t first, count; };")
    out.append("struct Params { float gravity, speedDump; uint32_t solve; bool transApplyWorld, exforce, exforceWorld, "
               "randomDumping; float blend, randomExforce[3], constantExforce[3], randomStep, timeScale, loose, "
               "bendRatio, delta; };")
    out.append("struct Frame { float quat[4], pos[3], joints[%d][16]; };" % len(JOINTS))
    out.append("struct Result { float pos[3], vel[3]; };")
    out.append("struct Written { uint8_t joint; float m[16]; };")
    for si, sc in enumerate(SCENARIOS):
        name = sc["name"]
        nodes = [n for ch in sc["chains"] for n in ch["nodes"]]
        out.append("namespace %s {" % name)
        out.append("const Node kNodes[] = {")
        for n in nodes:
            links = list(n["links"]) + [0] * (4 - len(n["links"]))
            out.append("    {%d, %d, %d, {%s}, {%s}, {%s}, %s, %s, %s, %d, %s, %s, %s, %s, %s, %d}," % (
                n["joint"], n["flags"], len(n["links"]), ", ".join(str(x) for x in links),
                ", ".join(fmt(c) for c in n["amin"]), ", ".join(fmt(c) for c in n["amax"]), fmt(n["stiff"]),
                fmt(n["ldamp"]), fmt(n["mass"]), n["limit"], fmt(n["radius"]), fmt(n["damp"]), fmt(n["follow"]),
                fmt(n["bend"]), fmt(n["friction"]), n["colshape"]))
        out.append("};")
        shapes = sc.get("shapes", [])
        out.append("const Shape kShapes[] = {")
        for sh in shapes:
            out.append("    {%d, %d, %d, %d, {%s}, {%s}, %s, {%s}}," % (
                sh["flags"], sh["joint"], sh["joint2"], sh["kind"], ", ".join(fmt(c) for c in sh["a"]),
                ", ".join(fmt(c) for c in sh["b"]), fmt(sh["r"]), ", ".join(fmt(c) for c in sh["angle"])))
        if not shapes:
            out.append("    {0, 0, 0, 255, {}, {}, 0.0f, {}},   // none: a kind no shape has")
        out.append("};")
        out.append("const Chain kChains[] = {")
        first = 0
        for ch in sc["chains"]:
            out.append("    {%d, %s, %s, %s, %d, %d}," % (ch["kind"], fmt(ch["gscale"]), fmt(ch["tscale"]),
                                                       fmt(ch["dscale"]), first, len(ch["nodes"])))
            first += len(ch["nodes"])
        out.append("};")
        p = sc["params"]
        out.append("const Params kParams = {%s, %s, %d, %s, %s, %s, %s, %s, {%s}, {%s}, %s, %s, %s, %s, %s};" % (
            fmt(p["gravity"]), fmt(p["speed_dump"]), p["solve"], "true" if p["trans_apply_world"] else "false",
            "true" if p["exforce"] else "false", "true" if p["exforce_world"] else "false",
            "true" if p["random_dumping"] else "false", fmt(p["blend"]),
            ", ".join(fmt(c) for c in p["random_exforce"]), ", ".join(fmt(c) for c in p["constant_exforce"]),
            fmt(p["random_step"]), fmt(p["time_scale"]), fmt(p["loose"]), fmt(p["bend_ratio"]), fmt(p["delta"])))
        out.append("const uint32_t kSeed[4] = {%s};" % ", ".join("0x%08Xu" % w for w in sc["seed"]))
        unit = Unit(sc)
        frames, results, written = [], [], []
        for f in range(FRAMES + 1):
            q, pos = placement(f, si)
            world = joint_worlds(q, pos, si, f)
            frames.append((q, pos, world))
            if f == 0:
                unit.restart(world, q, pos)
                continue
            B = unit.frame(world, q, pos)
            res = [(n.pos.copy(), n.vel.copy()) for nodes_ in unit.chains for n in nodes_]
            results.append(res)
            joints = sorted({n["joint"] for n in nodes})
            written.append([(j, B[unit.table[j]].copy()) for j in joints])
        out.append("const Frame kFrames[] = {")
        for (q, pos, world) in frames:
            mats = ", ".join("{" + ", ".join(fmt(c) for c in m.flatten()) + "}" for m in world)
            out.append("    {{%s}, {%s}, {%s}}," % (", ".join(fmt(c) for c in q), ", ".join(fmt(c) for c in pos), mats))
        out.append("};")
        out.append("const Result kResults[%d][%d] = {" % (FRAMES, len(nodes)))
        for res in results:
            out.append("    {" + ", ".join("{{%s}, {%s}}" % (", ".join(fmt(c) for c in pp), ", ".join(fmt(c) for c in vv))
                                         for (pp, vv) in res) + "},")
        out.append("};")
        nj = len(written[0])
        out.append("const Written kWritten[%d][%d] = {" % (FRAMES, nj))
        for w in written:
            out.append("    {" + ", ".join("{%d, {%s}}" % (j, ", ".join(fmt(c) for c in m.flatten())) for (j, m) in w)
                       + "},")
        out.append("};")
        out.append("const uint32_t kShapeHits = %d;" % unit.hits)
        out.append("} // namespace %s" % name)
    out.append("} // namespace golden")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chain_golden.inc")
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
