# Authenticode signing (SHA-256) of the shipped programs with the maker's certificate.
#
# With SIGNING_CERT set, each program links into <build>/unsigned/ and a signed copy of that
# file is the program in OUTPUT_DIR: signing is the last step that writes it, and every relink
# signs afresh from the unsigned file, so a program never carries two signatures. The key and
# the password stay where they are: the build refers to them by path only.
set(SIGNING_CERT "" CACHE FILEPATH
    "Code-signing certificate: a PEM chain (signer first, with SIGNING_KEY) or a PKCS#12 file")
set(SIGNING_KEY "" CACHE FILEPATH "PEM private key of a PEM SIGNING_CERT")
set(SIGNING_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the password of the PKCS#12 file or of an encrypted SIGNING_KEY")
set(SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service (optional)")

# Signs the program of `target` into OUTPUT_DIR. `description` is the program name that the
# elevation prompt shows beside the publisher.
function(sign_program target description)
  if(NOT SIGNING_ARGS)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  set(unsigned "${CMAKE_BINARY_DIR}/unsigned/${name}.exe")
  set(signed "${OUTPUT_DIR}/${name}.exe")
  set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/unsigned")
  # The old program goes first, so that a failed signing leaves none behind to be shipped.
  add_custom_command(OUTPUT "${signed}"
      COMMAND ${CMAKE_COMMAND} -E rm -f "${signed}" "${signed}.signing"
      COMMAND "${OSSLSIGNCODE}" sign ${SIGNING_ARGS} -n "${description}"
              -in "${unsigned}" -out "${signed}.signing"
      COMMAND chmod --reference "${unsigned}" "${signed}.signing"
      COMMAND ${CMAKE_COMMAND} -E rename "${signed}.signing" "${signed}"
      DEPENDS ${target} ${SIGNING_INPUTS}
      COMMENT "Signing ${name}.exe"
      VERBATIM)
  add_custom_target(${target}_signed ALL DEPENDS "${signed}")
endfunction()

set(SIGNING_ARGS "")
if(NOT SIGNING_CERT)
  if(SIGNING_KEY OR SIGNING_PASSWORD_FILE OR SIGNING_TIMESTAMP_URL)
    message(FATAL_ERROR "SIGNING_KEY, SIGNING_PASSWORD_FILE and SIGNING_TIMESTAMP_URL need "
        "SIGNING_CERT, the certificate they belong to")
  endif()
  message(STATUS "Signing: off (SIGNING_CERT not set); install.exe and uninstall.exe stay "
      "unsigned")
  return()
endif()

foreach(setting SIGNING_CERT SIGNING_KEY SIGNING_PASSWORD_FILE)
  if(${setting} AND NOT EXISTS "${${setting}}")
    message(FATAL_ERROR "${setting}: ${${setting}} not found")
  endif()
endforeach()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "SIGNING_CERT is set but osslsigncode is not installed (scripts/setup "
      "installs it)")
endif()

# A PKCS#12 file is DER: it starts with a SEQUENCE tag. A PEM file is text. Only the
# certificate is read here, never the key.
file(READ "${SIGNING_CERT}" cert_head LIMIT 1 HEX)
if(cert_head STREQUAL "30")
  if(SIGNING_KEY)
    message(FATAL_ERROR "SIGNING_CERT ${SIGNING_CERT} is not PEM, so it is read as PKCS#12, "
        "which holds its own key: leave SIGNING_KEY empty")
  endif()
  list(APPEND SIGNING_ARGS -pkcs12 "${SIGNING_CERT}")
else()
  if(NOT SIGNING_KEY)
    message(FATAL_ERROR "SIGNING_CERT ${SIGNING_CERT} is a PEM certificate: set SIGNING_KEY to "
        "the PEM file of its private key")
  endif()
  list(APPEND SIGNING_ARGS -certs "${SIGNING_CERT}" -key "${SIGNING_KEY}")
endif()
if(SIGNING_PASSWORD_FILE)
  list(APPEND SIGNING_ARGS -readpass "${SIGNING_PASSWORD_FILE}")
endif()
list(APPEND SIGNING_ARGS -h sha256)
if(SIGNING_TIMESTAMP_URL)
  list(APPEND SIGNING_ARGS -ts "${SIGNING_TIMESTAMP_URL}")
endif()
set(SIGNING_INPUTS "${SIGNING_CERT}" "${SIGNING_KEY}" "${SIGNING_PASSWORD_FILE}")
list(REMOVE_ITEM SIGNING_INPUTS "")
message(STATUS "Signing: on, with ${SIGNING_CERT}")
