#pragma once

#include "native/kit/dialog.h"

#include <QString>

namespace native {

class StartTimeField;

// "定时开始": the time a queued project is to start ("22:00" for the next 22:00, or a date and
// time). The project keeps its place in the queue and starts at that time; "开始处理" or
// "暂停处理" by hand clears it again.
class ScheduleDialog : public ui::Dialog {
    Q_OBJECT
public:
    ScheduleDialog(QWidget* parent, qint64 project_id, const QString& project_name);

    // "定时 22:00" once a time was set; empty when nothing was saved.
    QString saved_label() const { return saved_label_; }

private:
    void save();

    qint64 project_id_;
    QString saved_label_;
    StartTimeField* start_at_ = nullptr;
};

} // namespace native
