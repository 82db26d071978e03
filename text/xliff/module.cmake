# XLIFF: pugixml for the XML, ICU for code pages and sentence breaks, zlib
# for the checksum of the original document, libxml2's streaming reader for
# the head of a file before it is read whole.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAMWP_XLIFF_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(ZAMWP_XLIFF_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(ZAMWP_XLIFF_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZAMWP_XLIFF_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(zamwp_text PUBLIC PkgConfig::ZAMWP_XLIFF_PUGIXML PkgConfig::ZAMWP_XLIFF_ICU
                      PkgConfig::ZAMWP_XLIFF_ZLIB PkgConfig::ZAMWP_XLIFF_LIBXML2)
