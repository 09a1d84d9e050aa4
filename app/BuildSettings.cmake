# Settings fixed when the build is configured, written into the code as its facts.

set(CORVANE_SITE "" CACHE STRING
    "The maker's site (https://host): help, feedback, legal and privacy pages, the site name in texts; empty: none, and the commands that open its pages are unavailable")
set(CORVANE_COPYRIGHT "© 2026 Corvane" CACHE STRING "The copyright line")
set(CORVANE_BUILD_CODE "" CACHE STRING
    "The build code (five characters); empty: the minutes since 2026-01-01 00:00 UTC when the build is configured")
set(CORVANE_PAGES "${CMAKE_SOURCE_DIR}/resources" CACHE PATH
    "The folder holding the local Help and Legal pages")
set(CORVANE_STATUS_KEY "" CACHE STRING
    "The Ed25519 public key (base64 of 32 bytes) that signs the status file; empty: no status request is made")
set(CORVANE_UPDATE_KEY "" CACHE STRING
    "The Ed25519 public key (base64 of 32 bytes) that signs update files; empty: Corvane can't update itself")
set(CORVANE_IDENTIFIER "app.corvane.Corvane" CACHE STRING
    "The identifier an installed app folder's app-info.json must name for Corvane to update it")
set(CORVANE_LEGACY_FOLDER "Vantrel" CACHE STRING
    "The folder of the earlier product's settings under XDG_CONFIG_HOME, read once by the settings migration")

# Only a plain https address of a host: the pages open in the web browser as they are.
string(REGEX REPLACE "/$" "" corvane_site "${CORVANE_SITE}")
if(NOT corvane_site STREQUAL "" AND NOT corvane_site MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "CORVANE_SITE must be https://host, not \"${CORVANE_SITE}\"")
endif()
foreach(key CORVANE_STATUS_KEY CORVANE_UPDATE_KEY)
    if(NOT ${key} STREQUAL "" AND NOT ${key} MATCHES "^[A-Za-z0-9+/]+=*$")
        message(FATAL_ERROR "${key} must be base64 text, not \"${${key}}\"")
    endif()
endforeach()
if(NOT CORVANE_IDENTIFIER MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "CORVANE_IDENTIFIER must be letters, digits, dots and dashes, not \"${CORVANE_IDENTIFIER}\"")
endif()
if(CORVANE_LEGACY_FOLDER MATCHES "[/\\]|^\\.\\.?$|^$")
    message(FATAL_ERROR "CORVANE_LEGACY_FOLDER must be one folder name, not \"${CORVANE_LEGACY_FOLDER}\"")
endif()

set(corvane_build_code "${CORVANE_BUILD_CODE}")
if(corvane_build_code STREQUAL "")
    set(alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ")
    string(TIMESTAMP now "%s" UTC)
    math(EXPR minutes "(${now} - 1767225600) / 60")
    if(minutes LESS 0)
        set(minutes 0)
    endif()
    foreach(place RANGE 4)
        math(EXPR digit "${minutes} % 32")
        string(SUBSTRING "${alphabet}" ${digit} 1 character)
        string(PREPEND corvane_build_code "${character}")
        math(EXPR minutes "${minutes} / 32")
    endforeach()
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/platform/AppInfoBuiltIn.cpp.in"
               "${CMAKE_CURRENT_BINARY_DIR}/AppInfoBuiltIn.cpp" @ONLY)
target_sources(corvane_platform PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/AppInfoBuiltIn.cpp")
if(TARGET corvane_shell)
    target_compile_definitions(corvane_shell PRIVATE
        "CORVANE_LEGACY_FOLDER=\"${CORVANE_LEGACY_FOLDER}\"")
endif()
