// The projects page: layout, polling and the detail of the selected project. The actions live
// in page_projects_actions.cpp.
#include "native/pages/projects/projects_page.h"
#include "app/db/status.h"

#include "app/db/error.h"
#include "app/db/projects.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"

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

    _clear_detail();
    refresh(true);

    tick_timer_ = new QTimer(this);
    tick_timer_->setSingleShot(true);
    connect(tick_timer_, &QTimer::timeout, this, &ProjectsPage::_tick);
    tick_timer_->start(TICK_MS);
}

ProjectsPage::~ProjectsPage() {
    if (poll_thread_.joinable())
        poll_thread_.join();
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

    search = new QLineEdit(bar);
    search->setObjectName("search");
    ui::style_entry(search, 12, 36);
    search->setFixedWidth(260);
    search->setPlaceholderText(QStringLiteral("搜索项目名称 / 授权方"));
    search->setAccessibleName(QStringLiteral("搜索项目"));
    search->setClearButtonEnabled(true);
    // A folder dropped on the search box opens the new-project dialog like anywhere else on
    // the page, instead of pasting its path as a search.
    search->setAcceptDrops(false);
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(true); });
    row->addWidget(search);
    row->addStretch(1);

    refresh_button = ui::ghost_button(
        bar, QStringLiteral("刷新"), [this] { refresh(true); }, 64);
    refresh_button->setObjectName("refresh");
    open_button = ui::ghost_button(
        bar, QStringLiteral("打开输出目录"), [this] { _open_output(false); }, 112);
    open_button->setObjectName("open_output");
    new_button = ui::primary_button(
        bar, QStringLiteral("＋ 新建项目"), [this] { _new_project(); }, 118, 36);
    new_button->setObjectName("new_project");
    new_button->setAccessibleName(QStringLiteral("新建项目"));
    row->addWidget(refresh_button);
    row->addWidget(open_button);
    row->addWidget(new_button);
    return bar;
}

QWidget* ProjectsPage::build_table_card() {
    auto* card = new ui::Card(this);
    card->setObjectName("table_card");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    auto* heading = ui::text_label(card, QStringLiteral("项目列表"), 13, bold, TEXT);
    stats = ui::text_label(card, {}, 10, normal, MUTED);
    stats->setObjectName("stats");
    head->addWidget(heading);
    head->addWidget(stats);
    head->addStretch(1);
    column->addLayout(head);

    auto* holder = new QWidget(card);
    ui::stack_layout(holder);
    std::tie(table, std::ignore) =
        ui::make_tree(holder,
                      {{"name", "项目名称", "w"},
                       {"licensor", "授权方", "w"},
                       {"progress", "进度", "center"},
                       {"status", "状态", "center"},
                       {"stage", "当前阶段", "w"},
                       {"updated", "更新时间", "center"}},
                      {210, 156, 80, 80, 218, 132}, 7, {}, QStringLiteral("项目列表"));
    table->setObjectName("projects");
    for (const auto& [status, colors] : status_colors())
        table->tag_configure(status, QColor(colors.fg));
    column->addWidget(holder, 1);

    connect(table, &QTreeWidget::itemSelectionChanged, this, &ProjectsPage::_on_select);
    connect(table, &QTreeWidget::itemDoubleClicked, this, [this] { _open_output(true); });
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
    detail_title = ui::text_label(left, projects::DETAIL_TITLE, 12.5, bold, TEXT);
    detail_title->setObjectName("detail_title");
    pill = new ui::Pill(left, {}, SOFT, MUTED, 22);
    pill->setObjectName("status_pill");
    source_label = ui::text_label(left, {}, 9.5, normal, FAINT);
    source_label->setObjectName("source");
    source_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(detail_title);
    head->addWidget(pill, 0, Qt::AlignVCenter);
    head->addStretch(1);
    head->addWidget(source_label);
    column->addLayout(head);

    auto* holder = new QWidget(left);
    ui::stack_layout(holder);
    std::tie(episodes, std::ignore) = ui::make_tree(holder,
                                                    {{"idx", "集", "center"},
                                                     {"src", "源文件", "w"},
                                                     {"status", "状态", "center"},
                                                     {"stage", "阶段", "w"},
                                                     {"dur", "时长", "center"}},
                                                    {44, 250, 76, 130, 66}, 5, {}, QStringLiteral("分集"));
    episodes->setObjectName("episodes");
    episodes->tag_configure(status::key(status::Episode::done), QColor(OK));
    episodes->tag_configure(status::key(status::Episode::failed), QColor(ERR));
    episodes->tag_configure(status::key(status::Episode::run), QColor(ACCENT));
    column->addWidget(holder, 1);
    empty_hint = ui::text_label(left, EMPTY_HINT, 11, normal, FAINT);
    empty_hint->setObjectName("empty_hint");
    empty_hint->setWordWrap(true);
    empty_hint->hide();
    column->addWidget(empty_hint);
    split->addWidget(left, 1);

    auto* panel = new QFrame(card);
    panel->setObjectName("actions_panel");
    panel->setFixedWidth(252);
    panel->setStyleSheet(
        QStringLiteral("QFrame#actions_panel{background:%1;border:none;border-radius:10px;}").arg(SOFT));
    auto* actions = new QVBoxLayout(panel);
    actions->setContentsMargins(26, 16, 26, 14);
    actions->setSpacing(8);
    progress = new QProgressBar(panel);
    progress->setObjectName("progress");
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setStyleSheet(QStringLiteral("QProgressBar{background:#dde5ee;border:none;border-radius:3px;}"
                                           "QProgressBar::chunk{background:%1;border-radius:3px;}")
                                .arg(ACCENT));
    progress->setAccessibleName(QStringLiteral("处理进度"));
    actions->addWidget(progress);
    stage_label = ui::text_label(panel, projects::NO_SELECTION_STAGE, 9.5, normal, MUTED);
    stage_label->setObjectName("stage");
    stage_label->setWordWrap(true);
    stage_label->setFixedWidth(220);
    stage_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    actions->addWidget(stage_label);
    actions->addStretch(1);

    start_button = ui::button(
        panel, QStringLiteral("开始处理"), [this] { _start(); }, 200, 32, start_style());
    start_button->setObjectName("start");
    stop_button = ui::ghost_button(
        panel, QStringLiteral("暂停处理"), [this] { _stop(); }, 200, 32);
    stop_button->setObjectName("stop");
    retry_button = ui::ghost_button(
        panel, QStringLiteral("重试失败分集"), [this] { _retry(); }, 200, 32);
    retry_button->setObjectName("retry");
    docs_button = ui::ghost_button(
        panel, QStringLiteral("生成交付资料"), [this] { _docs(); }, 200, 32);
    docs_button->setObjectName("docs");
    for (QPushButton* b : {start_button, stop_button, retry_button, docs_button})
        actions->addWidget(b);
    auto* last = new QHBoxLayout();
    last->setSpacing(8);
    publish_button = ui::ghost_button(
        panel, QStringLiteral("发布"), [this] { _publish(); }, 96, 32);
    publish_button->setObjectName("publish");
    delete_button = ui::danger_button(
        panel, QStringLiteral("删除"), [this] { _delete(); }, 96, 32);
    delete_button->setObjectName("delete");
    last->addWidget(publish_button);
    last->addStretch(1);
    last->addWidget(delete_button);
    actions->addLayout(last);
    split->addWidget(panel);
    return card;
}

// ---- polling and drawing ----------------------------------------------------------------------

void ProjectsPage::on_show() {
    refresh(true);
}

void ProjectsPage::select_row(const QString& iid, bool keep_view) {
    drawing_ = true;
    {
        KeepScroll keep(table, keep_view);
        table->select_iid(iid);
    }
    drawing_ = false;
}

void ProjectsPage::draw_projects(const std::vector<db::Project>& kept, bool force) {
    const int count = table->topLevelItemCount();
    bool same_order = count == static_cast<int>(kept.size());
    for (int i = 0; same_order && i < count; ++i)
        same_order = table->iid(table->topLevelItem(i)) == QString::number(kept[i].id);

    if (same_order) {
        // Most ticks: the same rows in the same order, a few of them changed.
        for (int i = 0; i < count; ++i) {
            const bool changed = force || !_sig || static_cast<int>(_sig->size()) != count ||
                                 (*_sig)[i] != projects::row_key(kept[i]);
            if (changed)
                table->set_row(table->topLevelItem(i), projects::project_row(kept[i]),
                               kept[i].status.value_or(QString()));
        }
        return;
    }

    // Rows moved, came or went: take them all out in one step, put them back in the new order
    // reusing the rows that stay, and keep the selection and scroll position.
    drawing_ = true;
    {
        KeepScroll keep(table, true);
        const QString selected_row = table->selected_iid();
        QHash<QString, QTreeWidgetItem*> old_rows;
        for (QTreeWidgetItem* row : table->invisibleRootItem()->takeChildren())
            old_rows.insert(table->iid(row), row);
        QList<QTreeWidgetItem*> rows;
        rows.reserve(static_cast<qsizetype>(kept.size()));
        for (const db::Project& p : kept) {
            const QString iid = QString::number(p.id);
            const QString tag = p.status.value_or(QString());
            if (QTreeWidgetItem* row = old_rows.take(iid)) {
                table->set_row(row, projects::project_row(p), tag);
                rows << row;
            } else {
                rows << table->make_row(iid, projects::project_row(p), tag);
            }
        }
        qDeleteAll(old_rows);
        table->addTopLevelItems(rows);
        if (!selected_row.isEmpty())
            if (QTreeWidgetItem* row = table->item_by_iid(selected_row)) {
                table->setCurrentItem(row);
                row->setSelected(true);
            }
    }
    drawing_ = false;
}

void ProjectsPage::draw_episodes(const std::vector<db::Episode>& rows, bool keep_view) {
    if (keep_view && episodes->topLevelItemCount() == static_cast<int>(rows.size())) {
        for (int i = 0; i < episodes->topLevelItemCount(); ++i)
            episodes->set_row(episodes->topLevelItem(i), projects::episode_row(rows[i]),
                              rows[i].status.value_or(QString()));
        return;
    }
    KeepScroll keep(episodes, keep_view);
    episodes->clear_rows();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const db::Episode& e : rows)
        items << episodes->make_row({}, projects::episode_row(e), e.status.value_or(QString()));
    episodes->addTopLevelItems(items);
}

} // namespace native
