# One short libFuzzer run from the seed corpus: cmake -DFUZZER=<program> -DCORPUS=<seed dir>
#   -DWORK=<scratch dir> -DRUNS=<inputs> -P run_fuzzer.cmake
# New inputs go to the scratch folder, never into the committed corpus.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/new" "${WORK}/artifacts")
get_filename_component(name "${CORPUS}" NAME)
execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -max_len=4096 -timeout=20 -rss_limit_mb=2048
                        -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/ "${WORK}/new" "${CORPUS}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "${out}\nfuzz target ${name} found an input that breaks it (kept in ${WORK}/artifacts)")
endif()
string(REGEX MATCH "stat::number_of_executed_units: ([0-9]+)" _ "${out}")
set(units "${CMAKE_MATCH_1}")
string(REGEX MATCH "Seed: ([0-9]+)" _ "${out}")
message("fuzz target ${name}: ${units} inputs tried (seed ${CMAKE_MATCH_1}), property held")
