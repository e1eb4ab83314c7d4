# The program's and the package's version: the project's (0.1), then the number of commits
# up to the one built and its short hash, as 0.1.N+gHASH. N grows with each commit, so each
# build's package sorts above the one before for dpkg and installs over it.
# Included by CMakeLists.txt (sets VORTEL_VERSION_FULL and reconfigures when HEAD moves), or
# run as a script to print it: cmake -DSOURCE_DIR=DIR -DBASE=0.1 -P cmake/version.cmake
# Outside a git checkout (a source tarball) it is BASE.0, or VORTEL_VERSION when given.
function(vortel_version source_dir base result_var gitdir_var)
  set(version "${base}.0")
  set(gitdir "")
  find_program(VORTEL_GIT git)
  if(VORTEL_GIT)
    # As root in another user's checkout git would refuse the folder: this one is meant.
    set(git ${VORTEL_GIT} -c safe.directory=${source_dir} -C ${source_dir})
    execute_process(COMMAND ${git} rev-list --count HEAD OUTPUT_VARIABLE count
      RESULT_VARIABLE count_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${git} rev-parse --short=7 HEAD OUTPUT_VARIABLE hash
      RESULT_VARIABLE hash_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${git} rev-parse --absolute-git-dir OUTPUT_VARIABLE gitdir
      RESULT_VARIABLE dir_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(count_status EQUAL 0 AND hash_status EQUAL 0 AND count MATCHES "^[0-9]+$"
        AND hash MATCHES "^[0-9a-f]+$")
      set(version "${base}.${count}+g${hash}")
    endif()
    if(NOT dir_status EQUAL 0)
      set(gitdir "")
    endif()
  endif()
  set(${result_var} "${version}" PARENT_SCOPE)
  set(${gitdir_var} "${gitdir}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vortel_version("${SOURCE_DIR}" "${BASE}" version gitdir)
  message("${version}")
  return()
endif()

if(VORTEL_VERSION)
  set(VORTEL_VERSION_FULL "${VORTEL_VERSION}")
else()
  vortel_version("${CMAKE_SOURCE_DIR}" "${PROJECT_VERSION}" VORTEL_VERSION_FULL vortel_gitdir)
  # A new commit, a checkout or a reset moves HEAD and writes its log: configure again then.
  foreach(moved IN ITEMS logs/HEAD HEAD)
    if(vortel_gitdir AND EXISTS "${vortel_gitdir}/${moved}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vortel_gitdir}/${moved}")
      break()
    endif()
  endforeach()
endif()
