#pragma once

#include "native/kit/dialog.h"
#include "native/pages/projects/licensor_choices.h"

#include <QString>

namespace ui {
class Combo;
}

namespace native {

// "修改授权方": the licensor of a project that is not running, chosen from the companies with
// the new-project dialog's picker. A licensor kept from before that the register no longer holds
// is offered as it stands, so opening and saving changes nothing by itself.
class LicensorDialog : public ui::Dialog {
    Q_OBJECT
public:
    LicensorDialog(QWidget* parent, qint64 project_id, const QString& current);

    bool saved() const { return saved_; }

private:
    void save();

    qint64 project_id_;
    QString kept_; // the stored licensor when the register does not hold it
    LicensorChoices licensors_;
    ui::Combo* licensor_ = nullptr;
    bool saved_ = false;
};

} // namespace native
