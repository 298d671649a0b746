// A clickable web or e-mail link: underlined, hand cursor, and a second colour once followed.
// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QUrl>

namespace quorrel {

class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    // Shows `text`; a click, Enter or Space while it has the focus, or an assistive tool's
    // press action asks the desktop to open `target`. Reached with Tab like a button, and
    // framed while it has the focus; a screen reader sees a link.
    LinkLabel(const QString& text, const QUrl& target, QWidget* parent = nullptr);

    static constexpr QRgb NormalColour = 0x3C3C78;    // RGB 60, 60, 120
    static constexpr QRgb FollowedColour = 0x825F46;  // RGB 130, 95, 70

    QUrl Target;
    bool Followed() const { return IsFollowed; }
    // Asks the desktop's opener to open the target and returns at once. The colour changes
    // only when the opener exits reporting success; a failure leaves it and shows nothing.
    void Follow();
    // Emitted when the opener has answered, whatever it answered.
    Q_SIGNAL void OpenerDone(bool opened);

    // The program run with the target as its one argument; tests put a fake in its place.
    static inline QString Opener = QStringLiteral("xdg-open");

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Recolour();
    bool IsFollowed = false;
};

}  // namespace quorrel
