// Firmware identity: what identifies an image file and what a controller
// holds, and the check before an update. The exports of frame/exports.cpp
// hand their requests here; fwupdate/identity defines them.
#pragma once

#include <cstdint>

#include "ryn_usr.h"

namespace ryn::fwupdate {

// arg carries the caller's file_name and the sink (msg_fn, user_data); out
// has the right size. 1 when the image is valid, with out filled.
int image_identity(const fw_update_arg &arg, ryn_fw_identity &out);

// arg carries the handle and the sink; six_cam_flags chooses a six-camera
// system's controller. 1 when every read the family offers answered.
int device_identity(const fw_update_arg &arg, uint32_t six_cam_flags, ryn_fw_identity &out);

// ryn_fw_update_check on a non-null block.
int update_check(const fw_update_arg &arg, uint32_t allow);

}  // namespace ryn::fwupdate
