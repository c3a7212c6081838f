# Shared by the Windows build and test scripts (sourced): the test programs that build for Windows
# and run under Wine, as paths below build-win/tests without ".exe".
# The other test folders use POSIX-only facilities (fork, setenv, popen, sys/wait.h) and run in
# the native build only.
CHIPREG_WINDOWS_TESTS=(
  reader/reader_tests
  ui/ui_tests
  sim/sim_tests
  sim/sim_binding_tests
  device/device_tests
  device/device_alloc_tests
  windows/win32_tests
)
