#pragma once

#include "native/pages/projects/licensor_choices.h"

#include <QString>
#include <QStyledItemDelegate>
#include <QVariant>

namespace native {

// The batch list's licensor column: each row's licensor is picked with the shared picker from
// the companies, or "同上" — the one chosen above the list — which every row starts with unless its
// folder's details name one. A row's own choice is kept in the cell's Qt::UserRole (no value:
// "同上"; an empty text: no licensor).
class BatchLicensorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BatchLicensorDelegate(QObject* parent, const LicensorChoices& choices);

    static const QString SAME; // "同上"

    // The text a row shows: its own licensor, or "同上（{above}）".
    static QString shown(const QVariant& own, const QString& above);
    // The licensor the row is created with.
    static QString licensor(const QVariant& own, const QString& above);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    const LicensorChoices& choices_;
};

} // namespace native
