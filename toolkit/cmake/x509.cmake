# Link verification and the certificate utilities decide validity by
# instants: run their time tests once more under three host zones.
if(TARGET qltoolkit_tests)
  foreach(zone UTC Asia/Seoul America/New_York)
    string(REPLACE "/" "_" zone_name "${zone}")
    add_test(NAME qltoolkit_x509_time_under_${zone_name}
             COMMAND qltoolkit_tests "--gtest_filter=CertLinkTime*:CertUtilTime*:PkitsTime*")
    set_tests_properties(qltoolkit_x509_time_under_${zone_name} PROPERTIES
      ENVIRONMENT "TZ=${zone};QUELLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
