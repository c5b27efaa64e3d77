// Pixel-format conversion for the channel layer: raw frames to I420, and the I420 geometry the
// resampler and the preprocessor use (centred crop or pad, in-place halving and enlargement,
// mirroring), plus buffer sizes.
//
// Layouts: every frame is packed (no row padding unless an argument says so). I420 of w x h is
// Y (w*h bytes), then U and V ((w/2)*(h/2) bytes each); YV12 has V before U; NV12 is Y, then
// interleaved U V pairs (w*(h/2) bytes); NV21 the same with V first; YUY2 is Y0 U Y1 V per pixel
// pair, UYVY U Y0 V Y1; RGB24 is B, G, R per pixel. Widths and heights are meant to be even; an
// odd size works on the truncated chroma planes ((w/2) x (h/2)) and never touches more than the
// packed size of its format.
//
// The caller guarantees the buffers hold the sizes named for each function (CalcBufferSize gives
// them). Every function returns -1 for a zero width or height and allocates nothing, except the
// in-place enlargers (ScaleI420Up2, ScaleI420Up3_2) as their comments say.
// The border colour of crops and pads is luma 0, chroma 127.
//
// Threads: the functions keep no state; any thread may call them on its own buffers.
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_CONVERSION_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_CONVERSION_H

#include <cstdint>

namespace vxe_engine {

// Pixel-format codes of the conversion functions.
enum VideoType : uint32_t {
  kVideoTypeUnknown = 0,
  kVideoTypeI420 = 1,
  kVideoTypeIYUV = 2,  // no converter
  kVideoTypeRGB24 = 3,
  kVideoTypeARGB = 4,
  kVideoTypeARGB4444 = 5,
  kVideoTypeRGB565 = 6,
  kVideoTypeARGB1555 = 7,
  kVideoTypeYUY2 = 8,
  kVideoTypeYV12 = 9,
  kVideoTypeUYVY = 10,
  kVideoTypeMJPG = 11,  // no converter
  kVideoTypeNV21 = 12,
  kVideoTypeNV12 = 13,  // converted by libyuv
  kVideoTypeBGRA = 14,
  kVideoTypeARGBMac = 15,
  kVideoTypeRGBAMac = 16,
  kVideoTypeNV12Own = 17,  // NV12 converted by the functions below
  kVideoTypeNumber = 18,
};

// Rotation in degrees: 0, 90 (clockwise), 180, -90 or 270 (anticlockwise).
using VideoRotationMode = int;
constexpr VideoRotationMode kRotateNone = 0;
constexpr VideoRotationMode kRotateClockwise = 90;
constexpr VideoRotationMode kRotate180 = 180;
constexpr VideoRotationMode kRotateAntiClockwise = -90;

// Border colour of the crop and pad functions.
constexpr uint8_t kBorderLuma = 0;
constexpr uint8_t kBorderChroma = 127;

// Sizes and dispatch.

// width * height * bits per pixel / 8 (32-bit arithmetic); unknown types count 32 bits a pixel.
uint32_t CalcBufferSize(VideoType eType, uint32_t uiWidth, uint32_t uiHeight);
// uiSize * bpp(to) / bpp(from).
uint32_t CalcBufferSize(VideoType eFrom, VideoType eTo, uint32_t uiSize);
// The conversion code of an engine raw video type (0..15); 0 for any other value.
VideoType RawVideoTypeToVplibVideoType(uint32_t uiRawType);

// Converts a frame of eType to I420 in pucDst (which holds w*h*3/2 bytes). Types 1 (I420),
// 12 (NV21) and 13 (NV12) go through libyuv with the rotation (a quarter turn gives an h x w
// frame); 3 RGB24 and 6 RGB565 ignore the rotation; 8 YUY2 and 10 UYVY use the interlaced
// variant when iInterlaced is set; 9 YV12 and 17 NV12 rotate by 0, 90, 180 or -90/270.
// Returns the I420 bytes written; 0 for types 4 and 16 (no conversion) and for type 17 with
// another rotation; -1 for a zero size, an unknown type, type 9 with another rotation, a null
// pointer or a libyuv failure.
int ConvertToI420(VideoType eType, const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight,
                  uint8_t *pucDst, int iInterlaced, VideoRotationMode iRotation);

// Frame-path NV12 converters.

// Copies uiHeight luma rows of uiWidth bytes taken uiStride bytes apart into a packed Y plane,
// then splits the first uiWidth/2 pairs of each of uiHeight/2 chroma rows (also uiStride apart)
// into packed U and V planes. 0, or -1 for a zero size, a stride below the width or a null pointer.
int H264_ConvertNV12ToI420(const uint8_t *pucY, const uint8_t *pucUV, uint8_t *pucDst,
                           uint32_t uiStride, uint32_t uiWidth, uint32_t uiHeight);
// Packed NV12 (NV21) to I420; w*h*3/2 (the I420 size), -1 for a zero size.
int ConvertNV12ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
int ConvertNV21ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
// NV12 / NV21 converted and turned by 180 degrees, a quarter turn clockwise or anticlockwise
// (the quarter turns give an h x w frame); w*h*3/2, -1 for a zero size.
int ConvertNV12ToI420AndRotate180(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                                  uint32_t uiHeight);
int ConvertNV12ToI420AndRotateClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                                        uint32_t uiHeight);
int ConvertNV12ToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint8_t *pucDst,
                                            uint32_t uiWidth, uint32_t uiHeight);
int ConvertNV21ToI420AndRotate180(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                                  uint32_t uiHeight);
int ConvertNV21ToI420AndRotateClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                                        uint32_t uiHeight);
int ConvertNV21ToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint8_t *pucDst,
                                            uint32_t uiWidth, uint32_t uiHeight);

// Other formats to I420.

// YV12 to I420 (chroma planes swapped); w*h*3/2.
int ConvertYV12ToI420(const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucDst);
// YUY2 / UYVY (even widths only) of the same size: chroma from the first row of each row pair;
// w*(h/2)*3.
int ConvertYUY2ToI420(uint32_t uiWidth, uint32_t uiHeight, const uint8_t *pucSrc, uint8_t *pucDst);
int ConvertUYVYToI420(uint32_t uiWidth, uint32_t uiHeight, const uint8_t *pucSrc, uint8_t *pucDst);
// YUY2 / UYVY of any size into a dstW x dstH frame, centred crop or pad; dstW*(dstH/2)*3. The
// interlaced forms rebuild the second row of each pair as the average of the rows above and
// below it (the last one is copied).
int ConvertYUY2ToI420(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
int ConvertUYVYToI420(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
int ConvertYUY2ToI420interlaced(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
int ConvertUYVYToI420interlaced(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
// RGB24 (B, G, R) to I420, BT.601 video range: top row first, same size; w*h*3/2.
int ConvertRGB24ToI420(uint32_t uiWidth, uint32_t uiHeight, const uint8_t *pucSrc, uint8_t *pucDst);
// RGB24 bottom row first, into a dstW x dstH frame (centred crop or pad); dstW*(dstH/2)*3.
int ConvertRGB24ToI420(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                       uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
// RGB565 (16-bit little-endian words) to I420, channels expanded to 8 bits; w*h*3/2.
int ConvertRGB565ToI420(const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight,
                        uint8_t *pucDst);
// 32-bit pixels of bytes A, R, G, B to I420; w*h*3/2.
int ConvertARGBMacToI420(uint32_t uiWidth, uint32_t uiHeight, const uint8_t *pucSrc,
                         uint8_t *pucDst);
// Planar 4:4:4 / 4:2:2 to I420; w*h*3/2, 0 on failure.
int ConvertI444ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
int ConvertI422ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
// Strided workers of the two above: 0, or -1 for a null pointer or a zero size. The luma plane
// is one block of width x height bytes (its strides are not used).
int convert_i444_to_i420(const uint8_t *pucSrcY, int iSrcYStride, const uint8_t *pucSrcU,
                         int iSrcUStride, const uint8_t *pucSrcV, int iSrcVStride, uint8_t *pucDstY,
                         int iDstYStride, uint8_t *pucDstU, int iDstUStride, uint8_t *pucDstV,
                         int iDstVStride, uint32_t uiWidth, uint32_t uiHeight);
int convert_i422_to_i420(const uint8_t *pucSrcY, int iSrcYStride, const uint8_t *pucSrcU,
                         int iSrcUStride, const uint8_t *pucSrcV, int iSrcVStride, uint8_t *pucDstY,
                         int iDstYStride, uint8_t *pucDstU, int iDstUStride, uint8_t *pucDstV,
                         int iDstVStride, uint32_t uiWidth, uint32_t uiHeight);
// I420 (type 1) or YV12 (type 9) turned a quarter turn into a dstW x dstH I420 frame that is
// first filled with the border colour, the turned picture centred; dstW*dstH*3/2, -1 for another
// type or a zero size.
int ConvertToI420AndRotateClockwise(const uint8_t *pucSrc, uint32_t uiSrcWidth,
                                    uint32_t uiSrcHeight, uint8_t *pucDst, uint32_t uiDstWidth,
                                    uint32_t uiDstHeight, VideoType eType);
int ConvertToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint32_t uiSrcWidth,
                                        uint32_t uiSrcHeight, uint8_t *pucDst, uint32_t uiDstWidth,
                                        uint32_t uiDstHeight, VideoType eType);
// I420 or YV12 reversed in rows and columns (a half turn) into I420; w*h*3/2, -1 otherwise.
int ConvertToI420AndMirrorUpDown(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                                 uint32_t uiHeight, VideoType eType);

// I420 geometry.

// Centred crop and/or pad from srcW x srcH to dstW x dstH (src and dst must not overlap): each
// side of a difference D gets D/2, except that when D/2 is odd the left (top) side gets D/2 + 1
// and the right (bottom) D/2 - 1, so chroma offsets stay exact. dstW*(dstH/2)*3, -1 for a zero
// size.
int ConvertI420ToI420(const uint8_t *pucSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiDstHeight);
// Copies into rows of uiStride bytes (chroma rows uiStride/2); 0 or w copies the packed frame;
// uiStride * (h/2) * 3, -1 for a stride below the width or a zero size.
int ConvertI420ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                      uint32_t uiStride);
// Crops in place to the centre dstW x dstH; dstW*dstH*3/2 (equal sizes move nothing); -1 for a
// zero size or a destination larger than the source.
int CutI420Frame(uint8_t *pucFrame, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth,
                 uint32_t uiDstHeight);
// Halves both sides in place, each sample the truncated mean of its 2 x 2 block;
// h * (w/2) * 3, -1 for a zero size.
int ScaleI420FrameQuarter(uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucFrame);
// Doubles both sides in place (originals at twice their position, new samples the mean of the
// two or four originals around them, the last column and row repeating their neighbours).
// Needs w and h even and at least 2, and uiCapacity >= w*h*3/2, else -1. When uiCapacity is below
// the (2w) x (2h) result, the buffer is replaced by a new[] block of the result size holding the
// first uiCapacity bytes, and the old one is delete[]d: a buffer that may be too small must
// come from new[] and be the caller's. Sets outW, outH; returns the new size.
int ScaleI420Up2(uint32_t uiWidth, uint32_t uiHeight, uint8_t *&pucFrame, uint32_t uiCapacity,
                 uint32_t &uiOutWidth, uint32_t &uiOutHeight);
// Enlarges by 3/2 in place (each pair a, b becomes a, (a + b)/2, b in both directions); w and h
// at least 2 and multiples of 4, uiCapacity >= w*h*3/2, else -1; buffer rule as ScaleI420Up2.
int ScaleI420Up3_2(uint32_t uiWidth, uint32_t uiHeight, uint8_t *&pucFrame, uint32_t uiCapacity,
                   uint32_t &uiOutWidth, uint32_t &uiOutHeight);
// Every row of every plane reversed left to right (src and dst must not overlap); 0, -1 for a
// zero size.
int MirrorI420LeftRight(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                        uint32_t uiHeight);
// Rows reversed top to bottom in every plane (src may equal dst); 0, -1 for a zero size.
int MirrorI420UpDown(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);

// Other I420 helpers (no caller on this system's frame path).

// Pads a w x h frame into dstW x dstH with the border colour; the left (top) border is half the
// margin, rounded down to a multiple of 16 when the margin is itself one. dstW*dstH*3/2 (equal
// sizes copy), -1 for a smaller destination, a null pointer or a zero size.
int PadI420Frame(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                 uint32_t uiDstWidth, uint32_t uiDstHeight);
// Fixed padders: a 320 x 240 frame (uiSize 115200) into 352 x 288, a 160 x 120 frame (28800)
// with four rows cut at the top and the bottom into 176 x 144. The padded size, -1 for other
// sizes, flag 0 or a null pointer.
int PadI420Frame(uint32_t uiSize, const uint8_t *pucSrc, uint8_t *pucDst, int iFlag);
// Adds iExtra border rows at the bottom in place (V moved, then U); *puiNewSize the new I420
// size. 0, or -1 for a negative count, a capacity below w/2*(h + rows)*3 or an odd count.
int PadI420BottomRows(uint8_t *pucFrame, uint32_t uiCapacity, uint32_t uiWidth, uint32_t uiHeight,
                      int iExtra, uint32_t &uiNewSize);
// A frame of (w/2) x h widened in place to w x h (new samples the mean of their neighbours, the
// last column repeated); w*h*3/2, -1 for a width below 4 or not a multiple of 4.
int ScaleI420UpHalfFrame(uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucFrame);
// A w x h frame narrowed in place to (w/2) x h ((a + b) / 2); (w/2)*h*3/2, -1 as above.
int ScaleI420DownHalfFrame(uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucFrame);
// Both sides to a third in place, each sample the truncated mean of its 3 x 3 block (a block cut
// by the right edge uses the columns it has); the output width is rounded up to even. Needs w
// above 5 and even, h above 5 with h/3 even, and uiCapacity >= w*h*3/2; else -1. Sets outW,
// outH; returns the new size.
int ScaleI420Down1_3(uint32_t uiWidth, uint32_t uiHeight, uint8_t *&pucFrame, uint32_t uiCapacity,
                     uint32_t &uiOutWidth, uint32_t &uiOutHeight);
// Copies the inclusive rectangle x0..x1, y0..y1 of an NV12 frame (rows iStride bytes apart,
// iHeight luma rows) and its chroma rows y0/2..y1/2 into a packed buffer; the bytes written, -1
// when the rectangle is empty or outside the frame.
int ConvertNV12ToNV12(const uint8_t *pucSrc, int iStride, int iHeight, int x0, int y0, int x1,
                      int y1, uint8_t *pucDst);
// Row helpers: (a + b + 1) / 2 of two rows, and (a + b + c + d + 2) / 4 of 2 x 2 blocks (n
// output samples).
void HalfRow_C(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iCount);
void ScaleRowDown2Box_C(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iCount);

// Twins of the vector paths: the same results as the plain functions.
int ConvertNV12ToI420_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                           uint32_t uiHeight);
int ConvertNV12ToI420AndRotateClockwise_NEON(const uint8_t *pucSrc, uint8_t *pucDst,
                                             uint32_t uiWidth, uint32_t uiHeight);
int ConvertNV12ToI420AndRotateAntiClockwise_NEON(const uint8_t *pucSrc, uint8_t *pucDst,
                                                 uint32_t uiWidth, uint32_t uiHeight);
int MirrorI420LeftRight_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                             uint32_t uiHeight);

// I420 to other formats (BT.601 video range: R = (C + 409 E + 128) >> 8,
// G = (C - 100 D - 208 E + 128) >> 8, B = (C + 516 D + 128) >> 8 with C = 298 (Y - 16),
// D = U - 128, E = V - 128, clamped). iStride is the destination row length in pixels (0: the
// width). Results are the bytes of the output (see each); -1 for a zero size or a null pointer,
// and for a stride below the width where marked.

// Dispatch: 1 copies the frame (w*h*3/2), 3 RGB24, 4 ARGB, 5 ARGB4444, 6 RGB565, 7 ARGB1555,
// 8 YUY2, 9 YV12, 10 UYVY (stride 0); any other type 0. Stride and rotation are not used.
int ConvertFromI420(VideoType eType, const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight,
                    uint8_t *pucDst, int iStride, VideoRotationMode iRotation);
// B, G, R; bottom row first (_EX: top first); w*h*3.
int ConvertI420ToRGB24(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
int ConvertI420ToRGB24_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                          uint32_t uiHeight);
// B, G, R, 255, top first; h*stride*4. The Mac form refuses a stride below the width.
int ConvertI420ToARGB(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                      uint32_t uiStride);
int ConvertI420ToARGBMac(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                         uint32_t uiHeight, uint32_t uiStride);
// 255, R, G, B, top first; h*stride*4; a stride below the width is refused.
int ConvertI420ToRGBAMac(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                         uint32_t uiHeight, uint32_t uiStride);
// R, G, B, 255, bottom first; h*stride*4; a stride below the width is refused.
int ConvertI420ToRGBAIPhone(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                            uint32_t uiHeight, uint32_t uiStride);
// 16-bit 0xF000 | R4 G4 B4; bottom first (_EX: top first); h*stride*2.
int ConvertI420ToARGB4444(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                          uint32_t uiHeight, uint32_t uiStride);
int ConvertI420ToARGB4444_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                             uint32_t uiHeight, uint32_t uiStride);
// 16-bit R5 G6 B5; bottom first (_EX and Android: top first); w*h*2.
int ConvertI420ToRGB565(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                        uint32_t uiHeight);
int ConvertI420ToRGB565_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                           uint32_t uiHeight);
int ConvertI420ToRGB565Android(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                               uint32_t uiHeight);
// 16-bit bit 15 set, R5 G5 B5; rows always w pixels apart (the stride is only in the result);
// bottom first (_EX: top first); h*stride*2.
int ConvertI420ToARGB1555(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                          uint32_t uiHeight, uint32_t uiStride);
int ConvertI420ToARGB1555_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                             uint32_t uiHeight, uint32_t uiStride);
// Y0 U Y1 V / U Y0 V Y1, top first; h*stride*2.
int ConvertI420ToYUY2(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                      uint32_t uiStride);
int ConvertI420ToUYVY(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                      uint32_t uiStride);
// Y, V, U planes with rows of stride (chroma stride/2) bytes; h*stride*3/2.
int ConvertI420ToYV12(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                      uint32_t uiStride);
// Y, then interleaved U V (NV21: V U); w*h*3/2.
int ConvertI420ToNV12(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
int ConvertI420ToNV21(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight);
// NV12 to RGB565, bottom first; w*h*2.
int ConvertNV12ToRGB565(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth,
                        uint32_t uiHeight);
// RGB24 to B, G, R, 255, bottom first; h*stride*4; a stride below the width is refused.
int ConvertRGB24ToARGB(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t uiWidth, uint32_t uiHeight,
                       uint32_t uiStride);

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_CONVERSION_H
