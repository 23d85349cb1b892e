#pragma once

#include "native/kit/dialog.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class Combo;
}

namespace native {

class App;

// "新建项目": names a project, takes its folder of episode files and optionally a licensor,
// creates the project and queues it, so processing starts without another click.
class ProjectDialog : public ui::Dialog {
    Q_OBJECT
public:
    // Built with the application like every page dialog; it needs nothing from it yet.
    ProjectDialog(QWidget* parent, App& app);

    // The id of the project created here; none when nothing was created.
    std::optional<qint64> created;
    // Set when the project was created but could not be queued (the page says so).
    QString queue_error;
    // Licensor choices in display order: display text → the licensor stored with the project.
    std::vector<std::pair<QString, QString>> company_map;

    QLineEdit* name = nullptr;
    QLineEdit* folder = nullptr;
    ui::Combo* licensor = nullptr;
    QLabel* preview = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* cancel_button = nullptr;

    // Previews how many video files the folder holds; fills a blank name from the folder.
    void _scan();
    // Checks, creates, queues and closes; a refusal leaves the dialog open as typed.
    void _create();

    // The last path component of a folder ("D:\素材\霸总" gives 霸总).
    static QString _folder_name(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_preview(const QString& text, const char* color);
    QString licensor_value() const;
};

} // namespace native
