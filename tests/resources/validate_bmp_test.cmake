# validate_bmp_test.cmake: feeds damaged copies of the committed resources to the build's
# resource check (resources/validate_bmp.cmake) and expects each to be refused with its
# message, and the undamaged files to pass.
#
#   cmake -DPATCH_TOOL=<bmp_patch> -DSOURCE_DIR=<top of the tree> -DWORK_DIR=<scratch dir>
#         -P validate_bmp_test.cmake
#
# A case is: name | source file | resource id | bmp_patch edits (comma-separated, "-" for
# none) | expected message after "resources/bitmap4.bmp: " ("ok": the file must pass).

set(cases
  "undamaged mask|bitmap4.bmp|4|-|ok"
  "undamaged image|bitmap5.bmp|5|-|ok"
  "undamaged icon|icon.bmp|icon|-|ok"
  "truncated in the pixels|bitmap4.bmp|4|truncate:300|truncated: the header gives the file size 478, the file has 300 bytes"
  "truncated in the headers|bitmap4.bmp|4|truncate:30|truncated: 30 bytes, the headers alone take 54"
  "truncated with a matching size field|bitmap4.bmp|4|truncate:300,u32:2:300|truncated: 52 rows of 8 bytes from byte 62 need 478 bytes, the file has 300"
  "trailing bytes|bitmap4.bmp|4|append:3|the header gives the file size 478, the file has 481 bytes"
  "bad magic|bitmap4.bmp|4|u8:1:0x4E|not a BMP file: it does not start with \"BM\""
  "empty file|bitmap4.bmp|4|truncate:0|not a BMP file: 0 bytes"
  "core header of 12 bytes|bitmap4.bmp|4|u32:14:12|info header of 12 bytes, only the 40-byte BITMAPINFOHEADER is accepted"
  "version 5 header|bitmap4.bmp|4|u32:14:124|info header of 124 bytes"
  "two planes|bitmap4.bmp|4|u16:26:2|2 planes"
  "run-length compressed|bitmap4.bmp|4|u32:30:1|compressed (biCompression 1), resources must be uncompressed (0)"
  "bit fields|bitmap5.bmp|5|u32:30:3|compressed (biCompression 3)"
  "8 bits per pixel|bitmap4.bmp|4|u16:28:8|8 bits per pixel, resource 4 must have 1"
  "a colour image where a mask belongs|bitmap5.bmp|4|-|24 bits per pixel, resource 4 must have 1"
  "a mask where a colour image belongs|bitmap4.bmp|3|-|1 bits per pixel, resource 3 must have 24"
  "an icon of the wrong depth|bitmap5.bmp|icon|-|24 bits per pixel, resource icon must have 32"
  "zero width|bitmap4.bmp|4|u32:18:0|0 x 52 pixels, resource 4 must be 47 x 52"
  "one row short|bitmap4.bmp|4|u32:22:51|47 x 51 pixels, resource 4 must be 47 x 52"
  "the right depth at the wrong size|bitmap4.bmp|2|-|47 x 52 pixels, resource 2 must be 121 x 79"
  "top-down rows|bitmap4.bmp|4|u32:22:-52|rows stored top-down (negative height), resources are bottom-up"
  "black and white swapped|bitmap4.bmp|4|u32:54:0xFFFFFF,u32:58:0|palette ffffff, 000000 (blue green red), it must be black (index 0), white (index 1)"
  "a grey palette entry|bitmap4.bmp|4|u32:58:0x808080|palette 000000, 808080"
  "three palette entries|bitmap4.bmp|4|u32:46:3|3 palette entries, a 1 bpp resource has 2"
  "pixel data inside the headers|bitmap4.bmp|4|u32:10:40|the pixel data overlaps the palette"
)

set(failures 0)
set(passed 0)
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 id)
  list(GET fields 3 edits)
  list(GET fields 4 expected)
  if(edits STREQUAL "-")
    set(edits "")
  endif()
  string(REPLACE "," ";" edits "${edits}")
  string(MAKE_C_IDENTIFIER "${name}" stem)
  set(file "${WORK_DIR}/${stem}.bmp")

  execute_process(COMMAND "${PATCH_TOOL}" "${SOURCE_DIR}/resources/${source}" "${file}" ${edits}
    RESULT_VARIABLE patched)
  if(NOT patched EQUAL 0)
    message(SEND_ERROR "${name}: bmp_patch failed (${patched})")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -DBMP_FILE=${file} -DBMP_NAME=resources/bitmap4.bmp -DBMP_ID=${id}
      -P "${SOURCE_DIR}/resources/validate_bmp.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages over several indented lines: compare with single spaces.
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: refused, but it is a good file:\n${err}")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
  else()
    string(FIND "${said}" "resources/bitmap4.bmp: ${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected failure with \"resources/bitmap4.bmp: ${expected}\", "
        "got exit ${result}:\n${said}")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
  endif()
  math(EXPR passed "${passed} + 1")
endforeach()

message(STATUS "resource check cases: ${passed} as expected, ${failures} not")
if(failures GREATER 0)
  message(FATAL_ERROR "resource check cases failed")
endif()
