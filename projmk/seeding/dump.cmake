# The schema dump load: a library of its own, below the forms (its progress
# reaches the commands form through the routine the seeding installs).
# The objects also go into projmk_seeding's archive, so that programs that
# link the seeding need no further library in their link group.
add_library(projmk_dump_objects OBJECT ${CMAKE_CURRENT_LIST_DIR}/dump_load.cpp ${CMAKE_CURRENT_LIST_DIR}/dump_tables.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dump_log.cpp)
add_library(projmk_dump STATIC $<TARGET_OBJECTS:projmk_dump_objects>)
target_link_libraries(projmk_dump PUBLIC projmk_rules projmk_refdata projmk_db projmk_util tlx_hvmsg2 tlx_sys)

if(TARGET hvqdl6 AND TARGET projmk_rules_test_env AND NOT TLX_FUZZ)
  set(DUMP_GROUP
      "$<LINK_GROUP:RESCAN,projmk_dump,projmk_rules,projmk_refdata,projmk_db,projmk_util,tlx_test_shell_standin>")
  projmk_backend_tests(dump SOURCES ${CMAKE_CURRENT_LIST_DIR}/dump_backend_test.cpp
    LIBS projmk_rules_test_env ${DUMP_GROUP})
endif()

# The load of an rdbgen dump against a bare loader (bench/README.md).
if(TARGET hvqdl6 AND TARGET projmk_rules_test_env AND (NOT TLX_MODULES OR "tools" IN_LIST TLX_MODULES))
  tlx_add_bench(dumpload_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/dumpload_bench.cpp
    LIBS projmk_rules_test_env rdbgen_tree
    "$<LINK_GROUP:RESCAN,rdbgen_testing,projmk_dump,projmk_rules,projmk_refdata,projmk_db,projmk_util,tlx_test_shell_standin>"
    SQLite::SQLite3 PostgreSQL::PostgreSQL)
  if(TARGET dumpload_bench)
    target_compile_definitions(dumpload_bench PRIVATE "QDL_CLIENT_LIBRARY=\"$<TARGET_FILE:hvqdl6>\"")
    add_dependencies(dumpload_bench hvqdl6)
  endif()
endif()
