#include "native/pages/licenses/license_rows.h"

#include <QDir>
#include <limits>

#include "app/display_text.h"

#include <QFileInfo>

namespace native::licenses {

using display::or_dash;

QString row_tag(const rules::Term& term) {
    switch (term.standing) {
    case rules::Standing::expired:
        return EXPIRED_TAG;
    case rules::Standing::expiring:
        return EXPIRING_TAG;
    default:
        return {};
    }
}

QString licensor_text(const QString& licensor, const QStringList& companies) {
    if (licensor.isEmpty())
        return display::DASH;
    return companies.contains(licensor) ? licensor : licensor + QStringLiteral("（公司已删除）");
}

QStringList license_row(const db::License& l, const rules::Term& term, const QStringList& companies) {
    const QString file = l.file_path.value_or(QString());
    QString file_cell = display::DASH;
    if (!file.isEmpty()) {
        file_cell = QFileInfo(file).fileName();
        // Tested again each time a row is made, so a document deleted since it was saved is still
        // named, with the mark after it. A folder at that path counts as missing too.
        if (!QFileInfo(file).isFile())
            file_cell += QStringLiteral("（文件缺失）");
    }
    return {l.name,
            licensor_text(l.licensor.value_or(QString()), companies),
            or_dash(l.contract_no),
            QStringLiteral("%1 至 %2").arg(or_dash(l.start_date), or_dash(l.end_date)),
            rules::remaining_text(l, term),
            file_cell};
}

ui::RowModel::Row license_model_row(const db::License& license, const rules::Term& term,
                                    const QStringList& companies) {
    ui::RowModel::Row row{.id = QString::number(license.id),
                          .cells = license_row(license, term, companies),
                          .tag = row_tag(term)};
    QString name_tip = license.name;
    if (const QString content = license.content.value_or(QString()).trimmed(); !content.isEmpty())
        name_tip += QStringLiteral("\n授权内容：") + content;
    row.tips = {name_tip,  QString(), QString(),
                QString(), QString(), QDir::toNativeSeparators(license.file_path.value_or(QString()))};
    // The remaining days sort by the end date (unreadable and missing ones last).
    const QVariant left =
        term.days_left ? QVariant(*term.days_left) : QVariant(std::numeric_limits<qint64>::max());
    row.sort = {QVariant(), QVariant(), QVariant(), QVariant(), left};
    return row;
}

} // namespace native::licenses
