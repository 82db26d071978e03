# Tests of the text layer, one program.
file(GLOB ZAMWP_TEXT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/text/*_test.cpp)
if(TARGET zamwp_text AND ZAMWP_TEXT_TEST_SOURCES)
  add_executable(zamwp_text_tests ${ZAMWP_TEXT_TEST_SOURCES} ${ZAMWP_TEST_SUPPORT})
  target_include_directories(zamwp_text_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/host)
  # The shared test support reads codes with the tool's reader, as in zamwp_tests.
  target_sources(zamwp_text_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/zamwp/wpscan.cpp)
  target_include_directories(zamwp_text_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(zamwp_text_tests PRIVATE zamwp_text zamhost GTest::gtest GTest::gtest_main zamwp_warnings)
  target_compile_definitions(zamwp_text_tests PRIVATE
    ZAMWP_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus"
    ZAMWP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZAMWP_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The XLIFF tests hand the tool's own output to other tools.
  if(TARGET zamwp_cli)
    add_dependencies(zamwp_text_tests zamwp_cli)
    target_compile_definitions(zamwp_text_tests PRIVATE ZAMWP_CLI_PATH="$<TARGET_FILE:zamwp_cli>")
  endif()
  if(TARGET zamwp_gen_wp_unicode)
    add_dependencies(zamwp_text_tests zamwp_gen_wp_unicode)
    target_compile_definitions(zamwp_text_tests PRIVATE ZAMWP_GEN_WP_UNICODE="$<TARGET_FILE:zamwp_gen_wp_unicode>")
  endif()
  gtest_discover_tests(zamwp_text_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
