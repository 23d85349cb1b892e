// The projects page's detail card: the selected project's title, status and folder, its tools
// row, the episode table with the lines under it, and the panel of actions at the right.
#include "app/db/status.h"
#include "native/kit/ui.h"
#include "native/pages/projects/cover_strip.h"
#include "native/pages/projects/projects_page.h"
#include "native/pages/projects/uncertain_cues.h"
#include "native/pages/projects/variant_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <tuple>

namespace native {

using namespace theme;

namespace {

const QString EMPTY_HINT =
    QStringLiteral("还没有项目。点击右上角「＋ 新建项目」，选择短剧素材目录即可开始。");

// The start button's own look: a grey button while there is nothing to start, so the one
// accent button on the panel never invites a click that does nothing.
ui::ButtonStyle start_style() {
    ui::ButtonStyle style = ui::primary_style();
    style.disabled_bg = "#dde5ee";
    style.disabled_fg = "#8fa0b3";
    return style;
}

// A line under the episode table, hidden until it has something to say.
QLabel* note_line(QWidget* parent, const char* name, const QString& spoken, const char* colour) {
    QLabel* line = ui::text_label(parent, {}, 10, normal, colour);
    line->setObjectName(name);
    line->setWordWrap(true);
    line->setAccessibleName(spoken);
    line->hide();
    return line;
}

} // namespace

QWidget* ProjectsPage::build_detail_card() {
    auto* card = new ui::Card(this);
    card->setObjectName("detail_card");
    card->setMinimumHeight(DETAIL_MIN_HEIGHT);
    auto* split = new QHBoxLayout(card);
    split->setContentsMargins(16, 14, 14, 14);
    split->setSpacing(14);
    split->addWidget(build_detail_left(card), 1);
    split->addWidget(build_actions_panel(card));
    return card;
}

QWidget* ProjectsPage::build_detail_left(QWidget* card) {
    auto* left = new QWidget(card);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(build_detail_head(left));
    column->addLayout(build_detail_tools(left));
    variants_ = new VariantPanel(left);
    connect(variants_, &VariantPanel::changed, this, [this] { refresh(true); });
    column->addWidget(variants_);
    // The episodes and the covers share the card, a tab each; the episode table takes whatever
    // height the card has: a taller card shows more episodes.
    auto* tabs = new QTabWidget(left);
    tabs->setObjectName("detail_tabs");
    tabs->setDocumentMode(true);
    tabs->addTab(build_episode_table(tabs), QStringLiteral("分集"));
    cover_strip_ = new CoverStrip(tabs);
    tabs->addTab(cover_strip_, QStringLiteral("封面"));
    column->addWidget(tabs, 1);
    build_detail_notes(left, column);
    return left;
}

QHBoxLayout* ProjectsPage::build_detail_head(QWidget* left) {
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    detail_title_ = ui::text_label(left, projects::DETAIL_TITLE, 12.5, bold, TEXT);
    detail_title_->setObjectName("detail_title");
    pill_ = new ui::Pill(left, {}, SOFT, MUTED, 22);
    pill_->setObjectName("status_pill");
    // The filing number beside the title, whole as far as the card allows: the tools below take
    // the row under it.
    filing_label_ = ui::line_label(left, {}, 9.5, normal, MUTED);
    filing_label_->setObjectName("filing_no");
    filing_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_label_ = ui::line_label(left, {}, 9.5, normal, FAINT);
    source_label_->setObjectName("source");
    source_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(detail_title_);
    head->addWidget(pill_, 0, Qt::AlignVCenter);
    head->addWidget(filing_label_, 2);
    head->addWidget(source_label_, 1, Qt::AlignRight | Qt::AlignVCenter);
    return head;
}

QHBoxLayout* ProjectsPage::build_detail_tools(QWidget* left) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    folder_button_ = ui::ghost_button(
        left, QStringLiteral("打开项目目录"), [this] { open_project_folder(); }, 96, 26);
    folder_button_->setObjectName("open_folder");
    folder_button_->setToolTip(QStringLiteral("打开项目的输出目录（在项目列表中按 Enter）"));
    report_button_ = ui::ghost_button(
        left, QStringLiteral("打开质检报告"), [this] { open_report(); }, 96, 26);
    report_button_->setObjectName("open_report");
    report_button_->setToolTip(QStringLiteral("打开输出目录中的质检报告.html"));
    schedule_button_ = ui::ghost_button(
        left, QStringLiteral("定时开始…"), [this] { schedule_start(); }, 96, 26);
    schedule_button_->setObjectName("schedule");
    edit_filing_button_ = ui::ghost_button(
        left, QStringLiteral("修改备案号"), [this] { edit_filing(); }, 96, 26);
    edit_filing_button_->setObjectName("edit_filing");
    edit_licensor_button_ = ui::ghost_button(
        left, QStringLiteral("修改授权方"), [this] { edit_licensor(); }, 96, 26);
    edit_licensor_button_->setObjectName("edit_licensor");
    preview_button_ = ui::ghost_button(
        left, QStringLiteral("生成预览帧"), [this] { preview_project(); }, 96, 26);
    preview_button_->setObjectName("preview");
    for (QPushButton* b : {folder_button_, report_button_, schedule_button_, edit_licensor_button_,
                           edit_filing_button_, preview_button_})
        row->addWidget(b);
    row->addStretch(1);
    return row;
}

QWidget* ProjectsPage::build_episode_table(QWidget* left) {
    auto* holder = new QWidget(left);
    ui::stack_layout(holder);
    std::tie(episodes_, std::ignore) =
        ui::make_table(holder,
                       {{"idx", "集", ui::Align::center},
                        {"src", "源文件", ui::Align::left},
                        {"status", "状态", ui::Align::center},
                        {"stage", "阶段", ui::Align::left},
                        {"dur", "时长", ui::Align::center},
                        {"sub", "字幕", ui::Align::center},
                        {"qc", "质检", ui::Align::center}},
                       {44, 250, 76, 130, 66, 52, 76}, 5, {}, QStringLiteral("分集"));
    episodes_->setObjectName("episodes");
    episodes_->tag_configure(status_tag(status::Episode::done), QColor(OK));
    episodes_->tag_configure(status_tag(status::Episode::failed), QColor(ERR));
    episodes_->tag_configure(status_tag(status::Episode::run), QColor(ACCENT));
    // The menu comes from the page's event filter, which tells the mouse from the keyboard.
    episodes_->installEventFilter(this);
    episodes_->viewport()->installEventFilter(this);
    return holder;
}

void ProjectsPage::build_detail_notes(QWidget* left, QVBoxLayout* column) {
    scan_note_ = note_line(left, "scan_note", QStringLiteral("分集预览"), FAINT);
    failures_ = note_line(left, "failures", QStringLiteral("失败原因"), ERR);
    numbering_ = note_line(left, "numbering", QStringLiteral("编号检查"), WARN);
    qc_summary_ = note_line(left, "qc_summary", QStringLiteral("质检结果"), MUTED);
    qc_summary_->setWordWrap(false);
    empty_hint_ = ui::text_label(left, EMPTY_HINT, 11, normal, FAINT);
    empty_hint_->setObjectName("empty_hint");
    empty_hint_->setWordWrap(true);
    empty_hint_->hide();
    uncertain_ = new projects::UncertainCues(left);
    for (QLabel* line :
         {scan_note_, failures_, numbering_, qc_summary_, static_cast<QLabel*>(uncertain_), empty_hint_})
        column->addWidget(line);
}

QWidget* ProjectsPage::build_actions_panel(QWidget* card) {
    auto* panel = new QFrame(card);
    panel->setObjectName("actions_panel");
    panel->setFixedWidth(252);
    panel->setStyleSheet(
        QStringLiteral("QFrame#actions_panel{background:%1;border:none;border-radius:10px;}").arg(SOFT));
    auto* actions = new QVBoxLayout(panel);
    actions->setContentsMargins(26, 16, 26, 14);
    actions->setSpacing(8);
    progress_ = new QProgressBar(panel);
    progress_->setObjectName("progress");
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setStyleSheet(QStringLiteral("QProgressBar{background:#dde5ee;border:none;border-radius:3px;}"
                                            "QProgressBar::chunk{background:%1;border-radius:3px;}")
                                 .arg(ACCENT));
    progress_->setAccessibleName(QStringLiteral("处理进度"));
    actions->addWidget(progress_);
    stage_label_ = ui::text_label(panel, projects::NO_SELECTION_STAGE, 9.5, normal, MUTED);
    stage_label_->setObjectName("stage");
    stage_label_->setWordWrap(true);
    stage_label_->setFixedWidth(220);
    stage_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    actions->addWidget(stage_label_);
    estimate_ = ui::text_label(panel, {}, 9.5, bold, ACCENT);
    estimate_->setObjectName("estimate");
    estimate_->setFixedWidth(220);
    estimate_->setAccessibleName(QStringLiteral("预计剩余时间"));
    estimate_->hide();
    actions->addWidget(estimate_);
    actions->addStretch(1);
    build_action_buttons(panel, actions);
    return panel;
}

void ProjectsPage::build_action_buttons(QWidget* panel, QVBoxLayout* actions) {
    start_button_ = ui::button(
        panel, QStringLiteral("开始处理"), [this] { start(); }, 200, 32, start_style());
    start_button_->setObjectName("start");
    stop_button_ = ui::ghost_button(
        panel, QStringLiteral("暂停处理"), [this] { stop(); }, 200, 32);
    stop_button_->setObjectName("stop");
    retry_button_ = ui::ghost_button(
        panel, QStringLiteral("重试失败分集"), [this] { retry(); }, 200, 32);
    retry_button_->setObjectName("retry");
    docs_button_ = ui::ghost_button(
        panel, QStringLiteral("生成交付资料"), [this] { generate_docs(); }, 200, 32);
    docs_button_->setObjectName("docs");
    for (QPushButton* b : {start_button_, stop_button_, retry_button_, docs_button_})
        actions->addWidget(b);
    auto* last = new QHBoxLayout();
    last->setSpacing(8);
    publish_button_ = ui::ghost_button(
        panel, QStringLiteral("发布"), [this] { publish(); }, 96, 32);
    publish_button_->setObjectName("publish");
    delete_button_ = ui::danger_button(
        panel, QStringLiteral("删除"), [this] { remove(); }, 96, 32);
    delete_button_->setObjectName("delete");
    delete_button_->setToolTip(QStringLiteral("删除项目（在项目列表中按 Delete）"));
    last->addWidget(publish_button_);
    last->addStretch(1);
    last->addWidget(delete_button_);
    actions->addLayout(last);
}

} // namespace native
