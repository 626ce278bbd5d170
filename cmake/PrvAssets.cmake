# The embedded front end. The front end is built from frontend/ (npm ci when
# the lock file changes, then the Vite build) in a copy under the build
# folder, so several build folders never share one node_modules. A build
# that cannot make it stops with a message saying why; only a core-only build
# asked for explicitly (-DPRV_BUILD_FRONTEND=OFF) embeds the placeholder page.
#
# prv_asset_table(<output .cpp>) sets up the generation and answers in
# PRV_ASSET_TABLE_SOURCE the generated file to compile.

option(PRV_BUILD_FRONTEND "Build the web front end with Node.js (OFF: a core-only build with a placeholder page)" ON)
set(PRV_ERROR_REPORT_ORIGIN "" CACHE STRING
  "HTTPS origin of the error-report ingest endpoint allowed by the page policy (empty: none)")
set(PRV_ERROR_REPORT_DSN "" CACHE STRING
  "Endpoint the front end sends its error reports to, https://<public key>@<host>[:port]/<project id> (empty: none)")

# The page policy must let the front end reach its endpoint, and nothing
# more: the origin follows from the endpoint unless it is set, and a set
# origin that differs is refused.
if(NOT PRV_ERROR_REPORT_DSN STREQUAL "")
  if(NOT PRV_ERROR_REPORT_DSN MATCHES "^(https://)[0-9a-f]+@([A-Za-z0-9.-]+(:[0-9]+)?)/([^@]*/)?[0-9]+$")
    message(FATAL_ERROR "PRV_ERROR_REPORT_DSN must read https://<public key>@<host>[:port]/<project id>, "
                        "not '${PRV_ERROR_REPORT_DSN}'.")
  endif()
  set(prv_dsn_origin "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  if(PRV_ERROR_REPORT_ORIGIN STREQUAL "")
    set(PRV_ERROR_REPORT_ORIGIN "${prv_dsn_origin}")
  elseif(NOT PRV_ERROR_REPORT_ORIGIN STREQUAL prv_dsn_origin)
    message(FATAL_ERROR "PRV_ERROR_REPORT_ORIGIN (${PRV_ERROR_REPORT_ORIGIN}) is not the origin of "
                        "PRV_ERROR_REPORT_DSN (${prv_dsn_origin}).")
  endif()
endif()

set(PRV_FRONTEND_SOURCE_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(PRV_FRONTEND_WORK_DIR ${CMAKE_BINARY_DIR}/frontend)

# Vite 7 runs on Node.js 20.19 or later; Debian 12's own nodejs package is
# older.
set(PRV_NODE_MINIMUM 20.19)
set(prv_core_only_hint "or configure a core-only build without the interface: -DPRV_BUILD_FRONTEND=OFF")

if(PRV_BUILD_FRONTEND)
  find_program(PRV_NODE_EXECUTABLE node)
  find_program(PRV_NPM_EXECUTABLE npm)
  if(NOT PRV_NODE_EXECUTABLE OR NOT PRV_NPM_EXECUTABLE)
    message(FATAL_ERROR "The front end needs Node.js ${PRV_NODE_MINIMUM} or later with npm, and none was found. "
                        "Install them (scripts/install-deps lists the packages), ${prv_core_only_hint}.")
  endif()
  execute_process(COMMAND ${PRV_NODE_EXECUTABLE} --version
    OUTPUT_VARIABLE prv_node_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^v" "" prv_node_version "${prv_node_version}")
  if(NOT prv_node_version OR prv_node_version VERSION_LESS PRV_NODE_MINIMUM)
    message(FATAL_ERROR "The front end needs Node.js ${PRV_NODE_MINIMUM} or later; ${PRV_NODE_EXECUTABLE} is "
                        "'${prv_node_version}'. Install a newer Node.js (and point PRV_NODE_EXECUTABLE at it), "
                        "${prv_core_only_hint}.")
  endif()
  if(NOT EXISTS ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json)
    message(FATAL_ERROR "frontend/package-lock.json is missing: the front end installs only what the lock file names.")
  endif()
  message(STATUS "Front end: Node.js ${prv_node_version}")
else()
  message(STATUS "Front end: core-only build (PRV_BUILD_FRONTEND=OFF), embedding the placeholder page")
endif()

function(prv_asset_table output)
  add_executable(prv_asset_gen ${PROJECT_SOURCE_DIR}/src/host/tools/asset_gen.cpp)
  target_link_libraries(prv_asset_gen PRIVATE prv_util prv_warnings)

  if(PRV_BUILD_FRONTEND)
    set(work ${PRV_FRONTEND_WORK_DIR})
    set(step_script ${PROJECT_SOURCE_DIR}/cmake/PrvFrontendStep.cmake)
    set(npm_stamp ${work}/node_modules/.prv-npm-ci.stamp)
    set(build_stamp ${work}/dist.stamp)
    file(MAKE_DIRECTORY ${work})
    # npm ci only when the manifest or the lock file changes.
    add_custom_command(
      OUTPUT ${npm_stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              ${PRV_FRONTEND_SOURCE_DIR}/package.json ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json ${work}
      COMMAND ${CMAKE_COMMAND} -DPRV_WORK_DIR=${work} "-DPRV_STEP=npm ci" -P ${step_script}
              ${PRV_NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
      COMMAND ${CMAKE_COMMAND} -E touch ${npm_stamp}
      WORKING_DIRECTORY ${work}
      DEPENDS ${PRV_FRONTEND_SOURCE_DIR}/package.json ${PRV_FRONTEND_SOURCE_DIR}/package-lock.json ${step_script}
      COMMENT "Front end: npm ci"
      VERBATIM)

    file(GLOB_RECURSE frontend_inputs CONFIGURE_DEPENDS
      ${PRV_FRONTEND_SOURCE_DIR}/src/*
      ${PRV_FRONTEND_SOURCE_DIR}/public/*
      ${PRV_FRONTEND_SOURCE_DIR}/build/*
      ${PRV_FRONTEND_SOURCE_DIR}/fixtures/*)
    list(APPEND frontend_inputs
      ${PRV_FRONTEND_SOURCE_DIR}/index.html
      ${PRV_FRONTEND_SOURCE_DIR}/splash.html
      ${PRV_FRONTEND_SOURCE_DIR}/tsconfig.json
      ${PRV_FRONTEND_SOURCE_DIR}/vite.config.ts
      ${PRV_FRONTEND_SOURCE_DIR}/vite.fixtures.config.ts)
    # The endpoint is built into the page: a change of it builds the page again.
    set(dsn_stamp ${work}/error-report-dsn.txt)
    file(CONFIGURE OUTPUT ${dsn_stamp} CONTENT "${PRV_ERROR_REPORT_DSN}\n")
    add_custom_command(
      OUTPUT ${build_stamp}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PRV_FRONTEND_SOURCE_DIR} -DDEST=${work}
              -P ${PROJECT_SOURCE_DIR}/cmake/PrvFrontendSync.cmake
      COMMAND ${CMAKE_COMMAND} -DPRV_WORK_DIR=${work} "-DPRV_STEP=Vite build" -P ${step_script}
              ${CMAKE_COMMAND} -E env "PRV_ERROR_REPORT_DSN=${PRV_ERROR_REPORT_DSN}"
              ${PRV_NODE_EXECUTABLE} node_modules/vite/bin/vite.js build --logLevel warn
      COMMAND ${CMAKE_COMMAND} -E touch ${build_stamp}
      WORKING_DIRECTORY ${work}
      DEPENDS ${npm_stamp} ${frontend_inputs} ${PROJECT_SOURCE_DIR}/cmake/PrvFrontendSync.cmake ${step_script} ${dsn_stamp}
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
