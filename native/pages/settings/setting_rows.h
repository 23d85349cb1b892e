#pragma once

#include "app/db/settings.h"
#include "app/rules/settings_rules.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {
class Combo;
class Switch;
} // namespace ui

namespace native {

class Page;

// The controls of the section shown that the page itself reads or writes: its drop-downs
// (read at save time) and its one-line entries by key (rewritten when the page changes a value,
// as the provider choice or a save's normalisation does). Emptied at every section build.
struct SectionControls {
    struct Combo {
        QString key;
        QPointer<ui::Combo> combo;
        rules::Choices choices;
    };
    std::vector<Combo> combos;
    QHash<QString, QPointer<QLineEdit>> entries;

    void clear() {
        combos.clear();
        entries.clear();
    }
};

// The row builders of the settings page. Each appends one row at the bottom of the container
// it is given and binds its control to the page's value of one settings key, so edits live in
// the values, not in the widgets, and survive the rows. Every control is named after its key
// (objectName) and carries its row's label as its accessible name.
class SettingRows {
public:
    SettingRows(Page* page, db::Settings& values, SectionControls& controls);

    // Called after every edit a row makes to the values (the page marks unsaved edits by it).
    void on_edit(std::function<void()> edited) { edited_ = std::move(edited); }

    // A labelled row: the left column (label, optional description) and the right side, into
    // which the caller puts the control. Controls are made children of `owner`, so that the label
    // and its control are siblings, which is how assistive technology pairs them.
    struct Row {
        QWidget* owner = nullptr;
        QHBoxLayout* right = nullptr;
        QLabel* label = nullptr;
    };
    Row row(QWidget* body, const QString& label, const QString& desc = {});

    // A single-line entry (340 × 34); with `mask`, every character shows as that character.
    QLineEdit* entry_row(QWidget* body, const QString& label, const QString& key, const QString& desc = {},
                         const QString& placeholder = {}, const QString& mask = {});
    // An entry across the right side with "浏览" beside it: a folder picker for kind "dir", a
    // file picker for any file otherwise. A cancelled picker changes nothing.
    QLineEdit* path_row(QWidget* body, const QString& label, const QString& key, const QString& desc = {},
                        const QString& kind = QStringLiteral("dir"));
    // A read-only drop-down over `choices`. It shows the option of the key's value, or the first
    // option while the value (outside the options) stays as it is. Choosing an option stores its
    // value and then calls `on_change` with it.
    ui::Combo* combo_row(QWidget* body, const QString& label, const QString& key,
                         const rules::Choices& choices, const QString& desc = {}, int width = 340,
                         std::function<void(const QString&)> on_change = {});
    // An on/off switch captioned "开启": on = "1", off = "0".
    ui::Switch* switch_row(QWidget* body, const QString& label, const QString& key, const QString& desc = {});
    // A read-only band (label, value or "—"), optionally with "复制". `name` names its parts.
    QWidget* info_row(QWidget* body, const QString& label, const QString& value, bool copyable,
                      const QString& name);
    // A quiet note across the body (size 9.5, FAINT, wrapping at 620).
    QLabel* note(QWidget* body, const QString& text);

    // A bare one-line entry (34 high) bound to the key's value, for rows that place it
    // themselves.
    QLineEdit* bound_entry(QWidget* parent, const QString& key, double font_size);

    // A one-line entry (340 × 34) with "常用值" beside it, a list of `suggestions`: a chosen one
    // puts its value (the text before " · ") into the entry; typed text is kept as typed.
    QLineEdit* suggest_row(QWidget* body, const QString& label, const QString& key,
                           const QStringList& suggestions, const QString& desc = {},
                           const QString& placeholder = {});

private:
    void set_value(const QString& key, const QString& value);

    Page* page_;
    db::Settings& values_;
    SectionControls& controls_;
    std::function<void()> edited_;
};

} // namespace native
