#include "native/pages/projects/uncertain_cues.h"

#include "app/db/status.h"
#include "native/kit/theme.h"

namespace native::projects {

UncertainCues::UncertainCues(QWidget* parent) : QLabel(parent) {
    setObjectName("uncertain_cues");
    setFont(theme::font_px(10));
    setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(QLatin1String(theme::WARN)));
    setWordWrap(true);
    setToolTip(QStringLiteral("每条字幕的置信度和识别来源在各集的 .ocr.json 中"));
    hide();
}

void UncertainCues::show_for(const std::vector<db::Episode>& episodes) {
    const QString uncertain = status::uncertain_text(episodes);
    if (uncertain.isEmpty()) {
        clear_line();
        return;
    }
    const QString text = QStringLiteral("识别字幕置信度较低：%1").arg(uncertain);
    setText(text);
    setAccessibleName(text);
    show();
}

void UncertainCues::clear_line() {
    clear();
    setAccessibleName({});
    hide();
}

} // namespace native::projects
