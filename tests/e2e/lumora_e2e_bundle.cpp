// liblumora_e2e.so has no code of its own: it bundles the subsystem libraries and the recording
// media stand-in.
