# The Java bindings. javac compiles com.korvel.jqltoolkit and writes the JNI
# header of its natives, which the C++ natives include: a Java declaration
# that does not match its native fails the build. jni.h comes from the same
# JDK as javac.
find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
include(UseJava)
add_jar(jqltoolkit
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/java/com/korvel/jqltoolkit.java
        GENERATE_NATIVE_HEADERS jqltoolkit-native)
get_filename_component(quellon_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(quellon_jdk "${quellon_javac}" DIRECTORY)
get_filename_component(quellon_jdk "${quellon_jdk}" DIRECTORY)
if(NOT EXISTS "${quellon_jdk}/include/jni.h")
  message(FATAL_ERROR "jni.h not found beside ${quellon_javac}")
endif()
target_include_directories(qltoolkit_core PRIVATE "${quellon_jdk}/include" "${quellon_jdk}/include/linux")
target_link_libraries(qltoolkit_core PRIVATE jqltoolkit-native)

if(QUELLON_TESTS)
  get_target_property(quellon_jni_header_dir jqltoolkit-native INTERFACE_INCLUDE_DIRECTORIES)
  # Every native the class declares leaves libQLToolkit, and no other.
  add_test(NAME jqltoolkit_symbols
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/java/test/check_jni_symbols.py
                   $<TARGET_FILE:QLToolkit> ${quellon_jni_header_dir}/com_korvel_jqltoolkit.h)

  find_jar(QUELLON_JUNIT_JAR NAMES junit4 PATHS /usr/share/java REQUIRED)
  find_jar(QUELLON_HAMCREST_JAR NAMES hamcrest PATHS /usr/share/java REQUIRED)
  file(GLOB jqltoolkit_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/java/test/com/korvel/*.java)
  add_jar(jqltoolkit_tests
          SOURCES ${jqltoolkit_test_sources}
          INCLUDE_JARS jqltoolkit ${QUELLON_JUNIT_JAR} ${QUELLON_HAMCREST_JAR})
  get_target_property(jqltoolkit_jar jqltoolkit JAR_FILE)
  get_target_property(jqltoolkit_tests_jar jqltoolkit_tests JAR_FILE)
  set(jqltoolkit_test_classes)
  foreach(src ${jqltoolkit_test_sources})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "Test$" AND NOT name STREQUAL "FirstCallsTest")
      list(APPEND jqltoolkit_test_classes com.korvel.${name})
    endif()
  endforeach()
  set(jqltoolkit_env "QUELLON_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUELLON_PYTHON=${Python3_EXECUTABLE}")
  if(QUELLON_SANITIZE)
    # The JVM is not built with the sanitizer, so its runtime must come
    # first; the JVM takes SIGSEGV for itself and keeps memory to the end.
    # (clang's: its shared runtime, which holds UBSan's handlers too.)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      set(quellon_asan_runtime libclang_rt.asan-x86_64.so)
    else()
      set(quellon_asan_runtime libasan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${quellon_asan_runtime}
                    OUTPUT_VARIABLE quellon_libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${quellon_libasan}")
      message(FATAL_ERROR "the sanitizer runtime ${quellon_asan_runtime} was not found")
    endif()
    list(APPEND jqltoolkit_env "LD_PRELOAD=${quellon_libasan}" "ASAN_OPTIONS=detect_leaks=0:handle_segv=0")
  endif()
  # -Xcheck:jni reports misuse of the JNI as warnings; the runner fails on
  # any of them. The first-calls race runs in a JVM of its own, so that it
  # meets the library's caches empty.
  add_test(NAME jqltoolkit_junit_runner
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/java/test/check_run_junit.py)
  foreach(run "jqltoolkit_junit;${jqltoolkit_test_classes}" "jqltoolkit_junit_first_calls;com.korvel.FirstCallsTest")
    list(POP_FRONT run test_name)
    add_test(NAME ${test_name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/java/test/run_junit.py
                     ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Dfile.encoding=UTF-8
                     -Djava.library.path=$<TARGET_FILE_DIR:QLToolkit>
                     -cp ${jqltoolkit_jar}:${jqltoolkit_tests_jar}:${QUELLON_JUNIT_JAR}:${QUELLON_HAMCREST_JAR}
                     org.junit.runner.JUnitCore ${run})
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${jqltoolkit_env}" TIMEOUT 600)
  endforeach()
  add_dependencies(jqltoolkit_tests QLToolkit)
endif()
