# Sources of the reference-stream parser; included by src/codec/h264/CMakeLists.txt after the
# codec library is declared.
target_sources(lumora_codec PRIVATE
               "${CMAKE_CURRENT_LIST_DIR}/parser_api.cpp"
               "${CMAKE_CURRENT_LIST_DIR}/parser_bits.cpp"
               "${CMAKE_CURRENT_LIST_DIR}/parser_params.cpp"
               "${CMAKE_CURRENT_LIST_DIR}/parser_slice.cpp")
