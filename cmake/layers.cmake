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
