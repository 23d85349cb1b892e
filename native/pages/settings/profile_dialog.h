#pragma once

#include "app/db/records.h"
#include "native/kit/dialog.h"

#include <QString>
#include <optional>

class QLineEdit;

namespace ui {
class Combo;
class Switch;
} // namespace ui

namespace native {

// "交付配置": one delivery profile's values, checked by the rules `profile add/edit` uses and
// saved at once (profiles are kept apart from the settings page's one save). A refusal leaves the
// dialog open as typed. Its fields are named after the profile's columns (name, output_spec,
// fps_limit, bitrate, crf, output_naming, subtitle_formats, subtitle_languages, burn_subtitles,
// watermark, filing_number) and its button "save_profile".
class ProfileDialog : public ui::Dialog {
    Q_OBJECT
public:
    // `editing`: the stored profile being changed (none: a new one, starting from `start`).
    ProfileDialog(QWidget* parent, const db::Profile& start, const std::optional<QString>& editing);

    // The profile as stored once saved; none until then (or when cancelled).
    const std::optional<db::Profile>& saved() const { return saved_; }

private:
    db::Profile typed() const;
    void save();

    std::optional<QString> editing_;
    std::optional<db::Profile> saved_;
    QLineEdit* name_ = nullptr;
    QLineEdit* size_ = nullptr;
    QLineEdit* fps_ = nullptr;
    QLineEdit* bitrate_ = nullptr;
    QLineEdit* crf_ = nullptr;
    ui::Combo* naming_ = nullptr;
    QLineEdit* formats_ = nullptr;
    QLineEdit* languages_ = nullptr;
    ui::Switch* burn_ = nullptr;
    ui::Switch* watermark_ = nullptr;
    ui::Switch* filing_ = nullptr;
};

} // namespace native
