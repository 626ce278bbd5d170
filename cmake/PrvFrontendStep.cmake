# Runs one step of the front-end build in PRV_WORK_DIR and stops the build
# with a message naming the step when it fails:
#   cmake -DPRV_WORK_DIR=<dir> -DPRV_STEP=<name> -P PrvFrontendStep.cmake <command...>
set(command)
set(after_script OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  if(after_script)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR script_index "${i} + 1")
  elseif(DEFINED script_index AND i EQUAL script_index)
    set(after_script ON)
  endif()
endforeach()

# No registry package may fetch a browser build: the browser tests drive
# Debian's Chromium.
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
execute_process(COMMAND ${command} WORKING_DIRECTORY ${PRV_WORK_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  if(PRV_STEP STREQUAL "npm ci")
    set(hint "npm could not install what frontend/package-lock.json names; its message above says why "
             "(no access to the npm registry, or a lock file out of step with package.json)")
  else()
    set(hint "the messages above name the file and the line")
  endif()
  string(JOIN "" hint ${hint})
  message(FATAL_ERROR "Front end: ${PRV_STEP} failed (${status}): ${hint}.")
endif()
