#pragma once

namespace remote {

// The built-in address of the announcement and version service (also the default of the
// server_url setting).
inline constexpr char DEFAULT_SERVER[] = "https://api.vantorel.cn";

} // namespace remote
