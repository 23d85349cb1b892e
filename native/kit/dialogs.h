#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The standard dialogs of the client, each answerable through ui::script in tests.
namespace ui {

// Shows a message with one "确定" button and returns once it has been closed.
void alert(QWidget* master, const QString& title, const QString& message, bool danger = false);

// Asks a question; true only when the OK button was pressed (cancel, Esc and the window's close
// button give false).
bool confirm(QWidget* master, const QString& title, const QString& message,
             const QString& ok_text = QStringLiteral("确定"), bool danger = false);

// A question with two ways forward and a way back: the primary button (`ok_text`), a second
// choice (`other_text`) and 取消. Cancel, Esc and the window's close button answer cancel.
enum class Choice { ok, other, cancel };
Choice ask(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
           const QString& other_text);

// System pickers owned by `owner`'s window; an empty text when cancelled. `place` names what is
// being picked ("素材目录", "水印图片"; empty: the title): the picker starts in the parent of the
// path last chosen for it, and a new choice is remembered (see set_places_file).
QString pick_dir(QWidget* owner, const QString& title = QStringLiteral("选择文件夹"),
                 const QString& place = {});
QString pick_file(QWidget* owner, const QStringList& filters,
                  const QString& title = QStringLiteral("选择文件"), const QString& place = {});

// The file in which pickers remember their places (none: they remember nothing). The client keeps
// it beside its store, per data directory, outside the settings table: remembered places are a
// convenience, not settings the user edits.
void set_places_file(const QString& file);

// Where the picker for `place` starts: the parent folder of the path last chosen there, or the
// nearest folder above it that still exists; empty when nothing was chosen there yet.
QString start_dir(const QString& place);

// An information box without an owner window (used before any window exists).
void system_message(const QString& title, const QString& text);

} // namespace ui
