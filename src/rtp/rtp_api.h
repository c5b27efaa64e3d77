/*
 * The RTP/RTCP stack: instances addressed by handle, packet-buffer pools, the packet codec, UDP
 * transports with multiplex keys and pacing, RTP send and receive instances with their caches
 * (retransmission on NACK and ARQ requests, ordering and recovery of received streams), RTCP
 * instances with reports, feedback and the stack's ARQ packets, and per-instance statistics.
 *
 * The stack starts no thread. Its owner drives every transport periodically from one thread:
 * TransportSendData2Network (paced send), TransportReadDataFromNetwork (receive) and
 * TransportTicks (timers), each with the microseconds elapsed since its previous call.
 * Producers on other threads queue packets with RtpSendBuffer.
 *
 * Results: operations that return a code give 0 for success and 1 for failure; operations that
 * return a count or a pointer give 0 or null on failure. Every handle-based call re-validates its
 * handle and runs under the mutex registered for the instance. Diagnostics go through the debug
 * trace (RtpSetDbgLevel, RtpSetDbgTrace), silent until both are set.
 *
 * Units: bandwidths in kbit/s (1000 bit/s), elapsed tick time in microseconds, cache intervals
 * and round-trip times in milliseconds.
 */
#ifndef LUMORA_RTP_RTP_API_H
#define LUMORA_RTP_RTP_API_H

#include <stddef.h>
#include <stdint.h>

#include "platform/plax.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ========================================================================================== */
/* Handles, instance kinds and directions                                                     */
/* ========================================================================================== */

/* An instance handle: bits 0-7 the slot (0 to 254), 8-11 the kind, 12-15 the direction, 16-31 a
 * random tag drawn at creation; bits 32-63 are 0. 0 never names an instance. */
typedef uint64_t RtpHandle;

#define RTP_MAX_CONTEXTS 255u

typedef enum RtpInstanceType {
  RTP_INSTANCE_COMMON = 0,   /* "common": has no record; refused by RtpCreateInstance */
  RTP_INSTANCE_RTP = 1,      /* "rtp" */
  RTP_INSTANCE_RTCP = 2,     /* "rtcp" */
  RTP_INSTANCE_TRANSPORT = 3 /* "transport" */
} RtpInstanceType;

typedef enum RtpInstanceDir {
  RTP_DIR_UNKNOWN = 0, /* "unkown" */
  RTP_DIR_SEND = 1,    /* "send" */
  RTP_DIR_RECV = 2,    /* "recv" */
  RTP_DIR_SENDRECV = 3 /* "sendrecv" */
} RtpInstanceDir;

/* The trace output: printf-like. */
typedef void (*RtpDbgTraceFn)(const char *pcFormat, ...);

/* RtpInit: builds the context table and the packet-buffer pools once (about 56 MiB in one
 * allocation, of which about 36 MiB become resident); later calls do nothing. 0, or 1 when the
 * pools cannot be allocated (the stack stays uninitialised). */
uint32_t RtpInit(void);

/* RtpDeInit: shuts the stack down: new instances and buffer allocations are refused, every live
 * instance (transports with their sockets included) is released, then it waits (at most 5 s in
 * all) until callers have freed the buffers they hold and no thread is inside a buffer call, and
 * frees the pools. Handle-based calls fail their lookup afterwards. When a buffer is still held
 * after the wait the pools are kept (traced) rather than freed under their holder, and a later
 * free of it is ignored. RtpInit may be called again afterwards. */
void RtpDeInit(void);

/* RtpCreateInstance: creates an instance of eType ("rtp", "rtcp" or "transport") and direction
 * eDir, serialised by pstLock, which must be a recursive mutex that outlives the instance (the
 * stack never destroys it; attaching the instance to a transport or an RTCP instance replaces
 * it by theirs). pUser is stored unchanged (a transport passes it to its external I/O function).
 * 0 with the handle in *pOut; 1 (nothing written) for a null lock or output, a kind or direction
 * above 3, a kind without a record in this stack, a full table (255 instances) or a failed
 * allocation. */
uint32_t RtpCreateInstance(void *pUser, PLAX_MUTEX_S *pstLock, RtpInstanceType eType,
                           RtpInstanceDir eDir, RtpHandle *pOut);

/* RtpDestoryInstance: drops one reference of *pHandle and sets *pHandle to 0; the last
 * reference releases the instance and everything it holds. An invalid handle is only traced. */
void RtpDestoryInstance(RtpHandle *pHandle);

/* RtpCopyInstance: adds a reference; returns the handle, or 0 when it is not valid. */
RtpHandle RtpCopyInstance(RtpHandle handle);

/* RtpPrintInstance: clears pcText (all uiSize bytes) and writes a description of the instance;
 * returns the characters written (0 for a null text or size 0). */
uint32_t RtpPrintInstance(RtpHandle handle, char *pcText, uint32_t uiSize);

/* RtpPrintContext: appends one line per live instance and a "Total=" line; returns the
 * characters appended. */
uint32_t RtpPrintContext(char *pcText, uint32_t uiSize);

/* RtpComSetSync: makes pstLock the instance's mutex (attach operations use it so that an attached
 * instance shares the lock of what it is attached to). 0, or 1 for an invalid handle or null
 * lock. */
uint32_t RtpComSetSync(RtpHandle handle, PLAX_MUTEX_S *pstLock);

/* RtpSetDbgLevel: module 0 common, 1 rtp, 2 rtcp, 3 transport; level 0 error, 1 warning, 2 info,
 * 3 function sets that switch, level 4 all four; anything else changes nothing. */
void RtpSetDbgLevel(uint32_t uiModule, uint32_t uiLevel, uint32_t uiOn);

/* RtpSetDbgTrace: installs the trace output; null keeps the installed one. */
void RtpSetDbgTrace(RtpDbgTraceFn pfnTrace);

/* ========================================================================================== */
/* Packet buffers and queues                                                                  */
/* ========================================================================================== */

/* An intrusive list link. A head points to itself (pstHead) and counts its elements; an
 * element's pstHead names the head of its list; a link on no list is its own head. */
typedef struct RtpListLink {
  struct RtpListLink *pstNext;
  struct RtpListLink *pstPrev;
  struct RtpListLink *pstHead;
  uint32_t uiCount; /* meaningful in a head */
} RtpListLink;

#define RTP_BUFFER_HEADROOM 128u   /* headroom of a fresh buffer */
#define RTP_BUFFER_EXTRA_SIZE 120u /* side-data area; at most 119 bytes are valid */
#define RTP_BUFFER_POOL_COUNT 3u
#define RTP_BUFFER_QUEUE_COUNT 12u

/* Bits of RtpBuffer.uiPacked. */
#define RTP_BUF_REF_SHIFT 8u /* bits 8-15 reference count */
#define RTP_BUF_REF_MASK 0x0000FF00u
#define RTP_BUF_TX_SHIFT 16u /* bits 16-22 transmission count */
#define RTP_BUF_TX_MASK 0x007F0000u
#define RTP_BUF_DROP_MARK 0x00800000u /* bit 23: counted as sent but not written */
#define RTP_BUF_EXTRA_SHIFT 24u       /* bits 24-31 extra length */
#define RTP_BUF_EXTRA_MASK 0xFF000000u

/* A packet buffer from one of the three pools ("Pool 2K": 12000 of 2560 bytes, "Pool 24K": 128 of
 * 24576, "Pool 1M": 6 of 3145728). pucData is the packet's start inside the data area and
 * uiLength the bytes from there to the area's end; producers set uiLength to the packet length
 * after filling. A buffer is changed only by its holders; reference counting is not atomic, so
 * buffers shared with the stack are touched only under the instance's lock. */
typedef struct RtpBuffer {
  uint8_t *pucData;
  uint32_t uiLength;
  uint32_t uiPool;
  uint32_t uiPacked;     /* reference count, transmission count, drop mark, extra length */
  uint32_t uiHeadroom;   /* bytes between the data area's start and pucData */
  uint32_t uiSeqNum;     /* the packet's 32-bit extended sequence index */
  uint32_t uiAllocTime;  /* RtpUtilMsTime at allocation */
  uint32_t uiQueueTime;  /* RtpUtilMsTime when RtpSendBuffer took it (else at allocation) */
  uint32_t uiNumber;     /* 1-based buffer number */
  uint32_t uiDataOffset; /* data area, as an offset from the first descriptor */
  uint8_t aucExtra[RTP_BUFFER_EXTRA_SIZE];
  RtpListLink stLink;
} RtpBuffer;

/* RtpApiInitBufferQueue / RtpApiDeInitBufferQueue: build (0, or 1 when the allocation fails)
 * and free the pools; RtpInit and RtpDeInit call them. */
uint32_t RtpApiInitBufferQueue(void);
void RtpApiDeInitBufferQueue(void);

/* RtpApiAllocBuffer / RtpAllocBufferType: a buffer of pool 0, 1 or 2 with reference count 1,
 * headroom 128 and length = buffer size - 128; null for another pool, before RtpInit or when the
 * pool is empty (its miss counter, printed "Error", grows). The caller owns the reference. */
RtpBuffer *RtpApiAllocBuffer(uint32_t uiPool);
RtpBuffer *RtpAllocBufferType(uint32_t uiPool);

/* RtpFreeBuffer / RtpApiFreeBuffer: drops one reference; the last returns the buffer to its
 * pool. A buffer with no reference, null, or a pointer that is no buffer is ignored. */
void RtpFreeBuffer(RtpBuffer *pstBuf);
void RtpApiFreeBuffer(RtpBuffer *pstBuf);

/* RtpCopyBuffer / RtpApiCopyBuffer: adds a reference and returns the same buffer; null (nothing
 * changed) at 255 references, for a free buffer or for a pointer that is no buffer. */
RtpBuffer *RtpCopyBuffer(RtpBuffer *pstBuf);
RtpBuffer *RtpApiCopyBuffer(RtpBuffer *pstBuf);

/* RtpBufferSeek / RtpApiSeekBuffer: moves pucData forward by min(iDelta, length) or back by
 * min(-iDelta, headroom) and returns the signed distance moved (0 for a non-buffer). */
int32_t RtpBufferSeek(RtpBuffer *pstBuf, int32_t iDelta);
int32_t RtpApiSeekBuffer(RtpBuffer *pstBuf, int32_t iDelta);

/* RtpBufferRewind: moves pucData back over all headroom; returns the buffer (null for a
 * non-buffer). */
RtpBuffer *RtpBufferRewind(RtpBuffer *pstBuf);

/* RtpBufferCapacity: the pool's buffer size minus the headroom used (0 for a non-buffer). */
uint32_t RtpBufferCapacity(const RtpBuffer *pstBuf);

/* RtpBufferWriteExtra / RtpApiBufferWriteExtra: stores uiLen (< 120) bytes of side data; 0, or
 * uiLen itself when it is 120 or more (nothing changed); 1 for a null source with a non-zero
 * length or a non-buffer. */
uint32_t RtpBufferWriteExtra(RtpBuffer *pstBuf, const void *pData, uint32_t uiLen);
uint32_t RtpApiBufferWriteExtra(RtpBuffer *pstBuf, const void *pData, uint32_t uiLen);

/* RtpBufferGetExtra / RtpApiBufferGetExtra: the side data's address in *ppOut; returns its length
 * (0 and nothing written for a non-buffer or a null output). */
uint32_t RtpBufferGetExtra(RtpBuffer *pstBuf, void **ppOut);
uint32_t RtpApiBufferGetExtra(RtpBuffer *pstBuf, void **ppOut);

/* RtpBufferSeqNum / RtpApiGetSeqNum: the sequence index; RtpBufferTm: the allocation time. */
uint32_t RtpBufferSeqNum(const RtpBuffer *pstBuf);
uint32_t RtpApiGetSeqNum(const RtpBuffer *pstBuf);
uint32_t RtpBufferTm(const RtpBuffer *pstBuf);

/* RtpNextBuffer / RtpPrevBuffer (and the RtpApi forms): the neighbour on the buffer's list, or
 * null at the list's head or for a buffer on no list. */
RtpBuffer *RtpNextBuffer(RtpBuffer *pstBuf);
RtpBuffer *RtpApiGetNextBuffer(RtpBuffer *pstBuf);
RtpBuffer *RtpPrevBuffer(RtpBuffer *pstBuf);
RtpBuffer *RtpApiGetPrevBuffer(RtpBuffer *pstBuf);

/* RtpGetBufferByIndex: the descriptor of a 1-based buffer number (null when out of range).
 * RtpGetBufferDataMapAddr: the start of the data area plus the headroom used. */
RtpBuffer *RtpGetBufferByIndex(uint32_t uiNumber);
uint8_t *RtpGetBufferDataMapAddr(RtpBuffer *pstBuf);

/* The twelve numbered data queues (0 to 11), inactive until activated. */
/* RtpApiActivateBufferQue: 1 for a queue number of 12 or more or before RtpInit; else stores the
 * flag; deactivating frees every queued buffer and wakes every waiting reader; 0. */
uint32_t RtpApiActivateBufferQue(uint32_t uiQueue, uint32_t uiActive);

/* RtpApiWriteBufferQue: queues a buffer whose reference count is exactly 1 (the queue takes that
 * reference); 1 for another count, a bad queue number, an inactive or full queue. */
uint32_t RtpApiWriteBufferQue(uint32_t uiQueue, RtpBuffer *pstBuf);

/* RtpApiReadBufferQue: takes the oldest buffer (the caller owns its reference); with uiWait
 * non-zero an empty active queue is waited on once. Null when there is none. */
RtpBuffer *RtpApiReadBufferQue(uint32_t uiQueue, uint32_t uiWait);

/* RtpApiPrintBufferPool: appends the pool and queue table; returns the characters appended. */
uint32_t RtpApiPrintBufferPool(char *pcText, uint32_t uiSize);

/* RtpClearBuffList: takes every buffer off the list and drops the list's reference to it. */
void RtpClearBuffList(RtpListLink *pstHead);

/* ========================================================================================== */
/* Packet codec                                                                               */
/* ========================================================================================== */

/* Host form of the 12-byte RTP fixed header. */
typedef struct RtpHeader {
  uint8_t ucVersion;     /* 2 bits */
  uint8_t ucPadding;     /* 1 bit */
  uint8_t ucExtension;   /* 1 bit */
  uint8_t ucCsrcCount;   /* 4 bits */
  uint8_t ucMarker;      /* 1 bit */
  uint8_t ucPayloadType; /* 7 bits */
  uint16_t usSequence;
  uint32_t uiTimestamp;
  uint32_t uiSsrc;
} RtpHeader;

#define RTP_HEADER_SIZE 12u
#define RTCP_MAX_ENTRIES 32u      /* report blocks or FCI entries kept per packet */
#define RTCP_MAX_WRITE_BLOCKS 31u /* the most a 5-bit count holds */

typedef struct RtcpReportBlock {
  uint32_t uiSsrc;
  uint32_t uiLost;       /* fraction lost in the top 8 bits, cumulative lost in the low 24 */
  uint32_t uiHighestSeq; /* extended highest sequence number */
  uint32_t uiJitter;
  uint32_t uiLsr;  /* middle 32 bits of the last SR's NTP time */
  uint32_t uiDlsr; /* delay since the last SR, 1/65536 s */
} RtcpReportBlock;

typedef struct RtcpCommonHeader {
  uint8_t ucVersion;
  uint8_t ucPadding;
  uint8_t ucCount; /* report count or feedback format */
  uint8_t ucPacketType;
  uint16_t usLength; /* the wire's length: 32-bit words minus one */
} RtcpCommonHeader;

typedef struct RtcpSrBody {
  uint32_t uiSenderSsrc;
  uint32_t uiNtpSec;
  uint32_t uiNtpFrac;
  uint32_t uiRtpTimestamp;
  uint32_t uiPacketCount;
  uint32_t uiOctetCount;
  RtcpReportBlock astBlocks[RTCP_MAX_ENTRIES];
} RtcpSrBody;

typedef struct RtcpRrBody {
  uint32_t uiSenderSsrc;
  RtcpReportBlock astBlocks[RTCP_MAX_ENTRIES];
} RtcpRrBody;

typedef struct RtcpNackItem {
  uint16_t usPacketId;
  uint16_t usBitmask; /* bit k: packet id + 1 + k lost too */
} RtcpNackItem;

typedef struct RtcpTmmbItem {
  uint32_t uiSsrc;    /* 0 = unused slot */
  uint32_t uiBitrate; /* exponent (6), mantissa (17) and overhead (9) bits as one word */
} RtcpTmmbItem;

typedef struct RtcpFirItem {
  uint32_t uiSsrc;
  uint8_t ucSeqNum;
  uint8_t aucReserved[3]; /* copied unchanged */
} RtcpFirItem;

typedef struct RtcpFbBody {
  uint32_t uiSenderSsrc;
  uint32_t uiMediaSsrc;
  union {
    RtcpNackItem astNack[RTCP_MAX_ENTRIES];
    RtcpTmmbItem astTmmb[RTCP_MAX_ENTRIES];
    RtcpFirItem stFir;
  } u;
} RtcpFbBody;

/* Host form of one RTCP packet; the readers zero-fill it first. For SR and RR,
 * stHeader.ucCount is the number of report blocks read. */
typedef struct RtcpPacketRecord {
  RtcpCommonHeader stHeader;
  union {
    RtcpSrBody stSr;
    RtcpRrBody stRr;
    RtcpFbBody stFb;
  } u;
} RtcpPacketRecord;

#define RTCP_PT_SR 200u
#define RTCP_PT_RR 201u
#define RTCP_PT_SDES 202u
#define RTCP_PT_BYE 203u
#define RTCP_PT_APP 204u
#define RTCP_PT_RTPFB 205u
#define RTCP_PT_PSFB 206u
#define RTCP_FMT_NACK 1u
#define RTCP_FMT_TMMBR 3u
#define RTCP_FMT_TMMBN 4u
#define RTCP_FMT_PLI 1u
#define RTCP_FMT_FIR 4u

/* The stack's 84-byte redirect datagram. */
#define RTP_REDIRECT_SIZE 84u
#define RTP_REDIRECT_KIND 1u

typedef struct RtpRedirectInfo {
  uint16_t usKind;     /* bytes 6-7 */
  uint32_t uiAddrWord; /* bytes 8-11, as on the wire (network order) */
  uint16_t usWord12;   /* bytes 12-13, as on the wire */
  uint16_t usValue14;  /* bytes 14-15 */
  uint16_t usValue16;  /* bytes 16-17 */
} RtpRedirectInfo;

/* Readers. Each takes the packet and the number of bytes available at it, reads only within them,
 * and returns 0 with the record filled, or 1 (record untouched) when a fixed field lies past the
 * end. Lists (report blocks, FCI entries) are cut at 32 entries and at the end of the bytes. */

/* RtpHdrReadRtphdr: the 12-byte fixed header; nothing is validated beyond the length. */
uint32_t RtpHdrReadRtphdr(const void *pPacket, uint32_t uiLen, RtpHeader *pstOut);

/* RtpHdrGetExtLen: the header extension's size in bytes (4 + 4 x its word count), found behind
 * the CSRC list; 0 for a null packet, a clear extension bit, or when the CSRCs, the extension
 * header or the extension itself do not fit in uiLen. */
uint32_t RtpHdrGetExtLen(const void *pPacket, uint32_t uiLen);

/* RtpHdrReadRtcphdr: the 4-byte common header. RtpHdrReadFbhdr: the 8 bytes after it (sender and
 * media SSRC), pPacket pointing at the packet's start. */
uint32_t RtpHdrReadRtcphdr(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);
uint32_t RtpHdrReadFbhdr(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);

/* RtpHdrReadSrcList: up to uiCount report blocks (at most 32) from pData; returns how many. */
uint32_t RtpHdrReadSrcList(const void *pData, uint32_t uiLen, RtcpReportBlock *pstOut,
                           uint32_t uiCount);

/* RtpHdrReadSR / RtpHdrReadRR: header, sender part, then min(report count, 32) blocks, no more
 * than fit; stHeader.ucCount = the blocks read. */
uint32_t RtpHdrReadSR(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);
uint32_t RtpHdrReadRR(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);

/* RtpHdrReadNack / RtpHdrReadTmmb: header, feedback header and the FCI entries that both the
 * length field and uiLen cover (at most 32); TMMB entries with SSRC 0 are skipped. Return the
 * entries stored; 0 also when the fixed part does not fit (record then untouched). */
uint32_t RtpHdrReadNack(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);
uint32_t RtpHdrReadTmmb(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);

/* RtpHdrReadFir (20 bytes) and RtpHdrReadPli (12 bytes). */
uint32_t RtpHdrReadFir(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);
uint32_t RtpHdrReadPli(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut);

/* RtpHdrCheckRtcphdr: the byte length of the RTCP packet at pPacket (4 x (length field + 1)),
 * with *ppOut = pPacket; 0 when 4 bytes or fewer are available, the version is not 2, the packet
 * is longer than uiAvailable, or an SR / RR is shorter than its report blocks need. */
uint32_t RtpHdrCheckRtcphdr(const void *pPacket, uint32_t uiAvailable, const void **ppOut);

/* RtpHdrReadRedirect: 0 and the fields when the datagram is exactly 84 bytes beginning "ECEC";
 * 1 otherwise. */
uint32_t RtpHdrReadRedirect(const void *pPacket, uint32_t uiLen, RtpRedirectInfo *pstOut);

/* Writers: each returns the bytes written, or 0 without writing when uiRoom is below its
 * minimum. Byte 0 always carries version 2 and padding 0. */

/* RtpHdrWriteRtphdr: the 12-byte fixed header from the record (12 bytes of room required). */
uint32_t RtpHdrWriteRtphdr(void *pDst, uint32_t uiRoom, const RtpHeader *pstIn);

/* RtpHdrWriteRtcpSR (room >= 28) / RtpHdrWriteRtcpRR (room >= 8): the sender part and up to
 * min(uiCount, 31) report blocks while 24 bytes of room remain. */
uint32_t RtpHdrWriteRtcpSR(void *pDst, uint32_t uiRoom, uint32_t uiCount, const RtcpSrBody *pstIn);
uint32_t RtpHdrWriteRtcpRR(void *pDst, uint32_t uiRoom, uint32_t uiCount, const RtcpRrBody *pstIn);

/* RtpHdrWriteSrcList: blocks of 24 bytes while fewer than uiCount are written and 24 bytes of
 * room remain; returns 24 x blocks written. */
uint32_t RtpHdrWriteSrcList(void *pDst, uint32_t uiRoom, const RtcpReportBlock *pstBlocks,
                            uint32_t uiCount);

/* RtpHdrWriteRtcpNack (room >= 12): min(uiCount, 32) entries while 4 bytes of room remain. */
uint32_t RtpHdrWriteRtcpNack(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn,
                             uint32_t uiCount);

/* RtpHdrWriteRtcpTmmb (room >= 268): every one of the 32 slots with a non-zero SSRC, packed;
 * uiFmt 3 TMMBR, 4 TMMBN. */
uint32_t RtpHdrWriteRtcpTmmb(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn, uint32_t uiFmt);

/* RtpHdrWriteRtcpPli (room >= 12) and RtpHdrWriteRtcpFir (room >= 20). */
uint32_t RtpHdrWriteRtcpPli(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn);
uint32_t RtpHdrWriteRtcpFir(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn);

/* RtpHdrWriteRedirect (room >= 84): "ECEC", 84, the kind, the address word and the 16-bit word
 * copied as given, the values at 14 and 16 big-endian, the rest zero. */
uint32_t RtpHdrWriteRedirect(void *pDst, uint32_t uiRoom, uint32_t uiAddrWord, uint16_t usWord12,
                             uint16_t usValue14, uint16_t usKind, uint16_t usValue16);

/* ========================================================================================== */
/* Utilities                                                                                  */
/* ========================================================================================== */

/* A network address in 28 bytes, laid out as the system's socket address: family in host order
 * (AF_INET or AF_INET6), port big-endian, IPv4 address at bytes 4-7, IPv6 address at 8-23. */
typedef struct RtpNwAddress {
  uint16_t usFamily;
  uint16_t usPort; /* network order */
  uint8_t aucIpv4[4];
  uint8_t aucIpv6[16];
  uint32_t uiScopeId;
} RtpNwAddress;

typedef void *(*RtpMemAllocFn)(size_t ulSize, const char *pcFile, const char *pcFunc,
                               uint32_t uiLine);
typedef void (*RtpMemFreeFn)(void *pMem);

/* RtpUtilUseExternalMem: installs the allocation hooks (null restores the C allocator for that
 * direction). Set once, before RtpInit. */
void RtpUtilUseExternalMem(RtpMemAllocFn pfnAlloc, RtpMemFreeFn pfnFree);
void *RtpUtilMemMalloc(size_t ulSize, const char *pcFile, const char *pcFunc, uint32_t uiLine);
void RtpUtilMemFree(void *pMem);

/* RtpUtilMsTime: milliseconds since boot. RtpUtilUsec: the monotonic clock in microseconds,
 * truncated to 32 bits. */
uint32_t RtpUtilMsTime(void);
uint32_t RtpUtilUsec(void);

/* RtpUtilUsecDif: a - b with the clock wrap rule; keep the low 32 bits for two RtpUtilUsec
 * values. */
int64_t RtpUtilUsecDif(uint64_t ulA, uint64_t ulB);

/* RtpUtilU32Dif: the signed distance from b to a on the 32-bit circle (a - b taken as i32):
 * RtpUtilU32Dif(0x10, 0xFFFFFFF0) = 32, RtpUtilU32Dif(0xFFFFFFF0, 0x10) = -32. */
int32_t RtpUtilU32Dif(uint32_t uiA, uint32_t uiB);

/* RtpUtilSeq2Idx: the 32-bit index nearest uiReference whose low 16 bits are usSeq. */
uint32_t RtpUtilSeq2Idx(uint32_t uiReference, uint16_t usSeq);

/* RtpUtilGetNTPTime: the boot clock as NTP seconds and fraction. */
void RtpUtilGetNTPTime(uint32_t *puiSeconds, uint32_t *puiFraction);

/* RtpUtilCalcRTT: the round-trip time from a received report block; *puiRttMs is written only
 * when LSR is set and the result is between 1 and 2999 ms. */
void RtpUtilCalcRTT(const RtcpReportBlock *pstBlock, uint32_t *puiRttMs);

/* RtpUtilCheckSortedArray: 1 when uiValue is in the ascending or descending array. */
uint32_t RtpUtilCheckSortedArray(const uint32_t *puiArray, uint32_t uiCount, uint32_t uiValue);

/* RtpUtilFillNwAddress: parses pcText as IPv4, else IPv6, into the address (family and address
 * only when it parses) and always stores the port. */
void RtpUtilFillNwAddress(RtpNwAddress *pstAddr, const char *pcText, uint16_t usPort);

/* RtpUtilNwAddressString: the address as text in pcText, or null for an unknown family. */
char *RtpUtilNwAddressString(const RtpNwAddress *pstAddr, char *pcText, uint32_t uiSize);

/* RtpUtilCheckLocalPort: 1 when the system's socket table lists the local port. */
uint32_t RtpUtilCheckLocalPort(uint32_t uiFamily, uint32_t uiProtocol, uint16_t usPort);

/* RtpUtilRand: four random bytes; 0 when the random source fails. */
uint32_t RtpUtilRand(void);

/* A windowed average. */
typedef struct RtpAvg {
  uint64_t ulWindow;
  int64_t lCount;
  int64_t lSum;
  int64_t lMax;
  int64_t lMin;
} RtpAvg;

RtpAvg *RtpUtilInitAvg(uint32_t uiWindow);
uint32_t RtpUtilAddAvgVal(RtpAvg *pstAvg, int64_t lValue);
int64_t RtpUtilAvgVal(const RtpAvg *pstAvg);
int64_t RtpUtilAvgHistoryMax(const RtpAvg *pstAvg);
int64_t RtpUtilAvgHistoryMin(const RtpAvg *pstAvg);
void RtpUtilAvgRest(RtpAvg *pstAvg);
void RtpUtilAvgFree(RtpAvg **ppstAvg);

/* RtpUtilStringCat: appends formatted text to the NUL-terminated pcText when it fits whole in
 * the room left; returns the characters appended (0 when nothing was). */
uint32_t RtpUtilStringCat(char *pcText, uint32_t uiSize, const char *pcFormat, ...)
    PLAX_PRINTF_LIKE(3, 4);

/* Table rendering for the stack's status dumps. */
#define RTP_FMT_TEXT 0u  /* ulValue holds a text pointer, "%s" */
#define RTP_FMT_UINT 1u  /* "%u%s" */
#define RTP_FMT_HEX 2u   /* "0x%x%s" */
#define RTP_FMT_FLOAT 3u /* "%.1f%s" of the low 32 bits as a float */
#define RTP_FMT_BOOL 4u  /* "ture" / "false" */
#define RTP_FMT_INT 5u   /* "%d%s" */

typedef struct RtpFmtValue {
  uint32_t uiType;
  const char *pcName;
  uint64_t ulValue;
  const char *pcSuffix; /* null prints as empty */
} RtpFmtValue;

typedef struct RtpFmtRow {
  const char *pcName; /* null for a row without a name */
  const RtpFmtValue *pstValues;
  uint32_t uiValueCount;
} RtpFmtRow;

/* RtpUtilStringCatFmtString: appends the rows as an aligned table; returns characters appended. */
uint32_t RtpUtilStringCatFmtString(char *pcText, uint32_t uiSize, const RtpFmtRow *pstRows,
                                   uint32_t uiRowCount);

/* The stack's log file "media_process.log" in a directory. RtpSetLog / RTPLogStart open it and
 * return the log handle (0 when it cannot be opened or the path would exceed 255 characters). */
uint32_t RtpSetLog(uint32_t uiLevel, uint32_t uiMaxKb, uint32_t uiFiles, const char *pcDirectory);
uint32_t RTPLogStart(uint32_t uiLevel, uint32_t uiMaxKb, uint32_t uiFiles, const char *pcDirectory);
void RTPLogPrintf(const char *pcTag, uint32_t uiLevel, const char *pcFunc, const char *pcFile,
                  uint32_t uiLine, const char *pcFormat, ...) PLAX_PRINTF_LIKE(6, 7);
void RTPLogStop(void);

/* ========================================================================================== */
/* UDP transport                                                                              */
/* ========================================================================================== */

/* Port functions of an attached instance, called with the transport's lock held. */
/* receive: 0 = taken (the port adds its own reference to keep it), non-zero = not for this port. */
typedef int32_t (*TransportRecvFn)(RtpHandle port, RtpBuffer *pstBuf);
/* send: 0 with one reference handed over in *ppstOut, non-zero when there is nothing to send. */
typedef int32_t (*TransportSendFn)(RtpHandle port, RtpBuffer **ppstOut);
/* tick: the microseconds since the previous tick. */
typedef void (*TransportTickFn)(RtpHandle port, uint32_t uiElapsedUs);

#define TRANSPORT_IO_SEND 1u
#define TRANSPORT_IO_RECV 2u

/* External I/O in place of the socket. Send (direction 1): write *ppstBuf to pstPeer (the
 * transport keeps its reference); receive (direction 2): hand over one buffer in *ppstBuf (its
 * reference passes to the transport) and its source in pstPeer, or null when nothing is left.
 * Returns 0 on success. */
typedef int32_t (*TransportIoFn)(void *pUser, RtpHandle transport, uint32_t uiDirection,
                                 RtpBuffer **ppstBuf, RtpNwAddress *pstPeer,
                                 RtpNwAddress *pstLocal);

#define TRANSPORT_CRYPTO_ENCRYPT 1u
#define TRANSPORT_CRYPTO_DECRYPT 2u
#define TRANSPORT_CRYPTO_PENDING 1u
#define TRANSPORT_CRYPTO_WORKING 2u
#define TRANSPORT_CRYPTO_DONE 0u

/* Encryption / decryption of one packet from pstIn into pstOut. The function sets *puiState to 0
 * (done, pstOut filled), 2 (working; it publishes the final state later with an atomic store,
 * e.g. __atomic_store_n) or any other value (failed); leaving it at 1 refuses the packet. */
typedef void (*TransportCryptoFn)(RtpHandle transport, void *pUser, uint32_t uiKind,
                                  RtpBuffer *pstIn, RtpBuffer *pstOut, uint32_t *puiState);

/* Setters: 0, or 1 for an invalid handle or bad argument (traced). */

/* TransportSetLocalAddr: creates, binds and sets up the UDP socket (non-blocking, 1 MB buffers,
 * IP type of service = uiOptions >> 16); the address actually bound is written back to *pstLocal.
 * 0 when the socket is bound, 1 when creating or binding fails (no socket left open). */
uint32_t TransportSetLocalAddr(RtpHandle transport, RtpNwAddress *pstLocal, uint32_t uiMode,
                               uint32_t uiOptions);
uint32_t TransportSetRemoteAddr(RtpHandle transport, const RtpNwAddress *pstRemote,
                                uint32_t uiLength);
/* TransportSetSpecifyAddr: gives every listed attached port its own peer address. */
uint32_t TransportSetSpecifyAddr(RtpHandle transport, const RtpHandle *pPorts, uint32_t uiCount,
                                 const RtpNwAddress *pstPeer);
/* TransportGetByAddr: the first transport with an open socket bound as pstLocal was requested. */
uint32_t TransportGetByAddr(const RtpNwAddress *pstLocal, RtpHandle *pOut);
/* TransportAttach: makes the instance a traffic port (it takes the transport's mutex). */
uint32_t TransportAttach(RtpHandle transport, RtpHandle port, TransportRecvFn pfnRecv,
                         TransportSendFn pfnSend, TransportTickFn pfnTick);
void TransportDettach(RtpHandle transport, RtpHandle port);
/* TransportConfigMulitplex: flag 1 sets the port's send key, flag 2 its receive key; the width (2
 * or 4 bytes, 0 for none) applies to the whole transport. */
uint32_t TransportConfigMulitplex(RtpHandle transport, RtpHandle port, uint32_t uiFlags,
                                  uint32_t uiKey, uint32_t uiWidth);
uint32_t TransportRegSendRecv(RtpHandle transport, TransportIoFn pfnIo);
void TransportSetBlock(RtpHandle transport, uint32_t uiBlock);
/* TransportReadDataFromNetwork: reads up to 256 pending datagrams and hands each to its port; the
 * rest wait for the next call. The socket is read without the transport's lock (producers keep
 * queueing meanwhile). Datagrams from hosts other than the remote address and the ports' own
 * peers are dropped unread and counted (TransportForeignDrops); before any peer is set every
 * source is accepted. ARQ packets go to the RTCP ports. */
void TransportReadDataFromNetwork(RtpHandle transport);
/* TransportForeignDrops: datagrams dropped as coming from no peer (0 for an invalid handle). */
uint32_t TransportForeignDrops(RtpHandle transport);
/* TransportTruncatedDrops: datagrams dropped because they were longer than the 2560 bytes a
 * receive buffer holds (the system cut them short); 0 for an invalid handle. */
uint32_t TransportTruncatedDrops(RtpHandle transport);
void TransportTicks(RtpHandle transport, uint32_t uiElapsedUs);
/* TransportSendRaw / TransportSendRawto: one datagram straight to the socket (no key, no pacing)
 * to the remote address or to pstTo; 1 when it was not sent whole. */
uint32_t TransportSendRaw(RtpHandle transport, const void *pData, uint32_t uiLen);
uint32_t TransportSendRawto(RtpHandle transport, const void *pData, uint32_t uiLen,
                            const RtpNwAddress *pstTo);
/* TransportBytes: bytes sent (1), received (2) or both (3). TransportPeriodNum: packets sent
 * (1), received (2) or both (3) since the last call (those counters restart). */
uint32_t TransportBytes(RtpHandle transport, uint32_t uiKind);
uint32_t TransportPeriodNum(RtpHandle transport, uint32_t uiKind);
uint32_t TransportPrintNwInstance(char *pcText, uint32_t uiSize);

/* Pacing: each send port has a long-term bit rate and a short-term burst rate (kbit/s); 0 leaves
 * the port unpaced. Ports are served in ascending bit-rate order. */
uint32_t TransportSetBitrate(RtpHandle transport, RtpHandle port, uint32_t uiKbps);
uint32_t TransportSetBursty(RtpHandle transport, RtpHandle port, uint32_t uiKbps);
uint32_t TransportSetDuplicate(RtpHandle transport, uint32_t uiCount);
uint32_t TransportSetEncryption(RtpHandle transport, uint32_t uiKind, void *pUser,
                                TransportCryptoFn pfnCrypto);
/* TransportSendData2Network: paced send for the microseconds elapsed since the previous call
 * (0 or less: send everything queued; a port is credited at most 10 ms at its rates per call, so
 * a late call releases no more than one burst window); returns the millibits sent (a packet costs
 * (length + 42) x 8000, its multiplex key not counted); 0 for an invalid handle. */
int64_t TransportSendData2Network(RtpHandle transport, int32_t iElapsedUs);
/* TransportWriteExtraBits: sends from every port against one shared budget (millibits), which
 * each packet's cost decreases; the ports' debts are not touched. Returns the millibits sent. */
int64_t TransportWriteExtraBits(RtpHandle transport, int64_t *plBudget);
/* TransportSetPeerBandwidth: the rate (kbit/s) the peer takes from all the transport's send
 * instances together; 0 (the default) leaves each instance's resends to its own pacing share
 * (RtpSetBandwidth). When set, the fresh packets and resends of every send instance are counted
 * against it together: a resend of any instance leaves while the packets sent stay within the
 * rate (over about 100 ms), or else within a quarter of the rate guaranteed to the resends of all
 * instances together; fresh packets never wait for it. The ticks (TransportTicks) earn the
 * credit. The first rate starts with one window's credit; a later rate keeps the credit as it
 * stands. 0 on success, 1 for a handle that names no transport ("Invaild context"). */
uint32_t TransportSetPeerBandwidth(RtpHandle transport, uint32_t uiKbps);

/* ========================================================================================== */
/* RTP instances                                                                              */
/* ========================================================================================== */

typedef enum RtpCacheKind {
  RTP_CACHE_NONE = 0, /* "NULL" */
  RTP_CACHE_ARQ = 1,  /* "Arq" */
  RTP_CACHE_NACK = 2, /* "Nack" */
  RTP_CACHE_NET = 3   /* "NULL": network statistics */
} RtpCacheKind;

/* Send flags of RtpSendBuffer. */
#define RTP_SEND_PAYLOAD 1u   /* payload type from the instance */
#define RTP_SEND_SEQUENCE 2u  /* the stack's own consecutive numbering */
#define RTP_SEND_TIMESTAMP 4u /* the stack's running timestamp */
#define RTP_SEND_SSRC 8u      /* the instance's SSRC */

#define RTP_STREAM_EVENT_SEND 1u /* a packet is about to go to the transport */
#define RTP_STREAM_EVENT_RECV 2u /* a packet was received */

/* Called under the instance's lock on the driving thread; for event 1 the function may move the
 * buffer's start back into the headroom and write in front of the packet. It must not call into
 * the stack with another lock. */
typedef int32_t (*RtpStreamNotifyFn)(void *pUser, RtpHandle rtp, uint32_t uiEvent,
                                     RtpBuffer *pstBuf);
/* The send time (ms) the sender put into a received packet. */
typedef uint32_t (*RtpPktSendTimeFn)(RtpBuffer *pstBuf);
/* Fills puiList with the sequence numbers to request and returns how many, or -1 to let the
 * stack choose. */
typedef int32_t (*RtpRecvRecoveryFn)(void *pUser, RtpHandle rtp, RtpBuffer *pstStart,
                                     uint32_t *puiList, uint32_t uiCapacity);

/* Configuration: 0 or 1 (see each). A valid handle of another kind changes nothing. */
uint32_t RtpConfigTransport(RtpHandle rtp, RtpHandle transport);
uint32_t RtpConfigTransportMultiplex(RtpHandle rtp, uint32_t uiKey, uint32_t uiWidth);
/* RtpSetBandwidth: the pacing rate of the instance's port (0: unpaced). On a paced send
 * instance, resends from the retransmission cache take at most a quarter of the rate (earned by
 * the ticks) while fresh packets wait, and whatever budget the fresh packets leave; once the
 * transport has a peer rate (TransportSetPeerBandwidth), that rate bounds them instead. */
uint32_t RtpSetBandwidth(RtpHandle rtp, uint32_t uiKbps);
uint32_t RtpSetBurstyBandwidth(RtpHandle rtp, uint32_t uiKbps);
uint32_t RtpSetClockRate(RtpHandle rtp, uint32_t uiHz);
uint32_t RtpSetPayload(RtpHandle rtp, uint32_t uiPt);
uint32_t RtpSetSsrcValue(RtpHandle rtp, uint32_t uiSsrc, uint32_t uiFixed);
uint32_t RtpSetOriginalTimeStamp(RtpHandle rtp, uint32_t uiTs);
uint32_t RtpSetOriginalSeqNum(RtpHandle rtp, uint32_t uiIndex);
uint32_t RtpSetStreamNotify(RtpHandle rtp, RtpStreamNotifyFn pfnNotify);
uint32_t RtpSetPktSndTmCallback(RtpHandle rtp, RtpPktSendTimeFn pfnFn);
uint32_t RtpSetCreateRecvRecovery(RtpHandle rtp, RtpRecvRecoveryFn pfnFn);
uint32_t RtpSetMaxRetransNum(RtpHandle rtp, uint32_t uiCount);
uint32_t RtpSetRtcpHandle(RtpHandle rtp, RtpHandle rtcp);
/* RtpConfigCache: chooses the cache: on a send instance every kind 1 to 3 keeps sent packets for
 * 2000 ms to answer NACK and ARQ requests; on a receive instance kinds 1 (ARQ) and 2 (NACK) order
 * and recover the stream, kind 3 only orders it. 0 on success (kind 0 removes the cache, and
 * re-selecting the current kind changes nothing); 1 for an invalid handle, another kind, a kind
 * above 3, a sendrecv or unknown-direction instance, or a cache that cannot be allocated. */
uint32_t RtpConfigCache(RtpHandle rtp, uint32_t uiKind);

/* Queries: the value; 0 for another kind and 1 for an invalid handle. */
uint32_t RtpGetSSRC(RtpHandle rtp);
uint32_t RtpGetMaxSeq(RtpHandle rtp);
uint32_t RtpGetMaxTs(RtpHandle rtp);

/* RtpSendBuffer: queues a packet that begins with its 12-byte RTP header (uiLength = packet
 * length) on a send instance. 0: the instance has taken the caller's reference (the caller must
 * not touch the buffer again). 1: refused (the buffer stays the caller's) for an invalid handle,
 * another kind or direction, a packet shorter than 12 bytes or longer than the buffer, a packet
 * longer than one UDP datagram can carry (65507 bytes less the transport's send key), a buffer
 * that is already on a list, or a main queue holding more than 4000 packets. */
uint32_t RtpSendBuffer(RtpHandle rtp, RtpBuffer *pstBuf, uint32_t uiFlags);

/* ------------------------------------------------------------------------------------------ */
/* Receive path and recovery                                                                  */
/* ------------------------------------------------------------------------------------------ */

#define RTP_RECOVERY_LIST_MAX 256u
#define RTP_RECOVERY_CALLBACK_MAX 512u

/* Indices to request from a sender: bit k of uiMask stands for index uiFirst + 1 + k (the RFC 4585
 * generic NACK bitmask), so one entry covers up to 17 indices. */
typedef struct RtpRecoveryEntry {
  uint32_t uiFirst;
  uint32_t uiMask;
} RtpRecoveryEntry;

typedef struct RtpRecoveryList {
  uint32_t uiCount;
  RtpRecoveryEntry astEntries[RTP_RECOVERY_LIST_MAX];
} RtpRecoveryList;

/* Delivery modes of RtpRecvBuffer. */
#define RTP_RECV_FIXED_DELAY 0u /* wait until the cache window has passed the next packet */
#define RTP_RECV_IN_ORDER 1u    /* in order, waiting for repair of a gap inside the window */
#define RTP_RECV_AT_ONCE 2u     /* the next held packet, no wait */
#define RTP_RECV_PEEK 3u        /* as 2 without advancing and without a reference */

/* RtpRecvBuffer: the next received packet of a receive instance in *ppstOut. 0 with a packet (in
 * modes 0 to 2 the caller owns one reference and must free it; in mode 3 it is only borrowed
 * until the next call on the instance); 1 when there is none yet, for an invalid handle, another
 * kind, a null output or a mode above 3. Packets skipped in mode 1 because the window passed a gap
 * that was requested are counted as given up ("TimeoutNum") and never delivered later. */
uint32_t RtpRecvBuffer(RtpHandle rtp, RtpBuffer **ppstOut, uint32_t uiMode);

/* RtpDiscardRecvBuffer: frees every held packet below min(uiIndex, the highest index held) and
 * forgets the read position; uiFirst is only traced. No result. */
void RtpDiscardRecvBuffer(RtpHandle rtp, uint32_t uiFirst, uint32_t uiIndex);

/* RtpInsertBuffer: puts a packet (starting at its RTP header) into the receive cache without
 * events. 0: the cache took the caller's reference; 1: refused (no cache, invalid handle, a
 * packet under 12 bytes, a duplicate or out-of-range index), the buffer stays the caller's. */
uint32_t RtpInsertBuffer(RtpHandle rtp, RtpBuffer *pstBuf);

/* RtpPeekDataBySeqNum: the held packet of 16-bit sequence number usSeq (retransmission cache of a
 * send instance, receive cache of a receive instance), borrowed: no reference is added. Null when
 * none. */
RtpBuffer *RtpPeekDataBySeqNum(RtpHandle rtp, uint32_t uiSeq);

/* RtpGetLatestRecvBuffer: the packet last handed out (borrowed). 0, or 1 when there is none. */
uint32_t RtpGetLatestRecvBuffer(RtpHandle rtp, RtpBuffer **ppstOut);

/* RtpGetRecvBuffer: calls pfnVisit(buffer, pUser) for each held packet after the read position in
 * index order until it returns non-zero; the buffers are borrowed for the call only, and the
 * function runs under the instance's lock (it must not call the stack with another lock). 0, or 1
 * for an invalid handle, another kind or a null function. */
typedef int32_t (*RtpRecvVisitFn)(RtpBuffer *pstBuf, void *pUser);
uint32_t RtpGetRecvBuffer(RtpHandle rtp, RtpRecvVisitFn pfnVisit, void *pUser);

/* RtpUpdateJitterBuffer: the cache window in ms (receive cache, or retransmission cache of a send
 * instance). 0, or 1 for another kind or an invalid handle; nothing changes without a cache. */
uint32_t RtpUpdateJitterBuffer(RtpHandle rtp, uint32_t uiMs);

/* RtpUpdateNwJitter: the instance's jitter in ms, carried by its report blocks. */
void RtpUpdateNwJitter(RtpHandle rtp, uint32_t uiMs);

/* RtpSinglePacketDelay: average time between packets of the cache in µs: over the short window in
 * *puiWindow (a non-zero *puiWindow first sets that window in µs), over the whole round history in
 * *piAverage; either may be null. 0, or 1 when the instance has no cache. */
uint32_t RtpSinglePacketDelay(RtpHandle rtp, uint32_t *puiWindow, int32_t *piAverage);

/* RtpComClearAllList: empties both caches of the RTP instance *pHandle, and a send instance's
 * queued resends (a null pointer or invalid handle is only traced). */
void RtpComClearAllList(RtpHandle *pHandle);

/* ------------------------------------------------------------------------------------------ */
/* Retransmission answering                                                                   */
/* ------------------------------------------------------------------------------------------ */

/* RtpLiRecvRtpFb: answers generic NACK entries (uiFormat 1) from the send instance's
 * retransmission cache; other formats and instances without a cache do nothing. pstEntries is
 * borrowed. A requested packet waits for its resend only while it is younger than the cache
 * keeps packets and its pool keeps a quarter free for fresh packets; at most 512 wait, the
 * longest waiting dropped first (this holds for ARQ answers too). */
void RtpLiRecvRtpFb(RtpHandle rtp, RtpHandle rtcp, uint32_t uiFormat, uint32_t uiCount,
                    const RtcpNackItem *pstEntries);

/* RtpLiRecvArqRequest: answers one ARQ request (usSeq and the packets bit k of uiMask names as
 * usSeq + k) unless the cache's request ratio is at or above the maximum resend rate. 0, or 1 for
 * an invalid handle. */
uint32_t RtpLiRecvArqRequest(RtpHandle rtp, RtpHandle rtcp, uint32_t uiSeq, uint32_t uiMask);

/* RtpConfigMaxResendRate: the process-wide maximum resend rate in percent (5 at load) that limits
 * ARQ answers and the ARQ requests of receive instances. Set before use. */
void RtpConfigMaxResendRate(uint32_t uiPercent);

/* ------------------------------------------------------------------------------------------ */
/* Statistics                                                                                 */
/* ------------------------------------------------------------------------------------------ */

typedef struct RtpNetworkInfo {
  uint32_t uiKind;
  uint32_t uiDirection;
  uint32_t uiPayloadType;
  float fLoss;         /* percent */
  float fRequestRatio; /* percent */
  float afReturnByRound[4];
  uint32_t uiPackets;
  uint32_t uiBytesA;
  uint32_t uiBytesB;
  uint32_t uiLost;
  uint32_t uiExpected;
  uint32_t uiRecoverCount;
  uint32_t uiRecoverBytes;
  uint32_t uiGivenUp;
} RtpNetworkInfo;

typedef struct RtpCacheInfo {
  uint32_t uiKind;
  uint32_t uiJitter;   /* ms */
  uint32_t uiInterval; /* ms */
  uint32_t uiHeld;
  uint32_t uiMaxIndex;
  uint32_t uiMinIndex;
  uint32_t uiLatePackets;
  uint32_t uiLateBytes;
} RtpCacheInfo;

typedef struct RtpQueueInfo {
  uint32_t uiLength;
  uint32_t uiMax;
  uint32_t uiMin;
} RtpQueueInfo;

typedef struct RtpErrorInfo {
  uint32_t uiMalformed;
  uint32_t uiSsrcChanges;
  uint32_t uiPtChanges;
} RtpErrorInfo;

/* RtpGetNetworkInfo: zero-fills and fills *pstOut. uiPeriods 0xFFFFFFFF: all-time totals, result
 * 0xFFFFFFFF; otherwise the sums of the current and up to uiPeriods - 1 earlier one-second periods
 * (at most 6), result the milliseconds they cover (0 when none). 0 and *pstOut untouched for an
 * invalid handle, another kind or a null output. */
uint32_t RtpGetNetworkInfo(RtpHandle rtp, RtpNetworkInfo *pstOut, uint32_t uiPeriods);

/* RtpGetQPktInfo: main-queue length now and its extremes since the previous query (which restarts
 * them). 0, or 1 for an invalid handle, another kind or a null output. */
uint32_t RtpGetQPktInfo(RtpHandle rtp, RtpQueueInfo *pstOut);

/* RtpGetCacheInfo: the receive cache's (else the retransmission cache's) figures. 0, or 1 as
 * above. */
uint32_t RtpGetCacheInfo(RtpHandle rtp, RtpCacheInfo *pstOut);

/* RtpGetRecoverInfo: the longest run of packets asked for by one NACK over the current and up to
 * uiPeriods - 1 earlier periods in *puiOut; returns the periods looked at (0 for an invalid
 * handle, another kind or a null output). */
uint32_t RtpGetRecoverInfo(RtpHandle rtp, uint32_t *puiOut, uint32_t uiPeriods);

/* RtpGetErrorInfo: 0, or 1 as RtpGetQPktInfo. */
uint32_t RtpGetErrorInfo(RtpHandle rtp, RtpErrorInfo *pstOut);

/* ========================================================================================== */
/* RTCP instances and ARQ packets                                                             */
/* ========================================================================================== */

typedef void (*RtcpTmmbNotifyFn)(void *pUser, const RtpHandle *pHandles, const uint32_t *puiKbps,
                                 uint32_t uiCount);
typedef void (*RtcpLostNotifyFn)(void *pUser, RtpHandle rtp, uint32_t uiPerMille);
typedef void (*RtcpFirNotifyFn)(void *pUser, RtpHandle rtp);

/* Notifies run under the instance's lock on the thread that reads the network; they must not call
 * the stack with another lock. Each setter: 0, or 1 for an invalid handle or another kind. */
uint32_t RtcpSetStreamNotify(RtpHandle rtcp, RtpStreamNotifyFn pfnNotify);
uint32_t RtcpSetTmmbrNotify(RtpHandle rtcp, RtcpTmmbNotifyFn pfnNotify);
uint32_t RtcpSetTmmbnNotify(RtpHandle rtcp, RtcpTmmbNotifyFn pfnNotify);
uint32_t RtcpSetSndLostNotify(RtpHandle rtcp, RtcpLostNotifyFn pfnNotify);
uint32_t RtcpSetFirNotify(RtpHandle rtcp, RtcpFirNotifyFn pfnNotify);

/* RtcpConfigTransport: attaches the RTCP instance to a transport (it takes the transport's mutex).
 * RtcpConfigTransportMultiplex: flag 1 send key, 2 receive key, width 2 or 4. 0, or 1 for an
 * invalid handle, another kind, no transport or a refused attach. */
uint32_t RtcpConfigTransport(RtpHandle rtcp, RtpHandle transport);
uint32_t RtcpConfigTransportMultiplex(RtpHandle rtcp, uint32_t uiFlags, uint32_t uiKey,
                                      uint32_t uiWidth);

/* RtcpAttachRtpChannel: binds an RTP instance as a sender (direction send) or receiver (recv); the
 * RTP instance takes the RTCP instance's mutex and keeps it. 0, or 1 for an invalid handle, a
 * full list (255) or another direction. RtcpDettachRtpChannel: unbinds it; 0, or 1 when it was
 * not bound. */
uint32_t RtcpAttachRtpChannel(RtpHandle rtcp, RtpHandle rtp);
uint32_t RtcpDettachRtpChannel(RtpHandle rtcp, RtpHandle rtp);

/* Builders: each queues one compound packet (an SR first) for the transport's next paced send.
 * 0, or 1 for an invalid handle, another kind, no transport or no free pool-0 buffer. */
/* RtcpNetworkFeedback: an SR with one round-trip block for the peer's last SR, or else one report
 * block per bound receiver (at most 31). */
void RtcpNetworkFeedback(RtpHandle rtcp);
/* RtcpSendPSFB: SR then PLI (type 1) or FIR (type 4) about rtp; another type queues the SR only. */
uint32_t RtcpSendPSFB(RtpHandle rtcp, RtpHandle rtp, uint32_t uiType);
/* RtcpSendRtpFB: SR then one TMMBR (3) or TMMBN (4) entry for rtp, rate in units of 1024 bit/s. */
uint32_t RtcpSendRtpFB(RtpHandle rtcp, RtpHandle rtp, uint32_t uiType, uint32_t uiRate);
/* RtcpSendCompFeekBack: SR then TMMBR (3) or TMMBN (4) with up to 32 of the borrowed entries
 * {SSRC, rate in units of 1024 bit/s}. */
typedef struct RtcpTmmbEntry {
  uint32_t uiSsrc;
  uint32_t uiRate;
} RtcpTmmbEntry;
uint32_t RtcpSendCompFeekBack(RtpHandle rtcp, uint32_t uiType, const RtcpTmmbEntry *pstEntries,
                              uint32_t uiCount);
/* RtcpSendApplicationSpecPkt: SR followed by the caller's bytes unchanged (left out when they do
 * not fit). */
uint32_t RtcpSendApplicationSpecPkt(RtpHandle rtcp, const void *pData, uint32_t uiLen);
/* RtcpNackReqRecovery: generic NACK packets (32 entries each) for a receive instance's list. 0,
 * or 1 for a null list, a zero rtp or an invalid RTCP handle. */
uint32_t RtcpNackReqRecovery(RtpHandle rtcp, RtpHandle rtp, const RtpRecoveryList *pstList);

/* RtcpTtl: the round-trip time in ms (60 until measured, and for an invalid handle). */
uint32_t RtcpTtl(RtpHandle rtcp);

/* RtcpArqReqTTL: sends one 84-byte round-trip probe straight to the transport's peer; the echo
 * sets the round-trip time. RtcpArqReqRecovery: one 84-byte request per list entry. 0 (also when
 * the socket refuses a send, which is traced), or 1 for an invalid handle or another kind. */
uint32_t RtcpArqReqTTL(RtpHandle rtcp);
uint32_t RtcpArqReqRecovery(RtpHandle rtcp, const RtpRecoveryList *pstList);

/* Links from the RTCP instance into RTP instances: each 0, or 1 for an invalid handle or another
 * kind or direction. RtpLiRecvSR stores a peer's SR for a receive instance; RtpLiRecvSrcList
 * stores the peer's report block about a send instance; RtpFillSendReport fills an SR's sender
 * part from a send instance; RtpFillSource fills a receive instance's report block. */
uint32_t RtpLiRecvSR(RtpHandle rtp, RtpHandle rtcp, const RtcpPacketRecord *pstSr);
uint32_t RtpLiRecvSrcList(RtpHandle rtp, const RtcpReportBlock *pstBlock);
uint32_t RtpFillSendReport(RtpHandle rtp, RtcpSrBody *pstOut);
uint32_t RtpFillSource(RtpHandle rtp, RtcpReportBlock *pstOut);

/* Test loss on first transmissions (percent; above 99 stored as 100): every (100 / p)-th packet,
 * or a block of b packets out of each 100, is counted as sent but not written. */
void RtpConfigTestLostRate(uint32_t uiPercent);
void RtpConfigTestContinuousLostRate(uint32_t uiPercent);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_RTP_RTP_API_H */
