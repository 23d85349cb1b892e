/*
 * Collects a company's details in a form and hands them to rules::save_company. Values travel by
 * column name: the constructor turns a given record into start_, each entry is filled from there
 * and registered in entries_, and save reads the registered entries back. A refusal or an
 * exception shows an alert and leaves the form open, while success sets saved_ and closes it.
 */
#include "native/pages/companies/company_dialog.h"

#include "app/db/error.h"
#include "app/rules/company_rules.h"
#include "native/kit/ui.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantMap>

namespace native {

CompanyDialog::CompanyDialog(QWidget* parent, App& /*app*/, const std::optional<db::Company>& company)
    : ui::Dialog(parent, company ? QStringLiteral("编辑公司") : QStringLiteral("新增公司"), 620, 600) {
    setObjectName("company_dialog");
    // For a new company id_ stays empty and start_ has no keys, so each lookup yields an empty
    // string and the same form serves both cases.
    if (company) {
        id_ = company->id;
        const QVariantMap fields = rules::company_fields(*company);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            start_.insert(it.key(), it.value().toString());
    }

    ui::title_block(body, company ? QStringLiteral("编辑授权主体") : QStringLiteral("录入授权主体"),
                    QStringLiteral("这些信息会用于项目关联与权利声明模板，请按营业执照如实填写。"));
    ui::hline(body);
    add_field(body, QStringLiteral("name"), QStringLiteral("公司名称（全称）"),
              QStringLiteral("与营业执照一致"));
    add_pair(QStringLiteral("short_name"), QStringLiteral("简称"), QStringLiteral("credit_code"),
             QStringLiteral("统一社会信用代码"));
    add_pair(QStringLiteral("legal_person"), QStringLiteral("法定代表人"), QStringLiteral("contact"),
             QStringLiteral("联系人"));
    add_pair(QStringLiteral("phone"), QStringLiteral("联系电话"), QStringLiteral("email"),
             QStringLiteral("邮箱"));
    add_field(body, QStringLiteral("address"), QStringLiteral("联系地址"),
              QStringLiteral("省 / 市 / 区 / 详细地址"));
    QLineEdit* stamp = ui::path_field(body, QStringLiteral("公章图片（仅保存路径，不自动盖章）"),
                                      start_.value(QStringLiteral("stamp_path")), QStringLiteral("file"));
    stamp->setObjectName("stamp_path");
    // This entry does not come from add_field, so it is registered by hand; otherwise save would
    // leave the stamp path out.
    entries_.insert(QStringLiteral("stamp_path"), stamp);
    body_layout()->addStretch(1);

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
    // In a QDialog a focused auto-default button takes Enter, so this is turned off for Cancel to
    // leave Enter with Save.
    cancel->setAutoDefault(false);
    entries_.value(QStringLiteral("name"))->setFocus();
}

// The column name is the key into start_, the widget's object name and the key under which save
// passes the text on. It must therefore match a name from rules::company_fields, or an edited
// record would open with this field blank.
QLineEdit* CompanyDialog::add_field(QWidget* parent, const QString& column, const QString& label,
                                    const QString& placeholder) {
    QLineEdit* entry = ui::field(parent, label, start_.value(column), placeholder);
    entry->setObjectName(column);
    entries_.insert(column, entry);
    return entry;
}

// Each half is a widget of its own, so add_field can place a caption and entry in it, and equal
// stretch shares the row between the two.
void CompanyDialog::add_pair(const QString& left_column, const QString& left_label,
                             const QString& right_column, const QString& right_label) {
    auto* row = new QWidget(body);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (const auto& [column, label] :
         {std::pair{left_column, left_label}, std::pair{right_column, right_label}}) {
        auto* half = new QWidget(row);
        add_field(half, column, label);
        layout->addWidget(half, 1);
    }
    ui::place(body, row);
}

void CompanyDialog::save() {
    QVariantMap fields;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        fields.insert(it.key(), it.value()->text());
    try {
        const auto outcome = rules::save_company(id_, fields);
        if (const auto* refusal = std::get_if<rules::Refusal>(&outcome)) {
            ui::alert(this, refusal->title, refusal->message);
            return;
        }
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入公司资料失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    // run_dialog judges success by this flag and not by the dialog's result code.
    saved_ = true;
    accept();
}

} // namespace native
