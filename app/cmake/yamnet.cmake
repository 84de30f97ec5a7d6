# The audio classifier: its embedded data (class map, and the weights when given), the
# weight converter, the generated test weights, the numpy reference check and the XNNPACK
# reference of the benchmark. Included at the end of CMakeLists.txt.

enable_language(ASM)

set(KROA_YAMNET_BIN "" CACHE FILEPATH
  "Classifier weights (yamnet.bin, made by kroa-yamnet-convert) to link into the program")
set(KROA_YAMNET_CLASS_MAP ${CMAKE_CURRENT_SOURCE_DIR}/model/yamnet_class_map.csv)
set(KROA_YAMNET_WEIGHTS_ASM "")
if(KROA_YAMNET_BIN)
  get_filename_component(KROA_YAMNET_BIN "${KROA_YAMNET_BIN}" ABSOLUTE)
  if(NOT EXISTS "${KROA_YAMNET_BIN}")
    message(FATAL_ERROR "KROA_YAMNET_BIN: ${KROA_YAMNET_BIN} does not exist")
  endif()
  file(SIZE "${KROA_YAMNET_BIN}" _yamnet_bin_size)
  file(READ "${KROA_YAMNET_BIN}" _yamnet_bin_magic LIMIT 8 HEX)
  if(NOT _yamnet_bin_size EQUAL 7458974 OR NOT _yamnet_bin_magic STREQUAL "4b52594d31000000")
    message(FATAL_ERROR "KROA_YAMNET_BIN: ${KROA_YAMNET_BIN} is not a KRYM1 blob of 7458974 bytes")
  endif()
  string(CONCAT KROA_YAMNET_WEIGHTS_ASM
    "    .balign 64\n"
    "    .globl kroa_yamnet_bin_start\n"
    "    .type kroa_yamnet_bin_start, @object\n"
    "kroa_yamnet_bin_start:\n"
    "    .incbin \"${KROA_YAMNET_BIN}\"\n"
    "    .globl kroa_yamnet_bin_end\n"
    "kroa_yamnet_bin_end:\n")
  set_source_files_properties(src/yamnet/embedded_model.cpp PROPERTIES
    COMPILE_DEFINITIONS KROA_HAS_YAMNET_BIN=1)
  message(STATUS "Classifier weights: ${KROA_YAMNET_BIN}")
else()
  message(STATUS "Classifier weights: none (set KROA_YAMNET_BIN to link a yamnet.bin)")
endif()
set(_yamnet_embed_s ${CMAKE_CURRENT_BINARY_DIR}/yamnet_embed.S)
configure_file(cmake/yamnet_embed.S.in ${_yamnet_embed_s} @ONLY)
set_source_files_properties(${_yamnet_embed_s} PROPERTIES
  OBJECT_DEPENDS "${KROA_YAMNET_CLASS_MAP};${KROA_YAMNET_BIN}")
target_sources(kroa_core PRIVATE ${_yamnet_embed_s})

# Converts the published Keras weights (HDF5) into yamnet.bin. Only this tool links HDF5.
find_package(HDF5 REQUIRED COMPONENTS C)
add_library(kroa_yamnet_convert STATIC tools/yamnet_convert_lib.cpp)
target_include_directories(kroa_yamnet_convert PUBLIC tools)
target_link_libraries(kroa_yamnet_convert PUBLIC kroa_core HDF5::HDF5)
add_executable(kroa-yamnet-convert tools/yamnet_convert.cpp)
target_link_libraries(kroa-yamnet-convert PRIVATE kroa_yamnet_convert)

if(KROA_BUILD_TESTS)
  # Seeded, He-scaled weights of the right layout for tests and benchmarks (not a model).
  add_executable(kroa-yamnet-testblob tools/yamnet_testblob.cpp)
  target_link_libraries(kroa-yamnet-testblob PRIVATE kroa_core)
  set(KROA_YAMNET_TEST_BLOB ${CMAKE_CURRENT_BINARY_DIR}/yamnet_test.bin)
  add_custom_command(OUTPUT ${KROA_YAMNET_TEST_BLOB}
    COMMAND kroa-yamnet-testblob ${KROA_YAMNET_TEST_BLOB}
    DEPENDS kroa-yamnet-testblob
    COMMENT "Generating the classifier test weights")
  add_custom_target(kroa_yamnet_test_blob DEPENDS ${KROA_YAMNET_TEST_BLOB})

  add_dependencies(kroa_tests kroa_yamnet_test_blob)
  target_compile_definitions(kroa_tests PRIVATE KROA_YAMNET_TEST_BLOB="${KROA_YAMNET_TEST_BLOB}")
  if(KROA_YAMNET_BIN)
    target_compile_definitions(kroa_tests PRIVATE KROA_TEST_EXPECT_MODEL=1)
  endif()

  add_executable(kroa_yamnet_convert_tests tools/yamnet_convert_test.cpp)
  target_link_libraries(kroa_yamnet_convert_tests PRIVATE
    kroa_yamnet_convert kroa_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(kroa_yamnet_convert_tests PRIVATE
    KROA_YAMNET_CONVERT="$<TARGET_FILE:kroa-yamnet-convert>")
  add_dependencies(kroa_yamnet_convert_tests kroa-yamnet-convert)
  gtest_discover_tests(kroa_yamnet_convert_tests
    TEST_PREFIX "yamnet." PROPERTIES LABELS yamnet DISCOVERY_TIMEOUT 60)

  # The independent float64 reference (numpy) against this build's front end and network.
  add_executable(kroa-yamnet-dump tools/yamnet_dump.cpp)
  target_link_libraries(kroa-yamnet-dump PRIVATE kroa_core)
  add_dependencies(kroa-yamnet-dump kroa_yamnet_test_blob)
  # Debian's python3-numpy belongs to the system interpreter, which another python3 earlier
  # on the PATH may hide.
  set(KROA_NUMPY_PYTHON "")
  foreach(py IN ITEMS ${KROA_PYTHON3} /usr/bin/python3)
    execute_process(COMMAND ${py} -c "import numpy" RESULT_VARIABLE _numpy_missing
      OUTPUT_QUIET ERROR_QUIET)
    if(_numpy_missing EQUAL 0)
      set(KROA_NUMPY_PYTHON ${py})
      break()
    endif()
  endforeach()
  if(NOT KROA_NUMPY_PYTHON)
    message(FATAL_ERROR "no python3 with numpy (scripts/install-deps.sh installs python3-numpy)")
  endif()
  add_test(NAME yamnet.numpy_reference
    COMMAND ${KROA_NUMPY_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/yamnet_reference.py
      --dump $<TARGET_FILE:kroa-yamnet-dump> --blob ${KROA_YAMNET_TEST_BLOB})
  set_tests_properties(yamnet.numpy_reference PROPERTIES LABELS yamnet TIMEOUT 600)

  if(TARGET kroa_bench)
    add_dependencies(kroa_bench kroa_yamnet_test_blob)
    target_compile_definitions(kroa_bench PRIVATE KROA_YAMNET_TEST_BLOB="${KROA_YAMNET_TEST_BLOB}")
    target_include_directories(kroa_bench PRIVATE tests)
    # References measured beside Kroa's network: XNNPACK, and OpenBLAS for the products.
    find_library(KROA_XNNPACK XNNPACK REQUIRED)
    find_library(KROA_PTHREADPOOL pthreadpool REQUIRED)
    pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
    target_link_libraries(kroa_bench PRIVATE ${KROA_XNNPACK} ${KROA_PTHREADPOOL} PkgConfig::OPENBLAS)
  endif()
endif()
