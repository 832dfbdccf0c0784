#!/usr/bin/env python3
"""Golden frames of the joint-chain constraint: a figure (root, hip, a tail
of five joints) walks along x while its hip turns; the tail is one spring
group, its first node anchored, bend springs and angle limits on. Written
from the description of the constraint's frame (pose sampling, rest state
built in the rest pose, spring and angle-limit passes, integration, damping
and the pose output with and without the motion blend), in float32; the
vector helpers come from the chain unit's golden script.

Writes cns_chain_golden.inc beside this script.

    /usr/bin/python3 golden_cns_chain.py   (Debian's python3 with python3-numpy)
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "physics"))
from chain_golden import (F, EPS, v, dot, length, along_rows, row_len4, quat_matrix, shortest_arc,  # noqa: E402
                          euler_zxy, get_euler_zxy, mul44, slerp_identity, fmt)

FRAMES = 10
# (number, parent index, rest offset from the parent)
JOINTS = [(0, 0xFF, (0.0, 0.0, 0.0)), (1, 0, (0.0, 1.0, 0.0)), (50, 1, (0.0, 0.0, -0.2)),
          (51, 2, (0.0, 0.0, -0.3)), (52, 3, (0.0, 0.0, -0.3)), (53, 4, (0.0, 0.0, -0.3)),
          (54, 5, (0.0, 0.0, -0.3))]
TAIL = [50, 51, 52, 53, 54]


def tail_nodes():
    out = []
    for i, j in enumerate(TAIL):
        links = ([TAIL[i - 1]] if i > 0 else []) + ([TAIL[i + 1]] if i + 1 < len(TAIL) else [])
        # Listed deepest first where there are two: the set-up sorts them.
        links = list(reversed(links))
        out.append(dict(joint=j, flags=1 if i == 0 else 0, links=links, spring=F(0.6 + 0.1 * i),
                        ldamp=F(0.05), mass=F(0.5 + 0.25 * i), damp=F(0.02), limit=1 if i >= 2 else 0,
                        amin=(F(-0.4), F(-0.3), F(-0.5)), amax=(F(0.35), F(0.3), F(0.45)), bend=F(0.3)))
    return out


SCENARIOS = [
    dict(name="walk", solve=2, blend=F(0.0), trans_world=True, delta=F(1.0), time_scale=F(1.0), bend_ratio=F(0.5),
         speed_dump=F(0.1), gtime=F(1.0), gdamp=F(1.0), gscale=F(1.0)),
    dict(name="blend", solve=3, blend=F(0.5), trans_world=False, delta=F(5.0), time_scale=F(0.5), bend_ratio=F(0.0),
         speed_dump=F(0.2), gtime=F(0.8), gdamp=F(0.5), gscale=F(1.5)),
]


def placement(f):
    """Model quaternion (a slow yaw) and position (walking along x)."""
    a = F(0.05) * F(f)
    q = np.array([0, F(math.sin(float(a) * 0.5)), 0, F(math.cos(float(a) * 0.5))], dtype=F)
    return q, v(F(0.15) * F(f), 0, F(0.02) * F(f))


def hip_quat(f):
    a = F(0.3) * F(math.sin(float(F(0.7) * F(f))))
    return np.array([F(math.sin(float(a) * 0.5)), 0, 0, F(math.cos(float(a) * 0.5))], dtype=F)


def joint_worlds(model_q, model_pos, quats):
    """World matrices from each joint's local rotation and translation."""
    W = quat_matrix(model_q)
    W[3, :3] = model_pos
    out = []
    for i, (_, parent, off) in enumerate(JOINTS):
        L = quat_matrix(quats[i])
        L[3, :3] = v(*off)
        out.append(mul44(L, W if parent == 0xFF else out[parent]))
    return out


class Node:
    pass


class Cns:
    def __init__(self, sc):
        self.sc = sc
        self.infos = tail_nodes()
        self.index = {no: i for i, (no, _, _) in enumerate(JOINTS)}
        depth = {}
        for no, parent, _ in JOINTS:
            d, at = 0, parent
            while at != 0xFF:
                d += 1
                at = JOINTS[at][1]
            depth[no] = d
        self.depth = depth

    def restart(self, rest, worlds, model_pos):
        nodes = []
        for i, I in enumerate(self.infos):
            J = rest[self.index[I["joint"]]]
            n = Node()
            n.frame = np.eye(4, dtype=F)
            n.pos = J[3, :3].copy()
            n.vel = v(0, 0, 0)
            n.force = v(0, 0, 0)
            L = sorted(I["links"], key=lambda no: self.depth[no])   # stable, as a bubble sort
            d = self.depth[I["joint"]]
            n.role = 1 if (not L or d < self.depth[L[0]]) else (2 if d >= self.depth[L[-1]] else 0)
            n.links = []
            for no in L:
                k = [o for o, X in enumerate(self.infos) if X["joint"] == no and o != i][0]
                J2 = rest[self.index[no]]
                dd = J2[3, :3] - J[3, :3]
                rl = length(dd)
                bl = length(np.array([dd[0] / row_len4(J2, 0), dd[1] / row_len4(J2, 1), dd[2] / row_len4(J2, 2)],
                                     dtype=F))
                rd = np.array([dot(J[0, :3], dd), dot(J[1, :3], dd), dot(J[2, :3], dd)], dtype=F)
                rd = rd * (F(1) / length(rd))
                kind = 4 if self.depth[no] < d else (8 if self.depth[no] == d else 16)
                n.links.append(dict(node=k, rest=rl, bend=bl, dir=rd, kind=kind))
            nodes.append(n)
        self.nodes = nodes
        self.prev_root = model_pos.copy()
        self.A = [w.copy() for w in worlds]
        self.B = [w.copy() for w in worlds]

    def frame(self, worlds, model_pos):
        sc = self.sc
        # Only the driven joints are sampled: the top node's joint and the
        # anchored nodes' joints with their ancestors above the root joint.
        # The other records keep what the last frame left in them.
        for i in self.driven():
            self.A[i] = worlds[i].copy()
            self.B[i] = worlds[i].copy()
        root_move = model_pos - self.prev_root
        step = sc["time_scale"] * min(sc["delta"], F(2.0))
        self.step_group(step, root_move)
        self.prev_root = model_pos.copy()

    def driven(self):
        out = set()
        for i, N in enumerate(self.infos):
            if self.nodes[i].role == 1:
                out.add(self.index[N["joint"]])
                break
        for N in self.infos:
            if not N["flags"] & 1:
                continue
            j = self.index[N["joint"]]
            if j in out:
                continue
            out.add(j)
            p = JOINTS[j][1]
            while p != 0xFF and p != 0 and p not in out:
                out.add(p)
                p = JOINTS[p][1]
        return sorted(out)

    def step_group(self, step, root_move):
        sc = self.sc
        nodes, infos = self.nodes, self.infos
        n = len(nodes)
        dtg = step * sc["gtime"]
        for i, N in enumerate(infos):
            C = nodes[i]
            if N["flags"] & 1:
                C.pos = self.A[self.index[N["joint"]]][3, :3].copy()
            elif not sc["trans_world"]:
                C.pos = C.pos + root_move
            C.ext = v(0, 0, 0)
        dt = dtg / F(sc["solve"] * n)
        for _ in range(sc["solve"]):
            for _ in range(n):
                self.spring_pass()
                self.angle_limit_pass()
                for i, N in enumerate(infos):
                    if N["flags"] & 1:
                        continue
                    C = nodes[i]
                    a = (F(1) / N["mass"]) * dt if N["mass"] > 0 else dt
                    C.vel = C.vel + C.force * a
                    C.pos = C.pos + C.vel * dt
        for i, N in enumerate(infos):
            C = nodes[i]
            C.vel = C.vel * (F(1) - N["damp"] * dtg)
            d = sc["gdamp"] * sc["speed_dump"]
            C.vel = C.vel * (F(1) - d * dtg)
        self.output()

    def spring_pass(self):
        sc = self.sc
        for i, N in enumerate(self.infos):
            if N["flags"] & 1:
                continue
            C = self.nodes[i]
            Fv = v(0, -(N["mass"] * F(0.98) * sc["gscale"]), 0)
            for L in C.links:
                O = self.nodes[L["node"]]
                d = O.pos - C.pos
                if dot(d, d) <= EPS:
                    u, s = L["dir"], F(0)
                else:
                    ln = length(d)
                    u, s = d * (F(1) / ln), ln - L["rest"]
                if L["kind"] == 8 and F(0.2) > EPS:
                    slack = L["rest"] * F(0.2)
                    s = F(0) if slack > abs(s) else (s - slack if s > 0 else s + slack)
                Fv = Fv + u * (s * N["spring"])
                if L["kind"] == 4:
                    t = O.pos - along_rows(L["dir"], O.frame) * L["bend"]
                    Fv = Fv + (t - C.pos) * (N["bend"] * sc["bend_ratio"])
                Fv = Fv - (C.vel - O.vel) * N["ldamp"]
            C.force = C.ext + Fv

    def angle_limit_pass(self):
        for i, N in enumerate(self.infos):
            C = self.nodes[i]
            if (N["flags"] & 5) or not N["limit"] or not C.links or C.links[0]["kind"] != 4:
                continue
            p = C.links[0]["node"]
            P = self.nodes[p]
            Fm = self.A[self.index[self.infos[p]["joint"]]] if (self.infos[p]["flags"] & 4 or P.role == 1) else P.frame
            Fn = Fm.copy()
            for j in range(3):
                ln = row_len4(Fm, j)
                if ln >= EPS:
                    Fn[:, j] = Fm[:, j] * (F(1) / ln)
            d = P.pos - C.pos
            ln = length(d)
            if ln < EPS:
                continue
            u = d * (F(1) / ln)
            vv = np.array([dot(Fn[0, :3], u), dot(Fn[1, :3], u), dot(Fn[2, :3], u)], dtype=F)
            r = C.links[0]["dir"]
            ax, ay, az = get_euler_zxy(quat_matrix(shortest_arc(r, vv)))
            ax = min(max(ax, N["amin"][0]), N["amax"][0])
            ay = min(max(ay, N["amin"][1]), N["amax"][1])
            az = min(max(az, N["amin"][2]), N["amax"][2])
            a = along_rows(r, euler_zxy(ax, ay, az))
            dw = along_rows(a, Fn)
            newp = P.pos - dw * ln
            R2 = quat_matrix(shortest_arc(r, a))
            frame = mul44(R2, Fm)
            frame[3] = [newp[0], newp[1], newp[2], 1]
            C.frame = frame
            m = newp - C.pos
            C.pos = newp
            if dot(m, m) > EPS:
                nn = m * (F(1) / length(m))
                fd = dot(C.force, nn)
                if fd < 0:
                    C.force = C.force - nn * fd

    def output(self):
        t = self.sc["blend"]
        blend = t > EPS
        for i, N in enumerate(self.infos):
            C = self.nodes[i]
            out_i = self.index[N["joint"]]
            L = self.B[out_i].copy()
            C.prev = C.pos.copy()
            if C.role == 1:
                self.B[out_i] = L
                continue
            r = np.array([0, 0, 0, 1], dtype=F)
            for Lk in C.links:
                if Lk["kind"] != 4:
                    continue
                p = Lk["node"]
                CP, NP = self.nodes[p], self.infos[p]
                pi = self.index[NP["joint"]]
                PM = self.B[pi].copy()
                e = along_rows(Lk["dir"], PM)
                e = e * (F(1) / length(e))
                d = CP.pos - C.pos
                a = d * (F(1) / length(d)) if dot(d, d) >= EPS else Lk["dir"]
                q = shortest_arc(e, a)
                qq = slerp_identity(q, t) if blend else q
                R = np.eye(4, dtype=F) if NP["flags"] & 4 else quat_matrix(qq)
                r = np.array([0, 0, 0, 1], dtype=F) if NP["flags"] & 4 else qq
                new = mul44(PM, R)
                if blend:
                    tr = CP.pos + (self.A[pi][3, :3] - CP.pos) * t
                else:
                    tr = CP.pos
                new[3] = [tr[0], tr[1], tr[2], 1]
                self.B[pi] = new
                CP.frame = new.copy()
            if C.role == 2:
                Rr = quat_matrix(r)
                if blend:
                    M = mul44(L, Rr)
                else:
                    M = mul44(L, Rr)
                    M[3] = [C.pos[0], C.pos[1], C.pos[2], 1]
                if not blend:
                    C.frame = M
                    if N["flags"] & 4:
                        self.B[out_i][3] = [C.pos[0], C.pos[1], C.pos[2], 1]
                    else:
                        self.B[out_i] = M
                else:
                    C.frame = M
                    self.B[out_i] = M
            if blend:
                for Lk in C.links:
                    if Lk["kind"] != 4:
                        continue
                    PM = self.B[self.index[self.infos[Lk["node"]]["joint"]]]
                    tr = PM[3, :3] + along_rows(-(Lk["bend"]) * Lk["dir"], PM)
                    self.B[out_i][3] = [tr[0], tr[1], tr[2], 1]
                    break
            C.prev = C.pos.copy()


def main():
    out = ["// Written by golden_cns_chain.py; do not edit.", "namespace cnsgolden {"]
    out.append("struct Joint { uint8_t no, parent; float off[3]; };")
    out.append("const Joint kJoints[] = {")
    for no, parent, off in JOINTS:
        out.append("    {%d, %d, {%s}}," % (no, parent, ", ".join(fmt(F(c)) for c in off)))
    out.append("};")
    out.append("struct Node { uint16_t joint; uint8_t flags, linkNum, links[4]; float spring, ldamp, mass, damp; "
               "uint8_t limit; float amin[3], amax[3], bend; };")
    out.append("const Node kNodes[] = {")
    for n in tail_nodes():
        links = n["links"] + [0] * (4 - len(n["links"]))
        out.append("    {%d, %d, %d, {%s}, %s, %s, %s, %s, %d, {%s}, {%s}, %s}," % (
            n["joint"], n["flags"], len(n["links"]), ", ".join(str(x) for x in links), fmt(n["spring"]),
            fmt(n["ldamp"]), fmt(n["mass"]), fmt(n["damp"]), n["limit"], ", ".join(fmt(c) for c in n["amin"]),
            ", ".join(fmt(c) for c in n["amax"]), fmt(n["bend"])))
    out.append("};")
    out.append("struct Frame { float modelQuat[4], modelPos[3], hipQuat[4]; };")
    out.append("const Frame kFrames[] = {")
    for f in range(FRAMES + 1):
        q, pos = placement(f)
        h = hip_quat(f)
        out.append("    {{%s}, {%s}, {%s}}," % (", ".join(fmt(c) for c in q), ", ".join(fmt(c) for c in pos),
                                              ", ".join(fmt(c) for c in h)))
    out.append("};")
    out.append("struct Scenario { uint32_t solve; float blend; bool transWorld; float delta, timeScale, bendRatio, "
               "speedDump, groupTime, groupDamp, gravityScale; float pos[%d][5][3], vel[%d][5][3], "
               "joint[%d][5][16]; };" % (FRAMES, FRAMES, FRAMES))
    out.append("const Scenario kScenarios[] = {")
    for sc in SCENARIOS:
        cns = Cns(sc)
        pos_rows, vel_rows, joint_rows = [], [], []
        for f in range(FRAMES + 1):
            q, pos = placement(f)
            quats = [np.array([0, 0, 0, 1], dtype=F) for _ in JOINTS]
            quats[1] = hip_quat(f)
            worlds = joint_worlds(q, pos, quats)
            if f == 0:
                rest = joint_worlds(q, pos, [np.array([0, 0, 0, 1], dtype=F) for _ in JOINTS])
                cns.restart(rest, worlds, pos)
                continue
            cns.frame(worlds, pos)
            pos_rows.append("{" + ", ".join("{%s}" % ", ".join(fmt(c) for c in n.pos) for n in cns.nodes) + "}")
            vel_rows.append("{" + ", ".join("{%s}" % ", ".join(fmt(c) for c in n.vel) for n in cns.nodes) + "}")
            joint_rows.append("{" + ", ".join("{%s}" % ", ".join(fmt(c) for c in cns.B[cns.index[j]].flatten())
                                              for j in TAIL) + "}")
        out.append("    {%d, %s, %s, %s, %s, %s, %s, %s, %s, %s," % (
            sc["solve"], fmt(sc["blend"]), "true" if sc["trans_world"] else "false", fmt(sc["delta"]),
            fmt(sc["time_scale"]), fmt(sc["bend_ratio"]), fmt(sc["speed_dump"]), fmt(sc["gtime"]),
            fmt(sc["gdamp"]), fmt(sc["gscale"])))
        out.append("     {" + ",\n      ".join(pos_rows) + "},")
        out.append("     {" + ",\n      ".join(vel_rows) + "},")
        out.append("     {" + ",\n      ".join(joint_rows) + "}},")
    out.append("};")
    out.append("} // namespace cnsgolden")
    with open(os.path.join(HERE, "cns_chain_golden.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
