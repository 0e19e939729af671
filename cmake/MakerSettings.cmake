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
# Values still to come here, as the parts that use them are built: the
# application host of the local server certificate, the update feed, and the
# error-reporting DSN with its scrambling key.

set(TAVLIN_VERIFICATION_API_BASE_URL "https://verify.tavlin.invalid" CACHE STRING
    "Base address of the maker's verification API: https, the host and an optional port, no path")
set(TAVLIN_VERIFICATION_API_PIN_SHA256
    "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "SHA-256 of the DER SubjectPublicKeyInfo of a key in the verification API server's chain, as 64 lower-case hex digits")

# A bad value fails the build here rather than every request of the user.
function(tavlin_check_https_base_url variable)
  set(url "${${variable}}")
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(name "${label}(\\.${label})*")
  set(ipv6 "\\[[0-9A-Fa-f:.]+\\]")
  if(NOT url MATCHES "^https://(${name}|${ipv6})(:([0-9]+))?$")
    message(FATAL_ERROR "${variable} must be https://HOST or https://HOST:PORT with no path, "
                        "user or trailing slash; it is \"${url}\"")
  endif()
  if(url MATCHES ":([0-9]+)$")
    set(port "${CMAKE_MATCH_1}")
    if(port LESS 1 OR port GREATER 65535)
      message(FATAL_ERROR "${variable}: the port ${port} lies outside 1 to 65535")
    endif()
  endif()
endfunction()

function(tavlin_check_sha256_hex variable)
  set(value "${${variable}}")
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 64 OR NOT value MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${variable} must be 64 lower-case hexadecimal digits; it is \"${value}\"")
  endif()
endfunction()

tavlin_check_https_base_url(TAVLIN_VERIFICATION_API_BASE_URL)
tavlin_check_sha256_hex(TAVLIN_VERIFICATION_API_PIN_SHA256)

message(STATUS "Verification API: ${TAVLIN_VERIFICATION_API_BASE_URL}, pinned key ${TAVLIN_VERIFICATION_API_PIN_SHA256}")

set(TAVLIN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/maker_settings.h.in
               ${TAVLIN_GENERATED_DIR}/sdk/maker_settings.h @ONLY)
