# Profile-guided optimisation of the core. A release build with GCC builds
# the core once more, instrumented, under pgo/train, runs it forward and
# back on a generated document of each kind and on the sample
# (bench/train_main.cpp), and compiles the core with the counts that run
# leaves under pgo/profile: the branches the conversions take laid out as
# the straight path. What the core writes is the same byte for byte; the
# tests run on the optimised core. Any change to the core's sources trains
# again. -DZAMWP_PGO=OFF builds without.
#
# Both builds name the counts of an object by its path below their own
# build folder (-fprofile-prefix-path), so the names meet. Functions the
# training leaves unrun keep the optimisation of a build without a
# profile (-fprofile-partial-training).

if(ZAMWP_PGO_TRAINING)
  target_compile_options(zamwp_core PRIVATE -fprofile-generate=${ZAMWP_PGO_PROFILE_DIR}
    -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=atomic)
  target_link_options(zamwp PRIVATE -fprofile-generate)
  return()
endif()

if(NOT ZAMWP_PGO OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_BUILD_TYPE STREQUAL "Release"
   OR CMAKE_CROSSCOMPILING OR ZAMWP_SANITIZE OR ZAMWP_SANITIZE_THREAD)
  return()
endif()

set(ZAMWP_PGO_DIR ${CMAKE_BINARY_DIR}/pgo)
set(ZAMWP_PGO_STAMP ${ZAMWP_PGO_DIR}/trained)
file(GLOB_RECURSE ZAMWP_PGO_INPUTS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.inc
  ${PROJECT_SOURCE_DIR}/include/*.h)
add_custom_command(OUTPUT ${ZAMWP_PGO_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPGO_DIR=${ZAMWP_PGO_DIR}
    -DSTAMP=${ZAMWP_PGO_STAMP} -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
    -DCC=${CMAKE_C_COMPILER} -DCXXFLAGS=${CMAKE_CXX_FLAGS} -P ${PROJECT_SOURCE_DIR}/cmake/pgo_train.cmake
  DEPENDS ${ZAMWP_PGO_INPUTS} ${PROJECT_SOURCE_DIR}/cmake/pgo_train.cmake
    ${PROJECT_SOURCE_DIR}/bench/train_main.cpp ${PROJECT_SOURCE_DIR}/bench/docgen.cpp
    ${PROJECT_SOURCE_DIR}/samples/sample.wp
  COMMENT "Training run of the core for the profile-guided build"
  VERBATIM)
add_custom_target(zamwp_pgo_training DEPENDS ${ZAMWP_PGO_STAMP})
add_dependencies(zamwp_core zamwp_pgo_training)
set_property(SOURCE ${ZAMWP_CORE_SOURCES} APPEND PROPERTY OBJECT_DEPENDS ${ZAMWP_PGO_STAMP})
# Counts that do not fit a function (which the training, run again on every
# change, should rule out) are left unused with a warning, never an error.
target_compile_options(zamwp_core PRIVATE -fprofile-use=${ZAMWP_PGO_DIR}/profile
  -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training -Wno-missing-profile
  -Wno-error=coverage-mismatch)
