#!/usr/bin/env python3
"""Golden values of the reel player: motion lengths, the frames at which
each action reports done, the frames at which each motion's cues fire, and
the two shots' paths. Written from the player's action scripts, cue tables
and shot rules, over the model clock of the engine's motion layers:

- a motion played with start frame s and speed v reads frame s until the
  model's first advance after the play, then s, s + v, s + 2v, ... one
  value per advance (the frame read lags the clock by one advance);
- it reports its end from the advance whose clock s + k v reaches its last
  frame (frames - 1); a one-shot motion keeps reporting it, a looping one
  only at that advance;
- each frame of the player runs its action, then its cues, then advances.
Run: python3 golden_player.py > player_golden.inc
"""

REST = {0, 2, 122, 123, 124, 125, 256}
LOOPS = REST | {113, 116, 118, 29, 33, 37, 41, 260}

# Sound cue lists: (motions, side -1 both 0 left 1 right, [(frame, request, bank)]).
SOUNDS = [
    ((6, 31), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (40, 1, 2), (50, 2, 2), (54, 61, 2), (60, 4, 2), (71, 0, 2), (79, 1, 2), (86, 0, 2), (94, 1, 2)]),
    ((7,), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (40, 1, 2), (50, 2, 2), (54, 61, 2), (63, 4, 2)]),
    ((9,), -1, [(0, 2, 2), (6, 61, 2), (13, 4, 2), (16, 2, 2), (20, 61, 2), (28, 4, 2), (39, 0, 2), (46, 1, 2), (54, 0, 2), (61, 1, 2), (69, 0, 2)]),
    ((10,), -1, [(0, 2, 2), (6, 61, 2), (13, 4, 2), (15, 2, 2), (20, 61, 2), (28, 4, 2), (29, 2, 2), (33, 61, 2), (40, 4, 2), (42, 2, 2), (46, 61, 2), (53, 4, 2), (69, 0, 2), (77, 1, 2), (84, 0, 2), (92, 1, 2)]),
    ((11,), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (40, 1, 2), (51, 2, 2), (56, 61, 2), (63, 4, 2), (65, 2, 2), (69, 61, 2), (77, 4, 2), (79, 2, 2), (83, 61, 2), (92, 4, 2), (104, 0, 2), (111, 1, 2), (119, 0, 2), (126, 1, 2), (134, 0, 2)]),
    ((12,), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (40, 1, 2), (51, 2, 2), (56, 61, 2), (63, 4, 2), (67, 2, 2), (72, 61, 2), (78, 4, 2), (81, 2, 2), (86, 61, 2), (93, 4, 2), (95, 2, 2), (100, 61, 2), (108, 4, 2), (111, 2, 2), (115, 61, 2), (123, 4, 2), (132, 0, 2), (139, 1, 2), (147, 0, 2), (154, 1, 2), (162, 0, 2)]),
    ((14,), -1, [(0, 2, 2), (14, 4, 2)]),
    ((15,), -1, [(0, 13, 2), (14, 4, 2)]),
    ((16,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (28, 1, 2), (36, 0, 2), (41, 3, 2), (56, 4, 2), (58, 2, 2), (72, 14, 2), (86, 4, 2), (95, 1, 2), (103, 0, 2)]),
    ((17,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (28, 1, 2), (36, 0, 2), (41, 3, 2), (56, 4, 2), (58, 2, 2), (72, 14, 2), (80, 14, 2), (90, 14, 2), (103, 14, 2), (113, 14, 2), (127, 4, 2), (137, 1, 2)]),
    ((18,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (28, 1, 2), (36, 0, 2), (41, 3, 2), (56, 4, 2), (58, 2, 2), (72, 14, 2), (85, 4, 2), (95, 1, 2), (103, 0, 2)]),
    ((19,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (28, 1, 2), (36, 0, 2), (41, 3, 2), (56, 4, 2), (58, 2, 2), (72, 14, 2), (85, 4, 2), (95, 1, 2), (103, 0, 2), (110, 1, 2), (118, 0, 2), (122, 3, 2), (133, 4, 2), (136, 2, 2), (150, 14, 2), (164, 4, 2), (174, 1, 2)]),
    ((20,), -1, [(27, 0, 2), (33, 1, 2), (41, 0, 2), (47, 1, 2), (55, 0, 2), (61, 1, 2), (85, 0, 2), (91, 1, 2), (99, 0, 2), (103, 2, 2), (115, 14, 2), (126, 4, 2)]),
    ((21,), -1, [(27, 0, 2), (33, 1, 2), (41, 0, 2), (47, 1, 2), (55, 0, 2), (61, 1, 2), (142, 0, 2), (148, 1, 2), (156, 0, 2), (161, 2, 2), (175, 116, 2), (201, 14, 2), (216, 14, 2), (228, 4, 2)]),
    ((22,), -1, [(27, 0, 2), (33, 1, 2), (41, 0, 2), (47, 1, 2), (55, 0, 2), (61, 1, 2), (265, 0, 2), (272, 1, 2), (279, 2, 2), (294, 74, 2), (315, 116, 2), (335, 116, 2), (351, 14, 2), (361, 14, 2), (376, 14, 2), (386, 14, 2), (399, 4, 2)]),
    ((23,), -1, [(62, 0, 2), (69, 1, 2), (77, 0, 2), (84, 1, 2), (90, 2, 2), (103, 14, 2), (114, 15, 2), (116, 4, 2), (143, 0, 2), (151, 1, 2), (158, 0, 2), (166, 1, 2), (173, 0, 2)]),
    ((24,), -1, [(62, 0, 2), (69, 1, 2), (76, 0, 2), (83, 1, 2), (90, 2, 2), (103, 14, 2), (116, 4, 2), (143, 15, 2), (143, 0, 2), (145, 0, 2), (153, 1, 2), (159, 0, 2), (167, 1, 2), (173, 0, 2), (181, 1, 2)]),
    ((27,), -1, [(0, 2, 2), (9, 9, 2), (21, 10, 2)]),
    ((28,), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (40, 1, 2), (50, 2, 2), (54, 61, 2), (60, 4, 2)]),
    ((30,), -1, [(38, 0, 2), (44, 1, 2), (52, 0, 2), (58, 1, 2)]),
    ((32,), -1, [(6, 0, 2), (12, 1, 2)]),
    ((35,), -1, [(0, 2, 2), (4, 61, 2), (9, 4, 2), (20, 0, 2), (27, 1, 2), (34, 0, 2), (41, 1, 2), (45, 2, 2), (60, 4, 2), (65, 2, 2), (76, 43, 2)]),
    ((36,), -1, [(6, 4, 2), (15, 1, 2), (22, 0, 2), (28, 1, 2)]),
    ((38,), -1, [(0, 2, 2), (4, 61, 2), (9, 4, 2), (22, 0, 2), (29, 1, 2), (36, 0, 2), (38, 2, 2), (53, 42, 2)]),
    ((40,), -1, [(4, 123, 2), (14, 120, 2), (22, 121, 2), (33, 123, 2), (45, 120, 2), (50, 121, 2)]),
    ((42,), -1, [(5, 120, 2), (12, 121, 2), (20, 122, 2), (60, 125, 2)]),
    ((43,), -1, [(7, 120, 2), (13, 124, 2), (24, 123, 2), (42, 8, 2)]),
    ((44,), -1, [(0, 2, 2), (4, 61, 2), (9, 4, 2), (22, 0, 2), (29, 1, 2), (37, 2, 2), (54, 40, 2), (73, 4, 2), (76, 0, 2), (82, 1, 2), (89, 0, 2), (101, 4, 2), (111, 1, 2)]),
    ((47,), -1, [(3, 49, 2)]),
    ((101,), -1, [(19, 0, 2), (27, 1, 2), (34, 0, 2), (196, 2, 2), (216, 4, 2)]),
    ((102,), -1, [(8, 0, 2), (16, 1, 2), (23, 0, 2), (40, 2, 2), (44, 61, 2), (50, 4, 2), (83, 1, 2), (91, 0, 2), (93, 2, 2), (109, 12, 2), (117, 12, 2), (126, 12, 2)]),
    ((103,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (28, 1, 2), (36, 0, 2), (41, 3, 2), (55, 4, 2), (58, 2, 2), (75, 4, 2), (81, 0, 2), (88, 1, 2), (96, 0, 2), (103, 1, 2)]),
    ((104,), -1, [(5, 0, 2), (12, 1, 2), (19, 3, 2), (32, 4, 2), (35, 2, 2), (50, 4, 2), (55, 0, 2), (62, 1, 2), (69, 0, 2), (76, 1, 2), (84, 0, 2), (90, 1, 2), (98, 0, 2)]),
    ((105,), -1, [(6, 0, 2), (13, 1, 2), (21, 0, 2), (27, 1, 2), (35, 0, 2), (40, 3, 2), (52, 4, 2), (64, 8, 2), (104, 0, 2), (111, 1, 2), (118, 0, 2)]),
    ((106,), -1, [(4, 0, 2), (12, 1, 2), (20, 13, 2), (36, 4, 2), (39, 0, 2), (46, 1, 2), (54, 0, 2), (60, 1, 2), (65, 13, 2), (82, 4, 2), (85, 0, 2), (91, 1, 2), (99, 0, 2), (105, 1, 2)]),
    ((107,), -1, [(5, 0, 2), (11, 1, 2), (18, 0, 2), (24, 1, 2), (30, 0, 2), (36, 1, 2), (43, 0, 2), (49, 1, 2), (56, 0, 2), (61, 1, 2), (68, 0, 2), (74, 1, 2), (81, 0, 2), (87, 1, 2)]),
    ((109,), -1, [(7, 0, 2), (13, 1, 2), (21, 0, 2), (27, 1, 2)]),
    ((110, 111, 112), -1, [(0, 2, 2), (3, 61, 2), (9, 4, 2)]),
    ((114,), -1, [(5, 0, 2), (11, 1, 2), (18, 0, 2)]),
    ((120,), 0, [(5, 0, 2), (11, 1, 2), (19, 0, 2), (25, 1, 2), (33, 0, 2), (45, 2, 2), (48, 61, 2), (54, 4, 2), (63, 1, 2), (69, 0, 2), (77, 1, 2), (83, 0, 2), (90, 1, 2)]),
    ((120,), 1, [(5, 0, 2), (12, 1, 2), (19, 2, 2), (22, 61, 2), (28, 4, 2), (44, 0, 2), (51, 1, 2)]),
    ((121,), -1, [(5, 0, 2), (12, 1, 2), (20, 0, 2), (27, 1, 2), (34, 0, 2), (36, 2, 2), (45, 4, 2), (48, 2, 2), (62, 14, 2), (73, 14, 2), (84, 14, 2), (100, 4, 2)]),
    ((259,), -1, [(9, 0, 2), (17, 1, 2), (24, 0, 2)]),
    ((261,), -1, [(0, 2, 2), (5, 61, 2), (13, 4, 2), (28, 0, 2), (36, 1, 2), (44, 0, 2)]),
    ((262,), -1, [(0, 2, 2), (5, 61, 2), (13, 4, 2), (28, 0, 2), (34, 2, 2), (48, 40, 2), (65, 4, 2), (95, 4, 2)]),
    ((263,), -1, [(0, 2, 2), (5, 61, 2), (13, 4, 2), (28, 0, 2), (36, 1, 2), (53, 11, 1), (66, 0, 2), (74, 1, 2), (81, 0, 2)]),
    ((264,), -1, [(14, 0, 2), (23, 1, 2), (30, 0, 2), (53, 1, 2), (55, 2, 2), (68, 4, 2), (72, 2, 2), (89, 4, 2), (113, 6, 2)]),
    ((265,), -1, [(13, 0, 2), (28, 1, 2), (35, 2, 2), (49, 4, 2), (53, 2, 2), (67, 4, 2), (71, 2, 2), (86, 4, 2), (117, 0, 2), (122, 2, 2), (127, 52, 2), (141, 4, 2), (151, 1, 2), (174, 0, 2), (183, 1, 2), (228, 0, 2), (232, 2, 2), (239, 52, 2), (253, 4, 2), (263, 1, 2), (289, 0, 2), (299, 1, 2)]),
    ((266,), -1, [(5, 2, 2), (29, 4, 2), (31, 2, 2), (49, 4, 2), (61, 0, 2), (70, 1, 2), (77, 53, 2)]),
    ((267,), -1, [(15, 0, 2), (31, 1, 2), (54, 0, 2), (56, 2, 2), (68, 4, 2), (72, 2, 2), (89, 4, 2), (111, 1, 2), (113, 6, 2)]),
    ((268,), -1, [(28, 0, 2), (35, 2, 2), (49, 4, 2), (53, 2, 2), (67, 4, 2), (71, 2, 2), (86, 4, 2), (118, 1, 2), (122, 2, 2), (127, 52, 2), (141, 4, 2), (151, 0, 2), (174, 1, 2), (183, 0, 2), (191, 1, 2), (228, 0, 2), (236, 1, 2), (241, 2, 2), (246, 52, 2), (262, 4, 2), (277, 5, 2)]),
    ((269,), -1, [(11, 0, 2), (19, 1, 2), (27, 0, 2), (73, 1, 2), (81, 2, 2), (93, 6, 2)]),
    ((270,), -1, [(18, 0, 2), (34, 1, 2), (42, 2, 2), (55, 4, 2), (90, 0, 2), (110, 52, 2), (148, 0, 2), (155, 1, 2)]),
    ((271,), -1, [(15, 0, 2), (32, 1, 2), (36, 2, 2), (52, 53, 2), (56, 4, 2)]),
    ((272,), -1, [(10, 0, 2), (19, 1, 2), (27, 0, 2), (72, 1, 2), (81, 2, 2), (92, 6, 2)]),
    ((273,), -1, [(17, 0, 2), (34, 1, 2), (42, 2, 2), (55, 4, 2), (90, 0, 2), (110, 52, 2), (170, 5, 2)]),
    ((274,), -1, [(9, 2, 2), (21, 4, 2), (30, 0, 2), (65, 1, 2), (73, 2, 2), (90, 6, 2)]),
    ((275,), -1, [(21, 0, 2), (29, 1, 2), (36, 0, 2), (76, 1, 2), (95, 2, 2), (116, 4, 2), (145, 2, 2), (164, 4, 2), (173, 0, 2), (179, 2, 2), (192, 4, 2), (206, 2, 2), (228, 4, 2), (271, 2, 2), (279, 52, 2), (296, 4, 2)]),
    ((276,), -1, [(9, 2, 2), (32, 4, 2), (44, 0, 2), (53, 1, 2), (61, 0, 2), (69, 1, 2), (76, 2, 2), (86, 4, 2), (88, 2, 2), (111, 4, 2)]),
    ((277,), -1, [(6, 2, 2), (21, 4, 2), (30, 0, 2), (65, 1, 2), (73, 2, 2), (90, 6, 2)]),
    ((278,), -1, [(21, 0, 2), (29, 1, 2), (36, 0, 2), (77, 1, 2), (95, 2, 2), (116, 4, 2), (146, 2, 2), (164, 4, 2), (180, 2, 2), (192, 4, 2), (206, 2, 2), (228, 4, 2), (285, 5, 2)]),
    ((279,), -1, [(160, 2, 2), (171, 4, 2)]),
    ((512,), -1, [(164, 2, 2), (174, 14, 2), (187, 4, 2)]),
    ((513,), -1, [(163, 2, 2), (178, 4, 2), (183, 5, 2)]),
    ((514,), -1, [(112, 4, 2), (120, 0, 2), (128, 1, 2), (136, 0, 2), (143, 1, 2), (146, 2, 2), (154, 14, 2), (176, 4, 2)]),
    ((515,), -1, [(112, 4, 2), (120, 0, 2), (128, 1, 2), (136, 0, 2), (143, 1, 2), (146, 2, 2), (151, 5, 2)]),
    ((516,), -1, [(105, 4, 2), (145, 0, 2), (150, 1, 2), (153, 2, 2), (162, 4, 2), (165, 2, 2), (195, 4, 2)]),
    ((517,), -1, [(105, 4, 2), (145, 0, 2), (151, 1, 2), (153, 2, 2), (162, 4, 2), (165, 2, 2), (185, 5, 2)]),
]

# Effect and shot cues in table order: (motion, frame, what, value, side).
# what: 'fx' effect, 'fire' shot number value, 'ice' joint by station.
def effects():
    out = []
    def add(m, frames, what='fx', value=0, side=-1):
        for f in frames:
            out.append((m, f, what, value, side))
    add(15, [1, 14]); add(16, [72]); add(17, [72, 80, 90, 103, 113]); add(18, [72]); add(19, [72, 150])
    add(20, [115]); add(21, [176, 201, 216]); add(22, [294, 315, 335, 351, 361, 375, 385]); add(23, [103, 114])
    add(24, [103, 143]); add(27, [16, 22]); add(35, [76]); add(38, [54]); add(42, [20]); add(44, [54])
    add(47, [3], 'ice'); add(102, [109, 117, 126]); add(106, [20, 65, 36, 82])
    add(120, [48], side=0); add(120, [22], side=1); add(121, [63, 74, 85]); add(262, [48])
    add(265, [127], 'fire', 0); add(265, [239], 'fire', 1); add(266, [77]); add(268, [127], 'fire', 2)
    add(268, [246], 'fire', 3); add(270, [110], 'fire', 4); add(271, [52]); add(273, [110], 'fire', 5)
    add(275, [279], 'fire', 6); add(276, [95]); add(512, [174]); add(514, [154])
    return out

FOLLOW = {2: (4, 0), 4: (109, 113), 5: (110, 113), 6: (111, 113), 7: (112, 113), 8: (114, 2), 10: (115, 116),
          15: (1, 2), 16: (16, 2), 17: (17, 2), 18: (18, 2), 19: (19, 2), 20: (20, 2), 21: (21, 2), 22: (22, 2),
          23: (23, 2), 24: (24, 2), 25: (24, 2), 26: (24, 2), 28: (27, 2), 29: (31, 0), 30: (28, 29), 31: (30, 0),
          34: (103, 0), 35: (104, 0), 36: (105, 0), 37: (106, 0), 38: (107, 0), 39: (108, 0), 45: (32, 33),
          49: (47, 41), 53: (120, 0), 54: (121, 0), 55: (115, 116), 56: (119, 2), 58: (257, 256), 59: (259, 260),
          60: (261, 256)}
CHAINS = {1: ([1, 2], 'end'), 9: ([115, 116, 2], 'start'), 13: ([14, 1, 2], 'start'), 14: ([15, 1, 2], 'start')}
AT_ONCE = {0: 0, 12: 2, 27: 2, 52: 0, 57: 0}
AT_END = {3: 5, 32: 102, 33: 101, 51: 43, 50: 42}
AT_FRAME = {64: (265, 280), 65: (266, 105), 67: (268, 295), 69: (270, 145), 70: (271, 95), 72: (273, 180),
            74: (275, 340), 75: (276, 145), 77: (278, 300), 78: (279, 220)}
HURT = {63: (264, 512, 128, 210), 66: (267, 513, 128, 225), 68: (269, 514, 106, 200), 71: (272, 515, 106, 195),
        73: (274, 516, 104, 240), 76: (277, 517, 104, 230)}


def lengths():
    used = {}
    def use(m, f=0):
        used[m] = max(used.get(m, 0), f)
    for mots, _, cues in SOUNDS:
        for m in mots:
            for f, _, _ in cues:
                use(m, f)
    for m, f, _, _, _ in effects():
        use(m, f)
    for a, b in FOLLOW.values():
        use(a); use(b)
    for ms, _ in CHAINS.values():
        for m in ms:
            use(m)
    for m in list(AT_ONCE.values()) + list(AT_END.values()):
        use(m)
    for m, f in AT_FRAME.values():
        use(m, f)
    for large, small, s, d in HURT.values():
        use(large, s); use(small, d)
    for m in [150, 154, 117, 118, 119, 35, 128, 127, 36, 37, 38, 39, 126, 40, 41, 44, 45, 262, 263] + sorted(REST):
        use(m)
    use(262, 100); use(263, 52); use(44, 35)
    out = {}
    for m, f in used.items():
        out[m] = (40 if m in REST else max(f + 12, 30), m in LOOPS)
    return out


LEN = lengths()


class Clock:
    def __init__(self):
        self.no = None
    def play(self, no, start=0.0, speed=1.0):
        self.no, self.s, self.v, self.k = no, start, speed, 0
        self.last = LEN[no][0] - 1
        self.ended_at = None
    def frame(self):
        if self.k == 0:
            return self.s
        f = self.s + (self.k - 1) * self.v
        return min(f, self.last) if not LEN[self.no][1] else f
    def end(self):
        if self.k == 0:
            return False
        first = next(i for i in range(1, 100000) if int(self.s + i * self.v + 0.0005) >= self.last)
        return self.k >= first if not LEN[self.no][1] else self.k == first
    def advance(self):
        self.k += 1


def done_frame(kind):
    """The frame (0 = the setAction call) at which the action reports done."""
    c = Clock()
    st = {'step': 0, 'done': False, 'counter': 0, 'timer': 0.0}
    def reached(f):
        return c.frame() >= f or c.end()
    def run():
        s = st['step']
        if kind in AT_ONCE:
            c.play(AT_ONCE[kind]); st['done'] = True
        elif kind in FOLLOW:
            a, b = FOLLOW[kind]
            if s == 0: c.play(a); st['step'] = 1
            elif s == 1 and c.end(): c.play(b); st['step'] = 2; st['done'] = True
        elif kind in CHAINS:
            ms, when = CHAINS[kind]
            if s == 0: c.play(ms[0]); st['step'] = 1
            elif s < len(ms) and c.end():
                c.play(ms[s]); st['step'] = s + 1
                if s + 1 == len(ms) and when == 'start': st['done'] = True
            elif s == len(ms) and when == 'end' and c.end(): st['step'] = s + 1; st['done'] = True
        elif kind in AT_END:
            if s == 0: c.play(AT_END[kind]); st['step'] = 1
            elif s == 1 and c.end(): st['step'] = 2; st['done'] = True
        elif kind in (40, 44):
            if s == 0:
                c.play(150, 3.0, 2.0) if kind == 40 else c.play(154)
                st['step'] = 1
            elif s == 1: st['step'] = 2; st['done'] = True
        elif kind in AT_FRAME:
            m, f = AT_FRAME[kind]
            if s == 0: c.play(m); st['step'] = 1
            elif s == 1 and reached(f): st['step'] = 2; st['done'] = True
        elif kind in HURT:
            large, small, S, D = HURT[kind]
            if s == 0: c.play(large); st['step'] = 1
            elif s == 1 and reached(S): c.play(small, c.frame()); st['step'] = 2
            elif s == 2 and reached(S + 40): st['step'] = 3
            elif s == 3 and reached(D): st['step'] = 4; st['done'] = True
        elif kind == 11:
            if s == 0: st['timer'] = 0.0; st['step'] = 1
            elif s == 1:
                st['timer'] += 1.0
                if st['timer'] >= 0: c.play(117); st['step'] = 2
            elif s == 2 and c.end(): st['timer'] = 0.0; c.play(118); st['step'] = 3
            elif s == 3:
                st['timer'] += 1.0
                if st['timer'] >= 80: c.play(119); st['step'] = 4
            elif s == 4 and c.end(): c.play(2); st['step'] = 5; st['done'] = True
        elif kind in (46, 47):
            prop = kind == 46
            if s == 0: c.play(35 if prop else 38); st['step'] = 1
            elif s == 1 and c.end(): c.play(128 if prop else 39); st['counter'] = 0; st['step'] = 2
            elif s == 2:
                st['counter'] += 1
                n = st['counter']
                if n in (2, 6, 10): c.play(127 if prop else 126)
                elif n in (4, 8, 12): c.play(128 if prop else 39)
                if n > 12: st['step'] = 3
            elif s == 3 and c.end():
                if prop: c.play(36)
                st['step'] = 4
            elif s == 4 and c.end():
                if prop: c.play(37); st['done'] = True; st['step'] = 5
                else: c.play(40); st['step'] = 5
            elif s == 5 and not prop and c.end(): c.play(41); st['done'] = True; st['step'] = 6
        elif kind == 48:
            if s == 0: c.play(44); st['step'] = 1
            elif s == 1 and reached(35): st['step'] = 2
            elif s == 2 and c.end(): c.play(45); st['done'] = True; st['step'] = 3
        elif kind == 61:
            if s == 0: c.play(262); st['step'] = 1
            elif s == 1 and reached(64): st['step'] = 2
            elif s == 2 and reached(82): st['step'] = 3
            elif s == 3 and reached(100): st['step'] = 4
            elif s == 4 and c.end(): c.play(256); st['done'] = True; st['step'] = 5
        elif kind == 62:
            if s == 0: c.play(263); st['step'] = 1
            elif s == 1 and reached(52): st['step'] = 2
            elif s == 2 and c.end(): c.play(256); st['done'] = True; st['step'] = 3
        else:
            st['done'] = True   # no routine: done at once
    run()
    if st['done']:
        return 0
    for t in range(1, 5000):
        run()
        if st['done']:
            return t
        if c.no is not None:
            c.advance()
    return -1


def cue_frames(station):
    """(motion, frame of the play at which the cue fires, what, value) for a
    motion played at frame 0 of a player at the station."""
    side = 0 if station in (0, 2) else 1
    out = []
    def fire_at(f):
        return 0 if f <= 0 else f + 2   # frame read max(t - 2, 0) at frame t
    by_motion = {}
    for m, f, what, value, sd in effects():
        if sd in (-1, side):
            by_motion.setdefault(m, []).append((fire_at(f), what, value if what == 'fire' else (
                (11 if station == 0 else 7) if what == 'ice' else 0)))
    for mots, sd, cues in SOUNDS:
        if sd not in (-1, side):
            continue
        for m in mots:
            for f, r, b in cues:
                by_motion.setdefault(m, []).append((fire_at(f), 'se', b * 1000 + r))
    for m in sorted(by_motion):
        for t, what, value in sorted(by_motion[m], key=lambda e: e[0]):
            out.append((m, t, what, value))
    return out


def fire_path(side, kind, launch):
    """(x, y) per move of a fire shot until it ends; launch is joint 7's place."""
    table = {0: [(-47, 10, 0), (-200, -10, 0), (-47, 10, 0), (-295, -10, 0), (-110, 0, 0), (-50, 0, 0), (-190, 0, 0)],
             1: [(47, -18, 5), (200, 18, 5), (47, -18, 5), (295, 18, 5), (110, 0, 5), (50, 0, 5), (190, 0, 5)]}
    target, dx, dy = table[side][kind]
    x, y = launch[0] + dx, launch[1] + dy
    vx, vy = (-9.0 if x > target else 9.0), -9.0
    landed = False
    right = x > target
    path = []
    for _ in range(400):
        x, y = x + vx, y + vy
        x = max(x, target) if right else min(x, target)
        if y <= 0:
            y = 0.0; landed = True
        if y == 0:
            vy = 78 ** 0.5
        elif landed:
            vy -= 3.0
        path.append((x, y))
        if x == target:
            break
    return path


def ice_path(side, launch, moves):
    x, y = launch
    vx, vy = (6.0 if side == 1 else -6.0), -3.0
    target = 248.0 if side == 1 else -248.0
    landed = False
    path = []
    for _ in range(moves):
        x, y = x + vx, y + vy
        x = min(x, target) if vx >= 0 else max(x, target)
        if y <= 0:
            y = 0.0; landed = True
        if y == 0:
            vy = 10.0
        elif landed:
            vy -= 1.0
        path.append((x, y))
    return path


def main():
    print("// Generated by golden_player.py; do not edit.")
    print("struct GoldenLength { uint16_t motion, frames; bool loop; };")
    print("constexpr GoldenLength kGoldenLengths[] = {")
    for m in sorted(LEN):
        print("    {%d, %d, %s}," % (m, LEN[m][0], "true" if LEN[m][1] else "false"))
    print("};")
    print("struct GoldenDone { int32_t kind, frame; };")
    print("constexpr GoldenDone kGoldenDone[] = {")
    for k in range(0, 82):
        print("    {%d, %d}," % (k, done_frame(k)))
    print("};")
    print("struct GoldenCue { uint16_t motion; int32_t frame; char what; int32_t value; };")
    for st in (0, 1):
        print("constexpr GoldenCue kGoldenCues%d[] = {" % st)
        for m, t, what, value in cue_frames(st):
            print("    {%d, %d, '%s', %d}," % (m, t, {'se': 's', 'fx': 'e', 'fire': 'f', 'ice': 'i'}[what], value))
        print("};")
    print("struct GoldenPoint { float x, y; };")
    launch = (-240.0, 21.0)
    for kind in range(7):
        print("constexpr GoldenPoint kGoldenFire0_%d[] = {" % kind)
        print("    " + ", ".join("{%.6ff, %.6ff}" % p for p in fire_path(0, kind, launch)) + ",")
        print("};")
    print("constexpr GoldenPoint kGoldenIce1[] = {")
    print("    " + ", ".join("{%.6ff, %.6ff}" % p for p in ice_path(1, (220.0, 21.0), 60)) + ",")
    print("};")


if __name__ == "__main__":
    main()
