#include "native/kit/dialogs.h"

#include "native/kit/buttons.h"
#include "native/kit/dialog.h"
#include "native/kit/script.h"
#include "native/kit/theme.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace ui {

using namespace theme;

namespace {

using script::Answer;

QLabel* message_label(QWidget* parent, const QString& message, int wrap) {
    auto* label = new QLabel(message, parent);
    label->setObjectName("message");
    label->setFont(font_px(12.5));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(TEXT));
    label->setWordWrap(true);
    // The wrap width has to fit between the body's side margins of 24 each: 440 - 48 leaves 392
    // for the 380 used by alerts, and 460 - 48 leaves 412 for the 400 used by questions.
    label->setMaximumWidth(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets the user select and copy the text, for instance to pass on an error message.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString& places_file() {
    static QString file;
    return file;
}

QString place_key(const QString& place) {
    return QStringLiteral("last_chosen/") + place;
}

// A cancelled picker arrives here as an empty `chosen` and leaves the earlier place untouched. The
// path is stored absolute, so it does not depend on the working directory of a later run.
void remember_place(const QString& place, const QString& chosen) {
    const QString file = places_file();
    if (file.isEmpty() || chosen.isEmpty())
        return;
    // Losing a remembered place costs one extra click: a failed write is not worth a message.
    QSettings(file, QSettings::IniFormat).setValue(place_key(place), QFileInfo(chosen).absoluteFilePath());
}

// Changes a copy of the primary style: a dangerous action gets the error colour and a darker red
// on hover, with everything else the same.
ButtonStyle ok_style(bool danger) {
    ButtonStyle style = primary_style();
    if (danger) {
        style.bg = ERR;
        style.hover = "#991b1b";
    }
    return style;
}

class MsgDialog : public Dialog {
public:
    MsgDialog(QWidget* master, const QString& title, const QString& message, bool danger)
        : Dialog(master, title, 440, 210) {
        body_layout()->addWidget(message_label(body, message, 380));
        auto* ok = button(
            footer, QStringLiteral("确定"), [this] { accept(); }, 96, 36, ok_style(danger));
        ok->setObjectName("ok");
        add_button(ok);
        ok->setDefault(true);
        ok->setFocus();
    }
};

class ConfirmDialog : public Dialog {
public:
    // Starts false and is set by the OK button alone, so cancel, Esc and the window's close button
    // need no handling of their own.
    bool result = false;

    ConfirmDialog(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
                  bool danger)
        : Dialog(master, title, 460, 220) {
        body_layout()->addWidget(message_label(body, message, 400));
        auto* ok = button(
            footer, ok_text,
            [this] {
                // Set before accept(), which ends the loop that confirm() is waiting in.
                result = true;
                accept();
            },
            96, 36, ok_style(danger));
        ok->setObjectName("ok");
        auto* cancel = ghost_button(
            footer, QStringLiteral("取消"), [this] { reject(); }, 88);
        cancel->setObjectName("cancel");
        // Added first, so OK is rightmost and cancel sits to its left, the reverse of the footer
        // built by add_cancel_and.
        add_button(ok);
        add_button(cancel);
        // Enter confirms a harmless question; a destructive one needs a deliberate press.
        if (danger) {
            cancel->setDefault(true);
            cancel->setFocus();
        } else {
            ok->setDefault(true);
            ok->setFocus();
        }
    }
};

class AskDialog : public Dialog {
public:
    Choice result = Choice::cancel;

    AskDialog(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
              const QString& other_text)
        : Dialog(master, title, 460, 220) {
        body_layout()->addWidget(message_label(body, message, 400));
        auto* ok = button(
            footer, ok_text,
            [this] {
                result = Choice::ok;
                accept();
            },
            112, 36, ok_style(false));
        ok->setObjectName("ok");
        auto* other = ghost_button(
            footer, other_text,
            [this] {
                result = Choice::other;
                accept();
            },
            96);
        other->setObjectName("other");
        auto* cancel = ghost_button(
            footer, QStringLiteral("取消"), [this] { reject(); }, 88);
        cancel->setObjectName("cancel");
        add_button(ok);
        add_button(other);
        add_button(cancel);
        ok->setDefault(true);
        ok->setFocus();
    }
};

} // namespace

Choice ask(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
           const QString& other_text) {
    const std::optional<Answer> answered = script::take_answer();
    script::record(QStringLiteral("ask"), title, message, ok_text, false, answered.has_value());
    if (answered)
        return *answered == Answer::ok      ? Choice::ok
               : *answered == Answer::other ? Choice::other
                                            : Choice::cancel;
    QPointer<AskDialog> dialog = new AskDialog(master, title, message, ok_text, other_text);
    dialog->wait();
    const Choice result = dialog ? dialog->result : Choice::cancel;
    delete dialog.data();
    return result;
}

void alert(QWidget* master, const QString& title, const QString& message, bool danger) {
    // An alert has one outcome, so it matters only that an answer was prepared, not which one.
    const bool answered = script::take_answer().has_value();
    script::record(QStringLiteral("alert"), title, message, QStringLiteral("确定"), danger, answered);
    if (answered)
        return;
    // If the master is destroyed during the wait it deletes its child dialog as well. The pointer
    // is then null and the delete below does nothing.
    QPointer<MsgDialog> dialog = new MsgDialog(master, title, message, danger);
    dialog->wait();
    delete dialog.data();
}

bool confirm(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
             bool danger) {
    const std::optional<Answer> answered = script::take_answer();
    script::record(QStringLiteral("confirm"), title, message, ok_text, danger, answered.has_value());
    // Any prepared answer other than ok counts as a refusal.
    if (answered)
        return *answered == Answer::ok;
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(master, title, message, ok_text, danger);
    dialog->wait();
    // The master may have taken the dialog with it while the loop ran.
    const bool result = dialog && dialog->result;
    delete dialog.data();
    return result;
}

QString pick_dir(QWidget* owner, const QString& title, const QString& place) {
    // Without a place the title is the key, so pickers with the same title share one remembered
    // folder.
    const QString key = place.isEmpty() ? title : place;
    QString chosen;
    // A prepared path takes the same way out as a real choice: it is remembered if not empty,
    // while an empty one behaves like a cancelled picker.
    if (const std::optional<QString> path = script::take_pick()) {
        script::record(QStringLiteral("dir"), title, *path, {}, false, true);
        chosen = *path;
    } else {
        script::record(QStringLiteral("dir"), title, {}, {}, false, false);
        chosen = QFileDialog::getExistingDirectory(owner ? owner->window() : nullptr, title, start_dir(key));
    }
    remember_place(key, chosen);
    return chosen;
}

QString pick_file(QWidget* owner, const QStringList& filters, const QString& title, const QString& place) {
    const QString key = place.isEmpty() ? title : place;
    QString chosen;
    if (const std::optional<QString> path = script::take_pick()) {
        script::record(QStringLiteral("file"), title, *path, {}, false, true);
        chosen = *path;
    } else {
        script::record(QStringLiteral("file"), title, {}, {}, false, false);
        // Two semicolons are the separator Qt expects between file filters.
        chosen = QFileDialog::getOpenFileName(owner ? owner->window() : nullptr, title, start_dir(key),
                                              filters.join(";;"));
    }
    remember_place(key, chosen);
    return chosen;
}

void set_places_file(const QString& file) {
    places_file() = file;
}

QString start_dir(const QString& place) {
    const QString file = places_file();
    if (file.isEmpty())
        return {};
    const QString last = QSettings(file, QSettings::IniFormat).value(place_key(place)).toString();
    if (last.isEmpty())
        return {};
    // A folder moved or unplugged since: start as close to it as still exists.
    QString dir = QFileInfo(last).absolutePath();
    // If /media/a/b/pic.png was chosen and folder a is gone, this tries /media/a/b, then /media/a,
    // and stops at /media.
    while (!QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).absolutePath();
        // A root is its own parent. Reaching one that does not exist, such as an unplugged drive,
        // ends the walk with no folder instead of looping forever.
        if (up == dir)
            return {};
        dir = up;
    }
    return dir;
}

void system_message(const QString& title, const QString& text) {
    const bool answered = script::take_answer().has_value();
    script::record(QStringLiteral("message"), title, text, QStringLiteral("OK"), false, answered);
    if (!answered)
        QMessageBox::information(nullptr, title, text);
}

} // namespace ui
