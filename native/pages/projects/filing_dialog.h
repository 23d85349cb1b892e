#pragma once

#include "native/kit/dialog.h"

#include <QString>

class QLineEdit;

namespace native {

// "修改备案号": the filing number of a project that is not running, shown at the start of each
// episode it delivers from now on. Saved through the shared rule; a refusal keeps the dialog
// open as typed.
class FilingDialog : public ui::Dialog {
    Q_OBJECT
public:
    FilingDialog(QWidget* parent, qint64 project_id, const QString& current);

    // Whether a new number was saved.
    bool saved() const { return saved_; }
    // Whether the number let go a project held for it (life::released): it is to be queued.
    bool released() const { return released_; }

private:
    void save();

    qint64 project_id_;
    bool saved_ = false;
    bool released_ = false;
    QLineEdit* filing_ = nullptr;
};

} // namespace native
