# Stand-ins used by the video engine: the application state.
set(LUMORA_SHIMS_ENGINE_SOURCES app_state.cpp)
