#include "native/pages/licenses/licenses_page.h"

#include "app/db/licenses.h"
#include "app/db/settings.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_rules.h"
#include "native/kit/ui.h"
#include "native/pages/licenses/license_dialog.h"
#include "native/pages/licenses/license_rows.h"
#include "native/shell/app.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

namespace native {

using namespace theme;

namespace {

const QString NO_SELECTION_TITLE = QStringLiteral("未选择授权");
const QString NO_SELECTION_TEXT = QStringLiteral("请先在列表中选择一条授权记录。");

} // namespace

// refresh() comes last because it writes to the table, labels and hint that the two build methods
// create.
LicensesPage::LicensesPage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    setObjectName("page_licenses");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(build_toolbar());
    layout->addWidget(build_list_card(), 1);
    refresh();
}

QWidget* LicensesPage::build_toolbar() {
    const auto [bar, row, stats] = ui::register_toolbar(this, QStringLiteral("授权记录与到期提醒"));
    stats_ = stats;

    // Read from left to right: 删除, 打开文件, 编辑, ＋ 新增授权.
    QPushButton* remove_button = ui::danger_button(
        bar, QStringLiteral("删除"), [this] { remove(); }, 72, 36);
    remove_button->setObjectName("delete");
    QPushButton* open_button = ui::ghost_button(
        bar, QStringLiteral("打开文件"), [this] { open_file(); }, 88, 36);
    open_button->setObjectName("open_file");
    QPushButton* edit_button = ui::ghost_button(
        bar, QStringLiteral("编辑"), [this] { edit(); }, 72, 36);
    edit_button->setObjectName("edit");
    QPushButton* new_button = ui::primary_button(
        bar, QStringLiteral("＋ 新增授权"), [this] { create(); }, 118, 36);
    new_button->setObjectName("new_license");
    new_button->setAccessibleName(QStringLiteral("新增授权"));
    for (QPushButton* b : {remove_button, open_button, edit_button, new_button})
        row->addWidget(b);
    return bar;
}

QWidget* LicensesPage::build_list_card() {
    const auto [card, column, head] = ui::list_card(this, QStringLiteral("授权列表"));
    card->setObjectName("list_card");
    remind_note_ = ui::text_label(card, {}, 10, normal, FAINT);
    remind_note_->setObjectName("remind_note");
    head->addWidget(remind_note_);
    head->addStretch(1);

    auto* holder = new QWidget(card);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) =
        ui::make_table(holder,
                       {{"name", "名称", ui::Align::left},
                        {"licensor", "授权方", ui::Align::left},
                        {"contract", "合同编号", ui::Align::left},
                        {"period", "起止日期", ui::Align::center},
                        {"remaining", "剩余天数", ui::Align::center},
                        {"file", "文件", ui::Align::left}},
                       {220, 170, 120, 200, 100, 150}, 13, {}, QStringLiteral("授权列表"));
    table_->setObjectName("licenses");
    table_->tag_configure(licenses::EXPIRED_TAG, QColor(ERR));
    table_->tag_configure(licenses::EXPIRING_TAG, QColor(WARN));
    column->addWidget(holder, 1);
    connect(table_, &ui::TableView::selection_moved, this, &LicensesPage::on_select);
    connect(table_, &ui::TableView::row_activated, this, [this] { edit(); });

    empty_hint_ = ui::empty_hint(
        card, QStringLiteral("还没有授权记录。点击右上角「＋ 新增授权」录入授权合同与授权文件。"));
    column->addWidget(empty_hint_);

    column->addWidget(ui::note_panel(
        card, QStringLiteral("说明：授权文件保存时会复制到授权资料目录，原文件移动或删除不影响记录；"
                             "到期提醒天数与授权资料目录可在「设置」中修改。")));
    return card;
}

void LicensesPage::on_show() {
    refresh();
}

void LicensesPage::refresh() {
    std::vector<db::License> listed;
    db::Settings settings;
    QStringList companies;
    try {
        listed = db::list_licenses();
        settings = db::get_settings();
        companies = rules::licensor_choices();
    } catch (const std::exception&) {
        return; // the page keeps what it shows
    }
    const int remind = rules::remind_days(settings);
    const QDate today = rules::local_day();
    const std::optional<qint64> keep = selected_;
    {
        const QSignalBlocker quiet(table_);
        std::vector<ui::RowModel::Row> rows;
        for (const db::License& l : listed)
            rows.push_back(licenses::license_model_row(l, rules::term_of(l, today, remind), companies));
        table_->set_rows(std::move(rows));
    }
    stats_->setText(rules::license_stats(rules::count_terms(listed, today, remind), remind));
    remind_note_->setText(QStringLiteral("到期前 %1 天开始提醒").arg(remind));
    empty_hint_->setVisible(listed.empty());
    shell()->refresh_badges();
    if (listed.empty()) {
        selected_.reset();
        return;
    }
    const bool still_listed = keep && table_->has_iid(QString::number(*keep));
    table_->select_iid(QString::number(still_listed ? *keep : listed.front().id));
    // The rows may have moved the selection while the handler was not listening.
    on_select();
}

void LicensesPage::on_select() {
    const QString iid = table_->selected_iid();
    // An empty id means that no row is selected; selected_ then keeps its last value.
    if (iid.isEmpty())
        return;
    bool ok = false;
    const qint64 id = iid.toLongLong(&ok);
    if (ok)
        selected_ = id;
}

std::optional<db::License> LicensesPage::selected_license() {
    if (!selected_) {
        ui::alert(this, NO_SELECTION_TITLE, NO_SELECTION_TEXT);
        return std::nullopt;
    }
    try {
        return db::get_license(*selected_);
    } catch (const std::exception&) {
        // To the caller a failed read looks the same as a licence that is gone: the action stops
        // and the list is reloaded.
        return std::nullopt;
    }
}

bool LicensesPage::run_dialog(const std::optional<db::License>& license) {
    // The page may be destroyed while wait() lets events run, taking the dialog, its child, with
    // it. Both pointers then read null: the delete does nothing and the answer is false, which
    // stops the callers before they touch the page.
    QPointer<LicensesPage> self(this);
    QPointer<LicenseDialog> dialog = new LicenseDialog(this, license);
    dialog->wait();
    const bool saved = dialog && dialog->saved();
    delete dialog.data();
    return self && saved;
}

void LicensesPage::create() {
    if (!run_dialog(std::nullopt))
        return;
    // Forgetting the old id makes refresh() select the first listed row.
    selected_.reset();
    refresh();
    app().toast->show(QStringLiteral("授权记录已新增"), ui::ToastKind::ok);
}

void LicensesPage::edit() {
    const std::optional<db::License> license = selected_license();
    if (!license) {
        refresh();
        return;
    }
    if (!run_dialog(license))
        return;
    refresh();
    app().toast->show(QStringLiteral("授权记录已更新"), ui::ToastKind::ok);
}

void LicensesPage::open_file() {
    const std::optional<db::License> license = selected_license();
    if (!license) {
        refresh();
        return;
    }
    const QString file = license->file_path.value_or(QString());
    if (file.isEmpty()) {
        ui::alert(this, QStringLiteral("没有授权文件"), QStringLiteral("该授权记录没有保存授权文件。"));
        return;
    }
    if (!QFileInfo(file).isFile()) {
        ui::alert(this, QStringLiteral("文件不存在"),
                  QStringLiteral("找不到授权文件：%1\n可在「编辑」中重新选择授权文件。")
                      .arg(QDir::toNativeSeparators(file)));
        return;
    }
    ui::open_or_say(this, file);
}

void LicensesPage::remove() {
    const std::optional<db::License> license = selected_license();
    if (!license) {
        refresh();
        return;
    }
    QPointer<LicensesPage> self(this);
    const bool yes =
        ui::confirm(this, QStringLiteral("删除授权"),
                    QStringLiteral("确定删除「%1」吗？\n授权文件仍保留在授权资料目录中。").arg(license->name),
                    QStringLiteral("删除"), true);
    // The page can disappear while the question is open; nothing below may use its members then,
    // not even to show an error.
    if (!self || !yes)
        return;
    try {
        db::delete_license(license->id);
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("删除失败"),
                  QStringLiteral("删除授权记录失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    selected_.reset();
    refresh();
    app().toast->show(QStringLiteral("授权记录已删除"), ui::ToastKind::info);
}

} // namespace native
