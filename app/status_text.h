#pragma once

#include <QMap>
#include <QString>

// Display texts of project and episode statuses, shared by the client and the CLI.
namespace status {

// Project status → text.
inline const QMap<QString, QString> STATUS_TEXT = {
    {"queue", "排队中"}, {"run", "处理中"}, {"ready", "待发布"}, {"pub", "已发布"}, {"deleted", "已删除"},
};

// Episode status → text.
inline const QMap<QString, QString> STAGE_TEXT = {
    {"pending", "待处理"},
    {"run", "处理中"},
    {"done", "已完成"},
    {"failed", "失败"},
};

// The text of a status, or the status itself when it has none.
inline QString project_text(const QString& s) {
    return STATUS_TEXT.value(s, s);
}
inline QString episode_text(const QString& s) {
    return STAGE_TEXT.value(s, s);
}

} // namespace status
