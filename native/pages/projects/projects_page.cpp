// The projects page: its layout, the split between the list and the detail, and its keys. The
// detail card is built in projects_page_detail.cpp, reading and drawing live in
// projects_page_refresh.cpp and projects_page_draw.cpp, the actions in projects_page_actions.cpp.
#include "native/pages/projects/projects_page.h"

#include "native/kit/ui.h"
#include "native/pages/projects/uncertain_cues.h"
#include "native/shell/app.h"
#include "native/shell/inbox_watch.h"
#include "native/shell/ui_state.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

namespace native {

using namespace theme;

ProjectsPage::ProjectsPage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    setObjectName("page_projects");
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(build_toolbar());
    layout->addWidget(build_split(), 1);
    add_shortcuts();

    poller_ = new ProjectPoller(this);
    clear_detail();
    refresh(true);
    update_license_line();

    tick_timer_ = new QTimer(this);
    tick_timer_->setSingleShot(true);
    connect(tick_timer_, &QTimer::timeout, this, &ProjectsPage::tick);
    tick_timer_->start(TICK_MS);
}

ProjectsPage::~ProjectsPage() {
    // Joining a thread that was never started throws, and destroying one that is still joinable
    // ends the process, so both the test and the join are needed. The join blocks the event thread
    // until the generation returns.
    if (docs_thread_.joinable())
        docs_thread_.join();
}

void ProjectsPage::on_show() {
    // Forced, so the page draws the current list on being shown instead of waiting for the next
    // tick.
    refresh(true);
    update_license_line();
}

void ProjectsPage::show_inbox_line(const QString& line) {
    inbox_line_->setText(line);
    inbox_line_->setAccessibleName(line);
    // An empty line hides the label instead of leaving a gap in the toolbar.
    inbox_line_->setVisible(!line.isEmpty());
}

// ---- layout -----------------------------------------------------------------------------------

QWidget* ProjectsPage::build_toolbar() {
    auto* bar = new ui::Card(this, {.height = 58});
    bar->setObjectName("toolbar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(8);
    row->addWidget(build_search(bar));
    row->addStretch(1);

    refresh_button_ = ui::ghost_button(
        bar, QStringLiteral("刷新"), [this] { refresh(true); }, 64);
    refresh_button_->setObjectName("refresh");
    refresh_button_->setToolTip(QStringLiteral("刷新（F5）"));
    QPushButton* open_button = ui::ghost_button(
        bar, QStringLiteral("打开输出目录"), [this] { open_output(false); }, 112);
    open_button->setObjectName("open_output");
    new_button_ = ui::primary_button(
        bar, QStringLiteral("＋ 新建项目"), [this] { new_project(); }, 118, 36);
    new_button_->setObjectName("new_project");
    new_button_->setAccessibleName(QStringLiteral("新建项目"));
    new_button_->setToolTip(QStringLiteral("新建项目（Ctrl+N）"));
    QPushButton* batch_button = ui::ghost_button(
        bar, QStringLiteral("批量新建"), [this] { batch_new(); }, 96);
    batch_button->setObjectName("batch_new");
    row->addWidget(refresh_button_);
    row->addWidget(open_button);
    row->addWidget(batch_button);
    row->addWidget(new_button_);
    return bar;
}

QWidget* ProjectsPage::build_search(QWidget* bar) {
    auto* box = new QWidget(bar);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    search_ = new QLineEdit(box);
    search_->setObjectName("search");
    ui::style_entry(search_, 12, 36);
    search_->setFixedWidth(260);
    search_->setPlaceholderText(QStringLiteral("搜索项目名称 / 授权方"));
    search_->setAccessibleName(QStringLiteral("搜索项目"));
    search_->setToolTip(QStringLiteral("搜索项目名称或授权方（Ctrl+F）"));
    search_->setClearButtonEnabled(true);
    // A folder dropped on the search box opens the new-project dialog like anywhere else on
    // the page, instead of pasting its path as a search.
    search_->setAcceptDrops(false);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(true); });
    row->addWidget(search_);

    status_filter_ = new ui::Combo(box, 12, 36);
    status_filter_->setObjectName("status_filter");
    status_filter_->setAccessibleName(QStringLiteral("按状态筛选"));
    status_filter_->setToolTip(QStringLiteral("只列出某一状态的项目"));
    status_filter_->setFixedWidth(112);
    for (const projects::FilterChoice& choice : projects::filter_choices())
        status_filter_->addItem(choice.label, int(choice.filter));
    connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { refresh(true); });
    row->addWidget(status_filter_);
    return box;
}

QWidget* ProjectsPage::build_table_card() {
    const auto [card, column, head] = ui::list_card(this, QStringLiteral("项目列表"));
    card->setObjectName("table_card");
    stats_ = ui::text_label(card, {}, 10, normal, MUTED);
    stats_->setObjectName("stats");
    head->addWidget(stats_);
    head->addStretch(1);
    // The licence reminder and the inbox's last word sit at the heading's right end; each gives
    // way (cut, whole on hover) rather than push anything over anything at a narrow window.
    license_line_ = ui::line_label(card, {}, 10.5, normal, WARN);
    license_line_->setObjectName("license_reminder");
    license_line_->setTextFormat(Qt::RichText);
    license_line_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    license_line_->setFocusPolicy(Qt::TabFocus);
    license_line_->hide();
    connect(license_line_, &QLabel::linkActivated, this,
            [this] { shell()->navigate(QStringLiteral("licenses")); });
    inbox_line_ = ui::line_label(card, {}, 10.5, normal, MUTED);
    inbox_line_->setObjectName("inbox_line");
    inbox_line_->setTextFormat(Qt::PlainText);
    connect(app().inbox, &InboxWatch::line_changed, this, &ProjectsPage::show_inbox_line);
    show_inbox_line(app().inbox->line());
    head->addWidget(license_line_, 0, Qt::AlignVCenter);
    head->addSpacing(6);
    head->addWidget(inbox_line_, 0, Qt::AlignVCenter);

    auto* holder = new QWidget(card);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) =
        ui::make_table(holder,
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
    // The menu comes from the page's event filter, which tells the mouse from the keyboard.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    column->addWidget(holder, 1);

    connect(table_, &ui::TableView::selection_moved, this, &ProjectsPage::on_select);
    connect(table_, &ui::TableView::row_activated, this, [this] { open_output(true); });
    return card;
}

QSplitter* ProjectsPage::build_split() {
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName("split");
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(12);
    split_->setStyleSheet(QStringLiteral("QSplitter::handle{background:transparent;}"));
    QWidget* list = build_table_card();
    list->setMinimumHeight(LIST_MIN_HEIGHT);
    QWidget* detail = build_detail_card();
    split_->addWidget(list);
    split_->addWidget(detail);
    // The list takes what the window gains; the detail keeps the height it was given.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    const int remembered = std::max(DETAIL_MIN_HEIGHT, remembered_int(SPLIT_KEY, DETAIL_HEIGHT));
    split_->setSizes({1000, remembered});
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = split_->sizes();
        if (sizes.size() == 2)
            remember_int(SPLIT_KEY, sizes[1]);
    });
    return split_;
}

void ProjectsPage::add_shortcuts() {
    const auto add = [this](const QKeySequence& keys, std::function<void()> run) {
        // Anywhere in the window, while this page is the one shown (a hidden page's shortcuts
        // are not active).
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { new_project(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    add(QKeySequence(Qt::Key_F5), [this] { refresh(true); });
    // Delete means the project only where the list has the keyboard (the search box keeps its
    // own Delete).
    auto* remove_key = new QShortcut(QKeySequence(Qt::Key_Delete), table_);
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, [this] {
        if (delete_button_->isEnabled())
            remove();
    });
}

} // namespace native
