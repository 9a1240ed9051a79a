# Builds the web client with Vite whenever one of its sources changes. Each build folder has its
# own output (<build>/web-dist), so several builds of one checkout never overwrite each other's.
set(TUVIMO_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TUVIMO_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
file(GLOB_RECURSE TUVIMO_WEB_SOURCES CONFIGURE_DEPENDS
  ${TUVIMO_WEB_DIR}/src/*
  ${TUVIMO_WEB_DIR}/public/*
  ${TUVIMO_WEB_DIR}/index.html
  ${TUVIMO_WEB_DIR}/vite.config.ts
  ${TUVIMO_WEB_DIR}/package.json
  ${CMAKE_SOURCE_DIR}/context/content-security-policy.txt)
list(FILTER TUVIMO_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
set(TUVIMO_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)
add_custom_command(
  OUTPUT ${TUVIMO_WEB_STAMP}
  COMMAND npm run --silent build -- --outDir ${TUVIMO_WEB_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${TUVIMO_WEB_STAMP}
  WORKING_DIRECTORY ${TUVIMO_WEB_DIR}
  DEPENDS ${TUVIMO_WEB_SOURCES}
  COMMENT "Building the web client"
  VERBATIM)
add_custom_target(tuvimo_web_build DEPENDS ${TUVIMO_WEB_STAMP})
