#include "native/pages/projects/batch_dialog.h"

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/rules/filing_number.h"
#include "app/rules/start_time.h"
#include "native/kit/ui.h"
#include "native/pages/projects/batch_licensor.h"
#include "native/pages/projects/preview_pane.h"
#include "native/pages/projects/profile_choice.h"
#include "native/pages/projects/start_time_field.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

namespace native {

using namespace theme;

namespace {

// Guards the function held by scan_observer(); both places that use it take this lock first.
QMutex observer_lock;
std::function<void(int, int)>& scan_observer() {
    static std::function<void(int, int)> observer;
    return observer;
}

} // namespace

// Shared by the dialog and its scanning thread; outlives whichever ends first.
struct BatchDialog::ScanState {
    // Set by the window and read by the thread after each count, so a stop takes effect at the
    // next count.
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    // A count is on its way to the window: later ones only update the numbers it will show,
    // so thousands of folders post at most one redraw at a time.
    std::atomic<bool> posted{false};
};

// start_scan() copies the observer when it begins, so a change made here reaches later scans, not
// one already running. An empty function removes the observer.
void BatchDialog::set_scan_observer(std::function<void(int, int)> observer) {
    QMutexLocker locked(&observer_lock);
    scan_observer() = std::move(observer);
}

BatchDialog::BatchDialog(QWidget* parent, App& /*app*/, const QString& parent_folder)
    : ui::Dialog(parent, QStringLiteral("批量新建"), 880, 760) {
    setObjectName("batch_dialog");
    try {
        output_root_ = db::get_settings().value(db::key::output_dir);
    } catch (const std::exception&) {
        // Names are then checked against each other only; creation reads the settings again.
    }

    ui::title_block(body, QStringLiteral("批量新建项目"),
                    QStringLiteral("每个含视频文件的子目录成为一个项目，按列表顺序新建并加入处理队列。"
                                   "双击名称或备案号可修改，取消勾选的行不会新建。"));
    ui::hline(body);
    auto* head = new QWidget(body);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(0, 0, 0, 6);
    head_row->setSpacing(10);
    parent_label_ = ui::text_label(head, QDir::toNativeSeparators(parent_folder), 10, normal, MUTED);
    parent_label_->setObjectName("parent_folder");
    parent_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = ui::text_label(head, {}, 10, normal, TEXT);
    status_->setObjectName("scan_status");
    status_->setWordWrap(true);
    stop_button_ = ui::ghost_button(
        head, QStringLiteral("停止扫描"), [this] { stop_scan(); }, 84, 28);
    stop_button_->setObjectName("stop_scan");
    head_row->addWidget(parent_label_);
    head_row->addWidget(status_, 1);
    head_row->addWidget(stop_button_);
    ui::place(body, head);

    build_list();
    licensor_ = ui::combo(body, QStringLiteral("授权方（各行「同上」的项目）"), licensors_.shown(),
                          LicensorChoices::NONE);
    licensor_->setObjectName("licensor");
    connect(licensor_, &QComboBox::currentTextChanged, this, [this] { show_licensors(); });
    start_at_ = new StartTimeField(body);
    connect(start_at_, &StartTimeField::changed, this, [this] { update_confirm(); });
    profiles_ = new ProfileChoice(body);
    ui::place(body, profiles_);
    body_layout()->addStretch(1);

    build_footer();
    start_scan(parent_folder);
}

void BatchDialog::build_list() {
    auto* holder = new QWidget(body);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) = ui::make_tree(
        holder,
        {{"name", "项目名称", ui::Align::left},
         {"episodes", "分集", ui::Align::center},
         {"mark", "名称检查", ui::Align::left},
         {"notes", "编号提示", ui::Align::left},
         {"filing", "备案号", ui::Align::left},
         {"licensor", "授权方", ui::Align::left}},
        // The filing number gets the room it needs ("（沪）网剧审字（2026）第001号"); the
        // checks, mostly empty, give way (what they cut shows whole on hover).
        {170, 50, 90, 120, 250, 130}, 8, {{"mark", 72}, {"notes", 96}}, QStringLiteral("待新建的项目"));
    table_->setObjectName("batch_rows");
    table_->setUniformRowHeights(true);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    table_->setItemDelegateForColumn(LICENSOR, new BatchLicensorDelegate(table_, licensors_));
    connect(table_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (marking_)
            return;
        if (column == NAME || column == FILING)
            remark();
        else if (column == LICENSOR)
            show_licensors();
    });
    ui::place(body, holder);
    // The selected row's first episode with its number and the watermark.
    auto* preview = new PreviewPane(
        body,
        [this]() -> std::variant<pipeline::PreviewInput, QString> {
            const QTreeWidgetItem* item = table_->currentItem();
            if (!item)
                return QStringLiteral("请先在列表中选择一行");
            try {
                return pipeline::PreviewInput{
                    item->data(NAME, Qt::UserRole).toString(), item->text(FILING), db::get_settings(), {}};
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        },
        96);
    ui::place(body, preview);
}

void BatchDialog::build_footer() {
    reason_ = ui::text_label(footer, {}, 10, normal, ERR);
    reason_->setObjectName("confirm_reason");
    QPushButton* cancel_button = ui::ghost_button(
        footer, QStringLiteral("取消"), [this] { reject(); }, 84);
    cancel_button->setObjectName("cancel");
    confirm_button_ = ui::primary_button(
        footer, QStringLiteral("新建并开始"), [this] { confirm(); }, 112);
    confirm_button_->setObjectName("confirm");
    // Greyed while blocked, as the page's start button: the reason beside it says why.
    ui::ButtonStyle blocked_look = ui::primary_style();
    blocked_look.disabled_bg = "#dde5ee";
    blocked_look.disabled_fg = "#8fa0b3";
    ui::restyle(confirm_button_, blocked_look);
    add_button(cancel_button);
    add_button(confirm_button_);
    // Left of the buttons' stretch, once the buttons are in (they go in right after it).
    static_cast<QBoxLayout*>(footer->layout())->insertWidget(0, reason_);
}

// The flag goes up before the join, or the window would wait for the whole scan. The join cannot
// be left out: destroying a std::thread that is still joinable ends the program.
BatchDialog::~BatchDialog() {
    if (state_)
        state_->cancel = true;
    if (scan_thread_.joinable())
        scan_thread_.join();
}

// Accepting and rejecting a QDialog both come through here, so the scan is told to stop as soon as
// the dialog closes, without waiting for the destructor.
void BatchDialog::done(int result) {
    if (state_)
        state_->cancel = true;
    ui::Dialog::done(result);
}

void BatchDialog::start_scan(const QString& folder) {
    state_ = std::make_shared<ScanState>();
    scanning_ = true;
    status_->setText(QStringLiteral("正在扫描…"));
    update_confirm();
    std::function<void(int, int)> observer;
    {
        QMutexLocker locked(&observer_lock);
        observer = scan_observer();
    }
    QPointer<BatchDialog> self(this);
    scan_thread_ = std::thread([self, state = state_, folder, observer] {
        rules::ParentScan scan;
        std::vector<Described> details;
        QString error;
        try {
            scan = rules::scan_parent(folder, [&](int done, int total) {
                state->done = done;
                state->total = total;
                if (!state->posted.exchange(true))
                    ui::hand_back([self, state] {
                        state->posted = false;
                        if (self)
                            self->show_progress();
                    });
                if (observer)
                    observer(done, total);
                return !state->cancel.load();
            });
            // Each series' details file, read here too: a drive of series never stalls the window.
            const QDateTime now = QDateTime::currentDateTime();
            for (const rules::SeriesFolder& series : scan.series)
                details.push_back(rules::read_series_details(series.folder, now));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        ui::hand_back([self, scan = std::move(scan), details = std::move(details), error] {
            if (self)
                self->scan_done(scan, details, error);
        });
    });
}

void BatchDialog::stop_scan() {
    if (!scanning_)
        return;
    // This only asks. scanning_ stays true and confirming stays blocked until scan_done() brings
    // the partial result.
    state_->cancel = true;
    stop_button_->setEnabled(false);
    stop_button_->setText(QStringLiteral("正在停止…"));
}

void BatchDialog::show_progress() {
    // Keeps a late redraw from writing over the summary that scan_done() has put in the label.
    if (!scanning_)
        return;
    status_->setText(QStringLiteral("正在扫描 %1/%2…").arg(state_->done.load()).arg(state_->total.load()));
}

void BatchDialog::scan_done(const rules::ParentScan& scan, const std::vector<Described>& details,
                            const QString& error) {
    scanning_ = false;
    stop_button_->hide();
    if (scan_thread_.joinable())
        scan_thread_.join(); // it has handed its outcome over and is ending
    if (!error.isEmpty()) {
        status_->setText(QStringLiteral("%1（未新建任何项目）").arg(error));
        status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(QLatin1String(ERR)));
        update_confirm();
        return;
    }
    try {
        for (const db::Project& project : db::list_projects())
            existing_ << project.name;
    } catch (const std::exception&) {
        // Creation checks the store's names again; a clash is then reported on its row.
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(int(scan.series.size()));
    for (size_t i = 0; i < scan.series.size(); ++i)
        items << make_item(scan.series[i], details[i]);
    marking_ = true;
    table_->addTopLevelItems(items);
    marking_ = false;
    show_licensors();

    QStringList parts;
    if (scan.cancelled)
        parts << QStringLiteral("扫描已停止（已扫描 %1/%2 个子目录）")
                     .arg(state_->done.load())
                     .arg(state_->total.load());
    if (scan.series.empty())
        parts << QStringLiteral("没有找到含视频文件的子目录");
    else
        parts << QStringLiteral("%1 个子目录含视频文件").arg(scan.series.size());
    if (scan.without_videos > 0)
        parts << QStringLiteral("%1 个子目录没有视频文件").arg(scan.without_videos);
    if (!scan.unreadable.isEmpty())
        parts << QStringLiteral("%1 个子目录无法读取").arg(scan.unreadable.size());
    status_->setText(parts.join(QStringLiteral(" · ")));
    status_->setToolTip(scan.unreadable.join('\n'));
    remark();
}

QTreeWidgetItem* BatchDialog::make_item(const rules::SeriesFolder& series, const Described& described) {
    QString notes = series.notes;
    const auto* details = std::get_if<std::optional<rules::SeriesDetails>>(&described);
    const rules::SeriesDetails given = details && *details ? **details : rules::SeriesDetails{};
    if (given.start_at)
        notes = QStringList{notes,
                            QStringLiteral("剧目信息：定时 %1").arg(rules::stored_start_at(*given.start_at))}
                    .join('\n')
                    .trimmed();
    auto* item = table_->make_row({}, {given.name.value_or(series.name),
                                       QString::number(series.episodes),
                                       {},
                                       QString(notes).replace('\n', "；"),
                                       given.filing_no.value_or(QString()),
                                       {}});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setCheckState(NAME, Qt::Checked);
    item->setData(NAME, Qt::UserRole, series.folder);
    if (given.start_at)
        item->setData(EPISODES, Qt::UserRole, *given.start_at);
    if (given.licensor)
        item->setData(LICENSOR, Qt::UserRole, *given.licensor);
    if (const auto* refusal = std::get_if<rules::Refusal>(&described))
        item->setData(MARK, Qt::UserRole, rules::details_problem(*refusal));
    item->setToolTip(NAME, QDir::toNativeSeparators(series.folder));
    item->setToolTip(NOTES, notes);
    item->setForeground(MARK, QColor(ERR));
    if (!notes.isEmpty())
        item->setForeground(NOTES, QColor(WARN));
    return item;
}

void BatchDialog::show_licensors() {
    const QString above = licensors_.licensor(licensor_->currentText());
    marking_ = true;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = table_->topLevelItem(i);
        const QVariant own = item->data(LICENSOR, Qt::UserRole);
        const QString text = BatchLicensorDelegate::shown(own, above);
        if (item->text(LICENSOR) != text)
            item->setText(LICENSOR, text);
        const QString licensor = BatchLicensorDelegate::licensor(own, above).trimmed();
        const bool known = licensor.isEmpty() || !licensors_.licensor(licensor).isEmpty();
        item->setForeground(LICENSOR, QColor(known ? TEXT : WARN));
        item->setToolTip(
            LICENSOR,
            known ? QString() : QStringLiteral("公司列表中没有「%1」，发布前会被列为严重问题").arg(licensor));
    }
    marking_ = false;
}

void BatchDialog::remark() {
    QStringList names;
    std::vector<bool> chosen;
    const int count = table_->topLevelItemCount();
    names.reserve(count);
    chosen.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = table_->topLevelItem(i);
        names << item->text(NAME).trimmed();
        chosen.push_back(item->checkState(NAME) == Qt::Checked);
    }
    const std::vector<rules::NameMark> marks = rules::mark_names(names, chosen, existing_, output_root_);
    marking_ = true;
    checked_ = 0;
    marked_checked_ = 0;
    bad_filing_checked_ = 0;
    bad_details_checked_ = 0;
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = table_->topLevelItem(i);
        const QString problem = item->data(MARK, Qt::UserRole).toString();
        const QString text = problem.isEmpty() ? rules::mark_text(marks[i]) : problem;
        if (item->text(MARK) != text) {
            item->setText(MARK, text);
        }
        // A refused details file, or why the name cannot stand, says more than the cell holds.
        item->setToolTip(MARK, !problem.isEmpty()                  ? problem
                               : marks[i] == rules::NameMark::none ? QString()
                                                                   : rules::mark_reason(names[i], marks[i]));
        const auto filing = rules::check_filing_no(item->text(FILING));
        const auto* refusal = std::get_if<rules::Refusal>(&filing);
        item->setToolTip(FILING, refusal ? refusal->message : QString());
        item->setForeground(FILING, QColor(refusal ? ERR : TEXT));
        if (chosen[i]) {
            ++checked_;
            if (!problem.isEmpty())
                ++bad_details_checked_;
            else if (marks[i] != rules::NameMark::none)
                ++marked_checked_;
            if (refusal)
                ++bad_filing_checked_;
        }
    }
    marking_ = false;
    update_confirm();
}

QString BatchDialog::blocked_reason() const {
    if (scanning_)
        return QStringLiteral("正在扫描，请稍候");
    if (checked_ == 0)
        return QStringLiteral("没有勾选要新建的项目");
    if (bad_details_checked_ > 0)
        return QStringLiteral("有 %1 个已勾选的剧目信息.json 有误，请修改后重新扫描，或取消勾选")
            .arg(bad_details_checked_);
    if (marked_checked_ > 0)
        return QStringLiteral("有 %1 个已勾选的名称需要修改或取消勾选").arg(marked_checked_);
    if (bad_filing_checked_ > 0)
        return QStringLiteral("有 %1 个已勾选的备案号无效（只能是一行文字，不超过 %2 个字符）")
            .arg(bad_filing_checked_)
            .arg(rules::FILING_NO_MAX);
    if (!start_at_->acceptable())
        return QStringLiteral("开始时间无效");
    return {};
}

void BatchDialog::update_confirm() {
    const QString reason = blocked_reason();
    reason_->setText(reason);
    reason_->setAccessibleName(reason);
    confirm_button_->setEnabled(reason.isEmpty());
    confirm_button_->setToolTip(reason);
}

void BatchDialog::confirm() {
    if (!blocked_reason().isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const auto start_at = start_at_->value(now);
    if (!std::holds_alternative<std::optional<QDateTime>>(start_at))
        return;
    pipeline::NewProjectOptions options;
    options.licensor = licensors_.licensor(licensor_->currentText());
    options.start_at = std::get<std::optional<QDateTime>>(start_at);
    options.queue = true;
    options.now = now;
    options.profiles = profiles_->chosen();
    std::vector<pipeline::NewSeries> chosen;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = table_->topLevelItem(i);
        if (item->checkState(NAME) != Qt::Checked)
            continue;
        pipeline::NewSeries series{item->text(NAME).trimmed(), item->data(NAME, Qt::UserRole).toString(),
                                   item->text(FILING)};
        series.licensor =
            BatchLicensorDelegate::licensor(item->data(LICENSOR, Qt::UserRole), options.licensor);
        if (const QVariant start = item->data(EPISODES, Qt::UserRole); start.isValid())
            series.start_at = start.toDateTime();
        chosen.push_back(std::move(series));
    }
    results_ = pipeline::create_projects(chosen, options);
    if (options.start_at)
        start_label_ = rules::start_at_label(*options.start_at, now);
    const QStringList failed = failures(results_);
    if (!failed.isEmpty()) {
        const auto created = std::count_if(results_.begin(), results_.end(),
                                           [](const pipeline::CreatedSeries& row) { return row.created(); });
        ui::alert(this, QStringLiteral("部分项目未能新建"),
                  QStringLiteral("已新建 %1 个项目，%2 个出现问题：\n\n%3")
                      .arg(created)
                      .arg(failed.size())
                      .arg(failed.join('\n')));
    }
    accept();
}

// Goes by the error text alone, so a row without one adds no line, and an empty list means there
// is nothing to report.
QStringList BatchDialog::failures(const std::vector<pipeline::CreatedSeries>& results) {
    QStringList lines;
    for (const pipeline::CreatedSeries& row : results)
        if (!row.error.isEmpty())
            lines << QStringLiteral("%1：%2").arg(row.name, row.error);
    return lines;
}

} // namespace native
