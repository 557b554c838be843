# Lists the files of the web application that the program embeds: the files
# under web/ that git tracks (never a generated web/build-config.js), one path
# per line relative to web/. In a source tree without git the list must be given
# with -DQUILL_WEB_FILE_LIST=<file> (same format); there is no guessing.
#
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT=<list> [-DFILE_LIST=<file>] -P web_files.cmake
#
# The list is rewritten only when it changes, so an unchanged list rebuilds nothing.

if(FILE_LIST)
  file(STRINGS "${FILE_LIST}" paths)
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
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE ";" "\\;" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  set(paths)
  foreach(path IN LISTS listed)
    if(path MATCHES "^\"")
      message(FATAL_ERROR "web asset names with quotes, backslashes or control characters are not supported: ${path}")
    endif()
    string(REGEX REPLACE "^web/" "" path "${path}")
    # A tracked file deleted in the working tree is not part of this build.
    if(EXISTS "${SOURCE_DIR}/web/${path}")
      list(APPEND paths "${path}")
    endif()
  endforeach()
endif()

# Generated from deployment values and keys: never embedded, even if tracked by mistake.
list(REMOVE_ITEM paths "build-config.js")
# An unmerged file is listed once per conflict stage.
list(REMOVE_DUPLICATES paths)
list(SORT paths)
list(JOIN paths "\n" text)
file(WRITE "${OUTPUT}.tmp" "${text}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
