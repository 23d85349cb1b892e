#pragma once

#include "app/display_text.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

// How the CLI talks: JSON or tables on standard output, one-line reasons on standard error.
namespace cli {

enum Exit : int { OK = 0, FAILED = 1, USAGE = 2, INTERRUPTED = 130 };

void print_json(const nlohmann::ordered_json& value);
void print_line(const QString& line);
// A reason on standard error; returns FAILED so that commands can `return fail(...)`.
int fail(const QString& message);
void warn(const QString& message);

// A plain-text table whose columns line up with CJK text (wide characters take two cells).
void print_table(const QStringList& headings, const std::vector<QStringList>& rows);

// A text from outside (the service's announcements and version notes) as it may be shown: every
// control character but the line break is dropped (C0, DEL and C1, escape sequences' ESC and CSI
// among them), so that no answer can retitle the terminal or rewrite the screen. A tab becomes a
// blank. --json output is never filtered.
QString printable(const QString& text);

// A file or folder name as it may be shown: control characters written as escapes ("\x1b"),
// bytes that are not text as U+FFFD. --json output keeps names exact.
QString printable_name(const QString& name);

using display::or_dash;

} // namespace cli
