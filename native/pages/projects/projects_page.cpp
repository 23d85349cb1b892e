// The projects page: layout, polling and the detail of the selected project. The actions live
// in page_projects_actions.cpp.
#include "native/pages/projects/projects_page.h"
#include "app/db/status.h"
#include "native/pages/projects/variant_panel.h"

#include "app/db/error.h"
#include "app/db/projects.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"
#include "native/shell/inbox_watch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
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

// Keeps a table's scroll position across a redraw that takes its rows out and puts them back.
class KeepScroll {
public:
    KeepScroll(ui::Table* table, bool keep)
        : table_(table), keep_(keep), v_(table->verticalScrollBar()->value()),
          h_(table->horizontalScrollBar()->value()) {}
    ~KeepScroll() {
        if (!keep_)
            return;
        // The view lays its rows out lazily; the range must be current before the value is set.
        table_->doItemsLayout();
        table_->verticalScrollBar()->setValue(v_);
        table_->horizontalScrollBar()->setValue(h_);
    }

private:
    ui::Table* table_;
    bool keep_;
    int v_;
    int h_;
};

// A failed episode's reason on every cell of its row; other rows carry none.
// The failure reason on every cell but the check's, which carries the check's own reasons.
void set_reason_tip(QTreeWidgetItem* item, const QString& reason, int check_column) {
    if (item->toolTip(0) == reason)
        return;
    for (int c = 0; c < item->columnCount(); ++c)
        if (c != check_column)
            item->setToolTip(c, reason);
}

// The check's mark in its colour (over the row's own) with its reasons as the tooltip.
void set_check_mark(QTreeWidgetItem* item, const projects::CheckMark& mark, int column) {
    if (mark.colour.isEmpty())
        item->setData(column, Qt::ForegroundRole, item->data(0, Qt::ForegroundRole));
    else
        item->setForeground(column, QColor(mark.colour));
    if (item->toolTip(column) != mark.tip)
        item->setToolTip(column, mark.tip);
}

} // namespace

ProjectsPage::ProjectsPage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    setObjectName("page_projects");
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(build_toolbar());
    layout->addWidget(build_table_card(), 1);
    layout->addWidget(build_detail_card());

    clear_detail();
    refresh(true);
    update_license_line();

    poller_ = new ProjectPoller(this);
    tick_timer_ = new QTimer(this);
    tick_timer_->setSingleShot(true);
    connect(tick_timer_, &QTimer::timeout, this, &ProjectsPage::tick);
    tick_timer_->start(TICK_MS);
}

void ProjectsPage::show_inbox_line(const QString& line) {
    inbox_line_->setText(line);
    inbox_line_->setAccessibleName(line);
    inbox_line_->setVisible(!line.isEmpty());
}

ProjectsPage::~ProjectsPage() {
    if (docs_thread_.joinable())
        docs_thread_.join();
}

// ---- layout -----------------------------------------------------------------------------------

QWidget* ProjectsPage::build_toolbar() {
    auto* bar = new ui::Card(this, {.height = 58});
    bar->setObjectName("toolbar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(8);

    search_ = new QLineEdit(bar);
    search_->setObjectName("search");
    ui::style_entry(search_, 12, 36);
    search_->setFixedWidth(260);
    search_->setPlaceholderText(QStringLiteral("搜索项目名称 / 授权方"));
    search_->setAccessibleName(QStringLiteral("搜索项目"));
    search_->setClearButtonEnabled(true);
    // A folder dropped on the search_ box opens the new-project dialog like anywhere else on
    // the page, instead of pasting its path as a search_.
    search_->setAcceptDrops(false);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(true); });
    row->addWidget(search_);
    row->addSpacing(6);
    license_line_ = ui::text_label(bar, {}, 10.5, normal, WARN);
    license_line_->setObjectName("license_reminder");
    license_line_->setTextFormat(Qt::RichText);
    license_line_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    license_line_->setFocusPolicy(Qt::TabFocus);
    license_line_->hide();
    connect(license_line_, &QLabel::linkActivated, this,
            [this] { shell()->navigate(QStringLiteral("licenses")); });
    row->addWidget(license_line_);
    // What the watched inbox last did; hidden while the inbox is off or has done nothing.
    inbox_line_ = ui::text_label(bar, {}, 10.5, normal, MUTED);
    inbox_line_->setObjectName("inbox_line");
    inbox_line_->setTextFormat(Qt::PlainText);
    connect(app().inbox, &InboxWatch::line_changed, this, &ProjectsPage::show_inbox_line);
    show_inbox_line(app().inbox->line());
    row->addWidget(inbox_line_);
    row->addStretch(1);

    QPushButton* refresh_button = ui::ghost_button(
        bar, QStringLiteral("刷新"), [this] { refresh(true); }, 64);
    refresh_button->setObjectName("refresh");
    QPushButton* open_button = ui::ghost_button(
        bar, QStringLiteral("打开输出目录"), [this] { open_output(false); }, 112);
    open_button->setObjectName("open_output");
    QPushButton* new_button = ui::primary_button(
        bar, QStringLiteral("＋ 新建项目"), [this] { new_project(); }, 118, 36);
    new_button->setObjectName("new_project");
    new_button->setAccessibleName(QStringLiteral("新建项目"));
    QPushButton* batch_button = ui::ghost_button(
        bar, QStringLiteral("批量新建"), [this] { batch_new(); }, 96);
    batch_button->setObjectName("batch_new");
    row->addWidget(refresh_button);
    row->addWidget(open_button);
    row->addWidget(batch_button);
    row->addWidget(new_button);
    return bar;
}

QWidget* ProjectsPage::build_table_card() {
    const auto [card, column, head] = ui::list_card(this, QStringLiteral("项目列表"));
    card->setObjectName("table_card");
    stats_ = ui::text_label(card, {}, 10, normal, MUTED);
    stats_->setObjectName("stats");
    head->addWidget(stats_);
    head->addStretch(1);

    auto* holder = new QWidget(card);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) =
        ui::make_tree(holder,
                      {{"name", "项目名称", ui::Align::left},
                       {"licensor", "授权方", ui::Align::left},
                       {"progress", "进度", ui::Align::center},
                       {"status", "状态", ui::Align::center},
                       {"stage", "当前阶段", ui::Align::left},
                       {"updated", "更新时间", ui::Align::center}},
                      {210, 156, 80, 80, 218, 132}, 7, {}, QStringLiteral("项目列表"));
    table_->setObjectName("projects");
    for (const auto& [status, colors] : status_colors())
        table_->tag_configure(status_tag(status), QColor(colors.fg));
    column->addWidget(holder, 1);

    connect(table_, &QTreeWidget::itemSelectionChanged, this, &ProjectsPage::on_select);
    connect(table_, &QTreeWidget::itemDoubleClicked, this, [this] { open_output(true); });
    return card;
}

QWidget* ProjectsPage::build_detail_card() {
    auto* card = new ui::Card(this, {.height = 300});
    card->setObjectName("detail_card");
    auto* split = new QHBoxLayout(card);
    split->setContentsMargins(16, 14, 14, 14);
    split->setSpacing(14);

    auto* left = new QWidget(card);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    detail_title_ = ui::text_label(left, projects::DETAIL_TITLE, 12.5, bold, TEXT);
    detail_title_->setObjectName("detail_title");
    pill_ = new ui::Pill(left, {}, SOFT, MUTED, 22);
    pill_->setObjectName("status_pill");
    source_label_ = ui::text_label(left, {}, 9.5, normal, FAINT);
    source_label_->setObjectName("source");
    source_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(detail_title_);
    head->addWidget(pill_, 0, Qt::AlignVCenter);
    head->addStretch(1);
    head->addWidget(source_label_);
    column->addLayout(head);
    auto* filing_row = new QHBoxLayout();
    filing_row->setSpacing(8);
    filing_label_ = ui::text_label(left, {}, 9.5, normal, MUTED);
    filing_label_->setObjectName("filing_no");
    filing_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    edit_filing_button_ = ui::ghost_button(
        left, QStringLiteral("修改备案号"), [this] { edit_filing(); }, 96, 26);
    edit_filing_button_->setObjectName("edit_filing");
    schedule_button_ = ui::ghost_button(
        left, QStringLiteral("定时开始…"), [this] { schedule_start(); }, 96, 26);
    schedule_button_->setObjectName("schedule");
    filing_row->addWidget(filing_label_);
    filing_row->addStretch(1);
    filing_row->addWidget(schedule_button_);
    filing_row->addWidget(edit_filing_button_);
    column->addLayout(filing_row);
    variants_ = new VariantPanel(left);
    connect(variants_, &VariantPanel::changed, this, [this] { refresh(true); });
    column->addWidget(variants_);

    auto* holder = new QWidget(left);
    ui::stack_layout(holder);
    std::tie(episodes_, std::ignore) =
        ui::make_tree(holder,
                      {{"idx", "集", ui::Align::center},
                       {"src", "源文件", ui::Align::left},
                       {"status", "状态", ui::Align::center},
                       {"stage", "阶段", ui::Align::left},
                       {"dur", "时长", ui::Align::center},
                       {"qc", "质检", ui::Align::center}},
                      {44, 250, 76, 130, 66, 76}, 5, {}, QStringLiteral("分集"));
    episodes_->setObjectName("episodes");
    episodes_->tag_configure(status_tag(status::Episode::done), QColor(OK));
    episodes_->tag_configure(status_tag(status::Episode::failed), QColor(ERR));
    episodes_->tag_configure(status_tag(status::Episode::run), QColor(ACCENT));
    // The menu comes from the page's event filter, which tells the mouse from the keyboard.
    episodes_->installEventFilter(this);
    episodes_->viewport()->installEventFilter(this);
    column->addWidget(holder, 1);
    failures_ = ui::text_label(left, {}, 10, normal, ERR);
    failures_->setObjectName("failures");
    failures_->setWordWrap(true);
    failures_->setAccessibleName(QStringLiteral("失败原因"));
    failures_->hide();
    column->addWidget(failures_);
    numbering_ = ui::text_label(left, {}, 10, normal, WARN);
    numbering_->setObjectName("numbering");
    numbering_->setWordWrap(true);
    numbering_->setAccessibleName(QStringLiteral("编号检查"));
    numbering_->hide();
    column->addWidget(numbering_);
    qc_summary_ = ui::text_label(left, {}, 10, normal, MUTED);
    qc_summary_->setObjectName("qc_summary");
    qc_summary_->setAccessibleName(QStringLiteral("质检结果"));
    qc_summary_->hide();
    column->addWidget(qc_summary_);
    empty_hint_ = ui::text_label(left, EMPTY_HINT, 11, normal, FAINT);
    empty_hint_->setObjectName("empty_hint");
    empty_hint_->setWordWrap(true);
    empty_hint_->hide();
    column->addWidget(empty_hint_);
    split->addWidget(left, 1);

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
    last->addWidget(publish_button_);
    last->addStretch(1);
    last->addWidget(delete_button_);
    actions->addLayout(last);
    split->addWidget(panel);
    return card;
}

// ---- polling and drawing ----------------------------------------------------------------------

void ProjectsPage::on_show() {
    refresh(true);
    update_license_line();
}

void ProjectsPage::select_row(const QString& iid, bool keep_view) {
    drawing_ = true;
    {
        KeepScroll keep(table_, keep_view);
        table_->select_iid(iid);
    }
    drawing_ = false;
}

void ProjectsPage::draw_projects(const std::vector<db::Project>& kept, bool force) {
    const int count = table_->topLevelItemCount();
    bool same_order = count == static_cast<int>(kept.size());
    for (int i = 0; same_order && i < count; ++i)
        same_order = table_->iid(table_->topLevelItem(i)) == QString::number(kept[i].id);

    if (same_order) {
        // Most ticks: the same rows in the same order, a few of them changed.
        for (int i = 0; i < count; ++i) {
            const bool changed = force || !sig_ || static_cast<int>(sig_->size()) != count ||
                                 (*sig_)[i] != projects::row_key(kept[i]);
            if (changed)
                table_->set_row(table_->topLevelItem(i), projects::project_row(kept[i]),
                                kept[i].status.stored().value_or(QString()));
        }
        return;
    }

    // Rows moved, came or went: take them all out in one step, put them back in the new order
    // reusing the rows that stay, and keep the selection and scroll position.
    drawing_ = true;
    {
        KeepScroll keep(table_, true);
        const QString selected_row = table_->selected_iid();
        QHash<QString, QTreeWidgetItem*> old_rows;
        for (QTreeWidgetItem* row : table_->invisibleRootItem()->takeChildren())
            old_rows.insert(table_->iid(row), row);
        QList<QTreeWidgetItem*> rows;
        rows.reserve(static_cast<qsizetype>(kept.size()));
        for (const db::Project& p : kept) {
            const QString iid = QString::number(p.id);
            const QString tag = p.status.stored().value_or(QString());
            if (QTreeWidgetItem* row = old_rows.take(iid)) {
                table_->set_row(row, projects::project_row(p), tag);
                rows << row;
            } else {
                rows << table_->make_row(iid, projects::project_row(p), tag);
            }
        }
        qDeleteAll(old_rows);
        table_->addTopLevelItems(rows);
        if (!selected_row.isEmpty())
            if (QTreeWidgetItem* row = table_->item_by_iid(selected_row)) {
                table_->setCurrentItem(row);
                row->setSelected(true);
            }
    }
    drawing_ = false;
}

void ProjectsPage::draw_episodes(const std::vector<db::Episode>& rows, bool keep_view) {
    const int check_column = episodes_->column_index(QStringLiteral("qc"));
    if (keep_view && episodes_->topLevelItemCount() == static_cast<int>(rows.size())) {
        for (int i = 0; i < episodes_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = episodes_->topLevelItem(i);
            episodes_->set_row(item, projects::episode_row(rows[i]),
                               rows[i].status.stored().value_or(QString()));
            set_reason_tip(item, status::reason_text(rows[i]), check_column);
            set_check_mark(item, projects::check_mark(rows[i]), check_column);
        }
        return;
    }
    KeepScroll keep(episodes_, keep_view);
    episodes_->clear_rows();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const db::Episode& e : rows) {
        items << episodes_->make_row({}, projects::episode_row(e), e.status.stored().value_or(QString()));
        set_reason_tip(items.back(), status::reason_text(e), check_column);
        set_check_mark(items.back(), projects::check_mark(e), check_column);
    }
    episodes_->addTopLevelItems(items);
}

} // namespace native
