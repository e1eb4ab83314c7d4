# validate_bmp.cmake: checks a bitmap resource before it is embedded into the program.
#
# Included by resources/CMakeLists.txt, which calls vortel_read_resource_bmp() for every file.
# Also runs on its own, for the tests:
#   cmake -DBMP_FILE=<path> -DBMP_NAME=resources/bitmap4.bmp -DBMP_ID=4 -P validate_bmp.cmake
# BMP_ID is 2 to 15 or "icon". Any fault stops with message(FATAL_ERROR "<BMP_NAME>: ...").
#
# A resource must be an uncompressed BMP with a 40-byte info header, stored bottom-up, of
# exactly the size and depth its id needs; a 1 bpp one has the palette black, white.

# Width, height and bits per pixel that resource `id` must have.
function(vortel_resource_format id out_width out_height out_bits)
  if(id STREQUAL "icon")
    set(format 32 32 32)
  elseif(id MATCHES "^[0-9]+$" AND id GREATER_EQUAL 2 AND id LESS_EQUAL 15)
    if(id EQUAL 2)
      set(format 121 79 1)
    elseif(id EQUAL 3)
      set(format 121 79 24)
    elseif(id EQUAL 5)
      set(format 47 52 24)
    else()
      set(format 47 52 1)
    endif()
  else()
    message(FATAL_ERROR "validate_bmp.cmake: no bitmap resource has the id '${id}'")
  endif()
  list(GET format 0 w)
  list(GET format 1 h)
  list(GET format 2 b)
  set(${out_width} ${w} PARENT_SCOPE)
  set(${out_height} ${h} PARENT_SCOPE)
  set(${out_bits} ${b} PARENT_SCOPE)
endfunction()

# The unsigned little-endian number of `size` bytes at byte `offset` of a hex dump.
function(_vortel_le hex offset size out)
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${size} - 1 - ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The same, read as a signed 32-bit number.
function(_vortel_le_signed32 hex offset out)
  _vortel_le("${hex}" ${offset} 4 value)
  if(value GREATER_EQUAL 2147483648)
    math(EXPR value "${value} - 4294967296")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Checks the bytes (as a lower-case hex dump) of resource `id`; `name` starts every message.
function(vortel_validate_bmp_hex hex name id)
  vortel_resource_format(${id} want_width want_height want_bits)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")

  if(length LESS 2)
    message(FATAL_ERROR "${name}: not a BMP file: ${length} bytes")
  endif()
  string(SUBSTRING "${hex}" 0 4 magic)
  if(NOT magic STREQUAL "424d")
    message(FATAL_ERROR "${name}: not a BMP file: it does not start with \"BM\"")
  endif()
  if(length LESS 54)
    message(FATAL_ERROR "${name}: truncated: ${length} bytes, the headers alone take 54")
  endif()

  _vortel_le("${hex}" 2 4 file_size)
  _vortel_le("${hex}" 10 4 data_offset)
  _vortel_le("${hex}" 14 4 header_size)
  _vortel_le_signed32("${hex}" 18 width)
  _vortel_le_signed32("${hex}" 22 height)
  _vortel_le("${hex}" 26 2 planes)
  _vortel_le("${hex}" 28 2 bits)
  _vortel_le("${hex}" 30 4 compression)
  _vortel_le("${hex}" 46 4 colours_used)

  if(file_size GREATER length)
    message(FATAL_ERROR
      "${name}: truncated: the header gives the file size ${file_size}, the file has ${length} bytes")
  endif()
  if(NOT file_size EQUAL length)
    message(FATAL_ERROR
      "${name}: the header gives the file size ${file_size}, the file has ${length} bytes")
  endif()
  if(NOT header_size EQUAL 40)
    message(FATAL_ERROR
      "${name}: info header of ${header_size} bytes, only the 40-byte BITMAPINFOHEADER is accepted")
  endif()
  if(NOT planes EQUAL 1)
    message(FATAL_ERROR "${name}: ${planes} planes, a BMP has exactly 1")
  endif()
  if(NOT compression EQUAL 0)
    message(FATAL_ERROR
      "${name}: compressed (biCompression ${compression}), resources must be uncompressed (0)")
  endif()
  if(NOT bits EQUAL want_bits)
    message(FATAL_ERROR
      "${name}: ${bits} bits per pixel, resource ${id} must have ${want_bits}")
  endif()
  if(height LESS 0)
    message(FATAL_ERROR "${name}: rows stored top-down (negative height), resources are bottom-up")
  endif()
  if(NOT width EQUAL want_width OR NOT height EQUAL want_height)
    message(FATAL_ERROR
      "${name}: ${width} x ${height} pixels, resource ${id} must be ${want_width} x ${want_height}")
  endif()

  set(table_end 54)
  if(bits EQUAL 1)
    if(NOT colours_used EQUAL 0 AND NOT colours_used EQUAL 2)
      message(FATAL_ERROR "${name}: ${colours_used} palette entries, a 1 bpp resource has 2")
    endif()
    set(table_end 62)
    if(data_offset LESS 62)
      message(FATAL_ERROR "${name}: the pixel data overlaps the palette")
    endif()
    string(SUBSTRING "${hex}" 108 6 entry0)
    string(SUBSTRING "${hex}" 116 6 entry1)
    if(NOT entry0 STREQUAL "000000" OR NOT entry1 STREQUAL "ffffff")
      message(FATAL_ERROR
        "${name}: palette ${entry0}, ${entry1} (blue green red), it must be black (index 0), white (index 1)")
    endif()
  endif()
  if(data_offset LESS table_end)
    message(FATAL_ERROR "${name}: the pixel data starts at ${data_offset}, inside the headers")
  endif()
  math(EXPR stride "((${width} * ${bits} + 31) / 32) * 4")
  math(EXPR data_end "${data_offset} + ${stride} * ${height}")
  if(data_end GREATER length)
    message(FATAL_ERROR
      "${name}: truncated: ${height} rows of ${stride} bytes from byte ${data_offset} need ${data_end} bytes, the file has ${length}")
  endif()
endfunction()

# Reads and checks resource file `path`; sets `out_hex` to its bytes as a hex dump.
function(vortel_read_resource_bmp path name id out_hex)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${name}: missing")
  endif()
  file(READ "${path}" hex HEX)
  string(TOLOWER "${hex}" hex)
  vortel_validate_bmp_hex("${hex}" "${name}" ${id})
  set(${out_hex} "${hex}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED BMP_FILE OR NOT DEFINED BMP_ID)
    message(FATAL_ERROR "usage: cmake -DBMP_FILE=<path> -DBMP_ID=<2..15|icon> [-DBMP_NAME=<name>] -P validate_bmp.cmake")
  endif()
  if(NOT DEFINED BMP_NAME)
    set(BMP_NAME "${BMP_FILE}")
  endif()
  vortel_read_resource_bmp("${BMP_FILE}" "${BMP_NAME}" "${BMP_ID}" hex)
  message(STATUS "${BMP_NAME}: ok")
endif()
