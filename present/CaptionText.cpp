// Caption texts, kept in UTF-8 exactly as the player sees them.
// SPDX-License-Identifier: MIT
#include "CaptionText.h"

namespace quorrel {

namespace {
// Score and level as the running caption ends (full-width colon, four spaces apart).
QString ScoreAndLevel(int32_t score, uint8_t level) {
    return QStringLiteral("得分：%1    第%2关").arg(score).arg(level);
}
}  // namespace

QString StartCaption() {
    return QStringLiteral("Quorrel(多媒体版)    得分:0    第1关");
}

QString RunningCaption(int32_t score, uint8_t level) {
    return QStringLiteral("Quorrel(DirectX版)    ") + ScoreAndLevel(score, level);
}

QString PlayAreaName() {
    return QStringLiteral("游戏区域");
}

QString PlayAreaDescription(int32_t score, uint8_t level, bool over) {
    // "游戏结束": game over; first, so that a reader that is cut short still says it.
    return over ? QStringLiteral("游戏结束    ") + ScoreAndLevel(score, level)
                : ScoreAndLevel(score, level);
}

}  // namespace quorrel
