# lumo_add_fuzz_target(name SOURCES ... [LIBS ...] [INCLUDES ...]): a libFuzzer program,
# built when LUMO_FUZZ is on (the asan preset). Its corpus is kept in the repository
# under tests/fuzz/corpus/<name>/ (small valid inputs to start from, and what fuzzing
# found worth keeping); tests/fuzz/<name>.options may hold extra libFuzzer flags on
# one line. It gets a CTest entry of the same name (label "fuzz") that runs it for
# 20 seconds from that corpus; scripts/fuzz.sh runs every such target for longer.
function(lumo_add_fuzz_target name)
  if(NOT LUMO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumo_warnings)
  if(LUMO_BUILD_TESTS)
    add_test(NAME ${name}
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/fuzz/run_fuzz_target.sh $<TARGET_FILE:${name}> 20
              ${PROJECT_SOURCE_DIR}/tests/fuzz ${CMAKE_CURRENT_BINARY_DIR}/${name}-fuzz)
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()
