#pragma once

#include <QString>

// Whether this machine has a device a hardware H.264 encoder could run on. A test encode without
// one can only fail; asking the system first costs a few file lookups instead of a process.
namespace platform {

// An NVIDIA device (Linux: /dev/nvidiactl or /dev/nvidia0…; Windows: NVIDIA's encode library
// loads).
bool nvidia_encoder_device();
// An Intel graphics device (Linux: a DRM render node driven by i915 or xe; Windows: an Intel
// display adapter).
bool intel_encoder_device();

// The Linux checks over another device folder and DRM class folder (for tests).
bool nvidia_device_in(const QString& dev_dir);
bool intel_render_node_in(const QString& drm_dir);

} // namespace platform
