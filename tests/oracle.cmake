# The fidelity tests read code boundaries with the command-line tool's
# reader of WordPerfect 5.x codes (a self-contained source), so that the
# tool's round-trip report and the tests agree on where codes are.
target_sources(zamwp_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/zamwp/wpscan.cpp ${CMAKE_SOURCE_DIR}/tools/zamwp/verdict.cpp)
target_include_directories(zamwp_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
