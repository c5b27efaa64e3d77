// x86-64 members of the transform and scan slots.
#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

void x86_InitDctFxn(QV264E_FXN_TABLE * /*pTable*/, uint32_t /*uiCpu*/) {}

void x86_InitZigzagFxn(QV264E_FXN_TABLE * /*pTable*/, uint32_t /*uiCpu*/) {}

#endif  // __x86_64__
