# Stand-ins used by the app-facing SDK layer: sample buffers, the App Group container and the
# documents folder, whole-file reads and atomic replacement, shared user defaults, device
# information and images.
set(LUMORA_SHIMS_SDK_SOURCES
    cm_sample_buffer.cpp
    app_group.cpp
    whole_file.cpp
    user_defaults.cpp
    device_info.cpp
    ui_image.cpp)
# The phone's output volume with its notifications, and named timer tasks.
list(APPEND LUMORA_SHIMS_SDK_SOURCES volume_control.cpp timer_tasks.cpp)
