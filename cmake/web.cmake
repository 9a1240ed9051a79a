# Builds the web client with Vite whenever one of its sources changes. Each build folder has its
# own output (<build>/web-dist), so several builds of one checkout never overwrite each other's.
set(TUVIMO_HOME_API_BASE "https://api.tuvimo.app" CACHE STRING
  "The home server's API base built into the web client (scripts/run and scripts/test set the local reference server)")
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
# Rewritten only when a setting changes, so that a change rebuilds the client.
set(TUVIMO_WEB_SETTINGS ${CMAKE_BINARY_DIR}/web-settings.txt)
file(CONFIGURE OUTPUT ${TUVIMO_WEB_SETTINGS} CONTENT "VITE_TUVIMO_API_BASE=@TUVIMO_HOME_API_BASE@\n" @ONLY)
set(TUVIMO_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)
# The encryption module's bindings and WebAssembly file (built by web/dm-crypto) go in as dm-crypto/.
set(TUVIMO_DM_CRYPTO_DIST ${CMAKE_BINARY_DIR}/dm-crypto-wasm/dist)
set(TUVIMO_DM_CRYPTO_FILES tuvimo_dm_crypto.js tuvimo_dm_crypto_bg.wasm tuvimo_dm_crypto.d.ts tuvimo_dm_crypto_bg.wasm.d.ts)
list(TRANSFORM TUVIMO_DM_CRYPTO_FILES PREPEND ${TUVIMO_DM_CRYPTO_DIST}/ OUTPUT_VARIABLE TUVIMO_DM_CRYPTO_OUTPUTS)
add_custom_command(
  OUTPUT ${TUVIMO_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VITE_TUVIMO_API_BASE=${TUVIMO_HOME_API_BASE}
          npm run --silent build -- --outDir ${TUVIMO_WEB_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${TUVIMO_DM_CRYPTO_DIST} ${TUVIMO_WEB_DIST}/dm-crypto
  COMMAND ${CMAKE_COMMAND} -E touch ${TUVIMO_WEB_STAMP}
  WORKING_DIRECTORY ${TUVIMO_WEB_DIR}
  DEPENDS ${TUVIMO_WEB_SOURCES} ${TUVIMO_WEB_SETTINGS} ${TUVIMO_DM_CRYPTO_OUTPUTS}
  COMMENT "Building the web client"
  VERBATIM)
add_custom_target(tuvimo_web_build DEPENDS ${TUVIMO_WEB_STAMP})
