# The values that belong to the maker of the product, fixed when the program
# is built. They live here and nowhere else: the build writes them into the
# generated header <build>/generated/sdk/maker_settings.h, which the SDK
# includes. A test or sandbox build points them elsewhere on the command line,
# for example at a verification API on loopback:
#
#   cmake --preset debug \
#     -DTAVLIN_VERIFICATION_API_BASE_URL=https://127.0.0.1:8443 \
#     -DTAVLIN_VERIFICATION_API_PIN_SHA256=<64 lower-case hex digits>
#
# The defaults are placeholders: the host lies under the reserved top-level
# domain "invalid", which never resolves, and the all-zero pin matches no key,
# so a build made without the maker's values can never talk to anyone.
#
# The error-reporting DSN is held by the program only in scrambled form (see
# cmake/ScrambledText.cmake): the generated source
# <build>/generated/app/error_reporting_dsn.cpp carries the scrambled Base64
# constant and the key text, never the plain DSN. The default reaches nobody.
#
# The companion app's brand table (display name, loopback ports, update
# feed, install-id key name) is built from the TAVLIN_BRAND_* values into a
# generated source, <build>/generated/app/brand_table.cpp.

set(TAVLIN_VERIFICATION_API_BASE_URL "https://verify.tavlin.invalid" CACHE STRING
    "Base address of the maker's verification API: https, the host and an optional port, no path")
set(TAVLIN_VERIFICATION_API_PIN_SHA256
    "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "SHA-256 of the DER SubjectPublicKeyInfo of a key in the verification API server's chain, as 64 lower-case hex digits")

# A bad value fails the build here rather than every request of the user.
# A host name or an IPv6 literal in brackets, as a regular expression:
set(TAVLIN_HOST_LABEL_PATTERN "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
set(TAVLIN_HOST_PATTERN
    "(${TAVLIN_HOST_LABEL_PATTERN}(\\.${TAVLIN_HOST_LABEL_PATTERN})*|\\[[0-9A-Fa-f:.]+\\])")

# The port that `text` names with `port_pattern` (its first group), if any, lies in 1 to 65535.
function(tavlin_check_port_in_url variable text port_pattern)
  if(text MATCHES "${port_pattern}")
    set(port "${CMAKE_MATCH_1}")
    if(port LESS 1 OR port GREATER 65535)
      message(FATAL_ERROR "${variable}: the port ${port} lies outside 1 to 65535")
    endif()
  endif()
endfunction()

function(tavlin_check_https_base_url variable)
  set(url "${${variable}}")
  if(NOT url MATCHES "^https://${TAVLIN_HOST_PATTERN}(:([0-9]+))?$")
    message(FATAL_ERROR "${variable} must be https://HOST or https://HOST:PORT with no path, "
                        "user or trailing slash; it is \"${url}\"")
  endif()
  tavlin_check_port_in_url(${variable} "${url}" ":([0-9]+)$")
endfunction()

function(tavlin_check_sha256_hex variable)
  set(value "${${variable}}")
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 64 OR NOT value MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${variable} must be 64 lower-case hexadecimal digits; it is \"${value}\"")
  endif()
endfunction()

function(tavlin_check_port variable)
  set(value "${${variable}}")
  if(NOT value MATCHES "^[0-9]+$" OR value LESS 1 OR value GREATER 65535)
    message(FATAL_ERROR "${variable} must be a port number from 1 to 65535; it is \"${value}\"")
  endif()
endfunction()

function(tavlin_check_not_blank variable)
  string(STRIP "${${variable}}" value)
  if(value STREQUAL "")
    message(FATAL_ERROR "${variable} must not be empty")
  endif()
endfunction()

set(TAVLIN_APPLICATION_HOST_URL "https://app.tavlin.invalid" CACHE STRING
    "Base address of the maker's application host (local server certificate, default update feed): https, the host and an optional port, no path")
set(TAVLIN_BRAND_DISPLAY_NAME "Tavlin Verify" CACHE STRING
    "The brand's display name: tray tooltip and dialog texts")
set(TAVLIN_BRAND_HTTP_PORT "52516" CACHE STRING "Loopback port of the local API, plain HTTP")
set(TAVLIN_BRAND_HTTPS_PORT "52517" CACHE STRING "Loopback port of the local API, HTTPS")
set(TAVLIN_BRAND_UPDATE_URL "" CACHE STRING
    "Address of the update feed (https, ending in /); empty means TAVLIN_APPLICATION_HOST_URL/windows/")
set(TAVLIN_BRAND_REGISTRY_KEY_NAME "TavlinVerify" CACHE STRING
    "Registry key name of the install id: a name under HKEY_CURRENT_USER\\Software, or a full key path")

set(TAVLIN_ERROR_REPORTING_DSN "https://00000000000000000000000000000000@errors.tavlin.invalid/1" CACHE STRING
    "DSN of the error-reporting project: SCHEME://PUBLIC_KEY[:SECRET]@HOST[:PORT][/PATH]/PROJECT_ID, http or https")
set(TAVLIN_ERROR_REPORTING_DSN_KEY "TavlinVerify.ErrorReporting" CACHE STRING
    "Text whose UTF-8 bytes scramble the error-reporting DSN in the program (not empty)")

# SCHEME://PUBLIC_KEY[:SECRET]@HOST[:PORT][/PATH_PREFIX]/PROJECT_ID, as
# SentryDsn reads it at run time. The message quotes no part of the DSN:
# it holds the project's key.
function(tavlin_check_dsn variable)
  set(dsn "${${variable}}")
  set(part "[^:@/?#\\ ]")
  if(NOT dsn MATCHES "^https?://${part}+(:[^@/?#\\ ]*)?@${TAVLIN_HOST_PATTERN}(:[0-9]+)?(/${part}+)*/${part}+$")
    message(FATAL_ERROR "${variable} must be SCHEME://PUBLIC_KEY@HOST[:PORT][/PATH]/PROJECT_ID "
                        "with the scheme http or https, and no query, fragment or trailing slash")
  endif()
  tavlin_check_port_in_url(${variable} "${dsn}" "@[^/]*:([0-9]+)/")
endfunction()

# The sandbox build replaces the values above with the sandbox's.
include(${CMAKE_CURRENT_LIST_DIR}/Sandbox.cmake)

tavlin_check_https_base_url(TAVLIN_VERIFICATION_API_BASE_URL)
tavlin_check_sha256_hex(TAVLIN_VERIFICATION_API_PIN_SHA256)
tavlin_check_https_base_url(TAVLIN_APPLICATION_HOST_URL)
tavlin_check_not_blank(TAVLIN_BRAND_DISPLAY_NAME)
tavlin_check_port(TAVLIN_BRAND_HTTP_PORT)
tavlin_check_port(TAVLIN_BRAND_HTTPS_PORT)
if(TAVLIN_BRAND_HTTP_PORT EQUAL TAVLIN_BRAND_HTTPS_PORT)
  message(FATAL_ERROR "TAVLIN_BRAND_HTTP_PORT and TAVLIN_BRAND_HTTPS_PORT must differ")
endif()
tavlin_check_not_blank(TAVLIN_BRAND_REGISTRY_KEY_NAME)
if(TAVLIN_BRAND_UPDATE_URL STREQUAL "")
  set(TAVLIN_BRAND_UPDATE_URL_EFFECTIVE "${TAVLIN_APPLICATION_HOST_URL}/windows/")
else()
  set(TAVLIN_BRAND_UPDATE_URL_EFFECTIVE "${TAVLIN_BRAND_UPDATE_URL}")
endif()
if(NOT TAVLIN_BRAND_UPDATE_URL_EFFECTIVE MATCHES "^https://[^/?#@ ]+(/[^?# ]*)?/$")
  message(FATAL_ERROR "TAVLIN_BRAND_UPDATE_URL must be an https address ending in /; it is \"${TAVLIN_BRAND_UPDATE_URL}\"")
endif()

tavlin_check_dsn(TAVLIN_ERROR_REPORTING_DSN)
if(TAVLIN_ERROR_REPORTING_DSN_KEY STREQUAL "")
  message(FATAL_ERROR "TAVLIN_ERROR_REPORTING_DSN_KEY must not be empty")
endif()
string(HEX "${TAVLIN_ERROR_REPORTING_DSN_KEY}" TAVLIN_ERROR_REPORTING_DSN_KEY_HEX)
if(TAVLIN_ERROR_REPORTING_DSN_KEY_HEX MATCHES "^([0-9a-f][0-9a-f])*([01][0-9a-f]|7f)")
  message(FATAL_ERROR "TAVLIN_ERROR_REPORTING_DSN_KEY must not hold control characters")
endif()

message(STATUS "Verification API: ${TAVLIN_VERIFICATION_API_BASE_URL}, pinned key ${TAVLIN_VERIFICATION_API_PIN_SHA256}")
message(STATUS "Application host: ${TAVLIN_APPLICATION_HOST_URL}, update feed ${TAVLIN_BRAND_UPDATE_URL_EFFECTIVE}")

# A value as the body of a C++ string literal.
function(tavlin_cxx_string_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
tavlin_cxx_string_literal(TAVLIN_BRAND_DISPLAY_NAME_LITERAL "${TAVLIN_BRAND_DISPLAY_NAME}")
tavlin_cxx_string_literal(TAVLIN_BRAND_HTTP_PORT_LITERAL "${TAVLIN_BRAND_HTTP_PORT}")
tavlin_cxx_string_literal(TAVLIN_BRAND_HTTPS_PORT_LITERAL "${TAVLIN_BRAND_HTTPS_PORT}")
tavlin_cxx_string_literal(TAVLIN_BRAND_UPDATE_URL_LITERAL "${TAVLIN_BRAND_UPDATE_URL_EFFECTIVE}")
tavlin_cxx_string_literal(TAVLIN_BRAND_REGISTRY_KEY_NAME_LITERAL "${TAVLIN_BRAND_REGISTRY_KEY_NAME}")
tavlin_cxx_string_literal(TAVLIN_APPLICATION_HOST_URL_LITERAL "${TAVLIN_APPLICATION_HOST_URL}")
tavlin_cxx_string_literal(TAVLIN_DEFAULT_UPDATE_URL_LITERAL "${TAVLIN_APPLICATION_HOST_URL}/windows/")

tavlin_cxx_string_literal(TAVLIN_ERROR_REPORTING_DSN_KEY_LITERAL "${TAVLIN_ERROR_REPORTING_DSN_KEY}")
include(ScrambledText)
tavlin_scramble_base64(TAVLIN_ERROR_REPORTING_DSN_SCRAMBLED
                       "${TAVLIN_ERROR_REPORTING_DSN}" "${TAVLIN_ERROR_REPORTING_DSN_KEY}")
# Only the host goes to the log: the DSN holds the project's key.
string(REGEX REPLACE "^[^@]*@([^/:]*).*$" "\\1" TAVLIN_ERROR_REPORTING_HOST "${TAVLIN_ERROR_REPORTING_DSN}")
message(STATUS "Error reporting: ingest host ${TAVLIN_ERROR_REPORTING_HOST}")

set(TAVLIN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/maker_settings.h.in
               ${TAVLIN_GENERATED_DIR}/sdk/maker_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/brand_table.cpp.in
               ${TAVLIN_GENERATED_DIR}/app/brand_table.cpp @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/error_reporting_dsn.cpp.in
               ${TAVLIN_GENERATED_DIR}/app/error_reporting_dsn.cpp @ONLY)
