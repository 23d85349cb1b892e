#pragma once

#include <QString>

// Where the tests find what the build made and what the tree holds. Defined in a file generated
// at configure time, so that these paths stay off every test's command line.
namespace test {

QString fixtures_dir();         // tests/fixtures
QString cli_program();          // the built vantorel-cli
QString store_hammer_program(); // the second process of the two-process store tests
QString inbox_killed_program(); // a process killed while its inbox takes a folder
QString source_root();          // the root of the source tree

} // namespace test
