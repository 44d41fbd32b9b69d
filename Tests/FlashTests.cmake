# SPDX-License-Identifier: BSD-2-Clause-Patent
# Flash detection with the loaded driver, and the main job with its flash options.
fus_add_test(FlashDetectionTest SOURCES Driver/FlashDetectionTest.cpp LIBS EmuDefaultPlatform EmuBootScript EmuTestSupport)
target_compile_definitions(FlashDetectionTest PRIVATE FUS_DRIVER_MODULE_PATH="$<TARGET_FILE:FlashUpdateScreenDxeHost>")
add_dependencies(FlashDetectionTest FlashUpdateScreenDxeHost)
# The fitted part is named in the start-up report; an unknown part is a bad command line.
add_test(NAME FlashUpdateEmu.FlashPartMemoryMapped COMMAND flash-update-emu --flash-part=SST49LF008A)
set_tests_properties(FlashUpdateEmu.FlashPartMemoryMapped PROPERTIES
                     PASS_REGULAR_EXPRESSION "flash part: SST49LF008A \\(SST\\), type 0 [^\n]*ID 0x00005ABF, 1 MiB")
add_test(NAME FlashUpdateEmu.SpiTrace COMMAND flash-update-emu --print-spi-trace)
set_tests_properties(FlashUpdateEmu.SpiTrace PROPERTIES
                     PASS_REGULAR_EXPRESSION "flash part: W25Q64FV[^\n]*type 3[^\n]*8 MiB.*write 32 0x98 0x0003209F")
add_test(NAME FlashUpdateEmu.UnknownFlashPart COMMAND sh -c "\"$0\" --flash-part=NO-SUCH-PART 2>/dev/null; test $? -eq 2"
         $<TARGET_FILE:flash-update-emu>)
