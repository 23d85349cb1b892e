#pragma once

#include "cli/command.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// project create --each-subfolder: a project per series folder under a parent.
namespace cli {

// The --start-at text as a time; none when empty. A refusal comes back as its line.
std::variant<std::optional<QDateTime>, QString> start_time(const QString& text);
// The --profile names as a choice of delivery profiles; a refusal comes back as its line.
std::variant<QStringList, QString> profile_choice(const std::vector<std::string>& names);

struct BatchArgs {
    QString parent;
    QString licensor;   // for every series whose own details name none
    QString start_text; // the same for the start time
    QString list_file;  // --list: the batch's CSV of details; empty: none
    bool queue = false;
    std::vector<std::string> profiles = {}; // --profile: every project delivers under these too
};

// Every direct sub-folder of `parent` holding videos becomes a project, named after it unless
// its details file or the list names it otherwise; those whose name a project already has are
// left out (so that running it again creates nothing twice), and so is a name that cannot be a
// folder name. A list that is refused refuses the whole batch before anything is created; a
// series whose details file is refused is not created (and reported). With `queue`, the new
// projects are then processed as `run` would.
int create_each(const Context& ctx, const BatchArgs& args);

} // namespace cli
