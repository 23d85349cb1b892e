#pragma once

#include "app/db/records.h"
#include "app/rules/license_dates.h"
#include "native/kit/row_model.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the licences page shows, as plain functions of store rows.
namespace native::licenses {

// Row tags: expired rows are drawn in the danger colour, expiring ones in the warning colour.
inline const QString EXPIRED_TAG = QStringLiteral("expired");
inline const QString EXPIRING_TAG = QStringLiteral("expiring");

// The tag of a licence's row on `today` (none for a valid one or one whose dates cannot be read).
QString row_tag(const rules::Term& term);

// The six cells of a licence row, in column order: name; licensor ("—" when none, marked
// "（公司已删除）" when it is no longer among `companies`); contract number; "start 至 end" as
// written ("—" for an empty one); the remaining days (rules::remaining_text); the document's file
// name, marked "（文件缺失）" when the file is gone ("—" when none).
QStringList license_row(const db::License& license, const rules::Term& term, const QStringList& companies);

// The licence list's row: the cells and the tag above; the name's tooltip is the whole name with
// the licence's content under it, the file's the whole path (the cells show what fits).
ui::RowModel::Row license_model_row(const db::License& license, const rules::Term& term,
                                    const QStringList& companies);

// The licensor as the page and the dialog name it.
QString licensor_text(const QString& licensor, const QStringList& companies);

} // namespace native::licenses
