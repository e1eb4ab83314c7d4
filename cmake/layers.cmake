# layers.cmake: the layering app -> saver/config -> engine -> toolkit -> platform, kept by the build,
# and the panel (vortel-panel) at the top beside app, on the toolkit alone.
#
#   app (main.cpp, modes, speed)      sees everything; hands the engine its draw speed
#    |          |                     (engine/speed.h) and the dialog its Test action
#   saver     config                  neither sees the other
#    |          |
#   engine                            the animation; reads the speed through engine/speed.h
#    |
#   toolkit                           forms, controls, pump, settings
#    |
#   platform                          Win32-style calls over X11, Wayland or headless
#
#   panel (vortel-panel) stands at the top beside app and sees the toolkit and the platform
#   alone: it runs vortel for everything the saver does.
#
# Sources include headers as "layer/file.h". Each library is compiled against a view of its own:
# a folder in the build tree holding links to the source folders it may see and to nothing
# above them, so an upward include does not build ("No such file or directory"). The draw-speed
# module of the top (src/app/speed.h, library vortel_speed) and vortel-trace, which hands it to
# the engine, see the engine and that one file of app. The program's top (app, main.cpp), the
# tests and the benchmarks see src/.
#
# vortel_layer_view(<layer> <out-var>) makes the view and returns its folder;
# vortel_layer(<target> <layer>) compiles a target against it.

set(VORTEL_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)

# What each layer may include: whole folders of src/, then single files.
set(_vortel_layer_platform_dirs platform)
set(_vortel_layer_toolkit_dirs platform toolkit)
set(_vortel_layer_engine_dirs platform toolkit engine)
set(_vortel_layer_speed_dirs platform toolkit engine)
set(_vortel_layer_speed_files app/speed.h)
set(_vortel_layer_saver_dirs platform toolkit engine saver)
set(_vortel_layer_config_dirs platform toolkit engine config)
# The panel runs vortel for everything the saver does: it sees no layer of the saver's.
set(_vortel_layer_panel_dirs platform toolkit panel)
set(VORTEL_LAYERS platform toolkit engine speed saver config panel)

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
  # What an earlier configure linked and the layer no longer sees goes (links only: a
  # link is removed, never followed).
  file(GLOB_RECURSE present LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
  foreach(entry ${present})
    if(IS_SYMLINK ${view}/${entry} AND NOT entry IN_LIST _vortel_layer_${layer}_dirs
        AND NOT entry IN_LIST _vortel_layer_${layer}_files)
      file(REMOVE ${view}/${entry})
    endif()
  endforeach()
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

# vortel_check_link_layers(): the libraries link downward only, as the includes do. Each
# library's rank is its layer's; a library may link only libraries of lower rank (saver,
# config and the speed module share a rank and so never link each other). Called once every
# library is defined; an edge running up stops the configure.
set(_vortel_rank_vortel_resources 0)
set(_vortel_rank_vortel_wayland_glue 0)
set(_vortel_rank_vortel_platform 1)
set(_vortel_rank_vortel_toolkit 2)
set(_vortel_rank_vortel_engine 3)
set(_vortel_rank_vortel_speed 4)
set(_vortel_rank_vortel_saver 4)
set(_vortel_rank_vortel_config 4)
set(_vortel_rank_vortel_app 5)
set(_vortel_rank_vortel_panel 5)
function(vortel_check_link_layers)
  set(libraries vortel_resources vortel_wayland_glue vortel_platform vortel_toolkit
    vortel_engine vortel_speed vortel_saver vortel_config vortel_app vortel_panel)
  foreach(library ${libraries})
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links} ${interface})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(DEFINED _vortel_rank_${link}
          AND NOT _vortel_rank_${link} LESS _vortel_rank_${library})
        message(FATAL_ERROR "${library} links ${link}, a library of its own layer or above")
      endif()
    endforeach()
  endforeach()
endfunction()
