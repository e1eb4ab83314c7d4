# layers.cmake: the layering app -> saver/config -> engine -> toolkit -> platform, kept by the build.
#
# Sources include headers as "layer/file.h". Each library is compiled against a view of its own:
# a folder in the build tree holding links to the source folders it may see and to nothing
# above them, so an upward include does not build ("No such file or directory"). The one named
# exception is the draw-speed module src/app/speed.h, which the engine, saver and config layers
# see as a single file. The program's top (app, main.cpp), the tests and the benchmarks see src/.
#
# vortel_layer_view(<layer> <out-var>) makes the view and returns its folder;
# vortel_layer(<target> <layer>) compiles a target against it.

set(VORTEL_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)

# What each layer may include: whole folders of src/, then single files.
set(_vortel_layer_platform_dirs platform)
set(_vortel_layer_toolkit_dirs platform toolkit)
set(_vortel_layer_speed_dirs platform toolkit)
set(_vortel_layer_speed_files app/speed.h)
set(_vortel_layer_engine_dirs platform toolkit engine)
set(_vortel_layer_engine_files app/speed.h)
set(_vortel_layer_saver_dirs platform toolkit engine saver)
set(_vortel_layer_saver_files app/speed.h)
# The dialog's Test button loads the saver window.
set(_vortel_layer_config_dirs platform toolkit engine saver config)
set(_vortel_layer_config_files app/speed.h)
set(VORTEL_LAYERS platform toolkit speed engine saver config)

# A link at `link` to `target`; an existing link is replaced, never followed.
function(_vortel_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE ${link})
  elseif(EXISTS ${link})
    message(FATAL_ERROR "${link} is in the way of the layer view (not a link)")
  endif()
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

function(vortel_layer_view layer out)
  if(NOT layer IN_LIST VORTEL_LAYERS)
    message(FATAL_ERROR "unknown layer '${layer}'")
  endif()
  set(view ${VORTEL_LAYERS_DIR}/${layer})
  file(MAKE_DIRECTORY ${view})
  foreach(dir ${_vortel_layer_${layer}_dirs})
    _vortel_link(${CMAKE_SOURCE_DIR}/src/${dir} ${view}/${dir})
  endforeach()
  foreach(file ${_vortel_layer_${layer}_files})
    get_filename_component(folder ${view}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    _vortel_link(${CMAKE_SOURCE_DIR}/src/${file} ${view}/${file})
  endforeach()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

function(vortel_layer target layer)
  vortel_layer_view(${layer} view)
  target_include_directories(${target} PRIVATE ${view})
  # File names in messages (VERIFY) read as src/..., not as the view's links.
  target_compile_options(${target} PRIVATE -fmacro-prefix-map=${view}/=src/)
endfunction()

# vortel_layer_headers(<target> <layer> [LIBS <library>...]): compiles every header of the
# folder of the CMakeLists.txt that calls it (or the files given as HEADERS) alone, each as
# a unit of its own against the layer's view, in an object library <target>_headers that the
# build makes. A header that reaches above its layer, or leans on what its includer included
# before it, then fails to build even when no source of its own layer includes it.
# LIBS: libraries whose headers the layer's headers include (X11, FreeType).
function(vortel_layer_headers target layer)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS;LIBS")
  if(NOT arg_HEADERS)
    file(GLOB arg_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  vortel_layer_view(${layer} view)
  set(units "")
  foreach(header ${arg_HEADERS})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/src ${header})
    string(MAKE_C_IDENTIFIER ${name} id)
    set(unit ${VORTEL_LAYERS_DIR}/headers/${layer}/${id}.cpp)
    # Written only when it changes, so a configure does not rebuild them.
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${name}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${target}_headers OBJECT ${units})
  target_include_directories(${target}_headers PRIVATE ${view})
  if(arg_LIBS)
    target_link_libraries(${target}_headers PRIVATE ${arg_LIBS})
  endif()
endfunction()
