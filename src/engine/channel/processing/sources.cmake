# Pre-processing (decimation, resampling, mirroring) and pixel-format conversion of the channel
# layer; appended to the engine channel library by its CMakeLists.
list(APPEND LUMORA_CHANNEL_PROCESSING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/video_conversion.cpp)
