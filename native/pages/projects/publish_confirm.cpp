#include "native/pages/projects/publish_confirm.h"

#include "native/kit/ui.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace native {

using namespace theme;

namespace {

const QString TITLE = QStringLiteral("发布交付");
const QString OK_TEXT = QStringLiteral("确认发布");

// The kit's confirmation with room for the list: the question, then one line per obstacle in
// the colour of its weight (scrolling when there are many), the red button when one is serious.
class PublishDialog : public ui::Dialog {
public:
    bool result = false;

    PublishDialog(QWidget* parent, const QString& name, const std::vector<rules::Obstacle>& obstacles,
                  bool danger)
        : ui::Dialog(parent, TITLE, 560, std::clamp(236 + 26 * int(obstacles.size()), 236, 520)) {
        setObjectName("publish_dialog");
        QLabel* question = ui::text_label(body, QStringLiteral("确认将「%1」标记为已交付发布？").arg(name),
                                          12.5, normal, TEXT);
        question->setObjectName("message");
        question->setWordWrap(true);
        ui::place(body, question);
        if (!obstacles.empty())
            ui::place(body, list(obstacles));
        body_layout()->addStretch(1);
        ui::ButtonStyle look = ui::primary_style();
        if (danger) {
            look.bg = ERR;
            look.hover = "#991b1b";
        }
        QPushButton* ok = ui::button(
            footer, OK_TEXT,
            [this] {
                result = true;
                accept();
            },
            96, 36, look);
        ok->setObjectName("ok");
        QPushButton* cancel = ui::ghost_button(
            footer, QStringLiteral("取消"), [this] { reject(); }, 88);
        cancel->setObjectName("cancel");
        add_button(ok);
        add_button(cancel);
        // A delivery with a serious gap needs a deliberate press, not Enter.
        (danger ? cancel : ok)->setDefault(true);
        (danger ? cancel : ok)->setFocus();
    }

private:
    QWidget* list(const std::vector<rules::Obstacle>& obstacles) {
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName("obstacles");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        scroll->viewport()->setAutoFillBackground(false);
        auto* inner = new QWidget(scroll);
        inner->setObjectName("obstacle_lines");
        inner->setStyleSheet(QStringLiteral("QWidget#obstacle_lines{background:transparent;}"));
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(4);
        column->addWidget(ui::text_label(inner, QStringLiteral("注意："), 11, bold, TEXT));
        const QStringList lines = rules::obstacle_lines(obstacles);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool serious = obstacles[size_t(i)].weight == rules::Weight::serious;
            QLabel* label = ui::text_label(inner, lines[i], 11, normal, serious ? ERR : WARN);
            label->setObjectName(serious ? "serious" : "notice");
            label->setWordWrap(true);
            label->setAccessibleName(lines[i]);
            column->addWidget(label);
        }
        column->addStretch(1);
        scroll->setWidget(inner);
        return scroll;
    }
};

} // namespace

QString publish_question(const QString& project_name, const std::vector<rules::Obstacle>& obstacles) {
    QString question = QStringLiteral("确认将「%1」标记为已交付发布？").arg(project_name);
    if (!obstacles.empty())
        question += QStringLiteral("\n\n注意：\n") + rules::obstacle_lines(obstacles).join('\n');
    return question;
}

bool confirm_publish(QWidget* parent, const db::Project& project,
                     const std::vector<rules::Obstacle>& obstacles) {
    const bool danger = rules::any_serious(obstacles);
    // Answered through the kit's seam as its own confirmation is, and recorded the same way.
    const std::optional<ui::script::Answer> answered = ui::script::take_answer();
    ui::script::record(QStringLiteral("confirm"), TITLE, publish_question(project.name, obstacles), OK_TEXT,
                       danger, answered.has_value());
    if (answered)
        return *answered == ui::script::Answer::ok;
    QPointer<PublishDialog> dialog = new PublishDialog(parent, project.name, obstacles, danger);
    dialog->wait();
    const bool result = dialog && dialog->result;
    delete dialog.data();
    return result;
}

} // namespace native
