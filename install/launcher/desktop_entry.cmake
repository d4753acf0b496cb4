# Writes the desktop entry TARGET from TEMPLATE for the launcher in
# PREFIX/BIN_DIR; included by the install step, run by desktop_entry_test.
#
# The prefix is the one given at install time and may hold any character, so
# it is escaped as desktop entries require.  Exec: the launcher is one quoted
# argument, inside which '"', '`', '$' and '\' take a backslash, and '%' is
# doubled (a field code otherwise).  Then, as for every string value, each
# backslash is doubled and a line break, tab or carriage return written as
# \n, \t, \r: the string escapes are undone before the Exec quoting, so a
# backslash of the prefix ends up as four.  The program named by Exec may not
# hold '=', so such a launcher is handed to /bin/sh as its first argument.
# Path is a plain string value.
function(desktop_string_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(launcher_folder "${PREFIX}/${BIN_DIR}")
set(argument "${launcher_folder}/tlx")
foreach(reserved "\\" "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" argument "${argument}")
endforeach()
string(REPLACE "%" "%%" argument "${argument}")
set(argument "\"${argument}\"")
if(launcher_folder MATCHES "=")
  set(argument "/bin/sh ${argument}")
endif()
desktop_string_escape("${argument}" EXEC_LAUNCHER)
desktop_string_escape("${launcher_folder}" PATH_FOLDER)
configure_file("${TEMPLATE}" "${TARGET}" @ONLY)
