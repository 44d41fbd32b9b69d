# Tests of the platform libraries, their emulated peers and the driver's platform work.
add_library(PlatformTestMachine STATIC Library/PlatformTestMachine.cpp)
target_include_directories(PlatformTestMachine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Library)
target_link_libraries(PlatformTestMachine PUBLIC EmuPlatformPeers TscTimer RuntimeHooks Pcd S3BootScript GTest::gtest)
fus_add_test(TscTimerTest SOURCES Library/TscTimer/PciConfigTest.cpp Library/TscTimer/TscFrequencyTest.cpp
             LIBS TscTimer PlatformTestMachine)
fus_add_test(RuntimeHooksTest
  SOURCES Library/RuntimeHooks/PointerConversionTest.cpp Library/RuntimeHooks/ExitBootTrackingTest.cpp
          Library/RuntimeHooks/SharedListTest.cpp Library/RuntimeHooks/StatusCodeTest.cpp
  LIBS RuntimeHooks PlatformTestMachine)
fus_add_test(PcdRoutinesTest SOURCES Library/Pcd/PcdRoutinesTest.cpp LIBS Pcd PlatformTestMachine)
fus_add_test(S3BootScriptTest
  SOURCES Library/S3BootScript/ScriptTableTest.cpp Library/S3BootScript/LockBoxClientTest.cpp
          Library/S3BootScript/ReadyToLockTest.cpp Library/S3BootScript/SmmRecordingTest.cpp
  LIBS S3BootScript EmuBootScript PlatformTestMachine)
