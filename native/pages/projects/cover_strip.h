#pragma once

#include "app/db/records.h"
#include "app/pipeline/cover_actions.h"

#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace native {

// The selected project's covers in the detail card: the candidate frames and the generated cover
// side by side (the current cover.jpg marked), a click making one the cover; the prompt of a
// generated cover, drafted by the text model or typed, and the button that generates it. Changes
// run on a thread of their own and hand their outcome back; one at a time.
//
// Its widgets carry object names: cover_thumb_current, cover_thumb_01…, cover_thumb_ai,
// cover_prompt, cover_draft, cover_save, cover_generate, cover_status.
class CoverStrip : public QWidget {
    Q_OBJECT
public:
    explicit CoverStrip(QWidget* parent);
    // Stops a generation still running and waits for it.
    ~CoverStrip() override;

    // Follows the selected project: read again when another one is shown or its status changed
    // (a run that ends brings candidates), not on every poll.
    void show_project(const db::Project& project);
    void clear();
    // Whether a change is being made (tests wait for it to end).
    bool busy() const { return job_.joinable() && busy_; }

private:
    void reload();
    void draw(const pipeline::CoverState& state);
    QToolButton* thumb(const QString& file, const QString& caption, const QString& name, bool current);
    void pick(int number);
    void pick_generated();
    void save_prompt();
    void draft();
    void generate();
    // Runs `work` for the shown project on the strip's thread; `doing` is shown meanwhile, `done`
    // when it succeeded.
    void start(const QString& doing, const QString& done,
               std::function<pipeline::CoverOutcome(qint64, const models::StopCheck&)> work);
    void finished(qint64 id, const pipeline::CoverOutcome& outcome, const QString& done);
    void set_status(const QString& text, const QString& colour);

    QHBoxLayout* thumbs_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QPushButton* draft_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* generate_ = nullptr;
    QLabel* status_ = nullptr;

    std::optional<qint64> id_;
    QString current_; // the thumbnail of the cover now (a click on it does nothing)
    QString shown_status_;
    bool busy_ = false;
    std::thread job_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace native
