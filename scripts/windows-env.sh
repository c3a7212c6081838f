# Shared by the Windows build and test scripts (sourced): the test programs that build for Windows
# and run under Wine, as paths below build-win/tests without ".exe".
# Checks that need a Linux program (the independent readers olefile and xlrd, fork, symbolic
# links, LibreOffice lock files) skip themselves there with a reason and run in the native build;
# tests/serial, tests/qt and tests/hardening are Linux-only altogether. PC/SC readers run against
# the simulator's stand-in winscard.dll (pcsc_stand_in_tests), the real service natively.
CHIPREG_WINDOWS_TESTS=(
  reader/reader_tests
  ui/ui_tests
  sim/sim_tests
  sim/sim_binding_tests
  device/device_tests
  device/device_alloc_tests
  windows/win32_tests
  windows/chipreg_xls_tests
  app/app_tests
  polling/polling_tests
  cfb/cfb_tests
  xls/xls_tests
  entry/path_shortening_tests
  entry/entry_tests
  pcsc/pcsc_session_tests
  pcsc/pcsc_stand_in_tests
)
