# Reads identity.json (who the program is, every outside address) and writes
# the back end's header of it, generated/platform/identity.hpp, for this
# build: the "test" build for a test build, else "release".
set(IDENTITY_TABLE ${CMAKE_SOURCE_DIR}/identity.json)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${IDENTITY_TABLE})
file(READ ${IDENTITY_TABLE} identity_json)
if(VANTLE_TEST_BUILD)
  set(IDENTITY_BUILD test)
else()
  set(IDENTITY_BUILD release)
endif()

# identity_value(VAR path...): one text of the table; a C++ string literal
# can't hold a quote or a backslash, so the table may not either.
function(identity_value var)
  string(JSON value ERROR_VARIABLE failed GET "${identity_json}" ${ARGN})
  if(failed)
    message(FATAL_ERROR "identity.json: ${failed}")
  endif()
  if(value MATCHES "[\"\\\\]" OR value MATCHES "\n")
    message(FATAL_ERROR "identity.json: ${ARGN} holds a quote, backslash or line break")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

identity_value(ID_PROGRAM_NAME program name)
identity_value(ID_DESCRIPTION program description)
foreach(edition default partner)
  string(TOUPPER ${edition} E)
  identity_value(ID_${E}_IDENTIFIER editions ${edition} identifier)
  identity_value(ID_${E}_PRODUCT_NAME editions ${edition} productName)
  identity_value(ID_${E}_RELAY_FINGERPRINT editions ${edition} relayFingerprint)
  identity_value(ID_${E}_RELAY_HOST editions ${edition} relayHost)
endforeach()
identity_value(ID_DEFAULT_RELAY_PASSWORD editions default relayPassword)
identity_value(ID_PARTNER_PUBLIC_KEY editions partner publicKey)
foreach(pair makerWebHost:MAKER_WEB_HOST partnerWebHost:PARTNER_WEB_HOST
             partnerSecondOrigin:PARTNER_SECOND_ORIGIN makerPublicKey:MAKER_PUBLIC_KEY
             codeHost:CODE_HOST rawHost:RAW_HOST makerChainBootNode:MAKER_CHAIN_BOOT_NODE)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 name)
  identity_value(ID_${name} builds ${IDENTITY_BUILD} ${key})
endforeach()

# When this build was made, in seconds since 1970: the time of the last commit,
# so the same sources give the same program (SOURCE_DATE_EPOCH, when set,
# takes its place; without either, the time of this configuration). It only
# changes when CMake configures again, never from one incremental build to the
# next, and a commit is never later than the build made from it.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(ID_BUILD_TIME "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE ID_BUILD_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_failed ERROR_QUIET)
  endif()
  if(NOT ID_BUILD_TIME MATCHES "^[0-9]+$")
    string(TIMESTAMP ID_BUILD_TIME "%s" UTC)
  endif()
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/platform/identity.hpp.in
               ${CMAKE_BINARY_DIR}/generated/platform/identity.hpp @ONLY)
