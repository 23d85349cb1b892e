#include "native/pages/licenses/license_dialog.h"

#include "app/db/licenses.h"
#include "app/db/settings.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_rules.h"
#include "native/kit/ui.h"
#include "native/pages/licenses/license_rows.h"
#include "native/pages/licenses/license_series_field.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

const QString NO_LICENSOR = QStringLiteral("未关联公司");

QString date_error_text(const QString& what, const QString& typed) {
    return QStringLiteral("%1「%2」不是可识别的日期，请按 2025-06-01 的格式填写。").arg(what, typed);
}

} // namespace

// Stands for an unset date. It is the pickers' minimum, where QDateEdit shows its special text, so
// 1900-01-01 cannot be entered as a real date: date_value turns it into empty text.
QDate LicenseDialog::no_date() {
    return QDate(1900, 1, 1);
}

LicenseDialog::LicenseDialog(QWidget* parent, const std::optional<db::License>& license)
    : ui::Dialog(parent, license ? QStringLiteral("编辑授权") : QStringLiteral("新增授权"), 620, 760) {
    setObjectName("license_dialog");
    db::LicenseFields start;
    if (license) {
        id_ = license->id;
        start = db::license_fields(*license);
    }
    QStringList companies;
    try {
        companies = rules::licensor_choices();
    } catch (const std::exception&) {
        // The choice then offers only what the record holds; the save reports the store.
    }

    ui::title_block(body, license ? QStringLiteral("编辑授权记录") : QStringLiteral("录入授权记录"),
                    QStringLiteral("授权文件会复制到授权资料目录保存；到期前会在侧栏与项目列表中提醒。"));
    ui::hline(body);
    add_name_and_licensor(start, companies);
    add_dates(start, !license);
    add_rest(start);
    series_ = new LicenseSeriesField(body, license ? db::license_project_ids(license->id) : std::vector<qint64>{});
    body_layout()->addStretch(1);
    add_footer();
    name_->setFocus();
}

void LicenseDialog::add_name_and_licensor(const db::LicenseFields& start, const QStringList& companies) {
    name_ =
        ui::field(body, QStringLiteral("授权名称"), start.name, QStringLiteral("如：《某某》短剧改编授权"));
    name_->setObjectName("name");

    // The licensor is chosen from the companies; one whose company was deleted since is kept.
    QStringList shown{NO_LICENSOR};
    licensor_values_.insert(NO_LICENSOR, QString());
    for (const QString& name : companies) {
        shown << name;
        licensor_values_.insert(name, name);
    }
    QString current = NO_LICENSOR;
    const QString stored_licensor = start.licensor.trimmed();
    if (!stored_licensor.isEmpty()) {
        current = licenses::licensor_text(stored_licensor, companies);
        if (!licensor_values_.contains(current)) {
            shown << current;
            licensor_values_.insert(current, stored_licensor);
        }
    }
    licensor_ = ui::combo(body, QStringLiteral("授权方"), shown, current, {0, 10}, 560);
    licensor_->setObjectName("licensor");
    if (!stored_licensor.isEmpty() && !companies.contains(stored_licensor)) {
        QLabel* gone = ui::hint(
            body,
            QStringLiteral("授权方「%1」已从公司列表中删除；不修改则保留原名称。").arg(stored_licensor));
        gone->setObjectName("licensor_note");
    }
    contract_ = ui::field(body, QStringLiteral("合同编号"), start.contract_no);
    contract_->setObjectName("contract_no");
}

void LicenseDialog::add_dates(const db::LicenseFields& start, bool fresh) {
    auto* dates = new QWidget(body);
    auto* dates_row = new QHBoxLayout(dates);
    dates_row->setContentsMargins(0, 0, 0, 10);
    dates_row->setSpacing(14);
    const QDate today = rules::local_day();
    start_ = add_date(dates, "start_date", QStringLiteral("开始日期"), start.start_date,
                      fresh ? today : no_date());
    end_ = add_date(dates, "end_date", QStringLiteral("到期日期"), start.end_date,
                    fresh ? today.addYears(1).addDays(-1) : no_date());
    ui::place(body, dates);
    date_error_ = ui::text_label(body, {}, 10, normal, ERR);
    date_error_->setObjectName("date_error");
    date_error_->setWordWrap(true);
    date_error_->hide();
    ui::place(body, date_error_);
    QStringList free_text;
    for (const auto& [what, text] : {std::pair{QStringLiteral("开始日期"), start.start_date},
                                     std::pair{QStringLiteral("到期日期"), start.end_date}})
        if (!text.trimmed().isEmpty() && !rules::parse_license_date(text))
            free_text << QStringLiteral("%1「%2」").arg(what, text.trimmed());
    if (!free_text.isEmpty()) {
        QLabel* note = ui::hint(body, QStringLiteral("原记录的%1无法识别为日期；不修改则保留原文。")
                                          .arg(free_text.join(QStringLiteral("、"))));
        note->setObjectName("date_note");
    }
}

void LicenseDialog::add_rest(const db::LicenseFields& start) {
    content_ =
        ui::field(body, QStringLiteral("授权内容"), start.content, QStringLiteral("授权范围、区域、用途等"));
    content_->setObjectName("content");
    file_ = ui::path_field(body, QStringLiteral("授权文件（保存时复制到授权资料目录）"), start.file_path,
                           QStringLiteral("file"));
    file_->setObjectName("file_path");
}

void LicenseDialog::add_footer() {
    QPushButton* cancel = ui::ghost_button(
        footer, QStringLiteral("取消"), [this] { reject(); }, 84);
    cancel->setObjectName("cancel");
    QPushButton* save_button = ui::primary_button(
        footer, QStringLiteral("保存"), [this] { save(); }, 96);
    save_button->setObjectName("save");
    add_button(cancel);
    add_button(save_button);
    // Enter anywhere in the form saves; Escape (QDialog's own) cancels.
    save_button->setDefault(true);
    cancel->setAutoDefault(false);
}

ui::DateEdit* LicenseDialog::add_date(QWidget* parent, const QString& name, const QString& label,
                                      const QString& text, const QDate& fallback) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = ui::text_label(box, label, 11, normal, MUTED);
    column->addWidget(caption);
    auto* picker = new ui::DateEdit(box, rules::parse_license_date);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setMinimumDate(no_date());
    picker->setSpecialValueText(QStringLiteral("未填写"));
    picker->setFont(font_px(13));
    picker->setFixedHeight(36);
    picker->setToolTip(QStringLiteral("可直接输入日期，如 2025-06-01；或点右侧按钮从日历中选"));
    picker->setDate(rules::parse_license_date(text).value_or(fallback));
    ui::label_control(caption, picker);
    column->addWidget(picker);
    parent->layout()->addWidget(box);
    stored_dates_.insert(picker, text);
    touched_.insert(picker, !id_); // a new record takes what the pickers show
    connect(picker, &QDateEdit::dateChanged, this, [this, picker] { touched_[picker] = true; });
    connect(picker, &ui::DateEdit::unreadable_changed, this, [this] { show_date_error(); });
    return picker;
}

void LicenseDialog::show_date_error() {
    QStringList lines;
    if (!start_->unreadable().isEmpty())
        lines << date_error_text(QStringLiteral("开始日期"), start_->unreadable());
    if (!end_->unreadable().isEmpty())
        lines << date_error_text(QStringLiteral("到期日期"), end_->unreadable());
    date_error_->setText(lines.join(QLatin1Char('\n')));
    date_error_->setVisible(!lines.isEmpty());
}

// An untouched picker yields the stored text unchanged. If the parser refuses a stored 长期, the
// picker shows 未填写 and saving keeps 长期; choosing 2026-05-01 replaces it with that date's text, and
// going back to the minimum gives an empty string.
QString LicenseDialog::date_value(QDateEdit* picker) const {
    if (!touched_.value(picker))
        return stored_dates_.value(picker);
    return picker->date() == no_date() ? QString() : rules::license_date_text(picker->date());
}

void LicenseDialog::save() {
    // A date still being typed (Enter pressed in its field) is read before anything is saved.
    start_->commit();
    end_->commit();
    if (!date_error_->text().isEmpty()) {
        ui::alert(this, QStringLiteral("日期无法识别"), date_error_->text());
        return;
    }
    db::LicenseFields fields{.name = name_->text(),
                             .licensor = licensor_values_.value(licensor_->currentText()),
                             .contract_no = contract_->text(),
                             .start_date = date_value(start_),
                             .end_date = date_value(end_),
                             .content = content_->text(),
                             .file_path = file_->text()};
    try {
        const auto outcome = rules::save_license(id_, fields, db::get_settings(), series_->ids());
        if (const auto* refusal = std::get_if<rules::Refusal>(&outcome)) {
            ui::alert(this, refusal->title, refusal->message);
            return;
        }
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入授权记录失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    saved_ = true;
    accept();
}

} // namespace native
