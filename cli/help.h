#pragma once

#include <CLI/CLI.hpp>

// vantorel-cli's help in the program's language: Chinese headings, columns that line up with
// Chinese text in them, and the exit statuses and examples at the end of the top-level help.
namespace cli {

// Before any command is added: commands inherit the formatter, the option group and the
// heading they are listed under from their parent.
void setup_help(CLI::App& app);
// After every command has been added: only the top-level help carries the footer.
void finish_help(CLI::App& app);

} // namespace cli
