#pragma once

#include <QListWidget>
#include <QString>
#include <vector>

namespace native {

// "覆盖剧目": the series a licence covers, checked in a list of the projects. None checked: the
// licence covers its licensor's series that no licence names. A series named before and deleted
// since stays listed and checked ("（已删除）"), so a save keeps what the record said.
class LicenseSeriesField : public QListWidget {
    Q_OBJECT
public:
    // Lists the projects and checks `covered`; places itself with its label in `parent`.
    LicenseSeriesField(QWidget* parent, const std::vector<qint64>& covered);

    // The checked series, in the list's order.
    std::vector<qint64> ids() const;
};

} // namespace native
