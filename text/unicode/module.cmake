# The character layer: code pages through ICU's converters, normalisation
# through ICU's Normalizer2.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(zamwp_text PUBLIC ICU::uc ICU::i18n)

# The generator of wp_unicode_table.inc, which asks libwpd's wpd2text what
# every WordPerfect character is.
add_executable(zamwp_gen_wp_unicode ${CMAKE_SOURCE_DIR}/tools/wp-unicode/gen_wp_unicode.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/support/wpdoc.cpp)
target_include_directories(zamwp_gen_wp_unicode PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zamwp_gen_wp_unicode PRIVATE zamwp_warnings)
