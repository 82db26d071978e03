# The training run of cmake/pgo.cmake, as a script: configures and builds
# the instrumented core and its trainer under PGO_DIR/train, runs it, and
# leaves the counts under PGO_DIR/profile. A training that fails leaves no
# counts: the core is then built as without a profile, with a warning.
set(train ${PGO_DIR}/train)
set(profile ${PGO_DIR}/profile)
# Counts add up over runs: every training starts from none.
file(REMOVE_RECURSE ${profile})

macro(step)
  if(NOT failed)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      string(JOIN " " command ${ARGV})
      set(failed "${command}:\n${out}")
    endif()
  endif()
endmacro()

set(failed "")
# Configured every time, so that it takes the main build's settings.
step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${train} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
     -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_FLAGS=${CXXFLAGS} -DZAMWP_PGO_TRAINING=ON
     -DZAMWP_PGO_PROFILE_DIR=${profile} -DZAMWP_BUILD_TESTS=OFF -DZAMWP_BUILD_TOOLS=OFF)
step(${CMAKE_COMMAND} --build ${train} --target zamwp_bench_train)
step(${train}/bench/zamwp_bench_train ${SOURCE_DIR}/samples/sample.wp)
if(failed)
  file(REMOVE_RECURSE ${profile})
  message(WARNING "The training run for the profile-guided build failed; the core is built without a profile.\n${failed}")
endif()
file(TOUCH ${STAMP})
