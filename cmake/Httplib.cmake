# cpp-httplib: the app's local web server and the servers that tests start
# on loopback. Debian's package is a header with a shared library; the
# Windows build has the whole library as one header.
add_library(tavlin_httplib INTERFACE)
if(TAVLIN_PLATFORM STREQUAL "linux")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(tavlin_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
else()
  find_path(TAVLIN_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  target_include_directories(tavlin_httplib SYSTEM INTERFACE ${TAVLIN_HTTPLIB_INCLUDE_DIR})
  target_compile_definitions(tavlin_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(tavlin_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
endif()
