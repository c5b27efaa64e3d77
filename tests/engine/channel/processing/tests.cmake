# Pre-processing and pixel-format conversion tests (included by the channel tests' CMakeLists).
set(_processing_tests_dir ${CMAKE_CURRENT_LIST_DIR}/..)
foreach(_name conversion decimator resampler preprocess)
  lumora_add_test(engine_channel_processing_${_name}_test
                  SOURCES ${_processing_tests_dir}/processing_${_name}_test.cpp
                  LIBS lumora_engine_channel Libyuv::libyuv LABEL engine_channel)
endforeach()
