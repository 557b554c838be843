# The list step of the embedded web application (cmake/web_files.cmake) and the generator, on
# scratch git repositories whose tracked names a CMake list would split or swallow.
#
#   cmake -DLIST_SCRIPT=<web_files.cmake> -DASSETGEN=<quill_assetgen> -DICON=<16 x 16 PNG>
#         -DWORK=<scratch folder> -P web_files_test.cmake
cmake_minimum_required(VERSION 3.25)
find_program(GIT git REQUIRED)
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
unset(ENV{GIT_INDEX_FILE})

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}:\n--- got ---\n${actual}\n--- expected ---\n${expected}")
  endif()
endfunction()

# A git repository at <repo> tracking web/<name> for each file already written under it.
function(track repo)
  execute_process(COMMAND "${GIT}" -c init.defaultBranch=main init -q WORKING_DIRECTORY "${repo}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${GIT}" add -A web WORKING_DIRECTORY "${repo}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Runs the list step on <repo> (and the file list <file_list>, if not empty).
function(list_step repo file_list)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${repo}" "-DOUTPUT=${repo}.list"
                          "-DFILE_LIST=${file_list}" -P "${LIST_SCRIPT}"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  set(status "${status}" PARENT_SCOPE)
  set(error "${error}" PARENT_SCOPE)
  set(listed "")
  if(EXISTS "${repo}.list")
    file(READ "${repo}.list" listed)
  endif()
  set(listed "${listed}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")

# Names with ";", an unbalanced "[" or "]" and spaces stay whole, and no name after them goes missing.
set(repo "${WORK}/names")
file(MAKE_DIRECTORY "${repo}/web/icons" "${repo}/web/src")
file(COPY_FILE "${ICON}" "${repo}/web/icons/icon_16x16.png")
file(WRITE "${repo}/web/semi;colon.js" "export const a = 1;\n")
file(WRITE "${repo}/web/open[bracket.js" "export const b = 2;\n")
file(WRITE "${repo}/web/close]bracket.css" "body {}\n")
file(WRITE "${repo}/web/with space.html" "<!doctype html>\n")
file(WRITE "${repo}/web/src/z-after.js" "export const z = 26;\n")
file(WRITE "${repo}/web/build-config.js" "generated\n")
file(WRITE "${repo}/web/deleted.js" "gone\n")
track("${repo}")
file(REMOVE "${repo}/web/deleted.js")
set(expected "close]bracket.css\nicons/icon_16x16.png\nopen[bracket.js\nsemi;colon.js\nsrc/z-after.js\nwith space.html\n")

list_step("${repo}" "")
expect_equal("status of the list step" "${status}" "0")
expect_equal("files listed from git" "${listed}" "${expected}")

execute_process(COMMAND "${ASSETGEN}" --root "${repo}/web" --list "${repo}.list" --icon /icons/icon_16x16.png
                        --blob "${WORK}/blob" --index "${WORK}/index.cpp" --depfile "${WORK}/index.d"
                RESULT_VARIABLE status ERROR_VARIABLE error)
expect_equal("status of the generator (${error})" "${status}" "0")
set(depfile "")
if(EXISTS "${WORK}/index.d")
  file(READ "${WORK}/index.d" depfile)
endif()
foreach(name IN ITEMS "semi;colon.js" "open[bracket.js" "close]bracket.css" "with\\ space.html" "src/z-after.js")
  string(FIND "${depfile}" "${repo}/web/${name}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "the generator did not pack ${name}:\n${depfile}")
  endif()
endforeach()

# The same names given as a file list outside git.
file(WRITE "${WORK}/given.txt" "semi;colon.js\nopen[bracket.js\nwith space.html\n")
list_step("${repo}" "${WORK}/given.txt")
expect_equal("files listed from a file list" "${listed}" "semi;colon.js\nopen[bracket.js\nwith space.html\n")

# A name that git quotes cannot be listed: the build stops and names it.
set(repo "${WORK}/quoted")
file(MAKE_DIRECTORY "${repo}/web")
file(WRITE "${repo}/web/ok.js" "\n")
file(WRITE "${repo}/web/say \"hi\".js" "\n")
track("${repo}")
list_step("${repo}" "")
if(status EQUAL 0 OR NOT error MATCHES "say \\\\\"hi\\\\\"\\.js")
  message(SEND_ERROR "a quoted name must stop the list step naming the file (status ${status}):\n${error}")
endif()
