if(QUELLON_TESTS)
  # A page in a real browser signs through the service with a store's set,
  # and openssl verifies the SignedData.
  add_test(NAME service_browser_sign
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/browser/run_sign_browser_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/browser-sign-test $<TARGET_FILE:TavroLocalServer> ${Python3_EXECUTABLE})
  set_tests_properties(service_browser_sign PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 400 LABELS browser)
endif()
