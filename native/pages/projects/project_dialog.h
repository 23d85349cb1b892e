#pragma once

#include "native/kit/dialog.h"
#include "native/pages/projects/licensor_choices.h"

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
class ProfileChoice;
class StartTimeField;

// "新建项目": names a project, takes its folder of episode files and optionally a licensor, the
// filing number shown at each episode's start, the band its burned-in subtitles are read from and
// a start time, creates the project and queues it, so processing starts without another click (or
// at the time given).
class ProjectDialog : public ui::Dialog {
    Q_OBJECT
public:
    // Built with the application like every page dialog; it needs nothing from it yet.
    ProjectDialog(QWidget* parent, App& app);

    // Puts a folder in (a drop on the page) and previews it as a pick from "浏览" would.
    void prefill(const QString& folder);

    // The id of the project created here; none when nothing was created.
    std::optional<qint64> created() const { return created_; }
    // Set when the project was created but could not be queued (the page says so).
    QString queue_error() const { return queue_error_; }
    // "定时 22:00" when the project created waits for a start time; empty when it starts at once.
    QString start_label() const { return start_label_; }

    // The last path component of a folder ("D:\素材\霸总" gives 霸总).
    static QString folder_name(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Previews how many video files the folder holds; fills a blank name from the folder.
    void scan();
    // Checks, creates, queues and closes; a refusal leaves the dialog open as typed.
    void create();
    void set_preview(const QString& text, const char* color);

    LicensorChoices licensors_;
    std::optional<qint64> created_;
    QString queue_error_;
    QString start_label_;

    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    ui::Combo* licensor_ = nullptr;
    QLineEdit* filing_ = nullptr;
    QLineEdit* band_ = nullptr; // the subtitle band, percent of the height ("70-90")
    StartTimeField* start_at_ = nullptr;
    ProfileChoice* profiles_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* notes_ = nullptr;
};

} // namespace native
