"""What a host meets: callbacks and Ctrl-C that never strand a unit, errors
by cause that name the file, options refused before the call, fresh GET
files, the guards of the library's preview and update check, firmware
identity, the Device object, and the package itself (types, version, load
failures)."""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import ryn_usr
from ini_files import ini_value, with_value
from ryn_usr import _native, sim

SOURCE = Path(__file__).resolve().parents[2]
UNCHECKED = {"allow_downgrade": True, "allow_empty": True}


def needs(export):
    """Skips a test of a feature whose export the loaded library lacks."""
    if not _native.has_export(export):
        pytest.skip("the library has no %s" % export)


def image(ryn_tool, tmp_path, fmt, name=None, *options):
    path = tmp_path / (name or "fw-%s.bin" % fmt)
    ryn_tool("image", "build", "--format", fmt, "-o", path, *options)
    return path


def fw_mode():
    """The simulated unit's firmware mode, from its saved state."""
    import json
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        sim.save(Path(folder) / "state.json")
        return json.loads((Path(folder) / "state.json").read_text())["fw_mode"]["current"]


# --- 1. callbacks never strand a unit ---------------------------------------------

class Stop(Exception):
    pass


def raising_at(at):
    def progress(step, total):
        if step == at:
            raise Stop("progress at %d" % step)
    return progress


def test_a_progress_callback_raising_mid_update_leaves_the_unit_in_service(tmp_path, ryn_tool):
    fw = image(ryn_tool, tmp_path, "base", None, "--normal-version", "9.8.7654.3")
    handle = sim.create("base")
    normal_mode = fw_mode()
    resets = []

    def reset():
        resets.append(1)
        return sim.reset()

    with pytest.raises(Stop) as raised:
        ryn_usr.firmware_update(handle, fw, reset=reset, set_update_header=sim.switch_to_update_mode,
                                progress=raising_at(4), **UNCHECKED)
    error = raised.value
    # The update ran to its end on real handles: the unit is back in its normal
    # code, the exception says it was written and gives the handle to go on with.
    assert error.written is True and error.handle == sim.handle() != handle
    assert isinstance(error.__cause__, ryn_usr.CallOutcome) and error.__cause__.written is True
    assert resets and fw_mode() == normal_mode
    assert "the device was written" in "\n".join(getattr(error, "__notes__", []))
    ryn_usr.calibration_get(error.handle, tmp_path / "after.ini")
    if _native.has_export("ryn_fw_device_identity"):  # the new firmware is what the unit runs
        assert ryn_usr.firmware_identity(error.handle).version == "9.8.7654.3"


def test_a_progress_callback_raising_before_a_set_writes_says_the_device_was_written(tmp_path):
    handle = sim.create("base")
    ryn_usr.calibration_get(handle, tmp_path / "cali.ini")
    with_value(tmp_path / "cali.ini", tmp_path / "changed.ini", "cam0_middle_b_l", "123")
    calls = []

    def progress(step, total):
        calls.append(step)
        raise Stop()

    with pytest.raises(Stop) as raised:
        ryn_usr.calibration_set(handle, tmp_path / "changed.ini", progress=progress)
    assert calls == [0]  # never called again once it raised
    assert raised.value.written is True and raised.value.messages == []
    ryn_usr.calibration_get(handle, tmp_path / "again.ini")
    assert ini_value(tmp_path / "again.ini", "cam0_middle_b_l") == "123"


def test_a_callback_exception_on_a_failed_call_is_chained_with_the_librarys_error(tmp_path):
    handle = sim.create("base")
    with pytest.raises(Stop) as raised:
        ryn_usr.calibration_set(handle, tmp_path / "missing.ini", progress=raising_at(0))
    assert isinstance(raised.value.__cause__, ryn_usr.FileError)
    assert raised.value.written is False and "missing.ini" in raised.value.messages[0]


def test_a_reset_that_returns_no_handle_is_the_hosts_fault_and_says_so(tmp_path, ryn_tool):
    fw = image(ryn_tool, tmp_path, "5810")
    handle = sim.create("5810")
    with pytest.raises(TypeError) as raised:
        ryn_usr.firmware_update(handle, fw, reset=lambda: "not a handle", **UNCHECKED)
    assert "not a device handle" in str(raised.value)
    assert isinstance(raised.value.__cause__, ryn_usr.RynError) and raised.value.__cause__.messages


# --- 2. Ctrl-C --------------------------------------------------------------------

def test_ctrl_c_during_an_update_is_raised_after_it_ends(tmp_path, ryn_tool, capfd):
    fw = image(ryn_tool, tmp_path, "base")
    handle = sim.create("base")
    steps = []
    # SIGINT 0.3 s after the update began (its first progress report).
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))

    def progress(step, total):
        if not steps:
            timer.start()
        steps.append(step)

    try:
        with pytest.raises(KeyboardInterrupt) as raised:
            ryn_usr.firmware_update(handle, fw, reset=sim.reset, set_update_header=sim.switch_to_update_mode,
                                    progress=progress, **UNCHECKED)
    finally:
        timer.cancel()
    assert steps[-1] == 8  # the update ran to its end
    assert raised.value.written is True and raised.value.handle == sim.handle()
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert capfd.readouterr().err.count("the firmware update finishes first") == 1


def test_ctrl_c_during_a_failing_call_keeps_its_messages(tmp_path):
    handle = sim.create("base")

    def progress(step, total):
        if step == 0:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt) as raised:
        ryn_usr.calibration_set(handle, tmp_path / "missing.ini", progress=progress)
    assert isinstance(raised.value.__cause__, ryn_usr.FileError)
    assert any("missing.ini" in m for m in raised.value.messages)


# --- 3. errors that say what to do ------------------------------------------------

def test_errors_name_the_file_and_the_first_and_last_message(tmp_path, ryn_tool):
    base = sim.create("base")
    with pytest.raises(ryn_usr.FileError) as raised:
        ryn_usr.calibration_get(base, tmp_path / "no" / "cali.ini")
    assert str(tmp_path / "no" / "cali.ini") in str(raised.value)
    with pytest.raises(ryn_usr.FileError) as raised:
        ryn_usr.calibration_get(base, tmp_path / "no" / "cali.ini", merge=True)
    text = str(raised.value)
    assert str(tmp_path / "no" / "cali.ini") in text and text.endswith("No such file or directory")

    ryn_usr.calibration_get(base, tmp_path / "base.ini")
    unit = sim.create("5810")
    with pytest.raises(ryn_usr.ForeignFileError) as raised:
        ryn_usr.calibration_set(unit, tmp_path / "base.ini")
    assert "holds a calibration of a base controller" in str(raised.value) and raised.value.written is False

    (tmp_path / "notes.txt").write_text("not an image\n")
    with pytest.raises(ryn_usr.RynError) as raised:
        ryn_usr.firmware_update(unit, tmp_path / "notes.txt", reset=sim.reset, **UNCHECKED)
    error = raised.value
    assert error.messages[0] in str(error) and error.messages[-1] in str(error) and "notes.txt" in str(error)
    assert error.written is False

    sim.reset()
    with pytest.raises(ryn_usr.StaleHandleError):
        ryn_usr.calibration_get(unit, tmp_path / "stale.ini")


def test_every_error_of_the_package_is_a_ryn_error():
    for name in ("LoadError", "FileError", "ForeignFileError", "IdentityChangeError", "BadValueError",
                 "UnsupportedOptionError", "StaleHandleError", "UpdateError", "UpdateRefusedError"):
        assert issubclass(getattr(ryn_usr, name), ryn_usr.RynError), name
    assert issubclass(sim.SimError, ryn_usr.RynError)
    with pytest.raises(sim.SimError):
        sim.create("toaster")


def test_an_image_of_another_family_is_refused_before_the_update_naming_both(tmp_path, ryn_tool):
    needs("ryn_fw_update_check")
    fw = image(ryn_tool, tmp_path, "5920")
    handle = sim.create("base")
    sim.clear_trace()
    with pytest.raises(ryn_usr.UpdateRefusedError) as raised:
        ryn_usr.firmware_update(handle, fw, reset=sim.reset, set_update_header=sim.switch_to_update_mode)
    text = str(raised.value)
    assert raised.value.reason == "family" and raised.value.written is False
    assert "5920" in text and "base" in text and str(fw) in text
    assert len(raised.value.messages) < 3  # no header dump first
    assert not any(op in ("reset", "set_dev_mode") for op, _ in sim.trace())


def test_a_load_failure_names_ryn_usr_library(tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RYN_USR_")}
    env["PYTHONPATH"] = str(SOURCE / "bindings" / "python")
    run = subprocess.run([sys.executable, "-c", "import ryn_usr; ryn_usr.calibration_get(0, 'x.ini')"],
                         env=env, capture_output=True, text=True, cwd=tmp_path)
    assert "ryn_usr.errors.LoadError" in run.stderr and "RYN_USR_LIBRARY" in run.stderr, run.stderr
    env["RYN_USR_LIBRARY"] = str(tmp_path / "libryn_usr.so.0")
    run = subprocess.run([sys.executable, "-c", "import ryn_usr; ryn_usr.calibration_get(0, 'x.ini')"],
                         env=env, capture_output=True, text=True, cwd=tmp_path)
    assert "RYN_USR_LIBRARY" in run.stderr and str(tmp_path / "libryn_usr.so.0") in run.stderr, run.stderr


# --- 4. options that do not fit the device ----------------------------------------

@pytest.mark.parametrize("family,call,named", [
    ("base", lambda h, p: ryn_usr.calibration_get(h, p, device=1), "device=1"),
    ("5810", lambda h, p: ryn_usr.device_info_set(h, p, device=2, write_identity=True), "device=2"),
    ("5920", lambda h, p: ryn_usr.calibration_set(h, p, form="compact-ini"), "form='compact-ini'"),
    ("5920", lambda h, p: ryn_usr.calibration_set(h, p, form="text"), "form='text'"),
    ("6cam", lambda h, p: ryn_usr.calibration_set(h, p, form="text", device=1), "form='text'"),
    ("5810", lambda h, p: ryn_usr.firmware_update(h, p, mode="auto", reset=sim.reset), "mode='auto'"),
    ("5920", lambda h, p: ryn_usr.firmware_update(h, p, flash_builder=p, reset=sim.reset), "flash_builder"),
    ("5920", lambda h, p: ryn_usr.version_strings_get(h, p), "firmware_identity()"),
])
def test_options_that_do_not_fit_the_device_are_refused_before_the_call(tmp_path, family, call, named):
    handle = sim.create(family)
    (tmp_path / "x.ini").write_text("[calibration]\n")
    with pytest.raises(ryn_usr.UnsupportedOptionError) as raised:
        call(handle, tmp_path / "x.ini")
    kind = {"base": "base controller", "5810": "5810", "5920": "5920", "6cam": "5810 device"}[family]
    assert named in str(raised.value) and kind in str(raised.value)
    assert [op for op, _ in sim.trace() if op != "ryn_check_platform"] == []


# --- 5. a fresh file by default ---------------------------------------------------

def test_a_get_writes_a_fresh_file_unless_told_to_merge(tmp_path):
    target = tmp_path / "cali.ini"
    ryn_usr.calibration_get(sim.create("base"), target)
    assert "cam0_middle_b_l" in target.read_text()
    unit = sim.create("5920")
    ryn_usr.calibration_get(unit, target)
    fresh = target.read_text()
    assert "cam0_middle_b_l" not in fresh and "controller=5920" in fresh
    target.write_text(fresh + "[mine]\nkept=1\n")
    ryn_usr.calibration_get(unit, target, merge=True)
    assert "kept=1" in target.read_text()
    # A failed GET leaves the file as it was and no temporary file beside it.
    before = sorted(os.listdir(tmp_path)), target.read_text()
    sim.reset()
    with pytest.raises(ryn_usr.StaleHandleError) as raised:
        ryn_usr.calibration_get(unit, target)
    assert (sorted(os.listdir(tmp_path)), target.read_text()) == before
    assert str(target) in str(raised.value) and ".tmp" not in str(raised.value)


# --- 6. guards by default, firmware identity, the Device --------------------------

def test_preview_lists_the_changes_of_a_set_without_writing(tmp_path):
    needs("ryn_cali_info_preview")
    handle = sim.create("base")
    ryn_usr.calibration_get(handle, tmp_path / "cali.ini")
    assert ryn_usr.preview(handle, tmp_path / "cali.ini") == []
    with_value(tmp_path / "cali.ini", tmp_path / "changed.ini", "cam0_middle_b_l", "123")
    changes = ryn_usr.preview(handle, tmp_path / "changed.ini")
    assert [(c.section, c.key, c.device_value, c.file_value, c.identity) for c in changes] == [
        ("calibration", "cam0_middle_b_l", "100", "123", False)]
    ryn_usr.calibration_get(handle, tmp_path / "after.ini")
    assert ini_value(tmp_path / "after.ini", "cam0_middle_b_l") == "100"
    with_value(tmp_path / "cali.ini", tmp_path / "bad.ini", "cam0_middle_b_l", "zz")
    with pytest.raises(ryn_usr.BadValueError):
        ryn_usr.preview(handle, tmp_path / "bad.ini")


def test_device_info_set_of_another_units_file_raises_without_writing(tmp_path):
    needs("ryn_dev_info_preview")
    for family in ("base", "5810", "5920"):
        handle = sim.create(family)
        ryn_usr.device_info_get(handle, tmp_path / "mine.ini")
        with_value(tmp_path / "mine.ini", tmp_path / "other.ini", "serial_num", "SN-OTHER-UNIT")
        with pytest.raises(ryn_usr.IdentityChangeError) as raised:
            ryn_usr.device_info_set(handle, tmp_path / "other.ini")
        assert [c.key for c in raised.value.changes] == ["serial_num"] and raised.value.written is False
        ryn_usr.device_info_get(handle, tmp_path / "after.ini")
        assert ini_value(tmp_path / "after.ini", "serial_num") == ini_value(tmp_path / "mine.ini", "serial_num")
        ryn_usr.device_info_set(handle, tmp_path / "other.ini", write_identity=True)
        ryn_usr.device_info_get(handle, tmp_path / "after.ini")
        assert ini_value(tmp_path / "after.ini", "serial_num") == "SN-OTHER-UNIT"


@pytest.mark.parametrize("family,device", [("base", None), ("5810", None), ("5920", None), ("6cam", None),
                                           ("6cam", 1)])
def test_firmware_identity_on_every_family(family, device):
    needs("ryn_fw_device_identity")
    identity = ryn_usr.firmware_identity(sim.create(family), device=device)
    assert identity.family == {"6cam": "6cam_5810" if device else "6cam_4320"}.get(family, family)
    assert identity.detail and identity.kind is None
    # Only a 5920 reads its code back; a base controller has its version strings.
    assert identity.readback == (family == "5920")
    assert (identity.version is not None) == (family == "base")


def test_image_identity_and_the_update_guards(tmp_path, ryn_tool):
    needs("ryn_fw_update_check")
    fw = image(ryn_tool, tmp_path, "5810")
    identity = ryn_usr.image_identity(fw)
    assert identity.family == "5810" and identity.kind == "normal" and not identity.empty
    dev = ryn_usr.Device(sim.create("5810"), reset=sim.reset)
    updated = dev.firmware_update(fw)
    assert dev.handle == int(updated) == sim.handle() and updated.written
    ryn_usr.calibration_get(dev.handle, tmp_path / "after.ini")

    # An older base image: refused unless allowed. (An image without code,
    # refused unless allow_empty=True, is the library's own tests' case: ryn
    # builds none.)
    old = image(ryn_tool, tmp_path, "base", "old.bin", "--normal-version", "0.0.0001.1")
    assert ryn_usr.image_identity(old).version == "0.0.0001.1"
    base = ryn_usr.Device(sim.create("base"), reset=sim.reset, set_update_header=sim.switch_to_update_mode)
    with pytest.raises(ryn_usr.UpdateRefusedError) as raised:
        base.firmware_update(old)
    assert raised.value.reason == "downgrade" and "0.0.0001.1" in str(raised.value)
    assert base.firmware_update(old, allow_downgrade=True).written


def test_a_device_carries_its_handle_past_a_failed_update(tmp_path, ryn_tool):
    fw = image(ryn_tool, tmp_path, "base")
    dev = ryn_usr.Device(sim.create("base"), reset=sim.reset, set_update_header=sim.switch_to_update_mode)
    first = dev.handle
    with pytest.raises(Stop):
        dev.firmware_update(fw, progress=raising_at(4), **UNCHECKED)
    assert dev.handle == sim.handle() != first
    assert dev.family == "base controller"
    dev.calibration_get(tmp_path / "after.ini")


# --- 7. the package ---------------------------------------------------------------

def test_the_package_version_is_the_releases():
    project = re.search(r"project\(ryn_usr VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)
    assert ryn_usr.__version__ == project
    assert ryn_usr.version() == os.environ.get("RYN_USR_PROJECT_VERSION", project)


def test_the_version_is_read_without_a_device_library(tmp_path):
    alone = tmp_path / "libryn_usr.so.0"
    shutil.copyfile(_native.library_path(), alone)
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env["RYN_USR_LIBRARY"] = str(alone)
    run = subprocess.run([sys.executable, "-c", "import ryn_usr; print(ryn_usr.version())"], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stdout.strip() == ryn_usr.version(), run.stderr


def test_the_package_passes_mypy_strict():
    if shutil.which("mypy") is None and subprocess.run([sys.executable, "-c", "import mypy"]).returncode != 0:
        pytest.skip("mypy is not installed (scripts/deps.sh installs python3-mypy)")
    package = SOURCE / "bindings" / "python"
    assert (package / "ryn_usr" / "py.typed").is_file()
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                          "ryn_usr", str(SOURCE / "examples" / "python" / "quick_start.py")],
                         cwd=package, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
