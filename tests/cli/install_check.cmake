# Installs the build into a fresh prefix and checks what a user gets: the
# tool runs from there, the header and libraries are in place, pkg-config
# describes them, and find_package(zamwp) builds a program against them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DSAMPLE=... -DCONSUMER=... -DBUILD_CONSUMER=0|1 -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(pattern "^bin/zamwp$" "^include/zamwp/zamwp.h$" "/libzamwp\\.so" "/libzamhost\\.so"
                "/cmake/zamwp/zamwpConfig\\.cmake$" "/cmake/zamwp/zamwpConfigVersion\\.cmake$"
                "/cmake/zamwp/zamwpTargets\\.cmake$" "/pkgconfig/zamwp\\.pc$")
  set(found FALSE)
  foreach(f ${installed})
    if(f MATCHES "${pattern}")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "nothing installed matches ${pattern}; installed: ${installed}")
  endif()
endforeach()

# The installed tool and libraries load nothing from the current folder:
# every RUNPATH entry is absolute or starts at $ORIGIN, none is empty.
find_program(READELF readelf)
if(READELF)
  file(GLOB_RECURSE elves "${PREFIX}/bin/zamwp" "${PREFIX}/*/libzamwp.so*" "${PREFIX}/*/libzamhost.so*")
  foreach(elf ${elves})
    if(IS_SYMLINK "${elf}")
      continue()
    endif()
    execute_process(COMMAND "${READELF}" -d "${elf}" RESULT_VARIABLE rc OUTPUT_VARIABLE dyn)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "readelf -d ${elf} failed: ${rc}")
    endif()
    string(REGEX MATCHALL "Library (runpath|rpath): \\[[^\n]*\\]" paths "${dyn}")
    if(elf MATCHES "/bin/zamwp$" AND NOT paths)
      message(FATAL_ERROR "the installed tool has no RUNPATH:\n${dyn}")
    endif()
    foreach(line ${paths})
      string(REGEX REPLACE "^Library (runpath|rpath): \\[(.*)\\]$" "\\2" value "${line}")
      # Entries one by one; a list in CMake drops empty elements, so a
      # doubled, leading or trailing colon is caught first.
      if(value STREQUAL "" OR value MATCHES "(^:|::|:$)")
        message(FATAL_ERROR "${elf}: empty RUNPATH entry in '${value}'")
      endif()
      string(REPLACE ":" ";" entries "${value}")
      foreach(entry ${entries})
        if(NOT entry MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
          message(FATAL_ERROR "${elf}: RUNPATH entry '${entry}' is neither absolute nor at $ORIGIN")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

# The installed tool finds its libraries by itself.
set(work "${PREFIX}/work")
file(MAKE_DIRECTORY "${work}")
file(COPY "${SAMPLE}" DESTINATION "${work}")
execute_process(COMMAND "${PREFIX}/bin/zamwp" roundtrip sample.wp WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "identical")
  message(FATAL_ERROR "installed zamwp roundtrip: ${rc}\n${out}\n${err}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pc "${PREFIX}/*/zamwp.pc")
  get_filename_component(pcdir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs zamwp RESULT_VARIABLE rc OUTPUT_VARIABLE flags)
  string(REGEX MATCH "-I([^ \n]+)" include "${flags}")
  if(NOT rc EQUAL 0 OR NOT flags MATCHES "-lzamwp" OR NOT EXISTS "${CMAKE_MATCH_1}/zamwp/zamwp.h")
    message(FATAL_ERROR "pkg-config zamwp: ${rc} '${flags}'")
  endif()
endif()

if(BUILD_CONSUMER)
  set(consumer "${PREFIX}/consumer-build")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${consumer}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring a program with find_package(zamwp) failed:\n${out}\n${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${consumer}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building against the installed library failed:\n${out}\n${err}")
  endif()
  execute_process(COMMAND "${consumer}/consumer" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the program built against the installed library failed: ${rc}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
