# Sources of the VXE_V_ C interface (engine/channel/api). The placeholder refuses every entry that
# is not built yet. The engine and encoder-channel entries need the engine's sub-interfaces and the
# interface's callback adapters and capture handle; once those are in the tree they are built and
# the placeholder leaves their entries out.
set(LUMORA_ENGINE_CHANNEL_API_SOURCES "${CMAKE_CURRENT_LIST_DIR}/vxe_v_unavailable.cpp")
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../core/vie_base.h"
   AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/vxe_v_callback_adapters.h"
   AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture_internal.h")
  list(APPEND LUMORA_ENGINE_CHANNEL_API_SOURCES
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_engine.cpp"
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_channel.cpp"
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_params.cpp")
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/vxe_v_unavailable.cpp"
                              PROPERTIES COMPILE_DEFINITIONS LUMORA_VXE_V_ENGINE_API_BUILT)
endif()
