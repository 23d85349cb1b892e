#pragma once

#include <QString>

namespace build_info {

// The root of the source tree this program was built from: where a development run keeps its
// data and looks for bundled tools. Defined in a file generated at configure time, so that the
// path reaches one object and not the command line of every other one.
QString source_root();

} // namespace build_info
