# SPDX-License-Identifier: BSD-2-Clause-Patent
# Tests of the platform libraries, their emulated peers and the driver's platform work.
add_library(PlatformTestMachine STATIC Library/PlatformTestMachine.cpp)
target_include_directories(PlatformTestMachine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Library)
target_link_libraries(PlatformTestMachine PUBLIC EmuPlatformPeers TscTimer RuntimeConversion ExitBootTracking SharedListHead StatusCodeReport Pcd S3BootScript GTest::gtest)
fus_add_test(TscTimerTest SOURCES Library/TscTimer/PciConfigTest.cpp Library/TscTimer/TscFrequencyTest.cpp
             LIBS TscTimer PlatformTestMachine)
fus_add_test(RuntimeConversionTest SOURCES Library/RuntimeConversion/PointerConversionTest.cpp
             LIBS RuntimeConversion ExitBootTracking PlatformTestMachine)
fus_add_test(ExitBootTrackingTest SOURCES Library/ExitBootTracking/ExitBootTrackingTest.cpp
             LIBS ExitBootTracking PlatformTestMachine)
fus_add_test(SharedListHeadTest SOURCES Library/SharedListHead/SharedListTest.cpp LIBS SharedListHead PlatformTestMachine)
fus_add_test(StatusCodeReportTest SOURCES Library/StatusCodeReport/StatusCodeTest.cpp
             LIBS StatusCodeReport PlatformTestMachine)
fus_add_test(PcdRoutinesTest SOURCES Library/Pcd/PcdRoutinesTest.cpp LIBS Pcd PlatformTestMachine)
fus_add_test(S3BootScriptTest
  SOURCES Library/S3BootScript/ScriptTableTest.cpp Library/S3BootScript/LockBoxClientTest.cpp
          Library/S3BootScript/ReadyToLockTest.cpp Library/S3BootScript/SmmRecordingTest.cpp
  LIBS S3BootScript EmuBootScript PlatformTestMachine)
fus_add_test(PlatformStartupTest SOURCES Driver/Platform/PlatformStartupTest.cpp Driver/Platform/PlatformVariantTest.cpp
             LIBS EmuDefaultPlatform EmuTestSupport)
target_compile_definitions(PlatformStartupTest PRIVATE FUS_DRIVER_MODULE_PATH="$<TARGET_FILE:FlashUpdateScreenDxeHost>")
add_dependencies(PlatformStartupTest FlashUpdateScreenDxeHost)
fus_add_test(ChipsetModelTest SOURCES Emulator/Chipset/ChipsetModelTest.cpp LIBS EmuChipset)
fus_add_test(SmmModelTest SOURCES Emulator/Smm/LockBoxHandlerTest.cpp LIBS EmuSmm)
fus_add_test(BootScriptReaderTest SOURCES Emulator/BootScript/BootScriptReaderTest.cpp LIBS EmuBootScript)
# The main job's platform report: the TSC table as measured at the chosen
# frequency, and the boot script before and after the lock.
add_test(NAME FlashUpdateEmu.TscFrequencyReport COMMAND flash-update-emu --tsc-hz=1000000000)
set_tests_properties(FlashUpdateEmu.TscFrequencyReport PROPERTIES
  PASS_REGULAR_EXPRESSION "TSC frequency: 1000[0-9][0-9][0-9][0-9][0-9][0-9] Hz \\(configuration table\\)")
add_test(NAME FlashUpdateEmu.PrintBootScript COMMAND flash-update-emu --print-boot-script)
set_tests_properties(FlashUpdateEmu.PrintBootScript PROPERTIES PASS_REGULAR_EXPRESSION
  "after start-up:\n  offset 0 opcode 0x00AA length 13 total 0\n  offset 13 opcode 0x0002 length 23 width 2 count 1 address 0x4E003890 data 0x[0-9A-F]+\n.*\\(open, 151 bytes.*ready-to-lock protocol:\n  offset 0 opcode 0x00AA length 13 total 154\n.*  offset 151 opcode 0x00FF length 3\n  \\(closed and locked")
add_test(NAME FlashUpdateEmu.BadTscFrequency COMMAND sh -c "\"$0\" --tsc-hz=0 2>/dev/null; test $? -eq 2"
         $<TARGET_FILE:flash-update-emu>)
