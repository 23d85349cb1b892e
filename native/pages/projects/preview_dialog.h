#pragma once

#include "app/db/records.h"
#include "native/kit/dialog.h"

namespace native {

class PreviewPane;

// The detail card's "生成预览帧": a project's preview at the settings of now, rendered as soon as
// the dialog opens.
class PreviewDialog : public ui::Dialog {
    Q_OBJECT
public:
    PreviewDialog(QWidget* parent, const db::Project& project);

    PreviewPane* pane() const { return pane_; }

private:
    PreviewPane* pane_ = nullptr;
};

} // namespace native
