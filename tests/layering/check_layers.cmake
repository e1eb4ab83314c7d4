# check_layers.cmake: the layering is kept by the build. Each case compiles one include against
# a layer's view (cmake/layers.cmake): an include of the layer's own or a lower layer builds, an
# upward one fails because the header is not there. Every header of a layer has a unit of its
# own that the build compiles alone in the layer's view (vortel_layer_headers), and that unit
# refuses a header reaching up even when no source includes it: a toolkit header made to
# include the saver's fails. Also: no X11 header above the platform layer and no include that
# climbs out of its folder with "..".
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
  "toolkit|saver/vortel_svr.h|no"
  "engine|engine/run.h|yes"
  "engine|engine/speed.h|yes"
  "engine|toolkit/pump.h|yes"
  "engine|app/speed.h|no"
  "engine|saver/vortel_svr.h|no"
  "engine|app/main.h|no"
  "speed|app/speed.h|yes"
  "speed|engine/speed.h|yes"
  "speed|app/main.h|no"
  "speed|saver/vortel_svr.h|no"
  "saver|saver/vortel_svr.h|yes"
  "saver|engine/animate.h|yes"
  "saver|app/speed.h|no"
  "saver|config/vortel_cfg.h|no"
  "saver|app/main.h|no"
  "config|config/vortel_cfg.h|yes"
  "config|engine/speed.h|yes"
  "config|saver/vortel_svr.h|no"
  "config|app/speed.h|no"
  "config|app/main.h|no"
  "panel|panel/display_properties.h|yes"
  "panel|toolkit/check_box.h|yes"
  "panel|saver/vortel_svr.h|no"
  "panel|config/vortel_cfg.h|no"
  "panel|engine/run.h|no"
  "panel|app/main.h|no"
  "config|panel/display_properties.h|no"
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

# Every header of a layer's folder is compiled alone by the build.
foreach(layer platform toolkit engine saver config)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${layer}/*.h)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    if(NOT EXISTS ${LAYERS_DIR}/headers/${layer}/${id}.cpp)
      list(APPEND failures "${header} is not compiled alone in the ${layer} view")
    endif()
  endforeach()
endforeach()

# A header-only file reaching up: control_array.h, included by no toolkit source, is given an
# include of the saver in a copy of the toolkit's view; the build's unit for it must fail.
set(mutant ${WORK_DIR}/mutant)
file(REMOVE_RECURSE ${mutant})
file(MAKE_DIRECTORY ${mutant})
file(CREATE_LINK ${SOURCE_DIR}/src/platform ${mutant}/platform SYMBOLIC)
file(COPY ${SOURCE_DIR}/src/toolkit DESTINATION ${mutant})
file(READ ${mutant}/toolkit/control_array.h text)
string(REPLACE "#pragma once\n" "#pragma once\n#include \"saver/vortel_svr.h\"\n" reaching "${text}")
file(WRITE ${mutant}/toolkit/control_array.h "${reaching}")
set(unit ${LAYERS_DIR}/headers/toolkit/toolkit_control_array_h.cpp)
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${mutant} ${unit}
  RESULT_VARIABLE result ERROR_VARIABLE err)
if(reaching STREQUAL text)
  list(APPEND failures "control_array.h has no #pragma once to put the include after")
elseif(result EQUAL 0)
  list(APPEND failures "toolkit/control_array.h including saver/vortel_svr.h builds alone")
elseif(NOT err MATCHES "saver/vortel_svr.h: No such file" AND NOT err MATCHES "'saver/vortel_svr.h' file not found")
  list(APPEND failures "the reaching control_array.h failed for another reason:\n${err}")
endif()
file(REMOVE_RECURSE ${mutant})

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
