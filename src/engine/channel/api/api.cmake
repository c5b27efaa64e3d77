# Sources of the VXE_V_ C interface (engine/channel/api). Until the engine is built this is the
# placeholder that refuses every entry.
set(LUMORA_ENGINE_CHANNEL_API_SOURCES "${CMAKE_CURRENT_LIST_DIR}/vxe_v_unavailable.cpp")
# The capture channels, callback adapters and encoder statistics entries need the interface's
# engine record and the engine's sub-interfaces; without them their refusals stand in.
set(_vxe_v_capture_needs
    "${CMAKE_CURRENT_LIST_DIR}/vxe_v_internal.h"
    "${CMAKE_CURRENT_LIST_DIR}/../core/vie_capture.h"
    "${CMAKE_CURRENT_LIST_DIR}/../core/vie_capture_defines.h"
    "${CMAKE_CURRENT_LIST_DIR}/../core/vie_channel_observers.h"
    "${CMAKE_CURRENT_LIST_DIR}/../core/vie_codec.h")
set(LUMORA_VXE_V_CAPTURE_BUILT ON)
foreach(_need IN LISTS _vxe_v_capture_needs)
  if(NOT EXISTS "${_need}")
    set(LUMORA_VXE_V_CAPTURE_BUILT OFF)
  endif()
endforeach()
# The tests and the benchmark of these entries look at the same answer.
set_property(GLOBAL PROPERTY LUMORA_VXE_V_CAPTURE_BUILT ${LUMORA_VXE_V_CAPTURE_BUILT})
if(LUMORA_VXE_V_CAPTURE_BUILT)
  list(APPEND LUMORA_ENGINE_CHANNEL_API_SOURCES
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture.cpp"
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture_camera.cpp"
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_callback_adapters.cpp"
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_encoder_stats.cpp")
else()
  list(APPEND LUMORA_ENGINE_CHANNEL_API_SOURCES
       "${CMAKE_CURRENT_LIST_DIR}/vxe_v_capture_unavailable.cpp")
endif()
