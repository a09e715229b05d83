# Installs the build into a fresh prefix, then checks what a Linux desktop reads there: the
# launcher passes desktop-file-validate, starts a program that was installed, takes no file
# argument, and names an icon that the hicolor theme under the prefix holds, as an SVG and as
# PNGs whose pixel sizes match their folders.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DDATADIR=share -DAPP_ID=... -P this file

foreach(var BUILD_DIR PREFIX BINDIR DATADIR APP_ID)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(launcher "${PREFIX}/${DATADIR}/applications/${APP_ID}.desktop")
if(NOT EXISTS "${launcher}")
  message(FATAL_ERROR "no launcher at ${launcher}")
endif()

find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate not found (Debian package desktop-file-utils)")
endif()
execute_process(COMMAND "${VALIDATE}" "${launcher}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message(STATUS "desktop-file-validate: ${result}\n${output}")
if(NOT result EQUAL 0 OR output MATCHES "error:")
  message(FATAL_ERROR "the launcher does not validate")
endif()

# The keys of the [Desktop Entry] group (the only group the launcher has).
file(STRINGS "${launcher}" lines ENCODING UTF-8)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9-]+)=(.*)$")
    set(key_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

function(expect_key key value)
  if(NOT "${key_${key}}" STREQUAL "${value}")
    message(FATAL_ERROR "${key}=${key_${key}}, expected ${value}")
  endif()
endfunction()
expect_key(Type Application)
expect_key(Name Kestrova)
expect_key(Terminal false)
foreach(category Utility Development)
  if(NOT ";${key_Categories};" MATCHES ";${category};")
    message(FATAL_ERROR "Categories=${key_Categories} lacks ${category}")
  endif()
endforeach()

# Exec: the installed program, with no field code: the program reads no command line.
if(key_Exec MATCHES "%")
  message(FATAL_ERROR "Exec=${key_Exec} passes arguments")
endif()
separate_arguments(exec UNIX_COMMAND "${key_Exec}")
list(GET exec 0 program)
if(NOT IS_ABSOLUTE "${program}")
  set(program "${PREFIX}/${BINDIR}/${program}")
endif()
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
  message(FATAL_ERROR "Exec=${key_Exec}: no program at ${program}")
endif()

# Icon: a theme icon name (no path, no file extension), found in the hicolor theme under the
# prefix.
if(key_Icon STREQUAL "" OR key_Icon MATCHES "/" OR key_Icon MATCHES "\\.(png|svg|xpm)$")
  message(FATAL_ERROR "Icon=${key_Icon} is not a theme icon name")
endif()
set(hicolor "${PREFIX}/${DATADIR}/icons/hicolor")
set(svg "${hicolor}/scalable/apps/${key_Icon}.svg")
if(NOT EXISTS "${svg}")
  message(FATAL_ERROR "no scalable icon at ${svg}")
endif()
file(READ "${svg}" svg_text LIMIT 4096)
if(NOT svg_text MATCHES "<svg[ \t\r\n]")
  message(FATAL_ERROR "${svg} is not an SVG image")
endif()

foreach(size 48 128 256)
  set(png "${hicolor}/${size}x${size}/apps/${key_Icon}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "no ${size}x${size} icon at ${png}")
  endif()
  # PNG signature, then the IHDR chunk: width and height, 4 bytes each, big-endian, at 16.
  file(READ "${png}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${png} is not a PNG image")
  endif()
  file(READ "${png}" width_hex OFFSET 16 LIMIT 4 HEX)
  file(READ "${png}" height_hex OFFSET 20 LIMIT 4 HEX)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png} is ${width}x${height}, not ${size}x${size}")
  endif()
endforeach()

message(STATUS "launcher ${launcher} validates; it starts ${program} and shows ${key_Icon}")
