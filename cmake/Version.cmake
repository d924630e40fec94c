# The program's version, given once by project(VERSION): the Windows version record and manifest,
# and the packages' names and metadata take it from the variables below.
#   LUMIVEX_FILE_VERSION         1.0.0.0   the record's file version and the manifest's identity
#   LUMIVEX_FILE_VERSION_COMMAS  1,0,0,0   the record's fixed part
#   LUMIVEX_PRODUCT_VERSION      1.0       the record's product version and the version dialog's line
#   LUMIVEX_PACKAGE_VERSION      1.0.0     the release files' names
set(LUMIVEX_FILE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
if(NOT LUMIVEX_FILE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION) must have four parts, e.g. 1.0.0.0, not ${PROJECT_VERSION}")
endif()
set(LUMIVEX_FILE_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
set(LUMIVEX_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(LUMIVEX_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")

# The version dialog's line is fixed text of the program, not read from the record at run time: a
# version changed here without it (or it without the version) stops the build.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/core/Texts.h lumivex_version_line REGEX "VersionLine = \"")
string(REGEX REPLACE ".*VersionLine = \"([^\"]*)\".*" "\\1" lumivex_version_line "${lumivex_version_line}")
if(NOT lumivex_version_line STREQUAL "Lumivex Version ${LUMIVEX_PRODUCT_VERSION}")
  message(FATAL_ERROR "src/core/Texts.h: the version dialog says \"${lumivex_version_line}\", "
                      "but the project's version is ${PROJECT_VERSION} (\"Lumivex Version ${LUMIVEX_PRODUCT_VERSION}\")")
endif()
