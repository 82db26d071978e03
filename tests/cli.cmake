# Tests of the command-line tool: a program of its own that drives the
# built executable as a user would, from a shell.
if(NOT TARGET zamwp_cli)
  return()
endif()

file(GLOB ZAMWP_CLI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*.cpp)
add_executable(zamwp_cli_tests ${ZAMWP_CLI_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/wpdoc.cpp)
# The test documents are built with the format facts header (constant data).
target_include_directories(zamwp_cli_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zamwp_cli_tests PRIVATE GTest::gtest GTest::gtest_main zamwp_warnings)
target_compile_definitions(zamwp_cli_tests PRIVATE
  ZAMWP_CLI_PATH="$<TARGET_FILE:zamwp_cli>"
  ZAMWP_LIBRARY_PATH="$<TARGET_FILE:zamwp>"
  ZAMWP_HOST_LIBRARY_PATH="$<TARGET_FILE:zamhost>"
  ZAMWP_MAKE_SAMPLE_PATH="$<TARGET_FILE:zamwp_make_sample>"
  ZAMWP_SAMPLE_PATH="${CMAKE_SOURCE_DIR}/samples/sample.wp"
  ZAMWP_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
add_dependencies(zamwp_cli_tests zamwp_cli zamwp_make_sample zamwp_no_threads)
# Preloaded into the tool: every thread it asks for fails (tests of where no
# thread can be had, which a limit on processes does not force on root).
add_library(zamwp_no_threads MODULE ${CMAKE_CURRENT_SOURCE_DIR}/preload/no_threads.cpp)
target_link_libraries(zamwp_no_threads PRIVATE zamwp_warnings)
target_compile_definitions(zamwp_cli_tests PRIVATE ZAMWP_NO_THREADS_PATH="$<TARGET_FILE:zamwp_no_threads>")
gtest_discover_tests(zamwp_cli_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# cmake --install into a prefix of its own. A program built without the
# sanitizers cannot link the sanitized library, so that part is left out
# of sanitizer builds.
if(ZAMWP_SANITIZE)
  set(ZAMWP_CLI_BUILD_CONSUMER 0)
else()
  set(ZAMWP_CLI_BUILD_CONSUMER 1)
endif()
add_test(NAME CliInstall.InstallsToolLibraryHeaderAndPackage
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
          -DSAMPLE=${CMAKE_SOURCE_DIR}/samples/sample.wp -DCONSUMER=${CMAKE_CURRENT_SOURCE_DIR}/cli/consumer
          -DBUILD_CONSUMER=${ZAMWP_CLI_BUILD_CONSUMER}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cli/install_check.cmake)
set_tests_properties(CliInstall.InstallsToolLibraryHeaderAndPackage PROPERTIES TIMEOUT 300)
