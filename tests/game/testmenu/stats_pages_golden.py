#!/usr/bin/env python3
"""Golden texts for StatsPagesTest.cpp: seeded statistics objects (four
station blocks of 298 unsigned 32-bit counters and the two party game
counts), every text the GAME DATA statistics pages print for them, the
64-bit totals, a table of record operations with the counters they leave,
and an income-data fixture with its cells. The row tables below are the
pages' row lists as written; the cell phrases are read by cell() and the
totals by total(). Writes stats_pages_golden.inc beside this file:

    python3 tests/game/testmenu/stats_pages_golden.py
"""
import os
import random
import re
import struct

M32 = 1 << 32
M64 = 1 << 64


def s32(v):
    v %= M32
    return v - M32 if v >= 1 << 31 else v


def s64(v):
    v %= M64
    return v - M64 if v >= 1 << 63 else v


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


NORMAL = """
| 6 | "ＢＥＴ回数" (24), "１ＢＥＴ" (40) | 0 |
| 7 | "２ＢＥＴ" (40) | 1 |
| 8 | "３ＢＥＴ" (40) | 2 |
| 9 | "４ＢＥＴ" (40) | 3 |
| 10 | "５ＢＥＴ" (40) | 4 |
| 11 | "当選回数" (20), "タマゴ" (42) | 6 |
| 12 | "タマゴｘ２" (38) | 7 |
| 13 | "タマゴｘ３" (38) | 8 |
| 14 | "大タマゴ" (40) | 9 |
| 15 | "？ボックス" (38) | 10 |
| 16 | "偶数" (38), "２２２" (42) | 11 |
| 17 | "４４４" (42) | 12 |
| 18 | "６６６" (42) | 13 |
| 19 | "８８８" (42) | 14 |
| 20 | "フィーバー" (32), "１１１" (42) | 15 |
| 21 | "３３３" (42) | 16 |
| 22 | "５５５" (42) | 17 |
| 23 | "９９９" (42) | 18 |
| 24 | "ＪＰＣレンジル７７７" (30) | 19 |
| 25 | "ＪＰＣヴェスナ７７７" (30) | 20 |
| 26 | "カギゲットチャンス（ＪＰステップ）" (16) | 21 |
| 27 | "タマゴ" (14), "－メダル" (20), "回" (46) | 22 |
| 28 | "枚" (46) | 23 |
| 29 | "－グランブをやっつけろ" (20), "回" (46) | 24 |
| 30 | "－プロペラジャンプ" (20), "〃" (46) | 25 |
| 31 | "－ダブルアップ" (20), "〃" (46) | 29 |
| 32 | "－ゾルパルーレット" (20), "〃" (46) | 27 |
| 33 | "－メダルふうせんわり" (20), "〃" (46) | 26 |
| 34 | "－ＤＸスピードブロック" (20), "〃" (46) | 28 |
| 35 | "大タマゴ" (14), "－メダル" (22), "回" (46) | 30 |
| 36 | "枚" (46) | 31 |
| 37 | "－ＤＸスピードブロック" (22), "回" (46) | 32 |
| 38 | "？ブロック" (14), "－メダル" (24), "回" (46) | 33 |
| 39 | "枚" (46) | 34 |
| 40 | "－レンジルカギ" (24), "回" (46) | 35 |
| 41 | "－ヴェスナカギ" (24), "〃" (46) | 36 |
| 42 | "－パーティステップ" (24), "〃" (46) | 37 |
"""

FEVER = """
| 5 | "ＢＥＴ回数" (16), "１ＢＥＴ" (32) | 38 (1 BET) |
| 6 | "２ＢＥＴ" (32) | 39 (2 BET) |
| 7 | "３ＢＥＴ" (32) | 40 (3 BET) |
| 8 | "４ＢＥＴ" (32) | 41 (4 BET) |
| 9 | "５ＢＥＴ" (32) | 42 (5 BET) |
| 10 | "ボーナス（ラウンド）数" (18) | 43 (bonus rounds) |
| 11 | "当選回数" (16), "タマゴ" (34) | 45 (won: egg) |
| 12 | "タマゴｘ２" (30) | 46 (won: egg x2) |
| 13 | "タマゴｘ３" (30) | 47 (won: egg x3) |
| 14 | "大タマゴ" (32) | 48 (won: big egg) |
| 15 | "？ボックス" (30) | 49 (won: ? box) |
| 16 | "１１１" (34) | 50 (won: 111) |
| 17 | "３３３" (34) | 51 (won: 333) |
| 18 | "５５５" (34) | 52 (won: 555) |
| 19 | "９９９" (34) | 53 (won: 999) |
| 20 | "ＪＰＣレンジル７７７" (22) | 54 (won: JP challenge RENZIL 777) |
| 21 | "ＪＰＣヴェスナ７７７" (22) | 55 (won: JP challenge VESNA 777) |
| 22 | "カギゲットＤＸ（ＪＰステップ）" (12) | 56 (won: key-get DX) |
| 23 | "タマゴ" (16), "－メダル" (22), "回" (38) | 57 (egg with medals: times) |
| 24 | "枚" (38) | 58 (egg with medals: medals) |
| 25 | "大タマゴ" (14), "－メダル" (22), "回" (38) | 59 (big egg with medals: times) |
| 26 | "枚" (38) | 60 (big egg with medals: medals) |
| 27 | "？" (16), "－メダル" (18), "回" (38) | 61 (? with medals: times) |
| 28 | "枚" (38) | 62 (? with medals: medals) |
| 29 | "－レンジルカギ" (18), "回" (38) | 63 (RENZIL key: times) |
| 30 | "－ヴェスナカギ" (18), "〃" (38) | 64 (VESNA key: times) |
| 31 | "－パーティステップ" (18), "〃" (38) | 65 (party step: times) |
| 32 | "－まめのきボーナス" (18), "回" (38) | 66 (beanstalk bonus: times) |
| 33 | "ＷＩＮ" (34) | 75 (WIN) |
| 34 | "レンジルカギ" (30) | 78 (RENZIL keys) |
| 35 | "ヴェスナカギ" (30) | 79 (VESNA keys) |
| 36 | "グランブ出現回数" (24) | 67 (Grumb appeared) |
| 37 | "ハンマーダルクス出現回数" (18) | 68 (hammer Dulkes appeared) |
| 38 | "ドラクソＪｒ出現回数" (22) | 69 (Draxo Jr appeared) |
| 39 | "スター出現回数" (26) | 70 (star appeared) |
| 40 | "ブレイズブルーム出現回数" (16) | 71 (blaze bloom appeared) |
| 41 | "コイン出現回数" (26) | 72 (coin appeared) |
| 42 | "ペルクウィット出現回数" (24) | 73 (Pelkwit appeared) |
"""

KEYGET = """
| 8 | "カギゲットチャンス回数" (18) | sum of counters 80, 81, 82 (chances played) |
| 10 | "ドラクソ" (28) | counter 84 |
| 11 | "ドラクソＪｒ" (28) | counter 85 |
| 12 | "　５" (28) | counter 86 |
| 13 | "１０" (28) | counter 87 |
| 14 | "１５" (28) | counter 88 |
| 15 | "レンジルカギ" (28) | counter 89 |
| 16 | "ヴェスナカギ" (28) | counter 90 |
| 17 | "レンジルＪＰＣ" (28) | counter 91 |
| 18 | "ヴェスナＪＰＣ" (28) | counter 92 |
| 20 | "　合　　計" (28) | sum of counters 84 to 92 |
| 22 | "全成功回数" (24) | counter 81 (chances fully successful) |
| 23 | "時間切れ回数" (24) | counter 82 (chances ended by time-out) |
| 24 | "めくった枚数合計" (24) | counter 83 (cards turned over) |
| 26 | "カギゲットチャンスＤＸ回数" (14) | sum of counters 93, 94, 95 (DX chances played) |
| 28 | "ドラクソ" (28) | counter 97 |
| 29 | "ドラクソＪｒ" (28) | counter 98 |
| 30 | "１０" (28) | counter 99 |
| 31 | "２０" (28) | counter 100 |
| 32 | "３０" (28) | counter 101 |
| 33 | "レンジルカギ" (28) | counter 102 |
| 34 | "ヴェスナカギ" (28) | counter 103 |
| 35 | "レンジルＪＰＣ" (28) | counter 104 |
| 36 | "ヴェスナＪＰＣ" (28) | counter 105 |
| 38 | "　合　　計" (28) | sum of counters 97 to 105 |
| 40 | "全成功回数" (24) | counter 94 (DX chances fully successful) |
| 41 | "時間切れ回数" (24) | counter 95 (DX chances ended by time-out) |
| 42 | "めくった枚数合計" (24) | counter 96 (DX cards turned over) |
"""

CHANCE = """
| 5 | "回数" (40) | 163 plays of the Grumb game |
| 6 | "ＢＥＴ" (40) | 164 BET of the Grumb game |
| 7 | "ＷＩＮ" (40) | 165 WIN of the Grumb game |
| 8 | "やられ０回" (36) | 166 plays in which the player was hit 0 times |
| 9 | "１回" (42) | 167 plays with one hit |
| 10 | "２回" (42) | 168 plays with two hits |
| 11 | "グランブ倒した数" (30) | 169 Grumbs defeated |
| 13 | "回数" (40) | 170 plays of the propeller jump |
| 14 | "ＢＥＴ" (40) | 171 |
| 15 | "ＷＩＮ" (40) | 172 |
| 17 | "回数" (40) | 195 double-up plays |
| 18 | "ＢＥＴ" (40) | 196 double-up BET |
| 19 | "ＷＩＮ" (40) | 197 double-up WIN |
| 21 | "回数" (40) | 179 plays of the Zorpa roulette |
| 22 | "ＢＥＴ" (40) | 180 |
| 23 | "ＷＩＮ" (40) | 181 |
| 24 | "成功数１" (38) | 182 roulette successes, first level |
| 25 | "成功数２" (38) | 183 |
| 26 | "成功数３" (38) | 184 |
| 27 | "成功数４" (38) | 185 |
| 28 | "成功数５" (38) | 186 |
| 29 | "成功数６" (38) | 187 |
| 31 | "回数" (40) | 173 plays of the medal balloon game |
| 32 | "ＢＥＴ" (40) | 174 |
| 33 | "ＷＩＮ" (40) | 175 |
| 34 | "ふうせん（７枚）" (30) | 178 balloons of 7 medals burst |
| 35 | "（２枚）" (38) | 177 balloons of 2 medals |
| 36 | "（１枚）" (38) | 176 balloons of 1 medal |
| 38 | "回数" (40) | 188 plays of the speed block game (DX) |
| 39 | "ＢＥＴ" (40) | 189 |
| 40 | "ＷＩＮ" (40) | 190 |
| 41 | "レンガブロック破壊数" (26) | 192 brick blocks broken |
| 42 | "チャンスブロック出現数" (24) | 193 chance blocks that appeared |
"""

DOUBLEUP = """
| 9 | "ダブルアップ　回数" (24) | 195 double-up plays |
| 11 | "挑戦なし回数" (30) | 198 double-ups offered and not taken |
| 13 | "１回戦－挑戦数" (30) | 199 round 1 tries |
| 15 | "勝ち数" (38) | 200 round 1 wins |
| 16 | "負け数" (38) | 201 round 1 losses |
| 17 | "引分数" (38) | 202 round 1 draws |
| 19 | "２回戦－挑戦数" (30) | 203 round 2 tries |
| 21 | "勝ち数" (38) | 204 |
| 22 | "負け数" (38) | 205 |
| 23 | "引分数" (38) | 206 |
| 25 | "３回戦－挑戦数" (30) | 207 round 3 tries |
| 27 | "勝ち数" (38) | 208 |
| 28 | "負け数" (38) | 209 |
| 29 | "引分数" (38) | 210 |
| 31 | "４回戦－挑戦数" (30) | 211 round 4 tries |
| 33 | "勝ち数" (38) | 212 |
| 34 | "負け数" (38) | 213 |
| 35 | "引分数" (38) | 214 |
| 37 | "ＢＥＴ" (38) | 196 double-up BET |
| 38 | "ＷＩＮ" (38) | 197 double-up WIN |
"""

PARTY = """
| 9 | "みんなでジャンプ" (20), "回数" (38) | 227 | the party jump game count (object index 1193), as an unsigned 32-bit value |
| 10 | "ＢＥＴ" (36) | 228 | sum |
| 11 | "ＷＩＮ" (36) | 229 | sum |
| 13 | "レンガブロックヒット数" (20) | 230 | sum |
| 14 | "チャンスブロックヒット数" (18) | 231 | sum |
| 15 | "ハテナブロック（下）ヒット数" (14) | 233 | sum |
| 16 | "ハテナブロック（上）ヒット数" (14) | 232 | sum |
| 18 | "敵出現回数" (32) | 234 | sum |
| 19 | "敵を倒した回数" (28) | 235 | sum |
| 21 | "レンジルカギ取得数" (26) | 236 | sum |
| 22 | "ヴェスナカギ取得数" (26) | 237 | sum |
| 26 | "ファイアボールでねらえ" (14), "回数" (38) | 215 | the party shooting game count (object index 1192), as an unsigned 32-bit value |
| 27 | "ＢＥＴ" (36) | 216 | sum |
| 28 | "ＷＩＮ" (36) | 217 | sum |
| 30 | "プレイヤーやられ回数" (22) | 218 | sum |
| 32 | "ペルクウィットボーナス１０" (22) | 219 | sum |
| 33 | "ペルクウィットボーナス　５" (22) | 220 | sum |
| 34 | "ペルクウィットボーナスなし" (22) | 221 | sum |
| 36 | "ボス（ムルラ）ヒット回数" (16) | 222 | sum |
| 37 | "ボス（ムルラ）倒した回数" (16) | 223 | sum |
| 38 | "ボス（ムルラ）から出たメダル" (12) | 224 | sum |
| 40 | "レンジルカギ取得数" (26) | 225 | sum |
| 41 | "ヴェスナカギ取得数" (26) | 226 | sum |
"""

JP0 = """
| 12 | "レンジルＪＰＣ－レンジルＪＰ　回数" | counter 107 (RENZIL JP challenges that reached the RENZIL JP) |
| 13 | "　　　　　　　　　ＪＰ　ＷＩＮ" | counter 108 |
| 14 | "　　　　　　払出ゲーム　ＷＩＮ" | counter 109 |
| 15 | "　　　　払出ゲーム　レンジルカギ" | counter 110 |
| 16 | "　　　　払出ゲーム　ヴェスナカギ" | counter 111 |
| 17 | "　　　　　　－１００　　　回数" | counter 112 |
| 18 | "　　　　　　　　　１００ＷＩＮ" | product 112 × 100 |
| 19 | "　　　　　　　ルーレットＷＩＮ" | counter 113 |
| 20 | "　　　　　　　　　　レンジルカギ" | counter 114 |
| 21 | "　　　　　　　　　　ヴェスナカギ" | counter 115 |
| 22 | "　　　　　　　　　（発射回数）" | counter 116 |
| 23 | "　　　　　　－７０　　　　回数" | counter 117 |
| 24 | "　　　　　　　　　　７０ＷＩＮ" | product 117 × 70 |
| 25 | "　　　　　　　ルーレットＷＩＮ" | counter 118 |
| 26 | "　　　　　　　　　　レンジルカギ" | counter 119 |
| 27 | "　　　　　　　　　　ヴェスナカギ" | counter 120 |
| 28 | "　　　　　　　　　（発射回数）" | counter 121 |
| 29 | "　　　　　　－４０　　　　回数" | counter 122 |
| 30 | "　　　　　　　　　　４０ＷＩＮ" | product 122 × 40 |
| 31 | "　　　　　　　ルーレットＷＩＮ" | counter 123 |
| 32 | "　　　　　　　　　　レンジルカギ" | counter 124 |
| 33 | "　　　　　　　　　　ヴェスナカギ" | counter 125 |
| 34 | "　　　　　　　　　（発射回数）" | counter 126 |
| 35 | "　　　　　ドラクソバトル　ＢＥＴ" | counter 127 |
| 36 | "　　　　　　　　　　ヒット回数" | counter 128 |
| 37 | "　　　　　　　　　　　　ＷＩＮ" | counter 129 |
| 38 | "　　　　　　合　計　　　　回数" | counter 106 (RENZIL JP challenges played) |
| 39 | "　　　　　　　　　　　　ＷＩＮ" | sum of 112 × 100, 117 × 70, 122 × 40 and counters 108, 109, 113, 118, 123, 129 |
| 40 | "　　　　　　　　　　レンジルカギ" | sum of counters 110, 114, 119, 124 |
| 41 | "　　　　　　　　　　ヴェスナカギ" | sum of counters 111, 115, 120, 125 |
| 42 | "　　　　　　　　　（発射回数）" | sum of counters 116, 121, 126 |
"""

JP1 = """
| 12 | "ヴェスナＪＰＣ－ヴェスナＪＰ　回数" | counter 131 (VESNA JP challenges that reached the VESNA JP) |
| 13 | "　　　　　　　　　ＪＰ　ＷＩＮ" | counter 132 |
| 14 | "　　　　　　払出ゲーム　ＷＩＮ" | counter 133 |
| 15 | "　　　　払出ゲーム　レンジルカギ" | counter 134 |
| 16 | "　　　　払出ゲーム　ヴェスナカギ" | counter 135 |
| 18 | "　　　　　　－７０　　　　回数" | counter 136 |
| 19 | "　　　　　　　　　　７０ＷＩＮ" | product 136 × 70 |
| 20 | "　　　　　　　ルーレットＷＩＮ" | counter 137 |
| 21 | "　　　　　　　　　　レンジルカギ" | counter 138 |
| 22 | "　　　　　　　　　　ヴェスナカギ" | counter 139 |
| 23 | "　　　　　　　　　（発射回数）" | counter 140 |
| 25 | "　　　　　　－４０　　　　回数" | counter 141 |
| 26 | "　　　　　　　　　　４０ＷＩＮ" | product 141 × 40 |
| 27 | "　　　　　　　ルーレットＷＩＮ" | counter 142 |
| 28 | "　　　　　　　　　　レンジルカギ" | counter 143 |
| 29 | "　　　　　　　　　　ヴェスナカギ" | counter 144 |
| 30 | "　　　　　　　　　（発射回数）" | counter 145 |
| 32 | "　　　　　ドラクソバトル　ＢＥＴ" | counter 146 |
| 33 | "　　　　　　　　　　ヒット回数" | counter 147 |
| 34 | "　　　　　　　　　　　　ＷＩＮ" | counter 148 |
| 36 | "　　　　　　合　計　　　　回数" | counter 130 (VESNA JP challenges played) |
| 37 | "　　　　　　　　　　　　ＷＩＮ" | sum of 136 × 70, 141 × 40 and counters 132, 133, 137, 142, 148 |
| 38 | "　　　　　　　　　　レンジルカギ" | sum of counters 134, 138, 143 |
| 39 | "　　　　　　　　　　ヴェスナカギ" | sum of counters 135, 139, 144 |
| 40 | "　　　　　　　　　（発射回数）" | sum of counters 140, 145 |
"""

JP2 = """
| 12 | "ＪＰシューティング１回戦　回数" | counter 149 | sum over the four stations of counters 106 and 130 (the JP challenges played) |
| 13 | "　　　　　　　　　　　　ＢＥＴ" | counter 150 | sum |
| 14 | "　　　　　　　　　　　　ＷＩＮ" | counter 151 | sum |
| 16 | "　　　　　プレイヤーやられ回数" | counter 152 | sum |
| 18 | "　　　　　ペルクウィットボーナス１０" | counter 153 | sum |
| 19 | "　　　　　ペルクウィットボーナス　５" | counter 154 | sum |
| 20 | "　　　　　ペルクウィットボーナスなし" | counter 155 | sum |
| 23 | "ＪＰシューティング２回戦　回数" | counter 156 | sum over the four stations of counters 112, 117, 122, 136 and 141 (the roulettes played in both challenges) |
| 24 | "　　　　　　　　　　　　ＢＥＴ" | counter 157 | sum |
| 25 | "　　　　　　　　　　　　ＷＩＮ" | counter 158 | sum |
| 27 | "　　　　　プレイヤーやられ回数" | counter 159 | sum |
| 29 | "　　ボス（ムルラ）ヒット回数" | counter 160 | sum |
| 30 | "　　ボス（ムルラ）倒した回数" | counter 161 | sum |
| 31 | "ボス（ムルラ）から出たメダル" | counter 162 | sum |
"""

TIME0 = """
| 13 | "アドバタイズ中" (16) | time 238 |
| 15 | "通常ゲームの時間" (26) | time 240 |
| 16 | "通常ゲームのリール回転中" (18) | time 242 |
| 17 | "通常ゲームの平均回転時間" (18) | average(time 242, sum of counters 0 to 4) |
| 19 | "フィーバーチャンスの時間" (18) | time 244 |
| 20 | "フィーバーのリール回転中" (18) | time 246 |
| 21 | "フィーバーの平均回転時間" (18) | average(time 246, sum of counters 38 to 42) |
| 23 | "まめのきボーナスの時間" (20) | time 254 |
| 24 | "まめのきボーナス平均時間" (18) | average(time 254, counter 74) |
| 25 | "カギゲットチャンスの時間" (18) | time 256 |
| 26 | "カギゲットチャンス平均時間" (16) | average(time 256, sum of counters 80, 81, 82) |
| 27 | "カギゲットＤＸの時間" (22) | time 258 |
| 28 | "カギゲットＤＸ平均時間" (20) | average(time 258, sum of counters 93, 94, 95) |
| 30 | "レンジルＪＰＣの時間" (24) | time 260 |
| 31 | "レンジルＪＰＣの平均時間" (20) | average(time 260, counter 106) |
| 32 | "ヴェスナＪＰＣの時間" (24) | time 262 |
| 33 | "ヴェスナＪＰＣの平均時間" (20) | average(time 262, counter 130) |
| 34 | "１００ルーレットの時間" (20) | time 264 |
| 35 | "１００ルーレット平均時間" (18) | average(time 264, counter 112) |
| 36 | "７０ルーレットの時間" (22) | time 266 |
| 37 | "７０ルーレット平均時間" (20) | average(time 266, counter 117 + counter 136) |
| 38 | "４０ルーレットの時間" (22) | time 268 |
| 39 | "４０ルーレット平均時間" (20) | average(time 268, counter 122 + counter 141) |
| 40 | "ＪＰシューティング／ボスの時間" (12) | time 270 + time 272 (64-bit sum) |
| 41 | "ＪＰシューティング／ボス平均時間" (10) | average(time 270 + time 272, counter 149 + counter 156) |
"""

TIME1 = """
| 13 | "レンジルＪＰ払出ゲーム時間" (18) | time 276 |
| 14 | "払出ゲーム以外の時間" (22) | time 274 |
| 15 | "レンジルＪＰ払出時間合計" (20) | time 274 + time 276 |
| 16 | "レンジルＪＰ払出平均時間" (20) | average(time 274 + time 276, counter 107) |
| 17 | "ヴェスナＪＰ払出ゲーム時間" (18) | time 280 |
| 18 | "払出ゲーム以外の時間" (22) | time 278 |
| 19 | "ヴェスナＪＰ払出時間合計" (20) | time 278 + time 280 |
| 20 | "ヴェスナＪＰ払出平均時間" (20) | average(time 278 + time 280, counter 131) |
| 22 | "グランブをやっつけろの時間" (20) | time 286 |
| 23 | "グランブをやっつけろ平均時間" (18) | average(time 286, counter 163) |
| 24 | "プロペラジャンプの時間" (24) | time 288 |
| 25 | "プロペラジャンプ平均時間" (22) | average(time 288, counter 170) |
| 26 | "ダブルアップの時間" (28) | time 296 |
| 27 | "ダブルアップ平均時間" (26) | average(time 296, counter 195) |
| 28 | "ゾルパルーレットの時間" (22) | time 292 |
| 29 | "ゾルパルーレット平均時間" (20) | average(time 292, counter 179) |
| 30 | "メダルふうせんわりの時間" (22) | time 290 |
| 31 | "メダルふうせんわり平均時間" (20) | average(time 290, counter 173) |
| 32 | "ＤＸスピードブロックの時間" (20) | time 294 |
| 33 | "ＤＸスピードブロック平均時間" (18) | average(time 294, counter 188) |
| 35 | "みんなでジャンプの時間" (24) | time 284 |
| 36 | "みんなでジャンプ平均時間" (22) | average(time 284, counter 227) |
| 37 | "ファイアボールでねらえの時間" (18) | time 282 |
| 38 | "ファイアボールでねらえ平均時間" (16) | average(time 282, counter 215) |
| 40 | "エラー中の時間" (32) | time 248 |
| 41 | "テストモードの時間" (28) | time 250 |
| 42 | "その他" (40) | time 252 |
"""


# ---- reading the tables ----

def labels(text, column=None):
    """The label texts of a row: "text" (column) pairs, or bare texts at `column`."""
    if column is not None:
        return [(column, t) for t in re.findall(r'"([^"]*)"', text)]
    return [(int(c), t) for t, c in re.findall(r'"([^"]*)" \((\d+)\)', text)]


def counters_of(phrase):
    """Counter numbers of "a, b and c", "a to b" or "a + counter b"."""
    phrase = phrase.split("(")[0]
    m = re.match(r"\s*(\d+) to (\d+)", phrase)
    if m:
        return list(range(int(m.group(1)), int(m.group(2)) + 1))
    return [int(n) for n in re.findall(r"\d+", phrase)]


class Cell:
    """What a station cell shows: kind 'counter' ("%8d"), else a 64-bit value."""

    def __init__(self, phrase):
        phrase = phrase.strip()
        self.terms = []       # (counter, factor)
        self.times = []       # low-word counters of times
        self.divisor = None   # counters, for averages
        self.div32 = False
        m = re.match(r"average\((.*?), (.*)\)$", phrase)
        if m:
            self.kind = "average"
            self.times = [int(n) for n in re.findall(r"time (\d+)", m.group(1))]
            d = m.group(2)
            self.div32 = "counter" in d and "+" in d and "sum" not in d
            self.divisor = counters_of(d.replace("sum of counters", "").replace("counter", ""))
            return
        if phrase.startswith("time"):
            self.kind = "time"
            self.times = [int(n) for n in re.findall(r"time (\d+)", phrase)]
            return
        if phrase.startswith("product"):
            k, n = re.match(r"product (\d+) × (\d+)", phrase).groups()
            self.kind = "sum"
            self.terms = [(int(k), int(n))]
            return
        if phrase.startswith("sum of"):
            self.kind = "sum"
            body = phrase[len("sum of "):].split("(")[0]
            for k, n in re.findall(r"(\d+) × (\d+)", body):
                self.terms.append((int(k), int(n)))
            rest = re.sub(r"\d+ × \d+,?", "", body)
            rest = rest.replace("and counters", "").replace("counters", "")
            self.terms += [(k, 1) for k in counters_of(rest)]
            return
        k = int(re.match(r"(?:counter )?(\d+)", phrase).group(1))
        self.kind = "counter"
        self.terms = [(k, 1)]

    def value(self, obj, s):
        b = obj["blocks"][s]
        if self.kind in ("counter", "sum"):
            return sum(b[k] * n for k, n in self.terms)
        t = sum(b[k] | b[k + 1] << 32 for k in self.times) % M64
        if self.kind == "time":
            return t
        c = sum(b[k] for k in self.divisor)
        if self.div32:
            c %= M32
        return average(t, c)


def average(t, c):
    return 0 if t == 0 or c == 0 else (t // c) % M32


def parse(table, label_column=None):
    rows = []
    for line in table.strip().split("\n"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        rows.append({"row": int(cells[0]), "labels": labels(cells[1], label_column), "cell": Cell(cells[2]),
                     "total": cells[3] if len(cells) > 3 else "sum"})
    return rows


# ---- the pages ----
# Title pieces (column, row, text), item table (column, row, label), the
# page's other texts, X0 and the heading row.

def items_of(*labels_at):
    return [(12, r, t) for r, t in labels_at]


PAGES = {
    "normal": dict(title=[(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→通常ゲーム】")], items=items_of((4, "戻る")),
                   texts=[(20, 5, "（通常ゲームデータ）")], x0=52, head=5, rows=parse(NORMAL)),
    "fever": dict(title=[(12, 1, "【ＧＡＭＥ　ＤＡＴＡ→フィーバーチャンス"), (52, 1, "】")], items=items_of((2, "戻る")),
                  texts=[(20, 3, "（フィーバーデータ）")], x0=44, head=3,
                  rows=[{"row": 4, "labels": [(32, "発生回数")], "cell": Cell("sum of counters 15, 16, 17, 18"),
                         "total": "sum"}] + parse(FEVER)),
    "keyget": dict(title=[(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→カギゲットチャンス"), (52, 3, "】")], items=items_of((5, "戻る")),
                   texts=[], x0=44, head=6, rows=parse(KEYGET)),
    "chance": dict(title=[(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→チャンスゲーム】")],
                   items=items_of((4, "戻る"), (5, "　　グランブをやっつけろ"), (13, "　　プロペラジャンプ"),
                                  (17, "　ダブルアップ"), (21, "　　ゾルパルーレット"), (31, "　　メダルふうせんわり"),
                                  (38, "　　（ＤＸ）"), (39, "　　スピードブロックたたき")),
                   texts=[], x0=50, head=4, rows=parse(CHANCE)),
    "doubleup": dict(title=[(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→イベントゲーム→ダ"), (52, 3, "ブルアップ】")],
                     items=items_of((5, "戻る")), texts=[], x0=46, head=7, rows=parse(DOUBLEUP)),
    "party": dict(title=[(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→パーティゲーム】")], items=items_of((5, "戻る")), texts=[],
                  x0=46, head=7, rows=parse(PARTY)),
}
JP_TITLE = [(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→ＪＰチャレンジ】")]
JP_ITEMS = [items_of((5, "戻る"), (7, "ヴェスナＪＰＣのデータ")),
            items_of((5, "戻る"), (7, "ＪＰシューティング／ボスステージのデータ"), (8, "レンジルＪＰＣのデータ")),
            items_of((5, "戻る"), (7, "ヴェスナＪＰＣのデータ"))]
for i, table in enumerate([JP0, JP1, JP2]):
    PAGES["jp%d" % i] = dict(title=JP_TITLE, items=JP_ITEMS[i], texts=[(16, 10, "ページ　%2d／%2d" % (i + 1, 3))],
                             x0=52, head=10, rows=parse(table, 16))
TIME_TITLE = [(12, 3, "【ＧＡＭＥ　ＤＡＴＡ→タイムデータ】")]
TIME_ITEMS = items_of((5, "戻る"), (8, "ページ"))
PAGES["time0"] = dict(title=TIME_TITLE, items=TIME_ITEMS, x0=48, head=12, rows=parse(TIME0),
                      texts=[(16, 10, "ページ  %2d / %2d" % (1, 2)), (18, 8, "送り"), (16, 12, "（時間単位：秒）")])
PAGES["time1"] = dict(title=TIME_TITLE, items=TIME_ITEMS, x0=52, head=12, rows=parse(TIME1),
                      texts=[(16, 10, "ページ  %2d / %2d" % (2, 2)), (18, 8, "戻し"), (70, 6, "ステージのデータ"),
                             (20, 12, "（時間単位：秒）")])

NORMAL_BETS = [0, 1, 2, 3, 4]
FEVER_BETS = [38, 39, 40, 41, 42]
KEY_GAMES = [80, 81, 82]
KEY_DX_GAMES = [93, 94, 95]
JP_GAMES = [106, 130]
JP_ROULETTES = [112, 117, 122, 136, 141]


def total_of(obj, ks):
    return sum(obj["blocks"][s][k] for s in range(4) for k in ks)


def total(page, r, obj):
    """The total cell of a row."""
    cell, rule = r["cell"], r["total"]
    if "object index" in rule:
        return obj["party"][int(re.search(r"object index (\d+)", rule).group(1)) - 1192]
    if rule.startswith("sum over the four stations of counters"):
        return total_of(obj, counters_of(rule.split("counters", 1)[1].split("(")[0].replace("and", ",")))
    if cell.kind != "average":
        return sum(cell.value(obj, s) for s in range(4))
    t = sum(obj["blocks"][s][k] | obj["blocks"][s][k + 1] << 32 for s in range(4) for k in cell.times) % M64
    # The time page's totals: the summed times over the summed counts, but
    # rows 17, 21, 26, 28 by the totals of the bets and key chances, row 41
    # by the JP challenges and all roulettes, rows 36 and 38 of the second
    # screen by the party game counts.
    if page == "time0" and r["row"] == 41:
        return average(t, total_of(obj, JP_GAMES) + total_of(obj, JP_ROULETTES))
    if page == "time1" and r["row"] == 36:
        return average(t, obj["party"][1])
    if page == "time1" and r["row"] == 38:
        return average(t, obj["party"][0])
    return average(t, total_of(obj, cell.divisor))


def page_texts(name, obj):
    p = PAGES[name]
    out = list(p["title"]) + [(c, r, t) for c, r, t in p["items"]] + list(p["texts"])
    c0, r0 = p["items"][0][0], p["items"][0][1]
    out.append((c0 - 2, r0, "＞"))
    x0 = p["x0"]
    for i, h in enumerate(["サテライト１", "サテライト２", "サテライト３", "サテライト４"]):
        out.append((x0 + 20 * i, p["head"], h))
    out.append((x0 + 82, p["head"], "合　　計"))
    for r in p["rows"]:
        out += [(c, r["row"], t) for c, t in r["labels"]]
        for s in range(4):
            v = r["cell"].value(obj, s)
            out.append((x0 + 2 + 20 * s, r["row"], "%8d" % (s32(v) if r["cell"].kind == "counter" else s64(v))))
        out.append((x0 + 82, r["row"], "%8d" % s64(total(name, r, obj))))
    return out


def serial(texts):
    key = lambda t: (t[1], t[0], t[2].encode("cp932"))
    return "".join("%d,%d,%s\n" % (r, c, t) for c, r, t in sorted(texts, key=key))


# ---- the objects ----

rng = random.Random(96)


def value_at_scale(top):
    return rng.randrange(0, top) if top > 1 else 0


def random_object(scales):
    blocks = [[value_at_scale(rng.choice(scales)) for _ in range(298)] for _ in range(4)]
    return {"blocks": blocks, "party": [value_at_scale(rng.choice(scales)) for _ in range(2)]}


def filled(v):
    return {"blocks": [[v] * 298 for _ in range(4)], "party": [v, v]}


def times_only():
    o = filled(0)
    for s in range(4):
        for k in range(238, 298):
            o["blocks"][s][k] = rng.randrange(1, 100000) if k % 2 == 0 else 0
    return o


def half_words():
    """Every counter 2^31 (two of them add to 0 in 32 bits), the times as well."""
    return filled(1 << 31)


# Pages of every object; the scale objects check the totals only.
OBJECTS = [random_object([10, 1000, 1 << 20, 1 << 31, M32]), random_object([M32]),
           filled(0), filled(M32 - 1), times_only(), random_object([3, 40]), half_words()]
SCALES = [random_object([2]), random_object([1000]), random_object([1000000]), random_object([1 << 31]),
          random_object([M32]), filled(M32 - 1)]
TOTAL_COUNTERS = [130] + list(range(132, 149)) + list(range(150, 156)) + list(range(157, 163))

# ---- record operations ----
# Each call with its arguments, against a block filled near the top so
# additions wrap; a call's counters as the operation's table gives them.


def rec_jp_challenge(b, kind, result, jp, bet, hits, win):
    if kind == 0:
        b[106] += 1
        if result == 0:
            b[107] += 1
            b[108] += jp
        elif result == 3:
            b[112] += 1
        elif result == 2:
            b[117] += 1
        else:
            b[122] += 1
        b[127] += bet; b[128] += hits; b[129] += win
    elif kind == 1:
        b[130] += 1
        if result == 0:
            b[131] += 1
            b[132] += jp
        elif result == 2:
            b[136] += 1
        else:
            b[141] += 1
        b[146] += bet; b[147] += hits; b[148] += win


def rec_jp_roulette(b, kind, roulette, win, kr, kv, shots):
    if kind == 0:
        first = 113 if roulette == 3 else 118 if roulette == 2 else 123
    elif kind == 1:
        first = 137 if roulette == 2 else 142
    else:
        return
    for i, v in enumerate([win, kr, kv, shots]):
        b[first + i] += v


def rec_jp_payout(b, kind, win, key):
    if kind not in (0, 1):
        return
    base = 109 if kind == 0 else 133
    b[base] += win
    if key == 0:
        b[base + 1] += 1
    elif key == 1:
        b[base + 2] += 1


def rec_jp_shooting(b, bet, win, hit, bonus):
    b[149] += 1; b[150] += bet; b[151] += win; b[152] += hit
    b[153 if bonus == 0 else 154 if bonus == 1 else 155] += 1


def rec_grumb(b, bet, win, hits, defeated):
    b[163] += 1; b[164] += bet; b[165] += win
    b[166 if hits == 0 else 167 if hits == 1 else 168] += 1
    b[169] += defeated


def rec_zorpa(b, level, win):
    if level == 0 or level > 6:
        return
    b[179] += 1; b[181] += win; b[181 + level] += 1


def rec_party_shooting(b, bet, win, hit, bonus, bh, bd, bm, kr, kv):
    b[215] += 1; b[216] += bet; b[217] += win; b[218] += hit
    b[219 if bonus == 0 else 220 if bonus == 1 else 221] += 1
    for i, v in enumerate([bh, bd, bm, kr, kv]):
        b[222 + i] += v


def rec_party_jump(b, *values):
    b[227] += 1
    for i, v in enumerate(values):
        b[228 + i] += v


OPS = [("addJpChallengeStats", rec_jp_challenge, 6), ("addJpRouletteStats", rec_jp_roulette, 6),
       ("addJpPayoutGameStats", rec_jp_payout, 3), ("addJpShootingStats", rec_jp_shooting, 4),
       ("addGrumbGameStats", rec_grumb, 4), ("addZorpaRouletteStats", rec_zorpa, 2),
       ("addPartyShootingStats", rec_party_shooting, 9), ("addPartyJumpStats", rec_party_jump, 10)]
BIG = M32 - 3
CALLS = []
for op, (name, fn, n) in enumerate(OPS):
    def big_args(first):
        return list(first) + [BIG - i for i in range(n - len(first))]
    if name == "addJpChallengeStats":
        sets = [[k, r, 5000, 7, 2, 30] for k in (0, 1) for r in (0, 1, 2, 3, 9)] + [[2, 0, 1, 1, 1, 1], big_args([0, 3])]
    elif name == "addJpRouletteStats":
        sets = [[k, r, 70, 1, 2, 12] for k in (0, 1) for r in (0, 1, 2, 3, 9)] + [[5, 3, 1, 1, 1, 1], big_args([1, 2])]
    elif name == "addJpPayoutGameStats":
        sets = [[k, 300, key] for k in (0, 1) for key in (0, 1, 2)] + [[3, 300, 0], big_args([0])]
    elif name in ("addJpShootingStats", "addPartyShootingStats"):
        pos = 3
        sets = [[10, 20, 1] + [b] + ([4, 1, 50, 1, 0] if n == 9 else []) for b in (0, 1, 2, 7)]
        sets.append(big_args([]))
    elif name == "addGrumbGameStats":
        sets = [[5, 8, h, 3] for h in (0, 1, 2, 9)] + [big_args([])]
    elif name == "addZorpaRouletteStats":
        sets = [[lv, 30] for lv in (0, 1, 3, 6, 7, 182)] + [big_args([2])]
    else:
        sets = [list(range(1, 11)), big_args([])]
    for args in sets:
        for station in (1, 3, 4, -1):
            if station in (4, -1) and args is not sets[0]:
                continue
            CALLS.append((op, station, args))


def run_call(op, station, args):
    """The changed counters (station, k, before, after) of a call on a fresh block."""
    before = [[(s * 298 + k) * 2654435761 % M32 if k % 3 else M32 - 1 - k for k in range(298)] for s in range(4)]
    after = [list(b) for b in before]
    if 0 <= station < 4:
        OPS[op][1](after[station], *args)
        after[station] = [v % M32 for v in after[station]]
    return before, [(s, k, after[s][k]) for s in range(4) for k in range(298) if after[s][k] != before[s][k]]


# ---- the income data page ----
# Per station: IN, WIN, IN (double-up), WIN (double-up) since the record
# was made and since the payout-rate period began, the payout rate, the
# wave and shooting stocks, the party step, the JP step gauge and the keys.
INCOME = {
    "total": [[3000000000, 2900000000, 1500000000, 100], [0, 500, 0, 20], [12345, 20000, 100, 50],
              [4294967295, 4294967295, 4294967295, 0]],
    "rate": [[70000, 60000, 500, 400], [0, 0, 0, 0], [100, 0, 5, 7], [3000000000, 3000000000, 2000000000, 1]],
    "payout": [84, 90, 75, 100],
    "wave": [12.5, -130.0, 0.0, 99999.0],
    "shooting": [130.0, 0.4, -0.6, 7.0],
    "step": [0, 3, 16, 255],
    "gauge": [100, 151, 0, 65535],
    "keys": [[0, 16], [17, 3], [200, 255], [1, 2]],
    "main": -1234.5,
    "jp": 500.0,
}


def income_texts():
    I = INCOME
    out = [(12, 3, "【ＧＡＭＥ　ＤＥＴＡ→インカムデータ】"), (12, 5, "戻る"), (10, 5, "＞")]
    for i, h in enumerate(["サテライト１", "サテライト２", "サテライト３", "サテライト４"]):
        out.append((44 + 20 * i, 7, h))
    out.append((126, 7, "合　　計"))
    out += [(20, 9, "累計データ"), (34, 9, "ＢＥＴ"), (34, 10, "ＷＩＮ"), (20, 12, "総計データ"), (34, 12, "ＢＥＴ"),
            (34, 13, "ＷＩＮ"), (32, 14, "Ｐ／Ｏ率"), (28, 15, "設定Ｐ／Ｏ率"), (18, 17, "サテライト調整ストック"),
            (22, 19, "メイン調整ストック"), (30, 21, "ＪＰ初期値"), (18, 23, "シューティングストック"),
            (24, 25, "パーティステップ"), (22, 27, "ＪＰステップゲージ"), (30, 29, "レンジルカギ"), (30, 31, "ヴェスナカギ")]
    sums = [0] * 4
    steps = 0
    for s in range(4):
        x = 44 + 20 * s
        t, r = I["total"][s], I["rate"][s]
        cells = [(t[0] + t[2]) % M32, (t[1] + t[3]) % M32, (r[0] + r[2]) % M32, (r[1] + r[3]) % M32]
        for i, v in enumerate(cells):
            sums[i] += v
        for row, v in zip((9, 10, 12, 13), cells):
            out.append((x + 2, row, "%8d" % s32(v)))
        po = 0.0 if cells[3] == 0 or cells[2] == 0 else f32(cells[3] * 100 / cells[2])
        out.append((x + 4, 14, "%5.1f%%" % po))
        out.append((x + 6, 15, "%3d%%" % I["payout"][s]))
        out.append((x + 5, 17, "%+5.0f" % f32(I["wave"][s])))
        out.append((x + 4, 19, "－－－"))
        out.append((x + 5, 21, "%+5.0f" % f32(I["jp"])))
        out.append((x + 5, 23, "%+5.0f" % f32(I["shooting"][s])))
        steps += I["step"][s]
        out.append((x + 2, 25, "%8d" % I["step"][s]))
        out.append((x + 2, 27, "%3d / 50" % (min(I["gauge"][s], 150) // 2)))
        out.append((x + 2, 29, "%8d" % min(I["keys"][s][0], 16)))
        out.append((x + 2, 31, "%8d" % min(I["keys"][s][1], 16)))
    for row, v in zip((9, 10, 12, 13), sums):
        out.append((126, row, "%8d" % v))
    po = 0.0 if sums[3] == 0 or sums[2] == 0 else f32(sums[3] * 100 / sums[2])
    out.append((128, 14, "%5.1f%%" % po))
    for row in (15, 17, 21, 23, 27, 29, 31):
        out.append((128, row, "－－－"))
    out.append((129, 19, "%+5.0f" % f32(I["main"])))
    out.append((126, 25, "%8d" % steps))
    return out


# ---- writing ----

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", '\\n"\n    "') + '"'


def c_object(o):
    rows = ["{" + ",".join("%du" % v for v in b) + "}" for b in o["blocks"]]
    return "{{" + ",\n  ".join(rows) + "}, {%du, %du}}" % tuple(o["party"])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    w = []
    w.append("// Written by stats_pages_golden.py; do not edit.")
    w.append("static const StatsObject kStatsObjects[] = {")
    w += [c_object(o) + "," for o in OBJECTS]
    w.append("};")
    w.append("static const StatsObject kStatsScales[] = {")
    w += [c_object(o) + "," for o in SCALES]
    w.append("};")
    w.append("static const StatsPageText kStatsPageTexts[] = {")
    for i, o in enumerate(OBJECTS):
        for name in PAGES:
            w.append("{%d, %s,\n    %s}," % (i, c_string(name), c_string(serial(page_texts(name, o)))))
    w.append("};")
    w.append("static const uint32_t kStatsTotalCounters[] = {%s};" % ", ".join(map(str, TOTAL_COUNTERS)))
    w.append("static const StatsTotals kStatsTotals[] = {")
    for o in OBJECTS + SCALES:
        named = [total_of(o, ks) for ks in (NORMAL_BETS, FEVER_BETS, KEY_GAMES, KEY_DX_GAMES, JP_GAMES, JP_ROULETTES)]
        each = [total_of(o, [k]) for k in TOTAL_COUNTERS]
        w.append("{{%s}, {%s}}," % (", ".join("%dull" % v for v in named), ", ".join("%dull" % v for v in each)))
    w.append("};")
    w.append("static const StatsCall kStatsCalls[] = {")
    for op, station, args in CALLS:
        _, changed = run_call(op, station, args)
        args = args + [0] * (10 - len(args))
        w.append("{%d, %d, {%s}, %d, {%s}}," % (op, station, ", ".join("%du" % (a % M32) for a in args), len(changed),
                                                ", ".join("{%d, %d, %du}" % c for c in changed)))
    w.append("};")
    I = INCOME
    w.append("static const uint32_t kIncomeTotal[4][4] = {%s};" % ", ".join("{%s}" % ", ".join("%du" % v for v in r) for r in I["total"]))
    w.append("static const uint32_t kIncomeRate[4][4] = {%s};" % ", ".join("{%s}" % ", ".join("%du" % v for v in r) for r in I["rate"]))
    w.append("static const uint8_t kIncomePayout[4] = {%s};" % ", ".join(map(str, I["payout"])))
    w.append("static const float kIncomeWave[4] = {%s};" % ", ".join("%rf" % v for v in I["wave"]))
    w.append("static const float kIncomeShooting[4] = {%s};" % ", ".join("%rf" % v for v in I["shooting"]))
    w.append("static const uint8_t kIncomeStep[4] = {%s};" % ", ".join(map(str, I["step"])))
    w.append("static const uint16_t kIncomeGauge[4] = {%s};" % ", ".join(map(str, I["gauge"])))
    w.append("static const uint8_t kIncomeKeys[4][2] = {%s};" % ", ".join("{%d, %d}" % tuple(k) for k in I["keys"]))
    w.append("static const float kIncomeMain = %rf, kIncomeJp = %rf;" % (I["main"], I["jp"]))
    w.append("static const char* const kStatsIncomeTexts = %s;" % c_string(serial(income_texts())))
    with open(os.path.join(here, "stats_pages_golden.inc"), "w", encoding="utf-8") as f:
        f.write("\n".join(w) + "\n")


if __name__ == "__main__":
    main()
