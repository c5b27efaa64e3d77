// x86-64 members of the deblocking slots.
#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

void x86_InitDeblockFxn(QV264E_FXN_TABLE * /*pTable*/, uint32_t /*uiCpu*/) {}

#endif  // __x86_64__
