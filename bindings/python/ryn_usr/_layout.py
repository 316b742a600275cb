# Where the library's files lie relative to this package's folder. In the
# source tree nothing is known (RYN_USR_LIBRARY names the library);
# `cmake --install` and the wheel write this file anew with their folders.
from typing import Optional

LIBRARY: Optional[str] = None
DEFINITIONS_DIR: Optional[str] = None
SIMULATOR: Optional[str] = None
