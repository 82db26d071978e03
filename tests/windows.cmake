# The Linux twin of the Windows test driver: the same cases on the Linux
# library, whose outputs the Windows run must match byte for byte
# (scripts/test-all.d/windows.sh).
add_executable(zamwp_winref
  ${CMAKE_SOURCE_DIR}/win/testhost/reference.cpp
  ${CMAKE_SOURCE_DIR}/win/testhost/scenarios.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/wpdoc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/every_code.cpp)
target_include_directories(zamwp_winref PRIVATE
  ${CMAKE_SOURCE_DIR}/win ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/host)
target_link_libraries(zamwp_winref PRIVATE zamwp_static zamhost zamwp_warnings)
add_test(NAME WindowsTwin.RunsEveryCase
  COMMAND zamwp_winref check ${CMAKE_CURRENT_BINARY_DIR}/windows-twin-check)
set_tests_properties(WindowsTwin.RunsEveryCase PROPERTIES TIMEOUT 120)
