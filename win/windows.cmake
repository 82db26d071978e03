# The Windows build (32-bit, mingw-w64): ZAMWP.dll as the workbench loads it,
# and, with the tests on, the test host that loads it under Wine.
set(ZAMWP_WIN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/win)

if(NOT ZAMWP_DLLTOOL)
  find_program(ZAMWP_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool i686-w64-mingw32-dlltool dlltool REQUIRED)
endif()

# The import library of the host's ZAMDLL, made from the project's own
# module-definition file: the services are imported by their plain names.
set(ZAMDLL_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/win/libzamdll.a)
add_custom_command(OUTPUT ${ZAMDLL_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/win
  COMMAND ${ZAMWP_DLLTOOL} --input-def ${ZAMWP_WIN_DIR}/zamdll.def --dllname ZAMDLL.dll
          --kill-at --output-lib ${ZAMDLL_IMPORT_LIB}
  DEPENDS ${ZAMWP_WIN_DIR}/zamdll.def
  COMMENT "Import library of ZAMDLL.dll"
  VERBATIM)
add_custom_target(zamdll_import_lib DEPENDS ${ZAMDLL_IMPORT_LIB})

# Runtimes linked in, so that the file needs only system DLLs and ZAMDLL.
set(ZAMWP_WIN_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

add_library(zamwp SHARED ${ZAMWP_CORE_SOURCES} ${ZAMWP_WIN_DIR}/zamwp.def)
target_include_directories(zamwp PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/host)
target_compile_definitions(zamwp PRIVATE ZAMWP_BUILDING)
target_link_libraries(zamwp PRIVATE zamwp_warnings ${ZAMDLL_IMPORT_LIB} user32 kernel32)
target_link_options(zamwp PRIVATE ${ZAMWP_WIN_STATIC_RUNTIME} -Wl,--kill-at $<$<CONFIG:Release,MinSizeRel>:-s>)
add_dependencies(zamwp zamdll_import_lib)
set_target_properties(zamwp PROPERTIES OUTPUT_NAME ZAMWP PREFIX "" LINK_DEPENDS ${ZAMWP_WIN_DIR}/zamwp.def)

if(ZAMWP_BUILD_TESTS)
  # The test host: a ZAMDLL.dll of our own on the Win32 API, and a driver
  # that loads ZAMWP.dll by name. Both land beside ZAMWP.dll, where the
  # loader looks first.
  add_library(zamdll_test SHARED ${ZAMWP_WIN_DIR}/testhost/zamdll.cpp ${ZAMWP_WIN_DIR}/zamdll.def)
  target_include_directories(zamdll_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/host)
  target_compile_definitions(zamdll_test PRIVATE ZAMHOST_BUILDING)
  target_link_libraries(zamdll_test PRIVATE zamwp_warnings user32 kernel32)
  target_link_options(zamdll_test PRIVATE ${ZAMWP_WIN_STATIC_RUNTIME} -Wl,--kill-at)
  set_target_properties(zamdll_test PROPERTIES OUTPUT_NAME ZAMDLL PREFIX ""
    ARCHIVE_OUTPUT_NAME zamdll_test LINK_DEPENDS ${ZAMWP_WIN_DIR}/zamdll.def)

  add_executable(zamwp_windriver ${ZAMWP_WIN_DIR}/testhost/driver.cpp ${ZAMWP_WIN_DIR}/testhost/scenarios.cpp)
  target_include_directories(zamwp_windriver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${ZAMWP_WIN_DIR})
  target_link_libraries(zamwp_windriver PRIVATE zamwp_warnings user32 kernel32)
  target_link_options(zamwp_windriver PRIVATE ${ZAMWP_WIN_STATIC_RUNTIME})
  # Loaded at run time, not linked: make sure both DLLs are there.
  add_dependencies(zamwp_windriver zamwp zamdll_test)
endif()
