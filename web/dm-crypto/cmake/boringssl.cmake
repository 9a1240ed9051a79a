# BoringSSL's libcrypto from Debian's source package, fetched at configure time into the build
# folder (once per version) and compiled without assembly, by gcc and by emcc alike.
set(DM_BORINGSSL_PACKAGE android-platform-external-boringssl)
set(DM_BORINGSSL_VERSION 13.0.0+r24-2)

if(NOT DM_BORINGSSL_SOURCE)
  set(dir "${CMAKE_BINARY_DIR}/boringssl-${DM_BORINGSSL_VERSION}")
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/fetch-boringssl.sh" "${dir}" ${DM_BORINGSSL_PACKAGE} ${DM_BORINGSSL_VERSION}
    RESULT_VARIABLE fetch_result ERROR_VARIABLE fetch_error ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "${fetch_error}")
  endif()
  set(DM_BORINGSSL_SOURCE "${dir}/src")
endif()

# The crypto list of sources.mk: the lines after "crypto_sources := \" up to the blank line.
file(READ "${DM_BORINGSSL_SOURCE}/sources.mk" mk)
string(REGEX MATCH "\ncrypto_sources :=[^\n]*\n([^\n]+\n)+" mk_block "${mk}")
string(REGEX MATCHALL "[A-Za-z0-9_./-]+\\.c" mk_files "${mk_block}")
set(dm_boringssl_files)
foreach(file IN LISTS mk_files)
  list(APPEND dm_boringssl_files "${DM_BORINGSSL_SOURCE}/${file}")
endforeach()
list(LENGTH dm_boringssl_files dm_boringssl_count)
if(dm_boringssl_count LESS 100)
  message(FATAL_ERROR "dm-crypto: BoringSSL's sources.mk lists only ${dm_boringssl_count} crypto files")
endif()

add_library(dm_boringssl STATIC ${dm_boringssl_files})
set_target_properties(dm_boringssl PROPERTIES C_STANDARD 11 C_EXTENSIONS ON POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
target_include_directories(dm_boringssl SYSTEM PUBLIC "${DM_BORINGSSL_SOURCE}/src/include")
target_include_directories(dm_boringssl PRIVATE "${DM_BORINGSSL_SOURCE}/src/crypto")
target_compile_definitions(dm_boringssl PUBLIC OPENSSL_NO_ASM)
# Outside code: its warnings are not ours to fix.
target_compile_options(dm_boringssl PRIVATE -w -fvisibility=hidden)
