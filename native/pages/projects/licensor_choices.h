#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace native {

// The licensor picker of the project dialogs: "未关联公司" (no licensor) first, then every
// company once in the companies' order, read once when a dialog opens.
class LicensorChoices {
public:
    LicensorChoices();

    // The texts shown in the drop-down, in order.
    QStringList shown() const;
    // The licensor stored for a shown text; empty for "未关联公司" or a text not offered.
    QString licensor(const QString& shown) const;

    static const QString NONE;

private:
    // display text → the licensor stored with the project
    std::vector<std::pair<QString, QString>> entries_;
};

} // namespace native
