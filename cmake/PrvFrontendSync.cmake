# Copies the front end's sources (not node_modules, not dist) from SOURCE to
# DEST, replacing files that changed and removing ones that are gone.
file(GLOB_RECURSE wanted RELATIVE ${SOURCE}
  ${SOURCE}/src/* ${SOURCE}/public/* ${SOURCE}/build/* ${SOURCE}/fixtures/*)
list(APPEND wanted index.html splash.html tsconfig.json vite.config.ts vite.fixtures.config.ts
  package.json package-lock.json)
foreach(rel IN LISTS wanted)
  if(EXISTS ${SOURCE}/${rel})
    get_filename_component(parent ${DEST}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(COPY_FILE ${SOURCE}/${rel} ${DEST}/${rel} ONLY_IF_DIFFERENT)
  endif()
endforeach()
foreach(dir src public build fixtures)
  file(GLOB_RECURSE present RELATIVE ${DEST} ${DEST}/${dir}/*)
  foreach(rel IN LISTS present)
    if(NOT EXISTS ${SOURCE}/${rel})
      file(REMOVE ${DEST}/${rel})
    endif()
  endforeach()
endforeach()
