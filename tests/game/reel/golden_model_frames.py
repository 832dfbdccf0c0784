#!/usr/bin/env python3
"""Golden frames of the reel block, item, treasure box, companion, enemy,
bullet, hammer-thrower, hammer, boss junior and clown car models, walked from their action
tables and cue tables (not from the code) over the sample content's motion
lengths: for every class and action kind, the frame at which the action
reports done, whether the model is still in view then, and the frames of
its sounds and of the effects it spawns.

The model clock, as the engine's motion layers run it:
- a motion played in a frame reads frame 0 until the model's first advance
  after the play, then 0, 1, 2, ... one value per advance (the frame read
  lags the clock by one advance); a one-shot motion holds its last frame;
- it reports its end from the advance whose clock reaches its last frame
  (frames - 1); a one-shot keeps reporting it;
- setAction runs the action's routine and its cues once, in the caller's
  frame (frame 0), without an advance; each later frame (move) runs the
  routine, then the cues, then advances the motion;
- a cue fires once, in the first frame whose motion frame is at or past its
  frame; "last - 1" is one frame before the motion's last frame; a change of
  motion number clears the cue flags.
The hammer has no motion of its own to wait for: its time is 0 at setAction
and at the first move after it (the reset), then one more each move; it
is released once the time reaches its record's start and lands once it
reaches the end (the pause kinds resume first).
Run: python3 golden_model_frames.py > model_frames_golden.inc
"""

import struct

from golden_objects import THROWS

# The sample content's lists: motion number -> (frames, loops).
LENGTHS = {
    "brick": {0: (30, False), 1: (30, False), 2: (40, True)},
    "qblock": {0: (30, False), 6: (40, False)},
    "vine": {0: (58, False)},
    "roulette": {0: (30, False), 1: (40, True), 2: (30, False), 3: (30, False), 4: (30, False),
                 256: (30, False), 257: (30, False)},
    "chance": {k: (30, False) for k in range(9)},
    "qstar": {0: (132, False)},
    "rstar": {0: (62, False)},
    "bloom": {0: (59, False), 256: (66, False)},
    "penguin": {0: (66, False)},
    "propeller": {0: (88, False)},
    "coin": {0: (30, False), 6: (30, False), 7: (66, False), 10: (38, False), 11: (97, False), 12: (97, False),
             256: (30, False)},
    "key": {0: (304, False), 1: (182, False)},
    "medal": {0: (50, False), 1: (50, False), 2: (111, False), 3: (111, False)},
    "egg": {0: (30, False), 5: (40, True), 6: (30, False)},
    "tbox": dict([(0, (59, False)), (1, (59, False)), (2, (40, True)), (3, (40, True))] +
                 [(m, (30, False)) for m in range(8, 20)]),
    "redpelk": {0: (30, False), 1: (40, True), 2: (30, False), 3: (30, False), 4: (30, False), 256: (240, False)},
    "zorpa": {k: (n, False) for k, n in enumerate([102, 110, 119, 102, 110, 119, 102, 110, 119])},
    "bolter": {k: (n, False) for k, n in enumerate([84, 84, 92, 102, 115, 125])},
    "magnum": {k: (n, False) for k, n in enumerate([87, 87, 162])},
    "grumb": dict([(k, (30, False)) for k in range(7)] +
                  [(256 + k, (n, False)) for k, n in enumerate([30, 40, 30, 240, 30, 310, 30, 40])]),
    "grumbbig": {0: (188, False), 1: (347, False), 2: (327, False)},
    "grumbmax": {0: (311, False)},
    "tarpo": dict([(0, (126, False)), (1, (176, False))] + [(k, (30, False)) for k in range(2, 10)]),
    "plotto": dict([(0, (126, False)), (1, (176, False))] + [(k, (30, False)) for k in range(2, 10)]),
    "vellu": {0: (30, False), 1: (30, False), 2: (40, True), 3: (30, False), 4: (30, False)},
    "qstep": {0: (67, False), 1: (40, True), 2: (40, False)},
    "cappel": {0: (240, False)},
    "dulkes": {k: (n, False) for k, n in enumerate([30, 40, 71, 210, 40, 190, 41, 40, 40])},
    "hammer": {0: (40, True)},
    "draxjr": {k: (n, k == 1) for k, n in enumerate([122, 40, 192, 240, 302, 310, 112])},
    "draxcar": {k: (n, k == 1) for k, n in enumerate([122, 40, 192, 240, 302, 310, 112])},
}

# The lists each class loads into slots 0 and 1 (the left side's files).
LISTS = {
    "brick": ["QD/reel/mot/obj/b_renga/reel_b_renga_l"], "qblock": ["QD/reel/mot/obj/b_hatena/reel_b_hatena_l"],
    "vine": ["QD/reel/mot/obj/tsuta/reel_tsuta_l"],
    "roulette": ["QD/fever/mot/obj/b_roulette/fvr_roulette_l", "QD/reel/mot/obj/roulette_block/reel_roulette_l"],
    "chance": ["QD/reel/mot/obj/chance/reel_chance_l"], "qstar": ["QD/reel/mot/obj/I_star/reel_I_star_l"],
    "rstar": ["QD/fever/mot/obj/I_star/fvr_star_l"],
    "bloom": ["QD/fever/mot/obj/I_blazebloom/fvr_flower_l", "QD/reel/mot/obj/I_blazebloom/reel_blazebloom_l"],
    "penguin": ["QD/reel/mot/obj/I_penguin/reel_penguin_l"],
    "propeller": ["QD/reel/mot/obj/I_puropeller/reel_puropeller_l"],
    "coin": ["QD/reel/mot/obj/coin/reel_coin_l", "QD/fever/mot/obj/coin/fvr_coin_l"],
    "key": ["QD/reel/mot/obj/key/reel_key_l"], "medal": ["QD/reel/mot/obj/jp_medal/reel_jp_medal_l"],
    "egg": ["QD/reel/mot/obj/zorpa_egg/reel_zorpa_egg_l"],
    "tbox": ["QD/reel/mot/obj/t_box/reel_t_box_l"],
    "redpelk": ["QD/reel/mot/npc/red_pelk/reel_red_pelk_l", "QD/fever/mot/npc/red_pelk/fvr_bs_rpelk_l"],
    "zorpa": ["QD/reel/mot/npc/zorpa/reel_zorpa_l"],
    "bolter": ["QD/reel/mot/enm/bolter/reel_bolter_l"], "magnum": ["QD/reel/mot/enm/bolter_mag/reel_bolter_mag_l"],
    "grumb": ["QD/reel/mot/enm/grumb/reel_grumb_l", "QD/fever/mot/enm/grumb/fvr_grumb_l"],
    "grumbbig": ["QD/reel/mot/enm/grumb_big/reel_grumb_big_l"], "grumbmax": ["QD/reel/mot/enm/grumb_max/reel_grumb_max_l"],
    "tarpo": ["QD/reel/mot/enm/tarpo/reel_tarpo_l"], "plotto": ["QD/reel/mot/enm/tarpo/reel_tarpo_l"],
    "vellu": ["QD/reel/mot/enm/vellu/reel_vellu_l"],
    "qstep": ["QD/reel/mot/obj/p_step/s_p_step_l"], "cappel": ["QD/fever/mot/obj/I_cappel/fvr_capl_l"],
    "dulkes": ["QD/fever/mot/enm/dulks/fvr_dulkes_l"], "hammer": ["QD/fever/mot/obj/hammer/hammer"],
    "draxjr": ["QD/fever/mot/enm/draxo_Jr/fvr_draxajr_l"], "draxcar": ["QD/fever/mot/obj/draxoJr_clown/fvr_draxac_l"],
}

CLASSES = {
    "brick": "cQdUnitModelReelBrick", "qblock": "cQdUnitModelReelQBlock", "vine": "cQdUnitModelReelQBlockTsuta",
    "roulette": "cQdUnitModelReelRBlock", "chance": "cQdUnitModelReelChancePanel",
    "qstar": "cQdUnitModelReelQBlockStar", "rstar": "cQdUnitModelReelRBlockStar",
    "bloom": "cQdUnitModelReelRBlockBlazeBloom", "penguin": "cQdUnitModelReelRBlockPenguin",
    "propeller": "cQdUnitModelReelRBlockPropeller", "coin": "cQdUnitModelReelCoin", "key": "cQdUnitModelReelKey",
    "medal": "cQdUnitModelReelJpMedal", "egg": "cQdUnitModelReelEgg", "tbox": "cQdUnitModelReelTBox",
    "redpelk": "cQdUnitModelReelRedPelkwit", "zorpa": "cQdUnitModelReelZorpa",
    "bolter": "cQdUnitModelReelBolter", "magnum": "cQdUnitModelReelMagnumBolter",
    "grumb": "cQdUnitModelReelGrumb", "grumbbig": "cQdUnitModelReelGrumbBig", "grumbmax": "cQdUnitModelReelGrumbMax",
    "tarpo": "cQdUnitModelReelTarpo", "plotto": "cQdUnitModelReelPlotto", "vellu": "cQdUnitModelReelVellu",
    "qstep": "cQdUnitModelReelQBlockStep", "cappel": "cQdUnitModelReelCappel", "dulkes": "cQdUnitModelReelDulkes",
    "hammer": "cQdUnitModelReelHammer", "draxjr": "cQdUnitModelReelDraxuJr", "draxcar": "cQdUnitModelReelDraxuClown",
}

# Action routines: (variant, motions). once: shown while the motion plays,
# hidden at its end; hold: stays shown; immediate: done at once, shown;
# stop: hidden, done at once, no motion; follow: at the end of the first a
# second starts and the action is done, shown; untouched: done at the end,
# the display bit neither set nor cleared (a new model is not in view);
# appear: smoke and sound in the first run, the motion and done in the
# fourth, shown; pauses: three motions each followed by a pause of 0.3 s
# counted in seconds of 1/30, then the last motion and done; frame: shown
# from the start, hidden and done once the motion reads the given frame;
# party: the ? step block's six steps with neither a notice unit nor a
# party GUI (each counts as finished), so its wait is the 90 frames alone;
# throw: the hammer's flight on side 0.
ACTIONS = {
    "brick": {0: ("immediate", [2]), 1: ("hold", [0]), 2: ("hold", [1]), 3: ("stop", [])},
    "qblock": {0: ("once", [0]), 1: ("once", [0]), 2: ("once", [0]), 3: ("hold", [6])},
    "vine": {0: ("hold", [0])},
    "roulette": dict([(0, ("follow", [0, 1])), (4, ("hold", [256]))] +
                     [(k, ("once", [k + 1])) for k in (1, 2, 3)] + [(k, ("once", [257])) for k in (5, 6, 7)]),
    "chance": {k: ("once", [k]) for k in range(9)},
    "qstar": {0: ("once", [0])},
    "rstar": {0: ("once", [0])},
    "bloom": {0: ("once", [0]), 1: ("once", [256])},
    "penguin": {0: ("once", [0])},
    "propeller": {0: ("once", [0])},
    "coin": {k: ("once", [m]) for k, m in enumerate([0, 6, 7, 10, 11, 12, 256])},
    "key": {0: ("hold", [0]), 1: ("hold", [0]), 2: ("once", [1]), 3: ("once", [1])},
    "medal": {k: ("once", [m]) for k, m in enumerate([1, 0, 1, 0, 3, 2, 3, 2])},
    "egg": {0: ("follow", [0, 5]), 1: ("once", [6])},
    "tbox": {0: ("appear", [3]), 1: ("appear", [2]), 2: ("untouched", [1]), 3: ("untouched", [0]),
             4: ("pauses", [17, 18, 19, 3]), 5: ("pauses", [14, 15, 16, 2]), 6: ("untouched", [9]),
             7: ("untouched", [8]), 8: ("once", [13]), 9: ("once", [12])},
    "redpelk": {0: ("follow", [0, 1]), 1: ("once", [2]), 2: ("once", [3]), 3: ("once", [4]), 4: ("once", [2]),
                5: ("frame", [256], 228)},
    "zorpa": {k: ("once", [k]) for k in range(9)},
    "bolter": {k: ("once", [k]) for k in range(6)},
    "magnum": {k: ("once", [k]) for k in range(3)},
    "grumb": dict([(k, ("once", [k])) for k in range(7)] +
                  [(7, ("follow", [256, 257])), (8, ("immediate", [257])), (9, ("once", [258])),
                   (10, ("once", [260])), (11, ("once", [262])), (12, ("frame", [259], 225)),
                   (13, ("frame", [261], 295))]),
    "grumbbig": {k: ("once", [k]) for k in range(3)},
    "grumbmax": {0: ("once", [0])},
    "tarpo": {k: ("once", [k]) for k in range(5)},
    "plotto": {k: ("once", [k + 5]) for k in range(5)},
    # Kind 2: hidden and done once its motion has ended and 95 frames have
    # been counted, one a move from the first move on.
    "vellu": {0: ("once", [0]), 1: ("follow", [1, 2]), 2: ("timed", [3], 95), 3: ("once", [4])},
    "qstep": {k: ("party", [0, 1, 2]) for k in range(4)},
    "cappel": {0: ("frame", [0], 228)},
    "dulkes": {0: ("follow", [0, 1]), 1: ("immediate", [1]), 2: ("once", [2]), 3: ("once", [4]), 4: ("once", [6]),
               5: ("frame", [3], 195), 6: ("frame", [5], 180)},
    "hammer": {k: ("throw", []) for k in range(11)},
    "draxjr": {0: ("follow", [0, 1]), 1: ("immediate", [1]), 2: ("once", [2]), 3: ("once", [4]), 4: ("once", [6]),
               5: ("frame", [3], 230), 6: ("frame", [5], 300)},
    "draxcar": {0: ("follow", [0, 1]), 1: ("immediate", [1]), 2: ("once", [2]), 3: ("once", [4]), 4: ("once", [6]),
                5: ("frame", [3], 230), 6: ("frame", [5], 300)},
}
# Effects the routine itself spawns on its first run: the car's kind 1
# attaches its effect before its motion.
START_EFFECTS = {("draxcar", 1): 1}

# The treasure box's appearance: the smoke and its sound in the first run.
APPEAR_SOUND = 10062


def zorpa_cues(extra):
    base = [(5, [7011], 0), (73, [7031], 0), (81, [7032], 0), (90, [7031], 0)]
    return base + [(f, [7000 + r], 0) for f, r in extra]

# Cues: motion -> [(frame, sounds as bank * 1000 + request, effects spawned)];
# "last-1" for the frame before the last. Kills spawn nothing.
CUES = {
    "vine": {0: [(46, [2067], 0)]},
    "roulette": dict([(0, [(0, [1054], 0)])] + [(m, [(8, [1109], 0)]) for m in (2, 3, 4, 256, 257)]),
    "qstar": {0: [(60, [2063], 0), (74, [], 1), (81, [], 1), (101, [], 1), (120, [], 1)]},
    "rstar": {0: [(12, [2063], 1), (25, [], 1), (50, [], 1)]},
    "bloom": {0: [(12, [2063], 1), (31, [], 1), (47, [], 1)], 256: [(10, [2063], 1), (32, [], 1), (54, [], 1)]},
    "penguin": {0: [(12, [2063], 1), (29, [], 1), (40, [], 1), (50, [], 1), (54, [], 1)]},
    "propeller": {0: [(4, [2063], 1), (76, [], 1)]},
    "coin": {0: [(4, [1000], 0)], 6: [(4, [1000], 0)], 7: [(54, [1000], 0)], 10: [(26, [1000], 0)],
             11: [(85, [1000], 0)], 12: [(85, [1000], 0)], 256: [(8, [1000], 0)]},
    "key": {0: [(80, [1008], 1), (202, [1063], 1), (210, [5015], 0), (292, [1127], 1)],
            1: [(55, [1004], 1), (170, [1005], 1), ("last-1", [], 0)]},
    "medal": dict([(m, [(1, [], 1), (21, [1149], 0), (38, [], 0)]) for m in (0, 1)] +
                  [(m, [(4, [], 1), (7, [1150], 0), (79, [1015], 0), (99, [], 0)]) for m in (2, 3)]),
    "egg": {0: [(0, [], 1), (2, [4122], 0)], 6: [(16, [], 0)]},
    "tbox": dict([(m, [(13, [1037], 0), (47, [1148], 0)]) for m in (0, 1)] +
                 [(m, [(0, [1151], 0)]) for m in (6, 7, 14, 17)] + [(m, [(0, [1037], 0)]) for m in (8, 9)] +
                 [(m, [(0, [1153], 0)]) for m in (15, 18)] + [(m, [(0, [1154, 1151], 0)]) for m in (16, 19)]),
    "redpelk": {0: [(5, [7020], 0)], 256: [(18, [7021], 0), (97, [5007], 0)]},
    "zorpa": dict([(m, zorpa_cues([])) for m in (0, 3, 6)] + [(m, zorpa_cues([(98, 32)])) for m in (1, 4, 7)] +
                  [(m, zorpa_cues([(98, 32), (107, 31)])) for m in (2, 5, 8)]),
    # The bullets: the smoke at frame 0 (removed at E, not counted here), the
    # sound (6, 1) at S.
    "bolter": {m: [(0, [], 1), (S, [6001], 0)] for m, S in enumerate([27, 27, 43, 57, 73, 87])},
    "magnum": {m: [(0, [], 1), (S, [6001], 0)] for m, S in enumerate([7, 7, 87])},
    # Chained cues (a fourth field): at most one of the chain a frame.
    "grumb": {256: [(15, [6000], 0)]},
    "grumbbig": {0: [(f, [], 1, True) for f in (102, 125, 147, 170)] + [(176, [], 1)], 1: [(335, [], 1)],
                 2: [(315, [], 1)]},
    "grumbmax": {0: [(f, [], 1, True) for f in (101, 124, 147, 170, 193, 215, 238, 260, 284)] + [(299, [], 1)]},
    "tarpo": {0: [(114, [], 1), (13, [6000], 0)],
              1: [(143, [], 1)] + [(f, [], 1, True) for f in (152, 160, 164)] +
                 [(13, [6000], 0), (152, [2054], 0), (160, [2055], 0), (164, [2056], 0)]},
    "vellu": {3: [(13, [6006], 1)]},
    # The step block: a spark at 55 with its sound; the kept effect at the
    # start of motion 2 with its sound (its kills, at last - 1, spawn nothing).
    "qstep": {0: [(55, [1012], 1)], 2: [(0, [1013], 1)]},
    # The 1-up mushroom: two effects at 97, the GUI and its sound at 125;
    # with no screen the GUI is not made, so only the sound counts.
    "cappel": {0: [(97, [], 2), (125, [1042], 0)]},
    # The thrower: its shout on motion 0, dust on the ground at the others.
    "dulkes": {0: [(9, [6000], 0)], 2: [(29, [], 1), (59, [], 1)], 3: [(29, [], 1), (59, [], 1), (167, [], 1)],
               4: [(28, [], 1)], 5: [(28, [], 1), (134, [], 1)], 6: [(29, [], 1)]},
    "draxjr": {0: [(32, [9002], 0), (55, [9001], 0), (110, [8047], 0)],
               2: [(26, [9012], 0), (51, [8040], 0), (173, [9009, 6016], 0)],
               3: [(26, [9012], 0), (51, [8040], 0)],
               4: [(20, [9012], 0), (45, [8040], 0), (88, [9012], 0), (114, [8040], 0), (232, [9012], 0),
                   (257, [8040], 0), (285, [9009, 6016], 0)],
               5: [(20, [9012], 0), (45, [8040], 0), (89, [9012], 0), (114, [8040], 0), (232, [9012], 0),
                   (257, [8040], 0)],
               6: [(28, [9012], 0), (53, [8040], 0), (95, [9009, 6016], 0)]},
    # The car: its attached effect at 0 of motion 0 and the placed one at
    # 110; the damage effect replaces the attached one.
    "draxcar": {0: [(0, [8046], 1), (110, [], 1)], 2: [(0, [8046], 0), (114, [8046], 0), (174, [], 1)],
                3: [(0, [8046], 0), (114, [8046], 0)],
                4: [(0, [8046], 0), (64, [8046], 0), (180, [8046], 0), (287, [], 1)],
                5: [(0, [8046], 0), (64, [8046], 0), (180, [8046], 0)], 6: [(0, [8046], 0), (95, [], 1)]},
}


class Clock:
    def __init__(self, lengths):
        self.lengths, self.no = lengths, None

    def play(self, no):
        self.no, self.k = no, 0
        self.frames, self.loops = self.lengths[no]
        self.last = self.frames - 1

    def frame(self):
        if self.k == 0:
            return 0
        f = self.k - 1
        return f if self.loops else min(f, self.last)

    def end(self):
        if self.k == 0:
            return False
        return self.k >= self.last if not self.loops else self.k == self.last

    def advance(self):
        if self.no is not None:
            self.k += 1


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def walk(name, kind):
    variant, motions = ACTIONS[name][kind][:2]
    c = Clock(LENGTHS[name])
    st = {"step": 0, "done": False, "shown": False, "fired": set(), "last": None, "wait": 0.0, "runs": 0}
    sounds, effects = [], []
    t = 0

    def land(step):
        sounds.append((t, 6025))
        st["shown"], st["done"], st["step"] = False, True, step

    def routine():
        s = st["step"]
        st["runs"] += 1
        if st["runs"] == 1:
            effects.extend([t] * START_EFFECTS.get((name, kind), 0))
        if variant == "throw":
            x0, y0, t0, t1 = THROWS[0][kind]
            pause, resume = (94, 106) if kind in (1, 7) else (None, None)
            time = max(t - 1, 0)
            if s == 0:
                if time >= t0:
                    st["shown"], st["step"] = True, 1
                    sounds.append((t, 6005))
            elif s == 1:
                if pause is None:
                    if time >= t1:
                        land(2)
                elif time >= resume:
                    st["step"] = 2
            elif s == 2 and pause is not None and time >= t1:
                land(3)
        elif variant == "party":
            if s == 0:
                c.play(motions[0])
                st["shown"], st["step"] = True, 1
            elif s == 1 and c.end():
                c.play(motions[1])
                st["wait"], st["step"] = 0, 2
            elif s == 2:
                st["wait"] += 1
                if st["wait"] >= 90:
                    c.play(motions[2])
                    st["wait"], st["step"] = 0, 3
            elif s == 3 and c.end():
                st["shown"], st["step"] = False, 4
                sounds.append((t, 1021))
            elif s == 4:
                st["step"] = 5
            elif s == 5 and c.end():
                st["done"], st["step"] = True, 6
        elif variant == "appear":
            if st["runs"] == 1:
                effects.append(t)
                sounds.append((t, APPEAR_SOUND))
            elif st["runs"] == 4:
                c.play(motions[0])
                st["shown"], st["done"] = True, True
        elif variant == "pauses":
            if s == 0:
                c.play(motions[0])
                st["step"] = 1
            elif s in (1, 3, 5) and c.end():
                st["wait"] = 0.0
                if s == 5:
                    c.play(motions[3])
                    st["done"] = True
                st["step"] = s + 1
            elif s in (2, 4):
                st["wait"] = f32(st["wait"] + f32(1.0 / 30.0))
                if st["wait"] >= f32(0.3):
                    c.play(motions[s // 2])
                    st["step"] = s + 1
        elif variant == "frame":
            if s == 0:
                c.play(motions[0])
                st["shown"], st["step"] = True, 1
            elif s == 1 and c.frame() >= ACTIONS[name][kind][2]:
                st["shown"], st["done"], st["step"] = False, True, 2
        elif variant == "timed":
            if s == 0:
                c.play(motions[0])
                st["shown"], st["step"], st["wait"] = True, 1, 0.0
            elif s == 1:
                st["wait"] += 1.0
                if c.end() and st["wait"] >= ACTIONS[name][kind][2]:
                    st["shown"], st["done"], st["step"] = False, True, 2
        elif variant == "untouched":
            if s == 0:
                c.play(motions[0])
                st["step"] = 1
            elif s == 1 and c.end():
                st["done"], st["step"] = True, 2
        elif variant == "stop":
            if s == 0:
                st["shown"], st["done"], st["step"] = False, True, 1
        elif variant == "immediate":
            if s == 0:
                c.play(motions[0])
                st["shown"], st["done"], st["step"] = True, True, 1
        elif s == 0:
            c.play(motions[0])
            st["shown"], st["step"] = True, 1
        elif s == 1 and c.end():
            st["step"] = 2
            if variant == "once":
                st["shown"] = False
            elif variant == "follow":
                c.play(motions[1])
            st["done"] = True

    def cues(t):
        if c.no != st["last"]:
            st["fired"], st["last"] = set(), c.no
        chained = False
        for i, cue in enumerate(CUES.get(name, {}).get(c.no, [])):
            f, ses, fx = cue[:3]
            chain = len(cue) > 3 and cue[3]
            at = c.last - 1 if f == "last-1" else f
            if i in st["fired"] or c.frame() < at or (chain and chained):
                continue
            chained = chained or chain
            st["fired"].add(i)
            sounds.extend((t, s) for s in ses)
            effects.extend([t] * fx)

    # setAction: the routine and the cues in the caller's frame.
    routine()
    cues(0)
    while not st["done"]:
        t += 1
        routine()
        cues(t)
        c.advance()
    return t, st["shown"], sounds, effects


def main():
    print("// Generated by golden_model_frames.py; do not edit.")
    print("// The sample lengths the walk assumes: list, entry, frames, loops.")
    print("struct GoldenModelLength { const char* list; int entry, frames; bool loops; };")
    print("constexpr GoldenModelLength kGoldenModelLengths[] = {")
    for name, ms in LENGTHS.items():
        for m, (n, loops) in ms.items():
            print('    {"%s", %d, %d, %s},' % (LISTS[name][m >> 8], m & 255, n, "true" if loops else "false"))
    print("};")
    print("// Per class and kind: the done frame (setAction = 0), in view then, the")
    print("// sounds (frame, bank * 1000 + request) and the frames of the effects spawned.")
    print("struct GoldenModelAction { const char* model; int kind, done; bool shown; int sounds; int sound[8][2];")
    print("                           int effects; int effect[10]; };")
    print("constexpr GoldenModelAction kGoldenModelActions[] = {")
    for name in ACTIONS:
        for kind in sorted(ACTIONS[name]):
            done, shown, sounds, effects = walk(name, kind)
            assert len(sounds) <= 8 and len(effects) <= 10
            snd = ", ".join("{%d, %d}" % s for s in sounds) or "{0, 0}"
            fx = ", ".join(str(e) for e in effects) or "0"
            print('    {"%s", %d, %d, %s, %d, {%s}, %d, {%s}},' % (
                CLASSES[name], kind, done, "true" if shown else "false", len(sounds), snd, len(effects), fx))
    print("};")


if __name__ == "__main__":
    main()
