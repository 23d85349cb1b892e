#include "native/pages/companies/companies_page.h"

#include "app/db/companies.h"
#include "native/kit/ui.h"
#include "native/pages/companies/company_dialog.h"
#include "native/pages/companies/company_rows.h"
#include "native/shell/app.h"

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

const QString NO_SELECTION_TITLE = QStringLiteral("未选择公司");
const QString NO_SELECTION_TEXT = QStringLiteral("请先在列表中选择一家公司。");

} // namespace

CompaniesPage::CompaniesPage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    setObjectName("page_companies");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(build_toolbar());
    layout->addWidget(build_list_card(), 1);
    refresh();
}

QWidget* CompaniesPage::build_toolbar() {
    const auto [bar, row, stats] = ui::register_toolbar(this, QStringLiteral("授权主体与声明资料"));
    stats_ = stats;

    // Read from left to right: 删除, 设为默认, 编辑, ＋ 新增公司.
    QPushButton* remove_button = ui::danger_button(
        bar, QStringLiteral("删除"), [this] { remove(); }, 72, 36);
    remove_button->setObjectName("delete");
    QPushButton* default_button = ui::ghost_button(
        bar, QStringLiteral("设为默认"), [this] { make_default(); }, 88, 36);
    default_button->setObjectName("set_default");
    QPushButton* edit_button = ui::ghost_button(
        bar, QStringLiteral("编辑"), [this] { edit(); }, 72, 36);
    edit_button->setObjectName("edit");
    QPushButton* new_button = ui::primary_button(
        bar, QStringLiteral("＋ 新增公司"), [this] { create(); }, 118, 36);
    new_button->setObjectName("new_company");
    new_button->setAccessibleName(QStringLiteral("新增公司"));
    for (QPushButton* b : {remove_button, default_button, edit_button, new_button})
        row->addWidget(b);
    return bar;
}

QWidget* CompaniesPage::build_list_card() {
    const auto [card, column, head] = ui::list_card(this, QStringLiteral("公司列表"));
    card->setObjectName("list_card");
    head->addWidget(ui::text_label(card, QStringLiteral("默认公司会用于生成权利声明中的被授权方信息"), 10,
                                   normal, FAINT));
    head->addStretch(1);

    auto* holder = new QWidget(card);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) =
        ui::make_table(holder,
                       {{"name", "公司名称", ui::Align::left},
                        {"short", "简称", ui::Align::left},
                        {"credit", "统一社会信用代码", ui::Align::left},
                        {"legal", "法定代表人", ui::Align::left},
                        {"contact", "联系人", ui::Align::left},
                        {"phone", "电话", ui::Align::left},
                        {"default", "默认", ui::Align::center},
                        {"updated", "更新时间", ui::Align::center}},
                       {205, 90, 170, 90, 90, 110, 56, 104}, 13, {}, QStringLiteral("公司列表"));
    table_->setObjectName("companies");
    table_->tag_configure(companies::DEFAULT_TAG, QColor(ACCENT));
    column->addWidget(holder, 1);
    connect(table_, &ui::TableView::selection_moved, this, &CompaniesPage::on_select);
    connect(table_, &ui::TableView::row_activated, this, [this] { edit(); });

    empty_hint_ =
        ui::empty_hint(card, QStringLiteral("还没有公司。点击右上角「＋ 新增公司」录入授权主体信息。"));
    column->addWidget(empty_hint_);

    column->addWidget(ui::note_panel(
        card, QStringLiteral("说明：公司资料用于项目授权关联与交付资料填写；印章图片仅保存路径，"
                             "软件不会自动盖章，正式文件请自行打印用印。")));
    return card;
}

void CompaniesPage::on_show() {
    refresh();
}

void CompaniesPage::refresh() {
    std::vector<db::Company> listed;
    try {
        listed = db::list_companies();
    } catch (const std::exception&) {
        return; // the page keeps what it shows
    }
    const std::optional<qint64> keep = selected_;
    // Rows change by id; the handler only follows the selection the refresh ends with.
    {
        const QSignalBlocker quiet(table_);
        std::vector<ui::RowModel::Row> rows;
        for (const db::Company& c : listed)
            rows.push_back({.id = QString::number(c.id),
                            .cells = companies::company_row(c),
                            .tag = companies::is_default(c) ? companies::DEFAULT_TAG : QString()});
        table_->set_rows(std::move(rows));
    }
    stats_->setText(companies::stats_text(listed));
    empty_hint_->setVisible(listed.empty());
    if (listed.empty()) {
        selected_.reset();
        return;
    }
    const bool still_listed = keep && table_->has_iid(QString::number(*keep));
    // Selecting from here runs the selection handler as a click would.
    table_->select_iid(QString::number(still_listed ? *keep : listed.front().id));
    // The rows may have moved the selection while the handler was not listening.
    on_select();
}

// Turns the row's iid back into the company id that refresh wrote there with QString::number. Text
// that is not a number leaves selected_ unchanged.
void CompaniesPage::on_select() {
    const QString iid = table_->selected_iid();
    if (iid.isEmpty())
        return; // an empty selection leaves the selected company as it was
    bool ok = false;
    const qint64 id = iid.toLongLong(&ok);
    if (ok)
        selected_ = id;
}

// Returns the same empty result when nothing is selected, when the company is gone and when the
// read throws. Only the first case shows an alert, so callers just stop, or refresh as
// make_default does.
std::optional<db::Company> CompaniesPage::selected_company() {
    if (!selected_) {
        ui::alert(this, NO_SELECTION_TITLE, NO_SELECTION_TEXT);
        return std::nullopt;
    }
    try {
        // Gone when another program removed it: the action stops, the next refresh drops the row.
        return db::get_company(*selected_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The page or the dialog may be destroyed while wait() runs, so both are held by QPointer and no
// member is used afterwards. saved() is read before the dialog is deleted, and deleting a null
// pointer does nothing. The result is false when the page is gone, which keeps create() and edit()
// from touching it.
bool CompaniesPage::run_dialog(const std::optional<db::Company>& company) {
    QPointer<CompaniesPage> self(this);
    QPointer<CompanyDialog> dialog = new CompanyDialog(this, app(), company);
    dialog->wait();
    const bool saved = dialog && dialog->saved();
    delete dialog.data();
    return self && saved;
}

// A company that was selected before stays selected after the refresh; the selection does not jump
// to the new one.
void CompaniesPage::create() {
    if (!run_dialog(std::nullopt))
        return;
    refresh();
    app().toast->show(QStringLiteral("公司已新增"), ui::ToastKind::ok);
}

// The dialog opens on the record just read, and the short-circuit keeps it from opening as a blank
// new-company form when there is no record.
void CompaniesPage::edit() {
    const std::optional<db::Company> company = selected_company();
    if (!company || !run_dialog(company))
        return;
    refresh();
    app().toast->show(QStringLiteral("公司资料已更新"), ui::ToastKind::ok);
}

void CompaniesPage::make_default() {
    const std::optional<db::Company> company = selected_company();
    if (!company) {
        // Marking a company that is gone would leave no default at all: its row is dropped.
        refresh();
        return;
    }
    try {
        db::set_default_company(company->id);
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("操作失败"),
                  QStringLiteral("写入公司资料失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    refresh();
    app().toast->show(QStringLiteral("已设为默认公司"), ui::ToastKind::ok);
}

void CompaniesPage::remove() {
    const std::optional<db::Company> company = selected_company();
    if (!company)
        return;
    // The page may be destroyed while the question is open, so self is tested before any member is
    // used. The company is a local copy, so the id deleted is the one named in the question even
    // if the selection has moved meanwhile.
    QPointer<CompaniesPage> self(this);
    const bool yes =
        ui::confirm(this, QStringLiteral("删除公司"),
                    QStringLiteral("确定删除「%1」吗？\n已关联该授权方的项目不会被修改。").arg(company->name),
                    QStringLiteral("删除"), true);
    if (!self || !yes)
        return;
    try {
        db::delete_company(company->id);
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("删除失败"),
                  QStringLiteral("删除公司失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    // With nothing to keep, the refresh selects the first remaining row, or leaves no selection
    // when the list is empty.
    selected_.reset();
    refresh();
    app().toast->show(QStringLiteral("公司已删除"), ui::ToastKind::info);
}

} // namespace native
