# Sources of the VXE_V_ C interface (engine/channel/api): the engine and encoder-channel entries,
# the capture channels, the callback adapters and the statistics entries.
set(LUMORA_ENGINE_CHANNEL_API_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_engine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_channel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_params.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_internal_ops.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture_camera.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_callback_adapters.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_stats.cpp")
