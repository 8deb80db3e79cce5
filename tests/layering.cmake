# The include rule between rooms: inplug/syntax/ reads the bitstream into records and includes
# nothing from the rooms that apply them or come after it (tools, filterbank, layout, output,
# transport, sbr, ps). Run by CTest: cmake -DSOURCE_DIR=<repository> -P tests/layering.cmake
file(GLOB sources ${SOURCE_DIR}/inplug/syntax/*.cpp ${SOURCE_DIR}/inplug/syntax/*.h)
foreach(source ${sources})
  file(STRINGS ${source} lines
       REGEX "^#include \"(tools|filterbank|layout|output|transport|sbr|ps)/")
  foreach(line ${lines})
    message(SEND_ERROR "${source}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(count LESS 20)
  message(SEND_ERROR "only ${count} sources found in ${SOURCE_DIR}/inplug/syntax")
endif()
