# The certificate object's validity texts and day counts compare instants:
# run their tests once more under three host zones.
if(TARGET qltoolkit_tests)
  foreach(zone UTC Asia/Seoul America/New_York)
    string(REPLACE "/" "_" zone_name "${zone}")
    add_test(NAME qltoolkit_certobject_time_under_${zone_name}
             COMMAND qltoolkit_tests "--gtest_filter=CertObjectTime*")
    set_tests_properties(qltoolkit_certobject_time_under_${zone_name} PROPERTIES
      ENVIRONMENT "TZ=${zone};QUELLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
