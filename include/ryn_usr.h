/*
 * ryn_usr: moves calibration, device information and firmware between an
 * optical touch-screen controller and files.
 *
 * Every operation is one call on a filled argument block and returns 1 on
 * success, 0 on failure. Messages reach msg_fn, or (for the calibration and
 * device-information operations, when msg_fn is null) the buffer that
 * ryn_get_err_msg returns.
 *
 * Several threads may call the operations at once: they run one after the
 * other behind one process-wide lock. Callbacks run on the calling thread,
 * inside the call, and may call ryn_get_err_msg (or another export) there.
 *
 * Ownership: the caller owns the argument block, the file names and the
 * callbacks; they must stay valid for the duration of the call, and nothing
 * of them is kept afterwards. The library writes only handle and update_mode
 * of a fw_update_arg. Files and buffers it opens are closed before it returns.
 *
 * Device traffic goes through the device library ryn_hid (the maker's, or the
 * simulator of ryn_sim.h in tests), which owns the handles. The definition
 * files (ryn_cali_info_param_def*.ini, algo_param_def*.ini) and the flash
 * driver list (ryn_flash_driver_list.ini) are looked for in the folder of the
 * host's executable, not beside this library; when the environment variable
 * RYN_USR_DEFINITIONS_DIR is set (and not empty) they are looked for in the
 * folder it names instead (a relative folder counts from the current
 * directory). It is read at every call, so a host may set it at any time
 * before one (on Windows, in the process's environment block).
 *
 * The argument blocks cross the library boundary, so their layout is fixed:
 * fields packed to 4-byte alignment, pointers and handles 8 bytes wide.
 */
#ifndef RYN_USR_H
#define RYN_USR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t ryn_wchar;
#elif defined(__cplusplus)
typedef char16_t ryn_wchar;
#else
#include <uchar.h>
typedef char16_t ryn_wchar;
#endif

#if defined(_WIN32)
#if defined(RYN_USR_BUILDING)
#define RYN_USR_API __declspec(dllexport)
#else
#define RYN_USR_API __declspec(dllimport)
#endif
#else
#define RYN_USR_API __attribute__((visibility("default")))
#endif

/* The version of this header. ryn_usr_version() gives the version of the
 * library actually loaded; a host compares its major number with
 * RYN_USR_VERSION_MAJOR (the argument blocks and the exports change only with
 * the major number). */
#define RYN_USR_VERSION_MAJOR 0
#define RYN_USR_VERSION_MINOR 1
#define RYN_USR_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Device handle of the device library (ryn_hid), passed through unchanged.
 * The value with all bits set is invalid. */
typedef uint64_t ryn_handle;
#define RYN_INVALID_HANDLE ((ryn_handle)~(uint64_t)0)

/* Request bits of cali_info_arg.flags and dev_info_arg.flags. Exactly one of
 * GET and SET must be set. */
/* Read from the device, write the file. */
#define RYN_FLAG_GET 0x01u
/* Read the file, write to the device (the file must exist). */
#define RYN_FLAG_SET 0x02u
/* ryn_cali_info SET of a base controller: the file is the older plain-text form. */
#define RYN_CALI_COMPAT_TEXT 0x04u
/* ryn_dev_info: the version strings (GET only, base controller only). */
#define RYN_DEV_VERSION_STR 0x04u
/* ryn_cali_info SET of a base controller: the file is the older compact INI form. */
#define RYN_CALI_COMPAT_INI 0x08u
/* ryn_dev_info: model configuration and parameters. */
#define RYN_DEV_MODEL_CFG 0x08u
/* Six-camera system: address its 5810 device 1 instead of the LPC4320
 * controller (also in fw_update_arg.update_mode). Wins over DEV2. */
#define RYN_FLAG_6CAM_DEV1 0x10u
/* Six-camera system: address its 5810 device 2 (also in update_mode). */
#define RYN_FLAG_6CAM_DEV2 0x20u
/* ryn_cali_info / ryn_dev_info SET: accept a file that looks like another
 * device's file once its identity keys were stripped (it names more keys this
 * device does not know than a file of its own would), for the rare file made
 * by hand for this device. A file whose identity keys or section headers
 * disagree with the device is refused all the same. */
#define RYN_FLAG_FOREIGN_FILE 0x40u

/* Values of fw_update_arg.update_mode (the six-camera bits may stand beside them). */
/* Update the normal code only. */
#define RYN_UPDATE_NORMAL 0u
/* Write the whole flash layout. */
#define RYN_UPDATE_FLASH_LAYOUT 1u
/* Base controller only: the library chooses NORMAL or FLASH_LAYOUT from the
 * device's firmware and writes its choice back into update_mode. */
#define RYN_UPDATE_AUTO 2u

/* Callbacks. Each receives the block's user_data first and runs on the
 * calling thread, inside the call. */

/* A message: a wide printf-style format ("%s" takes a wide string) and its
 * arguments, unformatted. Pass both to ryn_format_msg to get the text the
 * library would have written; the va_list can be walked only once and only
 * during the callback. Sent for failures, warnings and reports (an update's
 * image header). Messages end in "\n". */
typedef void (*ryn_msg_fn)(void *user_data, const ryn_wchar *format, va_list args);
/* Progress: step of total (5 for calibration and device information, 8 for a
 * firmware update). Step 0 comes at entry; step total only on success. */
typedef void (*ryn_progress_fn)(void *user_data, uint32_t step, uint32_t total);
/* Firmware update: reset (or re-open) the device and return its new handle,
 * RYN_INVALID_HANDLE on failure. The library stores the handle in the block,
 * uses it for every later call and waits 500 ms after the reset. */
typedef ryn_handle (*ryn_dev_reset_fn)(void *user_data);
/* Firmware update of a base controller running the flash builder: switch the
 * device into its update mode, given 1, the update code's offset and length
 * from the image header, and 0; return the device's new handle
 * (RYN_INVALID_HANDLE on failure), which the library stores like a reset's. */
typedef ryn_handle (*ryn_set_update_hdr_fn)(void *user_data, uint32_t one, uint32_t code_offset,
                                            uint32_t code_length, uint32_t zero);

#pragma pack(push, 4)

/* Calibration and device-information requests share one layout (44 bytes).
 * Fill it with the init function, then set user_data and the callbacks. */
typedef struct cali_info_arg {
    ryn_handle handle;           /*  0 device handle of ryn_hid */
    const ryn_wchar *file_name;  /*  8 NUL-terminated UTF-16 path: written by GET, read by SET;
                                    made absolute before use */
    uint32_t flags;              /* 16 RYN_FLAG_* and RYN_CALI_* / RYN_DEV_* bits */
    void *user_data;             /* 20 passed back unchanged as every callback's first argument */
    ryn_msg_fn msg_fn;           /* 28 messages; null: kept for ryn_get_err_msg */
    ryn_progress_fn progress_fn; /* 36 progress, or null */
} cali_info_arg;

typedef cali_info_arg dev_info_arg;

/* Firmware-update request (68 bytes). Fill it with ryn_fw_update_init_arg,
 * then set user_data and the callbacks. */
typedef struct fw_update_arg {
    ryn_handle handle;                       /*  0 device handle; rewritten by the library
                                                after every reset or mode switch */
    const ryn_wchar *file_name;              /*  8 UTF-16 path of the firmware image */
    const ryn_wchar *flash_builder_file_name; /* 16 flash builder file, read only by a base
                                                controller's flash-layout update; else null */
    uint32_t update_mode;                    /* 24 RYN_UPDATE_*, six-camera bits beside it;
                                                RYN_UPDATE_AUTO is resolved in place */
    void *user_data;                         /* 28 passed back as every callback's first argument */
    ryn_msg_fn msg_fn;                       /* 36 messages; null: dropped (an update never
                                                writes the ryn_get_err_msg buffer) */
    ryn_progress_fn progress_fn;             /* 44 progress, or null */
    ryn_dev_reset_fn dev_reset_fn;           /* 52 required by every update path */
    ryn_set_update_hdr_fn set_update_hdr_fn; /* 60 required by the base controller's path */
} fw_update_arg;

#pragma pack(pop)

#if defined(__cplusplus)
#define RYN_STATIC_ASSERT static_assert
#else
#define RYN_STATIC_ASSERT _Static_assert
#endif
RYN_STATIC_ASSERT(sizeof(void *) == 8, "the argument blocks assume 8-byte pointers");
RYN_STATIC_ASSERT(sizeof(cali_info_arg) == 44, "cali_info_arg is 44 bytes");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, handle) == 0, "cali_info_arg.handle");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, file_name) == 8, "cali_info_arg.file_name");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, flags) == 16, "cali_info_arg.flags");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, user_data) == 20, "cali_info_arg.user_data");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, msg_fn) == 28, "cali_info_arg.msg_fn");
RYN_STATIC_ASSERT(offsetof(cali_info_arg, progress_fn) == 36, "cali_info_arg.progress_fn");
RYN_STATIC_ASSERT(sizeof(fw_update_arg) == 68, "fw_update_arg is 68 bytes");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, handle) == 0, "fw_update_arg.handle");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, file_name) == 8, "fw_update_arg.file_name");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, flash_builder_file_name) == 16,
                  "fw_update_arg.flash_builder_file_name");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, update_mode) == 24, "fw_update_arg.update_mode");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, user_data) == 28, "fw_update_arg.user_data");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, msg_fn) == 36, "fw_update_arg.msg_fn");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, progress_fn) == 44, "fw_update_arg.progress_fn");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, dev_reset_fn) == 52, "fw_update_arg.dev_reset_fn");
RYN_STATIC_ASSERT(offsetof(fw_update_arg, set_update_hdr_fn) == 60,
                  "fw_update_arg.set_update_hdr_fn");

/* Fill a block: every field from flags to the end is zeroed first, then the
 * given values are stored. Callbacks and user_data are set by the host
 * afterwards. The pointers are stored, not copied. A null arg does nothing.
 * ryn_dev_info_init_arg is the same function (the blocks share one layout). */
RYN_USR_API void ryn_cali_info_init_arg(cali_info_arg *arg, ryn_handle handle,
                                        const ryn_wchar *file_name, uint32_t flags);
RYN_USR_API void ryn_dev_info_init_arg(dev_info_arg *arg, ryn_handle handle,
                                       const ryn_wchar *file_name, uint32_t flags);
RYN_USR_API void ryn_fw_update_init_arg(fw_update_arg *arg, ryn_handle handle,
                                        const ryn_wchar *file_name,
                                        const ryn_wchar *flash_builder_file_name,
                                        uint32_t update_mode);

/* The three operations: 1 on success, 0 on failure. A failure has sent at
 * least one message saying why, also when the device library refuses the
 * handle (a stale handle, an unplugged device) or the device's platform code
 * is not served. A file the system cannot open, read or write gets one more
 * message after the one naming it: the system's reason ("No such file or
 * directory\n", ...). The library writes nothing to the host's console. Each
 * call is complete in itself: no session, nothing to open or close. */

/* Calibration: GET writes the device's calibration into the INI file (section
 * "calibration"); SET reads the file (INI, or the older forms by
 * RYN_CALI_COMPAT_*) over the device's record and writes the record once, only
 * after the whole file has been read. */
RYN_USR_API int32_t ryn_cali_info(cali_info_arg *arg);
/* Device information: version strings (GET) or model configuration and
 * parameters (GET or SET), as the flags say. */
RYN_USR_API int32_t ryn_dev_info(dev_info_arg *arg);
/* Firmware update from an image file, validated whole before the device is
 * touched. May change arg->handle (resets) and arg->update_mode (AUTO). */
RYN_USR_API int32_t ryn_fw_update(fw_update_arg *arg);

/* Preview of a SET. A change that a SET of the file would make, in the
 * calibration or model configuration as a GET writes it: section and key as
 * the GET file names them, device_value and file_value as a GET would write
 * them before and after the SET. device_value is null for a key the device's
 * record gives no value (the record after the SET has a key it has not),
 * file_value null for a key the record after the SET no longer has. Bytes
 * that change while no key of a GET shows them come as one change per range:
 * section "", key "bytes A-B" (or "byte A"; offsets in the record as the
 * device reader moves it), both values null. change_flags holds
 * RYN_CHANGE_IDENTITY when the key identifies the unit or the record
 * (serial_num, vid, pid, length, version, major_version, minor_version,
 * controller). Called on the calling thread, inside the call, with the
 * block's user_data; the strings are valid during the call only. */
#define RYN_CHANGE_IDENTITY 0x1u
typedef void (*ryn_change_fn)(void *user_data, const ryn_wchar *section, const ryn_wchar *key,
                              const ryn_wchar *device_value, const ryn_wchar *file_value,
                              uint32_t change_flags);

/* Everything ryn_cali_info / ryn_dev_info with RYN_FLAG_SET would do, with
 * the same reading of the file, the same checks, refusals, messages and
 * progress (one code path up to the device write), but without any device
 * write: the device is only read. Returns 1 when the SET would succeed, and
 * then change_fn got every change it would make (possibly none); 0 when the
 * SET would refuse, with the SET's messages. The block is the SET's: flags
 * must hold RYN_FLAG_SET (otherwise 0 and a message). change_fn may be null. */
RYN_USR_API int32_t ryn_cali_info_preview(cali_info_arg *arg, ryn_change_fn change_fn);
RYN_USR_API int32_t ryn_dev_info_preview(dev_info_arg *arg, ryn_change_fn change_fn);

/* The last message that a calibration or device-information call sent while
 * its msg_fn was null. The text is this thread's copy: it stays as it is
 * until the same thread calls ryn_get_err_msg again. Operations of several
 * threads run one after the other, and the message is the last one any of
 * them sent; a host that needs each call's own messages sets msg_fn. */
RYN_USR_API const ryn_wchar *ryn_get_err_msg(void);

/* Formats a message (as msg_fn receives it) exactly as the library's own sink
 * does. It exists because a host that is not written in C (.NET, Python, ...)
 * cannot walk a va_list: msg_fn hands format and args straight to it. Call it
 * once per message, inside msg_fn. Needs no lock and touches no shared state. Writes at most cap - 1 characters and a terminator (nothing when cap
 * is 0) and returns the full length of the message, like vsnprintf; a
 * negative result means the format itself is malformed. */
RYN_USR_API int ryn_format_msg(ryn_wchar *buf, size_t cap, const ryn_wchar *format, va_list args);

/* The version of the loaded library as "MAJOR.MINOR.PATCH" (for instance
 * "0.1.0"): a static text that stays valid as long as the library is loaded.
 * Needs no lock and touches no shared state. */
RYN_USR_API const char *ryn_usr_version(void);

/* ---- Firmware identity ----
 * What identifies a firmware: of an image file (read without any device) or
 * of what a controller holds (read only), and the one check every host runs
 * before ryn_fw_update. These calls take the process-wide lock like the
 * operations; messages go to msg_fn (null: dropped). */

/* Controller families, as ryn_fw_identity.family names them. */
#define RYN_FAMILY_UNKNOWN 0u
#define RYN_FAMILY_BASE 1u
#define RYN_FAMILY_5810 2u
#define RYN_FAMILY_5920 3u
/* The six-camera system's LPC4320 controller. */
#define RYN_FAMILY_6CAM_4320 4u
/* A six-camera system's 5810 device (1 or 2). A 5810 image is for both
 * RYN_FAMILY_5810 and this: its identity names RYN_FAMILY_5810. */
#define RYN_FAMILY_6CAM_5810 5u

/* Bits of ryn_fw_identity.flags. */
/* version holds a version string (the normal code's: a base image or flash
 * builder file, a base controller). */
#define RYN_FW_ID_VERSION 0x1u
/* crc holds a CRC that identifies the code: of an image, the one a device of
 * its family gives back for the same code (base image: its normal code's;
 * 5920 image: over its code banks in the order the header lists them; 5810
 * and LPC4320 image: the header CRC); of a device, read back from it (a
 * 5920: over the code banks its own flash header lists; a six-camera 5810
 * device: the header CRC of the image header its last update stored). */
#define RYN_FW_ID_CRC 0x2u
/* Image: carries no code to write (a 5920 image of 0 code banks, a firmware
 * length of 0). */
#define RYN_FW_ID_EMPTY 0x4u
/* Device: the controller offers no read-back of its code (base, 5810,
 * LPC4320, six-camera 5810 device): only a version or a stored header CRC,
 * if any, tells what it holds. Never set for a 5920. */
#define RYN_FW_ID_NO_READBACK 0x8u

#pragma pack(push, 4)
typedef struct ryn_fw_identity {
    uint32_t size;          /*   0 sizeof(ryn_fw_identity) = 408, set by the host */
    uint32_t family;        /*   4 RYN_FAMILY_* */
    uint32_t kind;          /*   8 image: RYN_UPDATE_NORMAL, or RYN_UPDATE_FLASH_LAYOUT for a
                                   flash builder file and an LPC4320 image of header 1.0 (the
                                   mode the image is validated for); device: 0 */
    uint32_t flags;         /*  12 RYN_FW_ID_* */
    uint32_t crc;           /*  16 see RYN_FW_ID_CRC; 0 without it */
    uint32_t code_length;   /*  20 bytes of code the image carries / the device's CRC covers
                                   (5810 format: the firmware length its header gives) */
    ryn_wchar version[64];  /*  24 NUL-terminated, empty when none */
    ryn_wchar detail[128];  /* 152 one line a person reads ("5920 image: code banks 0-2
                                   (73728 bytes), code crc 0x1a2b3c4d"), NUL-terminated */
} ryn_fw_identity;          /* 408 bytes */
#pragma pack(pop)
RYN_STATIC_ASSERT(sizeof(ryn_fw_identity) == 408, "ryn_fw_identity is 408 bytes");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, size) == 0, "ryn_fw_identity.size");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, family) == 4, "ryn_fw_identity.family");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, kind) == 8, "ryn_fw_identity.kind");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, flags) == 12, "ryn_fw_identity.flags");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, crc) == 16, "ryn_fw_identity.crc");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, code_length) == 20, "ryn_fw_identity.code_length");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, version) == 24, "ryn_fw_identity.version");
RYN_STATIC_ASSERT(offsetof(ryn_fw_identity, detail) == 152, "ryn_fw_identity.detail");

/* Reads a firmware image file without any device: recognises its format (by
 * its magic; a base image and a flash builder file by their sections), then
 * validates it with the library's own validation, as ryn_fw_update would
 * (the header dump left out). Returns 1 with *out filled when the image is
 * valid; 0 when it is not, or out is null or out->size is not 408: then its
 * messages say why, and *out (when its size is right) still names the family
 * recognised (RYN_FAMILY_UNKNOWN when none) and is otherwise cleared. */
RYN_USR_API int32_t ryn_fw_image_identity(const ryn_wchar *file_name, ryn_fw_identity *out,
                                          ryn_msg_fn msg_fn, void *user_data);
/* Reads what identifies the firmware of the device (read only): family;
 * base controller: its version strings (version: the normal code's; detail
 * names all three), RYN_FW_ID_NO_READBACK; 5920: the CRC over the code banks
 * its own flash header lists (whatever image a host holds), or, when its
 * flash holds no valid image header, neither CRC nor NO_READBACK (detail says
 * why); six-camera 5810 device: the header CRC of the image header its last
 * update stored, when it holds one, and NO_READBACK; 5810 controller and
 * LPC4320 controller: NO_READBACK only (detail "unknown: this controller
 * offers no read-back"). six_cam_flags: 0 (the LPC4320), RYN_FLAG_6CAM_DEV1
 * or DEV2 (selected, as the operations select it); ignored on other
 * families. 1 on success; 0 with messages when a read fails, the handle is
 * refused or out is null or of another size. */
RYN_USR_API int32_t ryn_fw_device_identity(ryn_handle handle, uint32_t six_cam_flags,
                                           ryn_fw_identity *out, ryn_msg_fn msg_fn,
                                           void *user_data);
/* Bits of ryn_fw_update_check's allow. */
/* An image whose normal code is older than the device's may be written. */
#define RYN_ALLOW_DOWNGRADE 0x1u
/* An image that carries no code (RYN_FW_ID_EMPTY) may be written. */
#define RYN_ALLOW_EMPTY 0x2u
/* The one check every host runs before ryn_fw_update with the same block:
 * the image (arg->file_name) fits the device (arg->handle, the six-camera
 * bits of arg->update_mode). In order: an image of another family is refused
 * before it is validated (a message beginning "[Image Family Error] " names
 * both families); the image is validated for the device's path and the
 * update mode (its messages, without the header dump); an image without code
 * is refused unless RYN_ALLOW_EMPTY ("[Empty Image Error] "); on a base
 * controller, normal code older than the device's (both converted by
 * ryn_fw_ver_str_to_u64) is refused unless RYN_ALLOW_DOWNGRADE ("[Downgrade
 * Error] ", both versions named; a device whose version strings cannot be
 * read is refused too, as its version cannot be compared). 1 = may go ahead;
 * 0 = refused, the messages through arg->msg_fn. Only reads the device;
 * writes nothing, not even arg. */
RYN_USR_API int32_t ryn_fw_update_check(const fw_update_arg *arg, uint32_t allow);

#ifdef __cplusplus
}
#endif

#endif /* RYN_USR_H */
