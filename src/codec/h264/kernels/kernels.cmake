# Sources of the H.264 encoder's kernels; included by src/codec/h264/CMakeLists.txt. The NEON
# sources compile to nothing except on arm64, the x86 sources to nothing except on x86-64. The list is fixed: a file that happens to lie in the
# folder is never picked up.
set(_kernels_dir "${CMAKE_CURRENT_LIST_DIR}")
set(LUMORA_H264_KERNEL_SOURCES
    "${_kernels_dir}/kernels_init.cpp"
    "${_kernels_dir}/pixel_c.cpp"
    "${_kernels_dir}/predict_c.cpp"
    "${_kernels_dir}/dct_c.cpp"
    "${_kernels_dir}/quant_c.cpp"
    "${_kernels_dir}/mc_c.cpp"
    "${_kernels_dir}/deblock_c.cpp"
    "${_kernels_dir}/pixel_neon.cpp"
    "${_kernels_dir}/predict_neon.cpp"
    "${_kernels_dir}/dct_neon.cpp"
    "${_kernels_dir}/quant_neon.cpp"
    "${_kernels_dir}/mc_neon.cpp"
    "${_kernels_dir}/deblock_neon.cpp"
    "${_kernels_dir}/pixel_x86.cpp"
    "${_kernels_dir}/predict_x86.cpp"
    "${_kernels_dir}/dct_x86.cpp"
    "${_kernels_dir}/quant_x86.cpp"
    "${_kernels_dir}/mc_x86.cpp"
    "${_kernels_dir}/deblock_x86.cpp")
unset(_kernels_dir)
