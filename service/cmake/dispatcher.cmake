# The signing manager calls the web toolkit's QLWT_ interface.
if(QUELLON_FUZZ AND NOT QUELLON_TESTS)
  # A fuzz-only build takes the web toolkit and the PKI toolkit as their
  # static parts (one toolkit object all the same). Beside the tests the
  # shared libraries stay, so the tests run the objects they always do.
  target_link_libraries(qlservice PUBLIC qlwebtoolkit qltoolkit_core qlcrypto qlcp949 OpenSSL::Crypto)
else()
  target_link_libraries(qlservice PUBLIC QuellonWebToolkitV2)
endif()
# Only the interface header: the toolkit object lives once, in the shared
# library, never in a second static copy.
target_include_directories(qlservice PUBLIC ${PROJECT_SOURCE_DIR}/webtoolkit/src)

if(QUELLON_TESTS)
  # A real browser asks for the signing operations through the bridging page.
  add_test(NAME service_browser_signing
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/browser/run_signing_browser_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/browser-signing-test $<TARGET_FILE:TavroLocalServer>)
  set_tests_properties(service_browser_signing PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 400 LABELS browser)
endif()
