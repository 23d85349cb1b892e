#pragma once

namespace vantorel {

// The client's own version: window title, sidebar, settings page, update check and the CLI.
inline constexpr char VERSION[] = "3.0.1";

} // namespace vantorel
