# The batch module checks paths for the report with ICU's UTF-8 macros.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(zamwp_text PUBLIC ICU::uc)
