// Caption texts, kept in UTF-8 exactly as the player sees them.
#include "CaptionText.h"

namespace quorrel {

QString StartCaption() {
    return QStringLiteral("Quorrel(多媒体版)    得分:0    第1关");
}

QString RunningCaption(int32_t score, uint8_t level) {
    return QStringLiteral("Quorrel(DirectX版)    得分：%1    第%2关").arg(score).arg(level);
}

}  // namespace quorrel
