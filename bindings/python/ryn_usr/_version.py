# The package's version: the release's (CMakeLists.txt project()); a test
# checks that they agree.
__version__ = "0.1.0"
