"""The C side: where the libraries are, how they load, the argument blocks and
the prototypes of the exports (all as ryn_usr.h and ryn_sim.h declare them)."""

from __future__ import annotations

import ctypes
import os
import re
import sys
import threading
from typing import Any, Dict, Optional, Tuple, Type

from . import _layout
from .errors import LoadError

PathArg = Any  # str, bytes or os.PathLike (of either)

# The library's major version this package is written for; a library of
# another major version is refused at load.
LIBRARY_MAJOR = 0

INVALID_HANDLE = 0xFFFFFFFFFFFFFFFF

FLAG_GET = 0x01
FLAG_SET = 0x02
CALI_COMPAT_TEXT = 0x04
DEV_VERSION_STR = 0x04
CALI_COMPAT_INI = 0x08
DEV_MODEL_CFG = 0x08
FLAG_6CAM_DEV1 = 0x10
FLAG_6CAM_DEV2 = 0x20

UPDATE_NORMAL = 0
UPDATE_FLASH_LAYOUT = 1
UPDATE_AUTO = 2

# Newer exports (the SET preview, firmware identity, the update check) and the
# flag that takes a foreign file; a library without one of them is served
# without the feature that needs it.
FLAG_FOREIGN_FILE = 0x40
CHANGE_IDENTITY = 0x1
FW_ID_VERSION = 0x1
FW_ID_CRC = 0x2
FW_ID_EMPTY = 0x4
FW_ID_NO_READBACK = 0x8
ALLOW_DOWNGRADE = 0x1
ALLOW_EMPTY = 0x2

# The platform codes of ryn_check_platform and the families of ryn_fw_identity.
PLATFORMS = {1: "base controller", 2: "5810 controller", 3: "5920 controller", 6: "six-camera system"}
FAMILIES = {0: "unknown", 1: "base", 2: "5810", 3: "5920", 4: "6cam_4320", 5: "6cam_5810"}

# The callbacks; each takes the block's user_data first. A va_list reaches
# msg_fn as one pointer-sized value on both ABIs the blocks serve (x86-64
# System V passes its array as a pointer, Windows x64 passes a char *), and
# goes to ryn_format_msg as it came.
MsgFn: Any = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
ProgressFn: Any = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32)
DevResetFn: Any = ctypes.CFUNCTYPE(ctypes.c_uint64, ctypes.c_void_p)
SetUpdateHdrFn: Any = ctypes.CFUNCTYPE(ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32,
                                  ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32)
# A change a SET would make: section, key, device value, file value (wide
# strings, the values possibly null) and its RYN_CHANGE_* flags.
ChangeFn: Any = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                            ctypes.c_void_p, ctypes.c_uint32)


class CaliInfoArg(ctypes.Structure):
    """cali_info_arg, which dev_info_arg shares: packed to 4 bytes, 44 bytes."""
    _pack_ = 4
    _fields_ = [
        ("handle", ctypes.c_uint64),
        ("file_name", ctypes.c_void_p),
        ("flags", ctypes.c_uint32),
        ("user_data", ctypes.c_void_p),
        ("msg_fn", MsgFn),
        ("progress_fn", ProgressFn),
    ]


class FwUpdateArg(ctypes.Structure):
    """fw_update_arg: packed to 4 bytes, 68 bytes."""
    _pack_ = 4
    _fields_ = [
        ("handle", ctypes.c_uint64),
        ("file_name", ctypes.c_void_p),
        ("flash_builder_file_name", ctypes.c_void_p),
        ("update_mode", ctypes.c_uint32),
        ("user_data", ctypes.c_void_p),
        ("msg_fn", MsgFn),
        ("progress_fn", ProgressFn),
        ("dev_reset_fn", DevResetFn),
        ("set_update_hdr_fn", SetUpdateHdrFn),
    ]


class FwIdentity(ctypes.Structure):
    """ryn_fw_identity: packed to 4 bytes, 408 bytes."""
    _pack_ = 4
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("family", ctypes.c_uint32),
        ("kind", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("crc", ctypes.c_uint32),
        ("code_length", ctypes.c_uint32),
        ("version", ctypes.c_uint16 * 64),
        ("detail", ctypes.c_uint16 * 128),
    ]


# The sizes and offsets the header asserts; a block that differs would hand
# the library a shifted pointer, so the package refuses to load.
BLOCK_LAYOUT = {
    CaliInfoArg: (44, {"handle": 0, "file_name": 8, "flags": 16, "user_data": 20,
                       "msg_fn": 28, "progress_fn": 36}),
    FwUpdateArg: (68, {"handle": 0, "file_name": 8, "flash_builder_file_name": 16,
                       "update_mode": 24, "user_data": 28, "msg_fn": 36, "progress_fn": 44,
                       "dev_reset_fn": 52, "set_update_hdr_fn": 60}),
    FwIdentity: (408, {"size": 0, "family": 4, "kind": 8, "flags": 12, "crc": 16, "code_length": 20,
                       "version": 24, "detail": 152}),
}


def _check_blocks() -> None:
    if ctypes.sizeof(ctypes.c_void_p) != 8:
        raise ImportError("ryn_usr needs a 64-bit Python: the argument blocks hold 8-byte pointers")
    for block, (size, offsets) in BLOCK_LAYOUT.items():
        actual = {name: getattr(block, name).offset for name in offsets}
        if ctypes.sizeof(block) != size or actual != offsets:
            raise ImportError("ryn_usr: %s is laid out as %d bytes %r, not as the header's %d bytes %r"
                              % (block.__name__, ctypes.sizeof(block), actual, size, offsets))


_check_blocks()


def wide_path(path: PathArg) -> ctypes.Array[ctypes.c_char]:
    """A path (str, bytes or os.PathLike) as the NUL-terminated UTF-16 buffer
    the library takes. A POSIX name's bytes that are not UTF-8 come from
    os.fsdecode as the lone surrogates U+DC80..U+DCFF, which is how the
    library itself maps them back to those bytes."""
    text = os.fsdecode(os.fspath(path))
    if "\0" in text:
        raise ValueError("a path holds a NUL character: %r" % text)
    return ctypes.create_string_buffer(text.encode("utf-16-le", "surrogatepass") + b"\0\0")


def wide_text(pointer: Optional[int], limit: int = 32768) -> Optional[str]:
    """The NUL-terminated UTF-16 text at the address (None for a null one)."""
    if not pointer:
        return None
    units = bytearray()
    address = pointer
    while len(units) < 2 * limit:
        unit = ctypes.string_at(address, 2)
        if unit == b"\0\0":
            break
        units += unit
        address += 2
    return bytes(units).decode("utf-16-le", "surrogatepass")


def native_path(path: PathArg) -> bytes:
    """A path as the simulator's control API takes it (char *)."""
    name = os.fsencode(os.fspath(path))
    if b"\0" in name:
        raise ValueError("a path holds a NUL character: %r" % name)
    return name


def _package_relative(relative: Optional[str]) -> Optional[str]:
    if relative is None:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), relative))


def library_path() -> str:
    """The library file the package loads: RYN_USR_LIBRARY, else the one of the
    installed tree (or wheel) the package ships in."""
    path = os.environ.get("RYN_USR_LIBRARY") or _package_relative(_layout.LIBRARY)
    if not path:
        raise LoadError("ryn_usr: no library to load: RYN_USR_LIBRARY is not set, and this package (%s) was "
                        "not installed with one; set RYN_USR_LIBRARY to the path of %s"
                        % (os.path.dirname(os.path.abspath(__file__)), _library_file_name()))
    return path


def _library_file_name() -> str:
    return "ryn_usr.dll" if sys.platform == "win32" else "libryn_usr.so.%d" % LIBRARY_MAJOR


def _holds_definitions(folder: Optional[str]) -> bool:
    return folder is not None and os.path.isfile(os.path.join(folder, "ryn_cali_info_param_def.ini"))


def definitions_dir() -> Optional[str]:
    """The definition files' folder the package gives the library when the host
    has not set RYN_USR_DEFINITIONS_DIR: the installed share/ryn_usr, or, for
    a library named by RYN_USR_LIBRARY, its own folder (a build tree) or the
    share/ryn_usr of its tree."""
    installed = _package_relative(_layout.DEFINITIONS_DIR)
    if _holds_definitions(installed):
        return installed
    folder = os.path.dirname(os.path.abspath(library_path()))
    for candidate in (folder, os.path.join(folder, os.pardir, "share", "ryn_usr")):
        if _holds_definitions(candidate):
            return os.path.normpath(candidate)
    return None


def simulator_path() -> str:
    """The simulated device library: RYN_USR_SIMULATOR, else the installed
    tree's lib/ryn_usr/sim/, else beside the library (a build tree) or in
    ryn_usr/sim/ of the library's folder."""
    named = os.environ.get("RYN_USR_SIMULATOR")
    if named:
        return named
    installed = _package_relative(_layout.SIMULATOR)
    if installed and os.path.isfile(installed):
        return installed
    name = "ryn_hid.dll" if sys.platform == "win32" else "libryn_hid.so"
    folder = os.path.dirname(os.path.abspath(library_path()))
    for candidate in (os.path.join(folder, name), os.path.join(folder, "ryn_usr", "sim", name)):
        if os.path.isfile(candidate):
            return candidate
    raise LoadError("ryn_usr.sim: the simulated device library %s was not found; "
                    "set RYN_USR_SIMULATOR to its path" % name)


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_simulator: Optional[ctypes.CDLL] = None


def _declare(function: Any, restype: Any, *argtypes: Any) -> None:
    function.restype = restype
    function.argtypes = argtypes


def library() -> ctypes.CDLL:
    """The loaded libryn_usr (loaded at the first call)."""
    global _library
    with _lock:
        if _library is None:
            _library = _load_library()
        return _library


def _load_library() -> ctypes.CDLL:
    path = library_path()
    if not os.environ.get("RYN_USR_LIBRARY") and not os.path.isfile(path):
        raise LoadError("ryn_usr: %s, the library this package was installed with, is missing; set "
                        "RYN_USR_LIBRARY to the path of %s" % (path, _library_file_name()))
    if not os.environ.get("RYN_USR_DEFINITIONS_DIR"):  # empty counts as unset, as for the library
        found = definitions_dir()
        if found:
            os.environ["RYN_USR_DEFINITIONS_DIR"] = found
    try:
        lib = ctypes.CDLL(path)
    except OSError as error:
        named = "RYN_USR_LIBRARY" if os.environ.get("RYN_USR_LIBRARY") else "the installed library"
        raise LoadError("ryn_usr: cannot load %s (%s): %s%s" % (path, named, error, _device_library_hint(error))) \
            from None
    if not hasattr(lib, "ryn_usr_version"):
        raise LoadError("ryn_usr: %s exports no ryn_usr_version: it is older than this package" % path)
    _declare(lib.ryn_usr_version, ctypes.c_char_p)
    version = lib.ryn_usr_version().decode("ascii", "replace")
    if _major(version) != LIBRARY_MAJOR:
        raise LoadError("ryn_usr: %s is version %s; this package needs major version %d"
                        % (path, version, LIBRARY_MAJOR))
    block = ctypes.POINTER(CaliInfoArg)
    update = ctypes.POINTER(FwUpdateArg)
    _declare(lib.ryn_cali_info_init_arg, None, block, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32)
    _declare(lib.ryn_dev_info_init_arg, None, block, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32)
    _declare(lib.ryn_fw_update_init_arg, None, update, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_void_p,
             ctypes.c_uint32)
    _declare(lib.ryn_cali_info, ctypes.c_int32, block)
    _declare(lib.ryn_dev_info, ctypes.c_int32, block)
    _declare(lib.ryn_fw_update, ctypes.c_int32, update)
    _declare(lib.ryn_format_msg, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
             ctypes.c_void_p)
    # The device library's platform query, reached through the library's own
    # dependency: the options of a call are checked against the family.
    if hasattr(lib, "ryn_check_platform"):
        _declare(lib.ryn_check_platform, ctypes.c_uint32, ctypes.c_uint64)
    identity = ctypes.POINTER(FwIdentity)
    optional: Dict[str, Tuple[Any, ...]] = {
        "ryn_cali_info_preview": (ctypes.c_int32, block, ChangeFn),
        "ryn_dev_info_preview": (ctypes.c_int32, block, ChangeFn),
        "ryn_fw_image_identity": (ctypes.c_int32, ctypes.c_void_p, identity, MsgFn, ctypes.c_void_p),
        "ryn_fw_device_identity": (ctypes.c_int32, ctypes.c_uint64, ctypes.c_uint32, identity, MsgFn,
                                   ctypes.c_void_p),
        "ryn_fw_update_check": (ctypes.c_int32, update, ctypes.c_uint32),
    }
    for name, (restype, *argtypes) in optional.items():
        if hasattr(lib, name):
            _declare(getattr(lib, name), restype, *argtypes)
    return lib


def has_export(name: str) -> bool:
    """Whether the loaded library exports the function."""
    return hasattr(library(), name)


def _device_library_hint(error: OSError) -> str:
    if "ryn_hid" not in str(error):
        return ""
    return ("; the device library ryn_hid was not found: install the maker's, load it with ctypes "
            "before the first call, or import ryn_usr.sim first to use the simulator")


def _major(version: str) -> Optional[int]:
    match = re.match(r"(\d+)\.", version)
    return int(match.group(1)) if match else None


def version() -> str:
    """The version text of the library the package loads. Without a device
    library to load it against, it is read from the library file's version
    mark instead."""
    try:
        return str(library().ryn_usr_version().decode("ascii", "replace"))
    except LoadError as error:
        if "ryn_hid" not in str(error):
            raise
        with open(library_path(), "rb") as f:
            match = re.search(rb"@\(#\)libryn_usr ([0-9A-Za-z.+-]+)", f.read())
        if not match:
            raise
        return match.group(1).decode("ascii")


def simulator() -> ctypes.CDLL:
    """The loaded simulated device library. It is loaded before libryn_usr, so
    that the library binds to it rather than to another ryn_hid."""
    global _simulator
    with _lock:
        if _simulator is None:
            _simulator = _load_simulator()
        return _simulator


def _load_simulator() -> ctypes.CDLL:
    path = simulator_path()
    try:
        sim = ctypes.CDLL(path)
    except OSError as error:
        raise LoadError("ryn_usr.sim: cannot load %s: %s" % (path, error)) from None
    if _library is not None and not _same_function(sim, "ryn_check_platform"):
        raise LoadError("ryn_usr.sim: libryn_usr was loaded with another device library before the "
                        "simulator; import ryn_usr.sim before the first call of ryn_usr")
    handle = ctypes.c_uint64
    text = ctypes.c_char_p
    _declare(sim.ryn_sim_create, handle, text, text)
    _declare(sim.ryn_sim_family, text)
    _declare(sim.ryn_sim_handle, handle)
    _declare(sim.ryn_sim_reset, handle)
    _declare(sim.ryn_sim_save, ctypes.c_int32, text)
    _declare(sim.ryn_sim_load, handle, text)
    _declare(sim.ryn_sim_fail, ctypes.c_int32, text, ctypes.c_uint32, ctypes.c_uint32)
    _declare(sim.ryn_sim_fail_value, ctypes.c_int32, text, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int64)
    _declare(sim.ryn_sim_clear_faults, None)
    _declare(sim.ryn_sim_trace_size, ctypes.c_size_t)
    _declare(sim.ryn_sim_trace_op, text, ctypes.c_size_t)
    _declare(sim.ryn_sim_trace_text, text, ctypes.c_size_t)
    _declare(sim.ryn_sim_trace_clear, None)
    _declare(sim.ryn_sim_last_error, text)
    _declare(sim.ryn_set_dev_mode, ctypes.c_int32, handle, ctypes.c_uint32, ctypes.c_void_p)
    return sim


def _same_function(sim: ctypes.CDLL, name: str) -> bool:
    """Whether the ryn_hid that the process already holds under that name is
    the simulator just loaded (the one libryn_usr is bound to)."""
    try:
        if sys.platform == "win32":
            bound = ctypes.CDLL("ryn_hid.dll")  # a module of that name already loaded is the one
        else:
            bound = ctypes.CDLL("libryn_hid.so", mode=os.RTLD_NOLOAD)
        address = ctypes.cast(getattr(bound, name), ctypes.c_void_p).value
    except (OSError, AttributeError):
        return False
    return bool(address == ctypes.cast(getattr(sim, name), ctypes.c_void_p).value)
