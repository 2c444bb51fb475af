# zorv_lazy_library(<name> SOURCES <files under src/...> LIBRARIES <targets>)
#
# Builds the sources into zorv-lib/<name>.so beside the binary, linked to
# the given libraries only; the sources leave the core library. The binary
# opens the object on first use (src/lazy_libraries/loader.hpp). The unit
# tests link the same sources in directly.
#
# Call it after ZORV_CORE_LIBRARIES is set and before zorv_core exists.
function(zorv_lazy_library name)
  cmake_parse_arguments(LAZY "" "" "SOURCES;LIBRARIES" ${ARGN})
  list(TRANSFORM LAZY_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  set(objects zorv_lazy_${name}_objects)
  add_library(${objects} OBJECT ${LAZY_SOURCES})
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # The core's libraries give headers only; the object links its own.
  target_link_libraries(${objects} PRIVATE ${ZORV_CORE_LIBRARIES} PUBLIC ${LAZY_LIBRARIES})
  add_library(zorv_lazy_${name} MODULE $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(zorv_lazy_${name} PRIVATE ${LAZY_LIBRARIES})
  set_target_properties(zorv_lazy_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/zorv-lib)
  set_property(GLOBAL APPEND PROPERTY ZORV_LAZY_SOURCES ${LAZY_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ZORV_LAZY_LIBRARIES ${name})
endfunction()
