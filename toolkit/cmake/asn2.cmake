# The time values, the validity texts and the certificate validity check must
# not depend on the host's time zone: run their tests once more under three
# zones set from outside the program (the tests also switch zones themselves).
if(TARGET qltoolkit_tests)
  foreach(zone UTC Asia/Seoul America/New_York)
    string(REPLACE "/" "_" zone_name "${zone}")
    add_test(NAME qltoolkit_time_under_${zone_name}
             COMMAND qltoolkit_tests "--gtest_filter=AsnTime*:AsnUtil*:CComUTILTime*:CertificateValidity*:X509Structures.TimeChoice*")
    set_tests_properties(qltoolkit_time_under_${zone_name} PROPERTIES
      ENVIRONMENT "TZ=${zone};QUELLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
