"""The exceptions of ryn_usr, one class per cause, all under RynError.

A failed call of the library is classified by the messages it sent: the class
says what a host does about it (a file to fix, a unit that is not the one the
file belongs to, a value to correct, an option that does not fit the device,
a handle to renew, an update to run again). Every RynError carries the call's
messages, the operation, the file or image concerned and whether the device
was written.
"""

from __future__ import annotations

import errno
import os
import re
from typing import Optional, Sequence

__all__ = ["RynError", "LoadError", "FileError", "ForeignFileError", "IdentityChangeError", "BadValueError",
           "UnsupportedOptionError", "StaleHandleError", "UpdateError", "UpdateRefusedError", "CallOutcome",
           "error_for", "refusal_for"]


def _is_report(message: str) -> bool:
    """A message that reports rather than fails: a warning, or an image
    header's dump (one message of several lines)."""
    return message.startswith("[Warning]") or "\n" in message.strip("\n")


def summary(messages: Sequence[str]) -> str:
    """The first error the library reported and the last message, as one line:
    the first usually names the file and the step, the last the reason."""
    errors = [m for m in messages if not _is_report(m)]
    if not errors:
        return messages[-1].splitlines()[-1] if messages else "no message"
    first, last = errors[0], messages[-1]
    if last == first or _is_report(last):
        return first
    return "%s ... %s" % (first, last)


class RynError(Exception):
    """A call of ryn_usr failed.

    messages: every message of the call as the library's own sink formats it
    (without the final newline). operation: the call, e.g. "calibration_set".
    path: the file or image concerned (or None). written: whether the device
    was written: False (it was not), True (the write completed), None (the
    failure came after the write had begun). The text names the call, the
    file, the first error the library reported and the last message."""

    def __init__(self, messages: Sequence[str] = (), operation: Optional[str] = None, path: Optional[str] = None,
                 written: Optional[bool] = False, text: Optional[str] = None) -> None:
        self.messages = list(messages)
        self.operation = operation
        self.path = path
        self.written = written
        if text is None:
            reason = summary(self.messages) if self.messages else "failed without a message"
            text = "%s: %s" % (self._subject(), reason) if operation else reason
        super().__init__(text)

    def _subject(self) -> str:
        if self.path is None:
            return "%s failed" % self.operation
        return "%s(%r) failed" % (self.operation, self.path)


class LoadError(RynError, OSError):
    """The library (or the simulator) cannot be found or loaded."""

    def __init__(self, text: str) -> None:
        super().__init__(text=text)


class FileError(RynError):
    """A file or folder cannot be opened, read, written or created (the
    messages hold the system's reason), or does not exist."""


class ForeignFileError(RynError):
    """The file or image belongs to another kind of device, record or request:
    nothing was written."""


class IdentityChangeError(ForeignFileError):
    """A SET would change what identifies the unit or its record (its serial
    number, controller, record length or version): the file is another unit's.
    changes lists them (ryn_usr.Change). Pass write_identity=True to write it
    anyway."""

    def __init__(self, changes: Sequence[object], operation: str, path: str) -> None:
        self.changes = list(changes)
        keys = ", ".join("%s (device %s, file %s)" % (getattr(c, "key"), getattr(c, "device_value"),
                                                      getattr(c, "file_value")) for c in self.changes)
        super().__init__((), operation, path, False,
                         "%s(%r) refused: the file would change what identifies the unit: %s; nothing was written "
                         "(write_identity=True writes it)" % (operation, path, keys))


class BadValueError(RynError, ValueError):
    """A value of the file is not one the record takes: nothing was written."""


class UnsupportedOptionError(RynError, ValueError):
    """An option that does not fit the device (refused before the call), or an
    operation the device's family does not offer."""


class StaleHandleError(RynError):
    """The device library refused the handle: the device was reset or is gone.
    Get a new handle (after a firmware update: the one it returned)."""


class UpdateError(RynError):
    """A firmware update failed. left_in: where the controller was left
    ("Maskrom mode", "its update mode", ...), or None when the library took
    it back or never left its code. recovery: what brings it back, or None."""

    def __init__(self, messages: Sequence[str] = (), operation: Optional[str] = None, path: Optional[str] = None,
                 written: Optional[bool] = False, text: Optional[str] = None) -> None:
        self.left_in: Optional[str] = None
        self.recovery: Optional[str] = None
        for message in messages:
            match = re.search(r"is left (?:in )?(.+?)[;.]", message)
            if match:
                self.left_in = match.group(1)
                self.recovery = ("run firmware_update() again with a usable image (and, for a 5810, flash driver "
                                 "list), on the handle the failed update returned")
        super().__init__(messages, operation, path, written, text)
        if self.left_in is not None and text is None:
            self.args = ("%s; the controller is left in %s: %s" % (self.args[0], self.left_in, self.recovery),)


class UpdateRefusedError(RynError):
    """The firmware image does not fit the device, found by the library's
    update check before the update: nothing was written. reason: "family"
    (an image of another family), "empty" (no code; allow_empty=True takes
    it) or "downgrade" (older than the device's firmware, or the device's
    version unreadable; allow_downgrade=True takes it)."""

    reason: Optional[str] = None


# The tags of the update check's refusals.
_REFUSALS = {"[Image Family Error]": "family", "[Empty Image Error]": "empty", "[Downgrade Error]": "downgrade"}


def refusal_for(messages: Sequence[str], operation: str, path: Optional[str]) -> RynError:
    """The exception of the library's update check refusing an image: an
    UpdateRefusedError for a mismatch of family, content or version, else (an
    image that is missing or not valid) the class its messages show."""
    for message in messages:
        for tag, reason in _REFUSALS.items():
            if message.startswith(tag):
                error = UpdateRefusedError(messages, operation, path, False)
                error.reason = reason
                return error
    return error_for(messages, operation, path, False)


class CallOutcome(Exception):
    """What the library reported of a call whose completion a host callback or
    a Ctrl-C interrupted on the host's side, when the call itself succeeded:
    the __cause__ of the exception raised after the call."""

    def __init__(self, messages: Sequence[str], operation: str, written: Optional[bool]) -> None:
        self.messages = list(messages)
        self.operation = operation
        self.written = written
        state = {True: "the device was written", False: "the device was not written",
                 None: "the device may have been written"}[written]
        super().__init__("%s completed: %s" % (operation, state))


# The cause a failure's messages show, in the order they are looked for.
_CAUSES = [
    (StaleHandleError, re.compile(r"^(The device library refused the handle|Invalid handle$)")),
    (ForeignFileError, re.compile(r"^\[Error\] The (file|image) \[.*\] (holds|is) |another (family|controller)")),
    (BadValueError, re.compile(r"Bad value of ")),
    (UnsupportedOptionError, re.compile(r"^(Unsupport Mode|Not support )")),
    (FileError, re.compile(r"^(The file name \[|\[Error\] )?(Fail(ed)? to (open|read|write|create|rename|replace)"
                           r" (the )?(input |output |patch |temporary )?file|The file name \[)")),
]


# The system's reasons a file operation fails with, as the library passes them
# on after the message that names the file.
_SYSTEM_REASONS = {os.strerror(code) for code in (errno.ENOENT, errno.EACCES, errno.EPERM, errno.ENOSPC, errno.EROFS,
                                                  errno.EISDIR, errno.ENOTDIR, errno.EEXIST, errno.EIO, errno.EMFILE,
                                                  errno.ENAMETOOLONG, errno.EDQUOT)}


def error_for(messages: Sequence[str], operation: str, path: Optional[str], written: Optional[bool],
              update: bool = False) -> RynError:
    """The exception of a failed call, of the class its messages show."""
    causes = list(_CAUSES)
    if any(m in _SYSTEM_REASONS for m in messages):
        causes.insert(1, (FileError, re.compile("")))
    for cause, pattern in causes:
        if any(pattern.search(m) for m in messages):
            if update and cause is not StaleHandleError and cause is not UnsupportedOptionError \
                    and written is not False:
                break
            return cause(messages, operation, path, written)
    if update:
        return UpdateError(messages, operation, path, written)
    return RynError(messages, operation, path, written)
