# The Windows release: `cmake --build --preset win64 --target package` makes
# Talvoren-<version>-<arch>.zip with Talvoren.exe, setdate.ini and the user guide. Given a
# code-signing certificate and key, the executable is Authenticode-signed and checked; given the
# publisher's release key, the same step writes the update package talvoren-<version>-<machine>.zip
# with its release statements into the update folder (publishing the list is a step of its own).
# Signing and publishing inputs are cache options; an environment variable of the same name
# overrides each when the package is made.
set(TALVOREN_RELEASE_PUBLISHER_CERTIFICATE "" CACHE STRING
    "PublisherCertificate of the release's setdate.ini; empty: release.pub and list.pub beside the release key, if any")
set(TALVOREN_SIGN_CERT "" CACHE FILEPATH "Authenticode certificate (PEM) that signs Talvoren.exe")
set(TALVOREN_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of TALVOREN_SIGN_CERT")
set(TALVOREN_SIGN_CA "" CACHE FILEPATH
    "CA file the signature is checked against; empty: the system's trusted CAs")
set(TALVOREN_RELEASE_KEY "" CACHE FILEPATH
    "Publisher's release key (talvoren-service keygen --role release); set: the package step also makes the update package")
set(TALVOREN_UPDATE_DIR "${CMAKE_BINARY_DIR}/update" CACHE PATH
    "The update folder that the package step writes the update package into")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(talvoren_arch win64)
  set(talvoren_machine x64)
else()
  set(talvoren_arch win32)
  set(talvoren_machine x86)
endif()

# The guide is rendered from the same source as the help page: UTF-8 with a byte-order mark,
# which Notepad reads on every code page; its name is ASCII, since zip tools disagree on the code
# page of names.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(talvoren_guide ${PROJECT_SOURCE_DIR}/res/guide/guide.zh.txt)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/release/UserGuide.txt
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/guide/render.py text ${talvoren_guide}
          ${CMAKE_BINARY_DIR}/release/UserGuide.txt
          --var "version= ${TALVOREN_VERSION}" --var "requirements=${TALVOREN_REQUIREMENTS}"
          --var "update_host=${TALVOREN_RELEASE_UPDATE_HOST}"
          --var "rewriting_host=${TALVOREN_RELEASE_REWRITING_HOST}" --var downloads= --var navigation=
  DEPENDS ${talvoren_guide} ${PROJECT_SOURCE_DIR}/res/guide/render.py
  VERBATIM)
add_custom_target(talvoren_user_guide ALL DEPENDS ${CMAKE_BINARY_DIR}/release/UserGuide.txt)

# Every caption, menu entry and message that the guide names is one the program shows, and the
# program asks for the Windows version that the guide states.
add_test(NAME user_guide_check
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/guide/render.py check
                 ${talvoren_guide} --windows ${TALVOREN_MIN_WINDOWS_VERSION} $<TARGET_FILE:Talvoren>)

install(TARGETS Talvoren RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/release/UserGuide.txt DESTINATION .)
install(CODE "
  set(TALVOREN_STAGE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(TALVOREN_VERSION \"${TALVOREN_VERSION}\")
  set(TALVOREN_RELEASE_UPDATE_HOST \"${TALVOREN_RELEASE_UPDATE_HOST}\")
  set(TALVOREN_RELEASE_REWRITING_HOST \"${TALVOREN_RELEASE_REWRITING_HOST}\")
  set(TALVOREN_RELEASE_PUBLISHER_CERTIFICATE \"${TALVOREN_RELEASE_PUBLISHER_CERTIFICATE}\")
  set(TALVOREN_SIGN_CERT \"${TALVOREN_SIGN_CERT}\")
  set(TALVOREN_SIGN_KEY \"${TALVOREN_SIGN_KEY}\")
  set(TALVOREN_SIGN_CA \"${TALVOREN_SIGN_CA}\")
  set(TALVOREN_RELEASE_KEY \"${TALVOREN_RELEASE_KEY}\")
  set(TALVOREN_MACHINE \"${talvoren_machine}\")
  set(TALVOREN_UPDATE_DIR \"${TALVOREN_UPDATE_DIR}\")
  set(TALVOREN_REFERENCE_SERVICE \"${TALVOREN_REFERENCE_SERVICE}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/ReleaseStage.cmake\")
")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Talvoren)
set(CPACK_PACKAGE_VERSION ${TALVOREN_VERSION})
set(CPACK_PACKAGE_FILE_NAME Talvoren-${TALVOREN_VERSION}-${talvoren_arch})
set(CPACK_PACKAGE_VENDOR Talvoren)
include(CPack)

# Packs the built tree with a throw-away certificate and release key, and checks the result.
add_test(NAME release_package_check
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/release_check.sh ${CMAKE_BINARY_DIR}
                 ${TALVOREN_REFERENCE_SERVICE} ${TALVOREN_VERSION} ${talvoren_arch} ${talvoren_machine}
                 ${TALVOREN_RELEASE_UPDATE_HOST} ${TALVOREN_RELEASE_REWRITING_HOST})
