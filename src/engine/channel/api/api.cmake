# Sources of the VXE_V_ C interface (engine/channel/api). Until the engine is built this is the
# placeholder that refuses every entry.
set(LUMORA_ENGINE_CHANNEL_API_SOURCES "${CMAKE_CURRENT_LIST_DIR}/vxe_v_unavailable.cpp")
