#include "native/kit/card.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui {

using namespace theme;

Card::Card(QWidget* master, const CardOptions& options) : QFrame(master), options_(options) {
    // A class selector keeps the look on the card itself (children keep their own backgrounds)
    // and leaves the object name free for the page.
    setStyleSheet(QStringLiteral("ui--Card{background:%1;border:%2px solid %3;border-radius:%4px;}")
                      .arg(options.fg)
                      .arg(options.border_width)
                      .arg(options.border_width > 0 ? options.border_color : QStringLiteral("transparent"))
                      .arg(options.corner_radius));
    if (options.height >= 0)
        setFixedHeight(options.height);
    if (options.width >= 0)
        setFixedWidth(options.width);
}

} // namespace ui
