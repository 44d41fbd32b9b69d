# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds PE32+ EFI images with clang (x86_64-unknown-windows) and lld-link,
# independently of the host compiler. Each image is checked after linking:
# PE32+, x86-64, the expected subsystem, relocatable, no imports, and the
# hardening below (docs/security.md).
find_program(FUS_EFI_CLANG NAMES clang++-14 clang++ REQUIRED)
find_program(FUS_EFI_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(FUS_EFI_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# CodeView for the PDB and DWARF for gdb, from one compile: the image is the
# linked file with the DWARF sections stripped, <name>.debug keeps them, so
# the symbols describe exactly the code that runs.
set(FUS_EFI_CXXFLAGS
  --target=x86_64-unknown-windows -std=c++17 -Oz -g -gcodeview -gdwarf
  -ffreestanding -nostdinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -mno-red-zone -mno-stack-arg-probe -fshort-wchar
  -fno-builtin -fms-extensions
  -Wall -Wextra -Werror -Wno-unused-parameter
  # The same bytes from every checkout: the debug information takes the
  # compiling folder as "." and no absolute path.
  -ffile-compilation-dir=.)
# General-purpose registers only: some firmware starts images with the vector
# unit off, and then the first compiler-made vector move faults. Code that
# wants vector instructions asks the processor first and opts in per function.
list(APPEND FUS_EFI_CXXFLAGS -mgeneral-regs-only)
# Smaller code: whole-program optimisation at the link (about 3 KiB off the
# driver image) and switches as compare chains instead of jump tables.
list(APPEND FUS_EFI_CXXFLAGS -flto -fno-jump-tables)

# Hardening (docs/security.md): a stack protector for every function with a
# local array or an address-taken local, its guard a global and its runtime
# linked into every image; NX compatibility and a relocatable base declared;
# no section both writable and executable (Tools/CheckPeImage.py checks all).
list(APPEND FUS_EFI_CXXFLAGS -fstack-protector-strong -mstack-protector-guard=global)
set(FUS_EFI_HARDENING_LINKFLAGS /nxcompat /dynamicbase /highentropyva)
set(FUS_EFI_STACK_PROTECTOR_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../Library/BaseMemory/StackProtector.cpp)

# add_efi_image(<target> OUTPUT <file.efi> SUBSYSTEM <11|10> ENTRY <symbol>
#               SOURCES <...> [INCLUDES <...>] [DEFINES <...>] [DEPENDS <...>]
#               [NO_PROTECTED_FRAMES] [MAX_SIZE <bytes>])
# MAX_SIZE: the build fails when the image file is larger.
function(add_efi_image target)
  cmake_parse_arguments(EFI "NO_PROTECTED_FRAMES" "OUTPUT;SUBSYSTEM;ENTRY;MAX_SIZE" "SOURCES;INCLUDES;DEFINES;DEPENDS"
                        ${ARGN})
  # An image with no function the protector instruments (no local array or
  # address-taken local) says so; every other image must call the check.
  set(protector_check --map ${CMAKE_CURRENT_BINARY_DIR}/${EFI_OUTPUT}.map)
  if(EFI_NO_PROTECTED_FRAMES)
    set(protector_check --map ${CMAKE_CURRENT_BINARY_DIR}/${EFI_OUTPUT}.map --no-protected-frames)
  endif()
  if(EFI_SUBSYSTEM STREQUAL "11")
    set(subsystem efi_boot_service_driver)
  elseif(EFI_SUBSYSTEM STREQUAL "10")
    set(subsystem efi_application)
  else()
    message(FATAL_ERROR "add_efi_image: SUBSYSTEM must be 10 or 11")
  endif()
  # Compiles and the link run in the target's binary folder and name every
  # file relative to it: the object files' CodeView build records and the PDB
  # keep the names as given, so absolute ones would tie the bytes to the
  # checkout's path.
  set(workdir ${CMAKE_CURRENT_BINARY_DIR})
  set(objdir ${target}.objs)
  set(includes)
  foreach(dir ${EFI_INCLUDES})
    file(RELATIVE_PATH reldir ${workdir} ${dir})
    if(reldir STREQUAL "")
      set(reldir .)
    endif()
    list(APPEND includes -I${reldir})
  endforeach()
  set(defines)
  foreach(def ${EFI_DEFINES})
    list(APPEND defines -D${def})
  endforeach()
  set(objects)
  set(object_files)
  get_filename_component(protector ${FUS_EFI_STACK_PROTECTOR_SOURCE} ABSOLUTE)
  foreach(src ${EFI_SOURCES} ${FUS_EFI_STACK_PROTECTOR_SOURCE})
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    file(RELATIVE_PATH relsrc ${workdir} ${abs})
    string(REPLACE "/" "_" flat ${rel})
    set(obj ${objdir}/${flat}.obj)
    # The protector's runtime is called by code the link-time code generator
    # makes, after it has dropped every symbol no bitcode referred to: it is
    # compiled to machine code at once.
    set(own_flags)
    if(abs STREQUAL protector)
      set(own_flags -fno-lto)
    endif()
    add_custom_command(
      OUTPUT ${workdir}/${obj}
      COMMAND ${FUS_EFI_CLANG} ${FUS_EFI_CXXFLAGS} ${own_flags} ${includes} ${defines} -MD -MF ${obj}.d -c ${relsrc}
              -o ${obj}
      DEPENDS ${abs} ${EFI_DEPENDS}
      DEPFILE ${workdir}/${obj}.d
      WORKING_DIRECTORY ${workdir}
      COMMENT "EFI compile ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
    list(APPEND object_files ${workdir}/${obj})
  endforeach()
  get_filename_component(outname ${EFI_OUTPUT} NAME_WE)
  set(size_check)
  if(EFI_MAX_SIZE)
    set(size_check COMMAND ${CMAKE_COMMAND} -DIMAGE=${CMAKE_CURRENT_BINARY_DIR}/${EFI_OUTPUT} -DMAX_SIZE=${EFI_MAX_SIZE}
                           -P ${PROJECT_SOURCE_DIR}/cmake/CheckImageSize.cmake)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${EFI_OUTPUT})
  set(debug ${CMAKE_CURRENT_BINARY_DIR}/${outname}.debug)
  add_custom_command(
    OUTPUT ${out} ${debug}
    # /Brepro puts a hash of the contents where the time stamps would be and
    # /pdbaltpath records the PDB by its file name only. The outliner puts
    # repeated instruction runs into shared routines. Sections lie on
    # 32-byte file offsets (firmware loads them to their section-aligned
    # addresses), so the file does not pad each to 512 bytes.
    COMMAND ${FUS_EFI_LLD_LINK} /nologo /subsystem:${subsystem} /entry:${EFI_ENTRY} /nodefaultlib
            /debug:full /pdb:${outname}.pdb /pdbaltpath:%_PDB% /pdbsourcepath:. /Brepro
            /opt:ref /opt:icf /mllvm:-enable-machine-outliner=always /filealign:32 /ignore:longsections ${FUS_EFI_HARDENING_LINKFLAGS}
            /map:${EFI_OUTPUT}.map /out:${outname}.debug ${objects}
    COMMAND ${FUS_EFI_OBJCOPY} --strip-debug ${debug} ${out}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/Tools/CheckPeImage.py --subsystem ${EFI_SUBSYSTEM}
            ${protector_check} ${out}
    ${size_check}
    DEPENDS ${object_files} ${PROJECT_SOURCE_DIR}/Tools/CheckPeImage.py
    WORKING_DIRECTORY ${workdir}
    COMMENT "EFI link ${EFI_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
  set_target_properties(${target} PROPERTIES EFI_IMAGE_FILE ${out} EFI_DEBUG_FILE ${debug})
endfunction()
