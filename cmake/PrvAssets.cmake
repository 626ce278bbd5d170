# The embedded front end. With Node.js and npm present, the front end is
# built from frontend/ (npm ci when the lock file changes, then the Vite
# build) in a copy under the build folder, so several build folders never
# share one node_modules. Without them, a placeholder page is embedded so the
# core and the hosts still build.
#
# prv_asset_table(<output .cpp>) sets up the generation and answers in
# PRV_ASSET_TABLE_SOURCE the generated file to compile.

option(PRV_BUILD_FRONTEND "Build the web front end with Node.js (a placeholder page otherwise)" ON)
set(PRV_ERROR_REPORT_ORIGIN "" CACHE STRING
  "HTTPS origin of the error-report ingest endpoint allowed by the page policy (empty: none)")

find_program(PRV_NODE_EXECUTABLE node)
find_program(PRV_NPM_EXECUTABLE npm)

set(PRV_FRONTEND_SOURCE_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(PRV_FRONTEND_WORK_DIR ${CMAKE_BINARY_DIR}/frontend)

# The front end's build tools need Node.js 20.19 or later; Debian 12's own
# nodejs package is older, and an old Node would fail the whole build rather
# than fall back to the placeholder.
set(PRV_NODE_MINIMUM 20.19)
set(prv_node_version "")
if(PRV_NODE_EXECUTABLE)
  execute_process(COMMAND ${PRV_NODE_EXECUTABLE} --version
    OUTPUT_VARIABLE prv_node_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^v" "" prv_node_version "${prv_node_version}")
endif()

if(PRV_BUILD_FRONTEND AND PRV_NODE_EXECUTABLE AND PRV_NPM_EXECUTABLE
   AND prv_node_version AND NOT prv_node_version VERSION_LESS PRV_NODE_MINIMUM
   AND EXISTS ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json)
  set(PRV_FRONTEND_WITH_NODE ON)
else()
  set(PRV_FRONTEND_WITH_NODE OFF)
  message(STATUS "Front end: Node.js ${PRV_NODE_MINIMUM} or later with npm not found (found '${prv_node_version}'), "
                 "or the front-end build is disabled; embedding the placeholder page")
endif()

function(prv_asset_table output)
  add_executable(prv_asset_gen ${PROJECT_SOURCE_DIR}/src/host/tools/asset_gen.cpp)
  target_link_libraries(prv_asset_gen PRIVATE prv_util prv_warnings)

  if(PRV_FRONTEND_WITH_NODE)
    set(work ${PRV_FRONTEND_WORK_DIR})
    set(npm_stamp ${work}/node_modules/.prv-npm-ci.stamp)
    set(build_stamp ${work}/dist.stamp)
    file(MAKE_DIRECTORY ${work})
    # npm ci only when the manifest or the lock file changes.
    add_custom_command(
      OUTPUT ${npm_stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              ${PRV_FRONTEND_SOURCE_DIR}/package.json ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json ${work}
      COMMAND ${PRV_NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
      COMMAND ${CMAKE_COMMAND} -E touch ${npm_stamp}
      WORKING_DIRECTORY ${work}
      DEPENDS ${PRV_FRONTEND_SOURCE_DIR}/package.json ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json
      COMMENT "Front end: npm ci"
      VERBATIM)

    file(GLOB_RECURSE frontend_inputs CONFIGURE_DEPENDS
      ${PRV_FRONTEND_SOURCE_DIR}/src/*
      ${PRV_FRONTEND_SOURCE_DIR}/public/*
      ${PRV_FRONTEND_SOURCE_DIR}/build/*)
    list(APPEND frontend_inputs
      ${PRV_FRONTEND_SOURCE_DIR}/index.html
      ${PRV_FRONTEND_SOURCE_DIR}/splash.html
      ${PRV_FRONTEND_SOURCE_DIR}/tsconfig.json
      ${PRV_FRONTEND_SOURCE_DIR}/vite.config.ts)
    add_custom_command(
      OUTPUT ${build_stamp}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PRV_FRONTEND_SOURCE_DIR} -DDEST=${work}
              -P ${PROJECT_SOURCE_DIR}/cmake/PrvFrontendSync.cmake
      COMMAND ${PRV_NODE_EXECUTABLE} node_modules/vite/bin/vite.js build --logLevel warn
      COMMAND ${CMAKE_COMMAND} -E touch ${build_stamp}
      WORKING_DIRECTORY ${work}
      DEPENDS ${npm_stamp} ${frontend_inputs} ${PROJECT_SOURCE_DIR}/cmake/PrvFrontendSync.cmake
      COMMENT "Front end: Vite build"
      VERBATIM)
    set(input_dir ${work}/dist)
    set(input_deps ${build_stamp})
    set(placeholder 0)
  else()
    set(input_dir ${PROJECT_SOURCE_DIR}/src/host/common/placeholder)
    set(input_deps ${input_dir}/index.html ${input_dir}/splash.html)
    set(placeholder 1)
  endif()

  add_custom_command(
    OUTPUT ${output}
    COMMAND prv_asset_gen ${input_dir} ${output} ${placeholder}
    DEPENDS prv_asset_gen ${input_deps}
    COMMENT "Embedding the front end"
    VERBATIM)
  set(PRV_ASSET_TABLE_SOURCE ${output} PARENT_SCOPE)
endfunction()
