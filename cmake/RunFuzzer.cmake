# Runs one libFuzzer target for a bounded time over a fresh copy of its seeds,
# so that the committed seed folders never change.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
foreach(dir IN LISTS CORPUS)
  if(IS_DIRECTORY ${dir})
    file(GLOB_RECURSE seeds LIST_DIRECTORIES false ${dir}/*)
    set(n 0)
    foreach(seed IN LISTS seeds)
      math(EXPR n "${n} + 1")
      get_filename_component(base ${seed} NAME)
      configure_file(${seed} ${WORK}/corpus/${n}_${base} COPYONLY)
    endforeach()
  endif()
endforeach()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -max_len=65536 -timeout=10 -rss_limit_mb=2048
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} failed (${rc}); see ${WORK}/artifacts")
endif()
