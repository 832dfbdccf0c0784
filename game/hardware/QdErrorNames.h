// The names of the cabinet's error codes, as its error table gives them.
// Internal to each file that includes it: the game's sources store the
// texts in the program's code page, the content writers and the monitor in
// UTF-8, so each keeps its own copy in its own encoding.
#pragma once
#include <cstdint>

// "不明なエラー" for a code the table does not name.
static inline const char* qdErrorName(uint32_t code, uint32_t subCode) {
    if (code >= 1101 && code <= 1104) return "メダル投入口エラー";
    if (code >= 2101 && code <= 2104) return "メダルホッパーエラー";
    static const char* const kOverPaid[4][4] = {
        {"1P(レンジルＳＴ)オーバーペイド01", "1P(レンジルＳＴ)オーバーペイド100", "1P(レンジルＳＴ)オーバーペイドA",
         "1P(レンジルＳＴ)オーバーペイドB"},
        {"2P(あおペルクウィットＳＴ)オーバーペイド01", "2P(あおペルクウィットＳＴ)オーバーペイド100",
         "2P(あおペルクウィットＳＴ)オーバーペイドA", "2P(あおペルクウィットＳＴ)オーバーペイドB"},
        {"3P(ブレムＳＴ)オーバーペイド01", "3P(ブレムＳＴ)オーバーペイド100", "3P(ブレムＳＴ)オーバーペイドA",
         "3P(ブレムＳＴ)オーバーペイドB"},
        {"4P(きいろペルクウィットＳＴ)オーバーペイド01", "4P(きいろペルクウィットＳＴ)オーバーペイド100",
         "4P(きいろペルクウィットＳＴ)オーバーペイドA", "4P(きいろペルクウィットＳＴ)オーバーペイドB"},
    };
    if (code >= 2301 && code <= 2304 && subCode >= 1 && subCode <= 4) return kOverPaid[code - 2301][subCode - 1];
    switch (code) {
    case 7001: return "I/O基板エラー";
    case 7101: return "I/O基板 書き換えエラー";
    case 7201: return "I/O基板 通信タイムアウトエラー";
    case 8001: return "バックアップRAMエラー";
    case 8101: return "バックアップデータエラー";
    case 8201: return "時計電池切れ";
    default: break;
    }
    if (code >= 9801 && code <= 9804) return "調整中";
    if (code >= 9901 && code <= 9904) return "メンテナンスドアオープン";
    return "不明なエラー";
}
