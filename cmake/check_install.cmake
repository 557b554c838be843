# Installs the build into a temporary prefix and checks what the desktop needs:
# the program, the desktop entry that handles quillorbit:// links (valid for
# desktop-file-validate), and the icons.
#   cmake -DBUILD_DIR=<build> -DAPP_ID=<id> -P check_install.cmake
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed})")
endif()

set(problems "")
macro(expect_file path)
  if(NOT EXISTS "${prefix}/${path}")
    string(APPEND problems "\n  missing ${path}")
  endif()
endmacro()

expect_file(bin/quillorbit)
expect_file(share/applications/${APP_ID}.desktop)
foreach(size 16x16 32x32 64x64 128x128 256x256 512x512)
  expect_file(share/icons/hicolor/${size}/apps/${APP_ID}.png)
endforeach()
expect_file(share/icons/hicolor/scalable/apps/${APP_ID}.svg)

set(entry "${prefix}/share/applications/${APP_ID}.desktop")
if(EXISTS "${entry}")
  file(STRINGS "${entry}" lines)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Quillorbit" "Exec=quillorbit %u" "Icon=${APP_ID}"
          "MimeType=x-scheme-handler/quillorbit;" "StartupWMClass=${APP_ID}")
    list(FIND lines "${line}" found)
    if(found EQUAL -1)
      string(APPEND problems "\n  the desktop entry lacks the line ${line}")
    endif()
  endforeach()
  # The platform's own check: an entry it refuses (or warns about) may not register the link scheme.
  find_program(validator desktop-file-validate)
  if(NOT validator)
    string(APPEND problems "\n  no desktop-file-validate (Debian package desktop-file-utils, installed by tools/setup.sh)")
  else()
    execute_process(COMMAND "${validator}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
      string(APPEND problems "\n  desktop-file-validate (exit ${valid}): ${said}")
    endif()
  endif()
endif()

file(REMOVE_RECURSE "${prefix}")
if(problems)
  message(FATAL_ERROR "install layout:${problems}")
endif()
