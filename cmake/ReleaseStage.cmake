# Runs when the release is installed into CPack's staging folder (TALVOREN_STAGE): writes
# setdate.ini, signs Talvoren.exe when a certificate is given, and makes the update package when
# the publisher's release key is given. The variables come from cmake/Release.cmake.

# The environment's value of a setting wins over the cache's.
macro(talvoren_take name)
  if(DEFINED ENV{${name}} AND NOT "$ENV{${name}}" STREQUAL "")
    set(${name} "$ENV{${name}}")
  endif()
endmacro()
foreach(setting TALVOREN_RELEASE_PUBLISHER_CERTIFICATE TALVOREN_SIGN_CERT TALVOREN_SIGN_KEY
                TALVOREN_SIGN_CA TALVOREN_RELEASE_KEY TALVOREN_UPDATE_DIR)
  talvoren_take(${setting})
endforeach()

set(exe "${TALVOREN_STAGE}/Talvoren.exe")

function(talvoren_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  message(STATUS "${what}: done")
endfunction()

# A self-hosted channel: the public halves kept beside the release key are trusted by role.
if(TALVOREN_RELEASE_PUBLISHER_CERTIFICATE STREQUAL "" AND NOT TALVOREN_RELEASE_KEY STREQUAL "")
  get_filename_component(key_dir "${TALVOREN_RELEASE_KEY}" DIRECTORY)
  set(entries)
  foreach(role release list)
    if(EXISTS "${key_dir}/${role}.pub")
      file(STRINGS "${key_dir}/${role}.pub" point LIMIT_COUNT 1)
      list(APPEND entries "${role}:${point}")
    endif()
  endforeach()
  list(JOIN entries "," TALVOREN_RELEASE_PUBLISHER_CERTIFICATE)
endif()

# ANSI with CR LF lines, as the program reads and writes it.
string(CONCAT settings
  "[sys]\r\n"
  "onlyrRead=0\r\n"
  "[server]\r\n"
  "UpdateHost=${TALVOREN_RELEASE_UPDATE_HOST}\r\n"
  "RewritingServiceHost=${TALVOREN_RELEASE_REWRITING_HOST}\r\n"
  "PublisherCertificate=${TALVOREN_RELEASE_PUBLISHER_CERTIFICATE}\r\n")
file(WRITE "${TALVOREN_STAGE}/setdate.ini" "${settings}")

if(NOT TALVOREN_SIGN_CERT STREQUAL "" OR NOT TALVOREN_SIGN_KEY STREQUAL "")
  if(TALVOREN_SIGN_CERT STREQUAL "" OR TALVOREN_SIGN_KEY STREQUAL "")
    message(FATAL_ERROR "Authenticode signing needs both TALVOREN_SIGN_CERT and TALVOREN_SIGN_KEY")
  endif()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  file(REMOVE "${exe}.signed")
  talvoren_run("Authenticode signing of Talvoren.exe"
    ${OSSLSIGNCODE} sign -certs "${TALVOREN_SIGN_CERT}" -key "${TALVOREN_SIGN_KEY}"
                         -h sha256 -n Talvoren -in "${exe}" -out "${exe}.signed")
  file(RENAME "${exe}.signed" "${exe}")
  set(ca_option)
  if(NOT TALVOREN_SIGN_CA STREQUAL "")
    set(ca_option -CAfile "${TALVOREN_SIGN_CA}")
  endif()
  talvoren_run("Authenticode check of Talvoren.exe"
    ${OSSLSIGNCODE} verify ${ca_option} -in "${exe}")
endif()

# The update package carries the executable exactly as the zip does, Authenticode signature
# included, with its release statement.
if(NOT TALVOREN_RELEASE_KEY STREQUAL "")
  if(NOT EXISTS "${TALVOREN_REFERENCE_SERVICE}")
    message(FATAL_ERROR "the update package needs talvoren-service (build the native preset): "
                        "${TALVOREN_REFERENCE_SERVICE}")
  endif()
  talvoren_run("Update package talvoren-${TALVOREN_VERSION}-${TALVOREN_MACHINE}.zip"
    "${TALVOREN_REFERENCE_SERVICE}" release --key "${TALVOREN_RELEASE_KEY}" --exe "${exe}"
      --version "${TALVOREN_VERSION}" --machine "${TALVOREN_MACHINE}" --out "${TALVOREN_UPDATE_DIR}")
endif()
