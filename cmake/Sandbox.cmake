# The sandbox build (`cmake --preset sandbox`): the maker's settings point at
# the sandbox of the maker's services, tools/sandbox/sandbox.py, on its fixed
# loopback ports, and the pin is the key hash of the intermediate authority
# that the sandbox keeps in this build's directory. Configuring runs the
# sandbox's `pki` command, which makes the authorities once and prints the
# pin and the addresses; a later configure reuses them, so the pin stays.
# Included by MakerSettings.cmake before its checks.
#
# Running what this build makes:
#   /usr/bin/python3 -I tools/sandbox/sandbox.py serve --state-dir build/sandbox/sandbox-state
#   SSL_CERT_FILE=build/sandbox/sandbox-state/trust-bundle.pem build/sandbox/...

option(TAVLIN_SANDBOX "Point the maker's settings at the sandbox of tools/sandbox on 127.0.0.1" OFF)

function(tavlin_sandbox_settings)
  set(script "${PROJECT_SOURCE_DIR}/tools/sandbox/sandbox.py")
  set(state_dir "${PROJECT_BINARY_DIR}/sandbox-state")
  execute_process(
    COMMAND /usr/bin/python3 -I "${script}" pki --state-dir "${state_dir}"
    OUTPUT_VARIABLE described ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "TAVLIN_SANDBOX: `sandbox.py pki` failed (${result}); scripts/install-deps "
                        "installs what it needs (python3-cryptography, python3-jwt).\n${errors}")
  endif()
  if(errors)
    string(STRIP "${errors}" errors)
    message(STATUS "${errors}")
  endif()
  foreach(field pin apiBaseUrl appBaseUrl dsn trustBundle)
    string(JSON ${field} ERROR_VARIABLE json_error GET "${described}" ${field})
    if(json_error)
      message(FATAL_ERROR "TAVLIN_SANDBOX: `sandbox.py pki` printed no ${field}: ${json_error}")
    endif()
  endforeach()

  set(TAVLIN_SANDBOX_STATE_DIR "${state_dir}" CACHE INTERNAL "The sandbox's authorities and trust bundle")
  set(TAVLIN_VERIFICATION_API_BASE_URL "${apiBaseUrl}" CACHE STRING
      "Base address of the maker's verification API (the sandbox's)" FORCE)
  set(TAVLIN_VERIFICATION_API_PIN_SHA256 "${pin}" CACHE STRING
      "Key hash of the sandbox's pinned intermediate authority" FORCE)
  set(TAVLIN_APPLICATION_HOST_URL "${appBaseUrl}" CACHE STRING
      "Base address of the maker's application host (the sandbox's)" FORCE)
  set(TAVLIN_ERROR_REPORTING_DSN "${dsn}" CACHE STRING
      "DSN of the error-reporting project (the sandbox's ingest on the application host)" FORCE)

  # A new state (the directory removed, the script changed) configures again.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${script}" "${state_dir}/pinned-ca.pem")
  message(STATUS "Sandbox build: serve with /usr/bin/python3 -I ${script} serve --state-dir ${state_dir}; "
                 "its programs trust its root with SSL_CERT_FILE=${trustBundle}")
endfunction()

if(TAVLIN_SANDBOX)
  tavlin_sandbox_settings()
endif()
