# cmake -DFILE=path -DLIMIT=bytes -P FileSize.cmake
# Fails when FILE is larger than LIMIT bytes, saying by how much; a file that
# isn't there fails too.
# By name only: CMake wraps a long message, which would split a path.
get_filename_component(name "${FILE}" NAME)
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "FAIL ${name}: not there")
endif()
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  message(FATAL_ERROR "FAIL ${name}: ${size} bytes, ${over} over the limit of ${LIMIT}")
endif()
message(STATUS "PASS ${name}: ${size} bytes, within the limit of ${LIMIT}")
