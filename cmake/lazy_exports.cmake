# cmake -DNM=<nm> -DOUTPUT=<file> -P lazy_exports.cmake <lazy .so files...>
#
# Writes the binary's dynamic symbol list: every unversioned symbol a lazy
# library names in its dynamic table, the ones it needs and the weak ones
# it defines too (those must keep binding to the binary's single copy).
# The file changes only when the set of names does, so the binary relinks
# only then.
set(names)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  set(library "${CMAKE_ARGV${i}}")
  if(NOT library MATCHES "\\.so$")
    continue()
  endif()
  execute_process(COMMAND ${NM} -D --format=posix ${library}
                  OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${table}")
  foreach(row ${rows})
    string(REGEX MATCH "^[^ @]+ " name "${row}")
    if(name)
      string(STRIP "${name}" name)
      list(APPEND names "${name}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name ${names})
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
