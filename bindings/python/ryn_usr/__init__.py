"""ryn_usr for Python: calibration, device information and firmware of an
optical touch-screen controller, moved between the device and files through
the C library libryn_usr (over ctypes; no compiler needed).

Every operation takes the device handle of the device library (ryn_hid), or
is a method of a Device that holds it, and a path (str, bytes or
os.PathLike). It returns the list of the call's messages (warnings) on
success and raises a RynError subclass on failure (ryn_usr.errors): the
error's text names the call, the file, the first error the library reported
and the last message; its messages hold every message of the call and its
written attribute says whether the device was written. progress, when given,
is called as progress(step, total) while the call runs. device is 1 or 2 to
address a 5810 device of a six-camera system.

An exception raised by a callback stops further calls of that callback, but
the call runs to its end (a firmware update's resets are still answered with
the device's real handle, so the unit is never left in its update mode);
then the callback's exception is raised, chained with what the library
reported, with written, messages (and, for an update, handle) set on it. A
Ctrl-C during a call is held and raised as KeyboardInterrupt when the call
returns, the same way.

The library is found at RYN_USR_LIBRARY, or in the installed tree or wheel
this package ships in. Unless the host has set RYN_USR_DEFINITIONS_DIR, the
package sets it to that tree's definition files. ryn_usr.sim drives the
simulated device library for tests; import it before the first call of
ryn_usr.

Callbacks run on the calling thread while the library holds its lock: a
callback must never wait for another thread that calls the library.
"""

from __future__ import annotations

import ctypes
import os
import secrets
import signal
import sys
import threading
from types import FrameType
from typing import Any, Callable, List, NamedTuple, Optional

from . import _native
from ._native import INVALID_HANDLE, PathArg
from ._version import __version__
from .errors import (BadValueError, CallOutcome, FileError, ForeignFileError, IdentityChangeError, LoadError,
                     RynError, StaleHandleError, UnsupportedOptionError, UpdateError, UpdateRefusedError, error_for,
                     refusal_for)

__all__ = ["__version__", "RynError", "LoadError", "FileError", "ForeignFileError", "IdentityChangeError",
           "BadValueError", "UnsupportedOptionError", "StaleHandleError", "UpdateError", "UpdateRefusedError",
           "CallOutcome", "INVALID_HANDLE", "Change", "FirmwareIdentity", "UpdatedHandle", "Device", "version",
           "calibration_get", "calibration_set", "device_info_get", "device_info_set", "version_strings_get",
           "preview", "firmware_update", "firmware_identity", "image_identity", "family"]

Progress = Callable[[int, int], object]
ResetCallback = Callable[[], Optional[int]]
HeaderCallback = Callable[[int, int], Optional[int]]

# The longest message kept whole; the library's messages are lines of a few
# hundred characters at most (a longer one is cut here, never overrun).
_MESSAGE_CAPACITY = 32768

_CALIBRATION_FORMS = {"ini": 0, "compact-ini": _native.CALI_COMPAT_INI, "text": _native.CALI_COMPAT_TEXT}
_UPDATE_MODES = {"normal": _native.UPDATE_NORMAL, "layout": _native.UPDATE_FLASH_LAYOUT,
                 "auto": _native.UPDATE_AUTO}
_RECORDS = {"calibration": "ryn_cali_info", "device_info": "ryn_dev_info"}

# The step a calibration, device-information SET or firmware update reports
# just before it writes to the device: a failure after it may have written.
_WRITE_STEP = 4

_UPDATE_INTERRUPT_NOTE = ("ryn_usr: Ctrl-C: the firmware update finishes first (stopping it now would leave the "
                          "controller without working firmware); it is raised when the update ends.\n")


class Change(NamedTuple):
    """One change a SET of a file would make (preview()): the section and key
    as a GET names them, the device's value and the file's (None when there is
    none), and whether the key identifies the unit or its record."""
    section: str
    key: str
    device_value: Optional[str]
    file_value: Optional[str]
    identity: bool


class FirmwareIdentity(NamedTuple):
    """What identifies a firmware image or the firmware of a device. family:
    "base", "5810", "5920", "6cam_4320", "6cam_5810" or "unknown"; kind: the
    image's content ("normal" or "layout"; None for a device); version: the
    version text or None; crc: the code CRC or None; code_length: the bytes
    the CRC covers; empty: an image with no code to write; readback: False
    for a device whose code cannot be read back; detail: one line to show."""
    family: str
    kind: Optional[str]
    version: Optional[str]
    crc: Optional[int]
    code_length: int
    empty: bool
    readback: bool
    detail: str


class UpdatedHandle(int):
    """The device's handle after a firmware update (an int), with the update's
    messages (the image header's report, warnings), the mode it ran in
    ("normal" or "layout": what "auto" resolved to) and written (True)."""

    messages: List[str]
    mode: str
    written: bool

    def __new__(cls, handle: int, messages: List[str], mode: str) -> "UpdatedHandle":
        self = super().__new__(cls, handle)
        self.messages = messages
        self.mode = mode
        self.written = True
        return self


def version() -> str:
    """The version of the loaded library, e.g. "0.1.0"."""
    return _native.version()


class _HeldInterrupt:
    """Holds a Ctrl-C (SIGINT) that arrives during a call: the library's frames
    and a half-done device write are not interrupted; the host's handler (for
    Python's default one, KeyboardInterrupt) runs once the call returned.
    Only the main thread receives signals, so only there is it held."""

    def __init__(self, note: Optional[str]) -> None:
        self._note = note
        self._previous: Any = None
        self._installed = False
        self.frame: Optional[FrameType] = None
        self.held = False

    def __enter__(self) -> "_HeldInterrupt":
        if threading.current_thread() is threading.main_thread():
            previous = signal.getsignal(signal.SIGINT)
            if previous not in (signal.SIG_IGN, None):
                self._previous = previous
                signal.signal(signal.SIGINT, self._hold)
                self._installed = True
        return self

    def _hold(self, _signum: int, frame: Optional[FrameType]) -> None:
        if not self.held and self._note:
            sys.stderr.write(self._note)
            sys.stderr.flush()
        self.held = True
        self.frame = frame

    def __exit__(self, *_exc: object) -> None:
        if self._installed:
            # A signal that came in during the call is run by _hold before the
            # handler changes (signal.signal runs pending handlers first).
            _pending_signals_run()
            signal.signal(signal.SIGINT, self._previous)
            self._installed = False

    def deliver(self) -> None:
        """Runs the host's handler for a held Ctrl-C (raising what it raises)."""
        if not self.held:
            return
        self.held = False
        if callable(self._previous):
            self._previous(signal.SIGINT, self.frame)
        elif self._previous == signal.SIG_DFL:
            os.kill(os.getpid(), signal.SIGINT)


def _pending_signals_run() -> None:
    """A Python-level call: the interpreter runs pending signal handlers at it."""


class _Call:
    """One call of the library: its callbacks, what they collected, and how it
    ended. The ctypes callback objects live as long as this object, which
    outlives the call."""

    def __init__(self, operation: str, path: Optional[str], progress: Optional[Progress], writes: bool,
                 update: bool = False) -> None:
        self.lib = _native.library()
        self.operation = operation
        self.path = path
        self.writes = writes
        self.update = update
        self.messages: List[str] = []
        self.host_error: Optional[BaseException] = None  # the first exception a host callback raised
        self.step = 0
        self._progress = progress
        self._buffer = (ctypes.c_uint16 * _MESSAGE_CAPACITY)()
        self.msg_fn = _native.MsgFn(self._on_message)
        self.progress_fn = _native.ProgressFn(self._on_progress)
        self.interrupt = _HeldInterrupt(_UPDATE_INTERRUPT_NOTE if update else None)

    def _on_message(self, _user_data: Optional[int], format_: Optional[int], args: Optional[int]) -> None:
        try:
            length = self.lib.ryn_format_msg(self._buffer, _MESSAGE_CAPACITY, format_, args)
            if length < 0:
                text = "(a message whose format the library could not format: %s)" % _native.wide_text(format_)
            else:
                units = min(length, _MESSAGE_CAPACITY - 1)
                text = ctypes.string_at(self._buffer, units * 2).decode("utf-16-le", "surrogatepass")
            self.messages.append(text[:-1] if text.endswith("\n") else text)
        except BaseException as error:  # noqa: B902 - never into the library's frames
            self.messages.append("(a message the wrapper could not take: %r)" % (error,))

    def _on_progress(self, _user_data: Optional[int], step: int, total: int) -> None:
        self.step = step
        if self._progress is None or self.host_error is not None:
            return
        try:
            self._progress(step, total)
        except BaseException as error:  # noqa: B902 - raised after the call
            self.host_error = error

    def handle_fn(self, kind: Any, callback: Callable[..., Optional[int]]) -> Any:
        """A reset-like callback: the host's code runs at every request, also
        after another callback raised, so the update gets the device's real
        handle and runs to its end."""
        def call(_user_data: Optional[int], *args: int) -> int:
            try:
                result = callback(*args)
                if result is None:
                    return INVALID_HANDLE
                if isinstance(result, bool) or not isinstance(result, int):
                    raise TypeError("%s returned %r, not a device handle (an int)" % (_name(callback), result))
                return result & INVALID_HANDLE
            except BaseException as error:  # noqa: B902 - raised after the call
                if self.host_error is None:
                    self.host_error = error
                return INVALID_HANDLE
        return kind(call)

    def attach(self, arg: Any) -> None:
        arg.msg_fn = self.msg_fn
        arg.progress_fn = self.progress_fn

    def run(self, function: Any, arg: Any) -> int:
        with self.interrupt:
            return int(function(ctypes.byref(arg)))

    def written(self, result: int) -> Optional[bool]:
        if not self.writes:
            return False
        if result == 1:
            return True
        return None if self.step >= _WRITE_STEP else False

    def finish(self, result: int, handle: Optional[int] = None) -> List[str]:
        """The call's messages, or the exception of how it ended: the host's
        callback exception, a held Ctrl-C, or the library's failure."""
        written = self.written(result)
        failure = None if result == 1 else error_for(self.messages, self.operation, self.path, written,
                                                     self.update)
        if failure is not None and handle is not None:
            setattr(failure, "handle", handle)
        if self.host_error is not None:
            error, self.host_error = self.host_error, None
            self.interrupt.held = False  # the host's own exception already stops it
            raise self._annotated(error, written, handle) from (failure or CallOutcome(self.messages,
                                                                                         self.operation, written))
        try:
            self.interrupt.deliver()
        except BaseException as error:  # noqa: B902 - the host's handler's exception, annotated
            raise self._annotated(error, written, handle) from failure
        if failure is not None:
            raise failure
        return self.messages

    def _annotated(self, error: BaseException, written: Optional[bool], handle: Optional[int]) -> BaseException:
        for name, value in (("messages", list(self.messages)), ("written", written), ("handle", handle)):
            try:
                setattr(error, name, value)
            except AttributeError:
                pass
        state = {True: "the device was written", False: "the device was not written",
                 None: "the device may have been written"}[written]
        note = "ryn_usr: raised during %s, which then ran to its end (%s)" % (self.operation, state)
        if handle is not None:
            note += "; the device's handle is now %d" % handle
        if hasattr(error, "add_note"):
            error.add_note(note)
        return error


def _name(callback: object) -> str:
    return getattr(callback, "__name__", None) or repr(callback)


def _check_call(handle: int, path: PathArg) -> None:
    """The handle and the path, checked before anything reaches the device."""
    _check_handle(handle)
    _native.wide_path(path)


def _check_handle(handle: int) -> int:
    if isinstance(handle, bool) or not isinstance(handle, int) or not 0 <= handle <= INVALID_HANDLE:
        raise TypeError("a device handle is an int from 0 to 2**64 - 1, not %r" % (handle,))
    return int(handle)


def _device_bits(device: Optional[int]) -> int:
    if device is None:
        return 0
    if device in (1, 2) and not isinstance(device, bool):
        return _native.FLAG_6CAM_DEV1 if device == 1 else _native.FLAG_6CAM_DEV2
    raise ValueError("device is 1 or 2 (a 5810 device of a six-camera system), not %r" % (device,))


def _choice(name: str, value: str, choices: dict[str, int]) -> int:
    if value not in choices:
        raise ValueError("%s is one of %s, not %r" % (name, ", ".join(map(repr, choices)), value))
    return choices[value]


def _shown(path: PathArg) -> str:
    return os.fsdecode(os.fspath(path))


def _platform(handle: int) -> Optional[int]:
    """The device's platform code (1, 2, 3, 6), or None when the device library
    does not know the handle (the library then says so itself)."""
    lib = _native.library()
    if not hasattr(lib, "ryn_check_platform"):
        return None
    code = int(lib.ryn_check_platform(handle)) & 0xFF
    return code if code in _native.PLATFORMS else None


def family(handle: int, device: Optional[int] = None) -> Optional[str]:
    """The kind of device behind the handle: "base controller", "5810
    controller", "5920 controller" or "six-camera system" (None when the
    device library does not know the handle)."""
    code = _platform(_check_handle(handle))
    return _native.PLATFORMS[code] if code is not None else None


def _refuse(operation: str, text: str) -> UnsupportedOptionError:
    return UnsupportedOptionError((), operation, None, False, "%s: %s" % (operation, text))


def _check_fit(operation: str, handle: int, device: Optional[int] = None, form: str = "ini",
               mode: Optional[str] = None, flash_builder: Optional[PathArg] = None) -> None:
    """Refuses, before the call, an option the device does not take."""
    code = _platform(handle)
    if code is None:
        return
    name = _native.PLATFORMS[code]
    if device is not None and code != 6:
        raise _refuse(operation, "device=%d addresses a 5810 device of a six-camera system, but the device is a %s"
                      % (device, name))
    if form != "ini" and (code != 1 or device is not None):
        raise _refuse(operation, "form=%r is an older calibration file form of a base controller; a %s reads "
                      "form='ini' only" % (form, name if device is None else "5810 device"))
    if mode == "auto" and code != 1:
        raise _refuse(operation, "mode='auto' lets a base controller choose between 'normal' and 'layout'; a %s "
                      "takes mode='normal' or 'layout'" % name)
    if flash_builder is not None and (code != 1 or mode != "layout"):
        raise _refuse(operation, "flash_builder is read by a base controller's mode='layout' update only, not by "
                      "a %s update of a %s" % (repr(mode), name))


def _request(operation: str, export: str, handle: int, path: PathArg, flags: int, progress: Optional[Progress],
             shown: Optional[str] = None) -> List[str]:
    """One calibration or device-information call on a block filled by its
    init function."""
    name = _native.wide_path(path)
    lib = _native.library()
    call = _Call(operation, shown if shown is not None else _shown(path), progress, bool(flags & _native.FLAG_SET))
    arg = _native.CaliInfoArg()
    getattr(lib, export + "_init_arg")(ctypes.byref(arg), handle, name, flags)
    call.attach(arg)
    return call.finish(call.run(getattr(lib, export), arg))


def _get(operation: str, export: str, handle: int, path: PathArg, flags: int, progress: Optional[Progress],
         merge: bool) -> List[str]:
    """A GET: into a fresh file (a temporary file beside the target, renamed
    over it once the GET succeeded), or with merge into the existing file as
    the library's INI writes merge."""
    if merge:
        return _request(operation, export, handle, path, flags, progress)
    target = _shown(path)
    temporary = _temporary_beside(operation, target)
    try:
        messages = _request(operation, export, handle, temporary, flags, progress, target)
        try:
            os.replace(temporary, target)
        except OSError as error:
            raise FileError([str(error)], operation, target, False,
                            "%s(%r) failed: the file cannot be replaced: %s" % (operation, target, error)) from error
    except BaseException as error:
        _remove_quietly(temporary)
        if isinstance(error, RynError) and error.messages:
            error.messages = [m.replace(os.path.abspath(temporary), os.path.abspath(target)) for m in error.messages]
            error.args = (str(error).replace(os.path.abspath(temporary), os.path.abspath(target)),)
        raise
    return [m.replace(os.path.abspath(temporary), os.path.abspath(target)) for m in messages]


def _temporary_beside(operation: str, target: str) -> str:
    folder, name = os.path.split(os.path.abspath(target))
    temporary = os.path.join(folder, ".%s.%s.tmp" % (name, secrets.token_hex(4)))
    try:
        os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
    except OSError as error:
        raise FileError([error.strerror or str(error)], operation, target, False,
                        "%s(%r) failed: the file cannot be created in %s: %s"
                        % (operation, target, folder, error.strerror or error)) from error
    return temporary


def _remove_quietly(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


def calibration_get(handle: int, path: PathArg, *, device: Optional[int] = None, merge: bool = False,
                    progress: Optional[Progress] = None) -> List[str]:
    """Writes the device's calibration into the INI file path (section
    "calibration"): a fresh file, or with merge=True merged into the existing
    one. Returns the call's messages."""
    _check_call(handle, path)
    flags = _native.FLAG_GET | _device_bits(device)
    _check_fit("calibration_get", handle, device)
    return _get("calibration_get", "ryn_cali_info", handle, path, flags, progress, merge)


def calibration_set(handle: int, path: PathArg, *, form: str = "ini", device: Optional[int] = None,
                    foreign_file: bool = False, progress: Optional[Progress] = None) -> List[str]:
    """Writes the calibration of the file path to the device: form "ini", or a
    base controller's older "compact-ini" or "text" form. foreign_file=True
    takes a file that looks like another device's once its identity keys were
    stripped. Returns the call's messages."""
    _check_call(handle, path)
    flags = _set_flags(_choice("form", form, _CALIBRATION_FORMS), device, foreign_file)
    _check_fit("calibration_set", handle, device, form)
    return _request("calibration_set", "ryn_cali_info", handle, path, flags, progress)


def device_info_get(handle: int, path: PathArg, *, device: Optional[int] = None, merge: bool = False,
                    progress: Optional[Progress] = None) -> List[str]:
    """Writes the device's model configuration and parameters into the INI
    file path: a fresh file, or with merge=True merged into the existing one.
    Returns the call's messages."""
    _check_call(handle, path)
    flags = _native.FLAG_GET | _native.DEV_MODEL_CFG | _device_bits(device)
    _check_fit("device_info_get", handle, device)
    return _get("device_info_get", "ryn_dev_info", handle, path, flags, progress, merge)


def device_info_set(handle: int, path: PathArg, *, device: Optional[int] = None, write_identity: bool = False,
                    foreign_file: bool = False, progress: Optional[Progress] = None) -> List[str]:
    """Writes the model configuration and parameters of the file path to the
    device. A file that would change what identifies the unit (its serial
    number, controller, record length or version: another unit's file) is
    refused with IdentityChangeError unless write_identity=True; the check is
    the library's preview of the SET. Returns the call's messages."""
    _check_call(handle, path)
    flags = _set_flags(_native.DEV_MODEL_CFG, device, foreign_file)
    _check_fit("device_info_set", handle, device)
    if not write_identity:
        changes = _preview("device_info_set", "ryn_dev_info", handle, path, flags)
        identity = [change for change in changes if change.identity]
        if identity:
            raise IdentityChangeError(identity, "device_info_set", _shown(path))
    return _request("device_info_set", "ryn_dev_info", handle, path, flags, progress)


def _set_flags(kind: int, device: Optional[int], foreign_file: bool) -> int:
    return _native.FLAG_SET | kind | _device_bits(device) | (_native.FLAG_FOREIGN_FILE if foreign_file else 0)


def version_strings_get(handle: int, path: PathArg, *, device: Optional[int] = None, merge: bool = False,
                        progress: Optional[Progress] = None) -> List[str]:
    """Writes a base controller's version strings into the INI file path
    (section "version string"), a fresh file unless merge=True. Other
    families: firmware_identity(). Returns the call's messages."""
    _check_call(handle, path)
    flags = _native.FLAG_GET | _native.DEV_VERSION_STR | _device_bits(device)
    _check_fit("version_strings_get", handle, device)
    code = _platform(handle)
    if code is not None and code != 1:
        raise _refuse("version_strings_get", "the version strings are a base controller's record; a %s has none "
                      "(firmware_identity() reads its firmware's identity)" % _native.PLATFORMS[code])
    return _get("version_strings_get", "ryn_dev_info", handle, path, flags, progress, merge)


def preview(handle: int, path: PathArg, *, record: str = "calibration", form: str = "ini",
            device: Optional[int] = None, foreign_file: bool = False) -> List[Change]:
    """What a SET of the file would change on the device, without writing it
    (record "calibration" or "device_info"): the list of changes, empty when
    the device already holds the file's values. Raises as the SET would when
    the SET would be refused."""
    _check_call(handle, path)
    export = _RECORDS.get(record)
    if export is None:
        raise ValueError("record is 'calibration' or 'device_info', not %r" % (record,))
    kind = _choice("form", form, _CALIBRATION_FORMS) if record == "calibration" else _native.DEV_MODEL_CFG
    if record != "calibration" and form != "ini":
        raise ValueError("form is a calibration file's; record=%r takes form='ini' only" % (record,))
    flags = _set_flags(kind, device, foreign_file)
    _check_fit("preview", handle, device, form)
    return _preview("preview", export, handle, path, flags)


def _preview(operation: str, export: str, handle: int, path: PathArg, flags: int) -> List[Change]:
    lib = _native.library()
    function = export + "_preview"
    if not hasattr(lib, function):
        raise _refuse(operation, "this library (%s) has no %s to check the file against the device before the "
                      "SET" % (_native.library_path(), function))
    changes: List[Change] = []

    def on_change(_user_data: Optional[int], section: Optional[int], key: Optional[int], device_value: Optional[int],
                  file_value: Optional[int], change_flags: int) -> None:
        changes.append(Change(_native.wide_text(section) or "", _native.wide_text(key) or "",
                              _native.wide_text(device_value), _native.wide_text(file_value),
                              bool(change_flags & _native.CHANGE_IDENTITY)))

    name = _native.wide_path(path)
    call = _Call(operation, _shown(path), None, False)
    arg = _native.CaliInfoArg()
    getattr(lib, export + "_init_arg")(ctypes.byref(arg), handle, name, flags)
    call.attach(arg)
    change_fn = _native.ChangeFn(on_change)
    with call.interrupt:
        result = int(getattr(lib, function)(ctypes.byref(arg), change_fn))
    call.finish(result)
    return changes


def firmware_update(handle: int, image: PathArg, *, mode: str = "normal", flash_builder: Optional[PathArg] = None,
                    device: Optional[int] = None, reset: ResetCallback,
                    set_update_header: Optional[HeaderCallback] = None, allow_downgrade: bool = False,
                    allow_empty: bool = False, progress: Optional[Progress] = None) -> UpdatedHandle:
    """Updates the device's firmware from the image file; returns the device's
    new handle (an UpdatedHandle, with the update's messages and mode).

    Before the device is touched, the library's update check refuses an image
    of another family, one older than the device's firmware (unless
    allow_downgrade=True) and one without code (unless allow_empty=True), with
    UpdateRefusedError naming both sides.

    reset() resets or re-opens the device and returns its new handle (None or
    INVALID_HANDLE when that fails); every update needs it. A base controller
    needs set_update_header(code_offset, code_length) as well: it switches a
    device that runs its flash builder into its update mode and returns the
    new handle the same way. flash_builder is the flash builder file of a base
    controller's "layout" update. A failed update raises UpdateError (or
    another RynError) whose handle is the device's handle after it."""
    _check_call(handle, image)
    if not callable(reset):
        raise TypeError("reset must be a callable returning the device's new handle")
    if set_update_header is not None and not callable(set_update_header):
        raise TypeError("set_update_header must be callable or None")
    update_mode = _choice("mode", mode, _UPDATE_MODES) | _device_bits(device)
    _check_fit("firmware_update", handle, device, mode=mode, flash_builder=flash_builder)
    if set_update_header is None and _platform(handle) == 1:
        raise TypeError("firmware_update: a base controller's update needs set_update_header, which switches it "
                        "into its update mode")
    image_name = _native.wide_path(image)
    builder_name = _native.wide_path(flash_builder) if flash_builder is not None else None
    lib = _native.library()
    call = _Call("firmware_update", _shown(image), progress, True, update=True)
    arg = _native.FwUpdateArg()
    lib.ryn_fw_update_init_arg(ctypes.byref(arg), handle, image_name, builder_name, update_mode)
    call.attach(arg)
    _update_check(call, arg, allow_downgrade, allow_empty)
    arg.dev_reset_fn = call.handle_fn(_native.DevResetFn, reset)
    if set_update_header is not None:
        header = set_update_header

        def switch(_one: int, offset: int, length: int, _zero: int) -> Optional[int]:
            return header(offset, length)
        arg.set_update_hdr_fn = call.handle_fn(_native.SetUpdateHdrFn, switch)
    result = call.run(lib.ryn_fw_update, arg)
    messages = call.finish(result, int(arg.handle))
    resolved = "layout" if arg.update_mode & 0x3 == _native.UPDATE_FLASH_LAYOUT else "normal"
    return UpdatedHandle(arg.handle, messages, resolved)


def _update_check(call: _Call, arg: Any, allow_downgrade: bool, allow_empty: bool) -> None:
    """The library's check that the image fits the device, before the update."""
    lib = call.lib
    if not hasattr(lib, "ryn_fw_update_check"):
        if allow_downgrade and allow_empty:
            return
        raise _refuse("firmware_update", "this library (%s) has no ryn_fw_update_check to check the image against "
                      "the device; pass allow_downgrade=True and allow_empty=True to update without it"
                      % _native.library_path())
    allow = (_native.ALLOW_DOWNGRADE if allow_downgrade else 0) | (_native.ALLOW_EMPTY if allow_empty else 0)
    with call.interrupt:
        ok = int(lib.ryn_fw_update_check(ctypes.byref(arg), allow))
    if ok != 1:
        error = refusal_for(call.messages, "firmware_update", call.path)
        setattr(error, "handle", int(arg.handle))
        raise error
    call.interrupt.deliver()


def firmware_identity(handle: int, *, device: Optional[int] = None) -> FirmwareIdentity:
    """What identifies the firmware of the device (read only): its version
    text, and the code CRC where the family can read its code back."""
    _check_handle(handle)
    bits = _device_bits(device)
    _check_fit("firmware_identity", handle, device)
    return _identity("firmware_identity", "ryn_fw_device_identity", None,
                     lambda lib, out, call: int(lib.ryn_fw_device_identity(handle, bits, out, call.msg_fn, None)))


def image_identity(image: PathArg) -> FirmwareIdentity:
    """What a firmware image file carries (no device needed): its family, kind,
    version and code CRC. Raises when the library finds the image not valid."""
    name = _native.wide_path(image)
    return _identity("image_identity", "ryn_fw_image_identity", _shown(image),
                     lambda lib, out, call: int(lib.ryn_fw_image_identity(name, out, call.msg_fn, None)))


def _identity(operation: str, export: str, path: Optional[str],
              read: Callable[[Any, Any, _Call], int]) -> FirmwareIdentity:
    lib = _native.library()
    if not hasattr(lib, export):
        raise _refuse(operation, "this library (%s) has no %s" % (_native.library_path(), export))
    out = _native.FwIdentity()
    out.size = ctypes.sizeof(out)
    call = _Call(operation, path, None, False)
    with call.interrupt:
        result = int(read(lib, ctypes.byref(out), call))
    call.finish(result)
    flags = out.flags
    image = export == "ryn_fw_image_identity"
    return FirmwareIdentity(
        family=_native.FAMILIES.get(out.family, "unknown"),
        kind=({_native.UPDATE_NORMAL: "normal", _native.UPDATE_FLASH_LAYOUT: "layout"}.get(out.kind, str(out.kind))
              if image else None),
        version=_units_text(out.version) if flags & _native.FW_ID_VERSION else None,
        crc=out.crc if flags & _native.FW_ID_CRC else None,
        code_length=out.code_length,
        empty=bool(flags & _native.FW_ID_EMPTY),
        readback=not flags & _native.FW_ID_NO_READBACK,
        detail=_units_text(out.detail))


def _units_text(units: Any) -> str:
    data = bytes(ctypes.string_at(ctypes.addressof(units), ctypes.sizeof(units)))
    text = data.decode("utf-16-le", "surrogatepass")
    return text.split("\0", 1)[0]


class Device:
    """A device and how to reset it: the operations as methods on the handle
    it holds, which a firmware update carries forward (also when the update
    fails after a reset, or a callback or Ctrl-C interrupts it).

        dev = ryn_usr.Device(handle, reset=..., set_update_header=...)
        dev.calibration_get("cali.ini")
        dev.firmware_update("fw.bin")      # dev.handle is the new handle
    """

    def __init__(self, handle: int, *, reset: Optional[ResetCallback] = None,
                 set_update_header: Optional[HeaderCallback] = None, device: Optional[int] = None) -> None:
        self.handle = _check_handle(handle)
        self.reset = reset
        self.set_update_header = set_update_header
        self.device = device
        _device_bits(device)

    def __repr__(self) -> str:
        return "ryn_usr.Device(%d%s)" % (self.handle, "" if self.device is None else ", device=%d" % self.device)

    @property
    def family(self) -> Optional[str]:
        """The kind of device ("base controller", ...), None when the handle is stale."""
        return family(self.handle)

    def calibration_get(self, path: PathArg, *, merge: bool = False,
                        progress: Optional[Progress] = None) -> List[str]:
        """ryn_usr.calibration_get on this device."""
        return calibration_get(self.handle, path, device=self.device, merge=merge, progress=progress)

    def calibration_set(self, path: PathArg, *, form: str = "ini", foreign_file: bool = False,
                        progress: Optional[Progress] = None) -> List[str]:
        """ryn_usr.calibration_set on this device."""
        return calibration_set(self.handle, path, form=form, device=self.device, foreign_file=foreign_file,
                               progress=progress)

    def device_info_get(self, path: PathArg, *, merge: bool = False,
                        progress: Optional[Progress] = None) -> List[str]:
        """ryn_usr.device_info_get on this device."""
        return device_info_get(self.handle, path, device=self.device, merge=merge, progress=progress)

    def device_info_set(self, path: PathArg, *, write_identity: bool = False, foreign_file: bool = False,
                        progress: Optional[Progress] = None) -> List[str]:
        """ryn_usr.device_info_set on this device."""
        return device_info_set(self.handle, path, device=self.device, write_identity=write_identity,
                               foreign_file=foreign_file, progress=progress)

    def version_strings_get(self, path: PathArg, *, merge: bool = False,
                            progress: Optional[Progress] = None) -> List[str]:
        """ryn_usr.version_strings_get on this device."""
        return version_strings_get(self.handle, path, device=self.device, merge=merge, progress=progress)

    def preview(self, path: PathArg, *, record: str = "calibration", form: str = "ini",
                foreign_file: bool = False) -> List[Change]:
        """ryn_usr.preview on this device."""
        return preview(self.handle, path, record=record, form=form, device=self.device, foreign_file=foreign_file)

    def firmware_identity(self) -> FirmwareIdentity:
        """ryn_usr.firmware_identity of this device."""
        return firmware_identity(self.handle, device=self.device)

    def firmware_update(self, image: PathArg, *, mode: str = "normal", flash_builder: Optional[PathArg] = None,
                        allow_downgrade: bool = False, allow_empty: bool = False,
                        progress: Optional[Progress] = None) -> UpdatedHandle:
        """ryn_usr.firmware_update with this device's reset and
        set_update_header; the device's handle afterwards becomes self.handle,
        whether the update succeeded or raised."""
        if self.reset is None:
            raise TypeError("this Device was made without reset, which every firmware update needs")
        try:
            updated = firmware_update(self.handle, image, mode=mode, flash_builder=flash_builder, device=self.device,
                                      reset=self.reset, set_update_header=self.set_update_header,
                                      allow_downgrade=allow_downgrade, allow_empty=allow_empty, progress=progress)
        except BaseException as error:
            handle = getattr(error, "handle", None)
            if isinstance(handle, int) and handle != INVALID_HANDLE:
                self.handle = handle
            raise
        self.handle = int(updated)
        return updated

