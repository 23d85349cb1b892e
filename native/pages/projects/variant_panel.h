#pragma once

#include "app/db/records.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace native {

// The detail card's line about the deliveries under the project's profiles: each profile's state
// ("TikTok：已交付 8/10 集 · 失败 1 集（第 3 集）"), and "交付配置…", which changes the choice
// of a project that is not running. Named "variants" (the text) and "choose_profiles" (the
// button). It reads the store itself, and only when the project's row has changed.
class VariantPanel : public QWidget {
    Q_OBJECT
public:
    explicit VariantPanel(QWidget* parent);

    // Shows the project's states (read again when its row changed since, or when `force`).
    void show_project(const db::Project& project, bool force = false);
    void clear();
    // Whether a delivery under one of its profiles failed (the retry's business too).
    bool has_failed() const { return failed_; }
    QString text() const;

signals:
    // The choice was changed: the page redraws the project.
    void changed(qint64 project_id);

private:
    void choose();

    std::optional<qint64> project_;
    QString seen_; // what the row said when the states were read
    bool failed_ = false;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace native
