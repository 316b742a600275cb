"""ryn_usr from Python: a calibration GET, one value changed, a SET, and a
refused SET, on a simulated base controller. Writes its files into the
current folder.

    pip install ryn_usr-<version>-py3-none-linux_x86_64.whl   (or PYTHONPATH=<prefix>/lib/python3/dist-packages)
    python3 quick_start.py
"""
from pathlib import Path

import ryn_usr
import ryn_usr.sim  # tests only: the simulated device library, before the first call

print("ryn_usr", ryn_usr.__version__, "library", ryn_usr.version())
device = ryn_usr.Device(ryn_usr.sim.create("base"), reset=ryn_usr.sim.reset,
                        set_update_header=ryn_usr.sim.switch_to_update_mode)

# GET: the device's calibration into a fresh INI file, with progress.
device.calibration_get("cali.ini", progress=lambda step, total: print("step %d/%d" % (step, total)))

# SET: one value changed; the file is read whole before the device is written.
text = Path("cali.ini").read_text()
Path("changed.ini").write_text(text.replace("\ncam0_middle_b_l=100\n", "\ncam0_middle_b_l=123\n"))
warnings = device.calibration_set("changed.ini")
print("SET done, warnings:", warnings)
device.calibration_get("again.ini")
assert "\ncam0_middle_b_l=123\n" in Path("again.ini").read_text()

# A refused SET raises a RynError of its cause; the text names the call, the
# file and the library's reason, and nothing was written.
Path("bad.ini").write_text(text.replace("\ncam0_middle_b_l=100\n", "\ncam0_middle_b_l=zz\n"))
try:
    device.calibration_set("bad.ini")
    raise SystemExit("the bad value was taken")
except ryn_usr.BadValueError as error:
    print("refused:", error)
    assert "Bad value of cam0_middle_b_l" in str(error) and not error.written
print("quick start: all done")
