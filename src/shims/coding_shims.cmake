# Stand-ins used by the engine's coding layer: hardware compression sessions.
set(LUMORA_SHIMS_CODING_SOURCES vt_compression_session.cpp)
