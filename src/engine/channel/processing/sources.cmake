# Pre-processing (decimation, resampling, mirroring) and pixel-format conversion of the channel
# layer; appended to the engine channel library by its CMakeLists.
list(APPEND LUMORA_CHANNEL_PROCESSING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/interpolator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spatial_resampler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_decimator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_processing.cpp)
