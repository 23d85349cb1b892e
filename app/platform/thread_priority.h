#pragma once

// Lower scheduling priority for work that runs beside a transcode, so that it takes the cores
// the transcode leaves idle instead of slowing it down.
namespace platform {

// For the calling thread only, and (Linux) for every child process and thread it starts
// afterwards. Use it on a thread of its own that ends with the work.
void lower_current_thread_priority();

} // namespace platform
