# check_layers.cmake: the layering is kept by the build. Each case compiles one include against
# a layer's view (cmake/layers.cmake): an include of the layer's own or a lower layer builds, an
# upward one fails because the header is not there. Also: no X11 header above the platform layer
# and no include that climbs out of its folder with "..".
#
# cmake -DCXX=<compiler> -DLAYERS_DIR=<build>/layers -DSOURCE_DIR=<source> -DWORK_DIR=<dir> -P ...

# layer | header | builds
set(cases
  "platform|platform/gdi.h|yes"
  "platform|toolkit/form.h|no"
  "toolkit|toolkit/form.h|yes"
  "toolkit|platform/backend.h|yes"
  "toolkit|engine/run.h|no"
  "toolkit|app/speed.h|no"
  "speed|app/speed.h|yes"
  "speed|toolkit/settings.h|yes"
  "speed|engine/run.h|no"
  "engine|engine/run.h|yes"
  "engine|app/speed.h|yes"
  "engine|toolkit/pump.h|yes"
  "engine|saver/vortel_svr.h|no"
  "engine|app/main.h|no"
  "saver|saver/vortel_svr.h|yes"
  "saver|engine/animate.h|yes"
  "saver|app/main.h|no"
  "config|saver/vortel_svr.h|yes"
  "config|app/main.h|no"
)

file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 layer)
  list(GET fields 1 header)
  list(GET fields 2 builds)
  # A refused include proves something only when the header exists.
  if(NOT EXISTS ${SOURCE_DIR}/src/${header})
    list(APPEND failures "${layer} -> ${header}: the header does not exist in src/")
    continue()
  endif()
  set(probe ${WORK_DIR}/${layer}_probe.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${LAYERS_DIR}/${layer} ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(builds STREQUAL "yes" AND NOT result EQUAL 0)
    list(APPEND failures "${layer} -> ${header} should build:\n${err}")
  elseif(builds STREQUAL "no")
    if(result EQUAL 0)
      list(APPEND failures "${layer} -> ${header} builds, but it is an upward include")
    # g++ and clang word a missing header differently.
    elseif(NOT err MATCHES "${header}: No such file" AND NOT err MATCHES "'${header}' file not found")
      list(APPEND failures "${layer} -> ${header} failed for another reason:\n${err}")
    endif()
  endif()
endforeach()

# Only src/platform (and the x11 tests, which inspect the server) include X11 headers.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/tools/*.h
  ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/bench/*.cpp)
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  foreach(line ${includes})
    if(line MATCHES "[<\"]X11/" AND NOT name MATCHES "^src/platform/")
      list(APPEND failures "${name}: X11 header outside the platform layer: ${line}")
    endif()
    if(line MATCHES "\"\\.\\./")
      list(APPEND failures "${name}: include climbs out of its folder: ${line}")
    endif()
  endforeach()
endforeach()

if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "layering broken:\n${text}")
endif()
list(LENGTH cases count)
message(STATUS "layering: ${count} include cases as expected")
