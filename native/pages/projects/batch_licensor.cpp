#include "native/pages/projects/batch_licensor.h"

#include "native/kit/combo.h"

namespace native {

const QString BatchLicensorDelegate::SAME = QStringLiteral("同上");

BatchLicensorDelegate::BatchLicensorDelegate(QObject* parent, const LicensorChoices& choices)
    : QStyledItemDelegate(parent), choices_(choices) {}

QString BatchLicensorDelegate::shown(const QVariant& own, const QString& above) {
    if (!own.isValid())
        return QStringLiteral("%1（%2）").arg(SAME, above.isEmpty() ? LicensorChoices::NONE : above);
    const QString name = own.toString();
    return name.isEmpty() ? LicensorChoices::NONE : name;
}

QString BatchLicensorDelegate::licensor(const QVariant& own, const QString& above) {
    return own.isValid() ? own.toString() : above;
}

QWidget* BatchLicensorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex&) const {
    auto* box = new ui::Combo(parent, 11, 30);
    box->setObjectName("row_licensor");
    box->addItem(SAME);
    box->addItems(choices_.shown());
    return box;
}

void BatchLicensorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = static_cast<ui::Combo*>(editor);
    const QVariant own = index.data(Qt::UserRole);
    QString current = SAME;
    if (own.isValid())
        current = own.toString().isEmpty() ? LicensorChoices::NONE : own.toString();
    if (box->findText(current) < 0)
        box->addItem(current); // a licensor from the folder's details the register does not hold
    box->setCurrentText(current);
}

void BatchLicensorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const {
    const QString picked = static_cast<ui::Combo*>(editor)->currentText();
    QVariant own;
    if (picked == LicensorChoices::NONE)
        own = QString(QLatin1String(""));
    else if (picked != SAME)
        own = choices_.licensor(picked).isEmpty() ? picked : choices_.licensor(picked);
    model->setData(index, own, Qt::UserRole);
}

} // namespace native
