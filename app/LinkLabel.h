// A clickable web or e-mail link: underlined, hand cursor, and a second colour once followed.
#pragma once

#include <QLabel>
#include <QUrl>

namespace quorrel {

class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    // Shows `text`; a click asks the desktop to open `target`.
    LinkLabel(const QString& text, const QUrl& target, QWidget* parent = nullptr);

    static constexpr QRgb NormalColour = 0x3C3C78;    // RGB 60, 60, 120
    static constexpr QRgb FollowedColour = 0x825F46;  // RGB 130, 95, 70

    QUrl Target;
    bool Followed() const { return IsFollowed; }
    // Opens the target; the colour changes only if the desktop accepted it.
    bool Follow();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Recolour();
    bool IsFollowed = false;
};

}  // namespace quorrel
