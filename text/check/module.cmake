# The checker tells UTF-8 text from single-byte text with ICU.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(zamwp_text PRIVATE ICU::uc)
