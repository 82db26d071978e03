# The character layer: code pages through ICU's converters, normalisation
# through ICU's Normalizer2.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(zamwp_text PUBLIC ICU::uc ICU::i18n)
