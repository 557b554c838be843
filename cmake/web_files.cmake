# Lists the files of the web application that the program embeds: the files
# under web/ that git tracks (never a generated web/build-config.js), one path
# per line relative to web/. In a source tree without git the list must be given
# with -DQUILL_WEB_FILE_LIST=<file> (same format); there is no guessing.
#
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT=<list> [-DFILE_LIST=<file>] -P web_files.cmake
#
# The list is rewritten only when it changes, so an unchanged list rebuilds nothing.
cmake_minimum_required(VERSION 3.25)

# Names travel as plain text, never as CMake lists: a list would split a name at ";" and
# swallow every name after an unbalanced "[" into one.
if(FILE_LIST)
  file(READ "${FILE_LIST}" listed)
else()
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND "${GIT}" -c core.quotePath=false ls-files -- web
                    WORKING_DIRECTORY "${SOURCE_DIR}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE git_error)
  endif()
  if(NOT GIT OR NOT status EQUAL 0)
    message(FATAL_ERROR "The embedded web application is the set of files under web/ that git tracks, and "
                        "${SOURCE_DIR} is not a git checkout (${git_error}). Build from a git checkout, or "
                        "configure with -DQUILL_WEB_FILE_LIST=<file> naming one file per line relative to web/.")
  endif()
endif()

set(text "")
string(LENGTH "${listed}" remaining)
while(remaining GREATER 0)
  string(FIND "${listed}" "\n" end)
  if(end EQUAL -1)
    set(path "${listed}")
    set(listed "")
  else()
    string(SUBSTRING "${listed}" 0 ${end} path)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${listed}" ${end} -1 listed)
  endif()
  string(LENGTH "${listed}" remaining)
  if(NOT FILE_LIST)
    # git quotes a name holding a quote, a backslash or a control character (a line break too).
    if(path MATCHES "^\"")
      message(FATAL_ERROR "web asset names with quotes, backslashes or control characters are not supported: ${path}")
    endif()
    string(REGEX REPLACE "^web/" "" path "${path}")
    # A tracked file deleted in the working tree is not part of this build.
    if(NOT EXISTS "${SOURCE_DIR}/web/${path}")
      continue()
    endif()
  endif()
  # Generated from deployment values and keys: never embedded, even if tracked by mistake.
  if(path STREQUAL "" OR path STREQUAL "build-config.js")
    continue()
  endif()
  string(APPEND text "${path}\n")
endwhile()

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
