// Declarations shared by the files of the RTP stack only.
#ifndef LUMORA_RTP_RTP_INTERNAL_H
#define LUMORA_RTP_RTP_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"
#include "rtp/rtp_api.h"

// ---------------------------------------------------------------------------------------------
// Debug trace
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  RTP_MOD_COMMON = 0,
  RTP_MOD_RTP = 1,
  RTP_MOD_RTCP = 2,
  RTP_MOD_TRANSPORT = 3,
};
enum : uint32_t {
  RTP_LVL_ERROR = 0,
  RTP_LVL_WARN = 1,
  RTP_LVL_INFO = 2,
  RTP_LVL_FUNC = 3,
};

// RtpDbgTrace: formats the message into 128 bytes and hands it to the installed output as
// "[module][level]message\r\n" when the module's level switch is on; a message longer than 127
// characters is dropped.
void RtpDbgTrace(uint32_t uiModule, uint32_t uiLevel, const char *pcFormat, ...)
    PLAX_PRINTF_LIKE(3, 4);
// True when a trace of that module and level would be output (lets callers skip work).
bool RtpDbgEnabled(uint32_t uiModule, uint32_t uiLevel);

// Every message begins with the calling function's name and a location number.
#define RTP_TRACE(mod, lvl, fmt, ...) \
  RtpDbgTrace((mod), (lvl), "[%s][%d] " fmt, __func__, __LINE__, ##__VA_ARGS__)

// A helper that checks on behalf of a public function traces under that function's name and
// line, taken where it is called: RTP_TRACE_AT(site, ...) reads as RTP_TRACE written there.
struct RtpTraceSite {
  const char *pcFunc;
  int iLine;
};
#define RTP_HERE (RtpTraceSite{__func__, __LINE__})
#define RTP_TRACE_AT(site, mod, lvl, fmt, ...) \
  RtpDbgTrace((mod), (lvl), "[%s][%d] " fmt, (site).pcFunc, (site).iLine, ##__VA_ARGS__)

const char *RtpTypeName(uint32_t uiType);
const char *RtpDirName(uint32_t uiDir);

// ---------------------------------------------------------------------------------------------
// Context table and handles
// ---------------------------------------------------------------------------------------------

// One slot of the process-wide table. The handle and mutex pointer are read before any lock is
// held (the lookup re-checks them under the lock), so they are atomic; every other field is
// changed only under the instance's mutex together with the init mutex.
struct RtpContext {
  std::atomic<RtpHandle> ulHandle;
  void *pRecord;
  uint32_t uiRecordSize;
  void *pUser;
  uint32_t uiRef;
  std::atomic<PLAX_MUTEX_S *> pstMutex;
};

extern RtpContext g_astRtpCtx[RTP_MAX_CONTEXTS];

inline uint32_t RtpHandleSlot(RtpHandle h) {
  return static_cast<uint32_t>(h & 0xFFu);
}
inline uint32_t RtpHandleType(RtpHandle h) {
  return static_cast<uint32_t>((h >> 8) & 0xFu);
}
inline uint32_t RtpHandleDir(RtpHandle h) {
  return static_cast<uint32_t>((h >> 12) & 0xFu);
}

// The context lookup that opens every handle-based operation: validates the handle, locks the
// mutex registered for it and keeps it locked until the guard ends. Ctx() is null when the
// handle is invalid.
class RtpCtxGuard {
 public:
  explicit RtpCtxGuard(RtpHandle handle);
  ~RtpCtxGuard() { Unlock(); }
  RtpCtxGuard(const RtpCtxGuard &) = delete;
  RtpCtxGuard &operator=(const RtpCtxGuard &) = delete;

  RtpContext *Ctx() const { return m_pstCtx; }
  // The kind's record when the handle names that kind with a record of its size, else null.
  void *Record(uint32_t uiType, uint32_t uiSize) const;
  template <class T>
  T *RecordAs(uint32_t uiType) const {
    return static_cast<T *>(Record(uiType, static_cast<uint32_t>(sizeof(T))));
  }
  // Releases the lock before the guard ends; Ctx() is null afterwards.
  void Unlock();

 private:
  RtpContext *m_pstCtx = nullptr;
  PLAX_MUTEX_S *m_pstLocked = nullptr;
};

// Per-kind operations.
struct RtpInstanceOps {
  uint32_t (*pfnPrint)(RtpContext *pstCtx, char *pcText, uint32_t uiSize);
  uint32_t (*pfnInit)(RtpContext *pstCtx, uint32_t uiDir);
  void (*pfnDeInit)(RtpContext *pstCtx);
};

// Context assignment and release (called with the caller's mutex held).
RtpContext *RtpComAssignCtx(void *pUser, uint32_t uiType, uint32_t uiDir, PLAX_MUTEX_S *pstLock);
// Drops one reference (every reference with bAllRefs) and releases the instance at the last.
void RtpComFreeCtx(RtpContext *pstCtx, bool bAllRefs);

// ---------------------------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------------------------

void RtpListInit(RtpListLink *pstLink);
bool RtpListLinked(const RtpListLink *pstLink);  // on some list (not its own head)
void RtpListUnlink(RtpListLink *pstLink);
void RtpListInsertTail(RtpListLink *pstHead, RtpListLink *pstLink);
void RtpListInsertBefore(RtpListLink *pstPos, RtpListLink *pstLink);
RtpListLink *RtpListFirst(RtpListLink *pstHead);                       // null when empty
RtpListLink *RtpListNext(RtpListLink *pstHead, RtpListLink *pstLink);  // null at the end

#define RTP_CONTAINER_OF(ptr, type, member) \
  reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member))

inline RtpBuffer *RtpBufferOfLink(RtpListLink *pstLink) {
  return pstLink == nullptr ? nullptr : RTP_CONTAINER_OF(pstLink, RtpBuffer, stLink);
}

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------

// True when the pointer is a descriptor of the current pools.
bool RtpBufferIsValid(const RtpBuffer *pstBuf);
uint32_t RtpBufferRefCount(const RtpBuffer *pstBuf);
uint32_t RtpBufferTxCount(const RtpBuffer *pstBuf);
void RtpBufferSetTxCount(RtpBuffer *pstBuf, uint32_t uiCount);
bool RtpBufferDropMark(const RtpBuffer *pstBuf);
// First step of shut-down: allocations fail from now on; frees still return buffers.
void RtpBufferPoolsClose(void);
// Free buffers of a pool now (0 before the pools exist) and the pool's size.
uint32_t RtpBufferPoolFree(uint32_t uiPool);
uint32_t RtpBufferPoolSize(uint32_t uiPool);
void RtpBufferSetDropMark(RtpBuffer *pstBuf, bool bDrop);

// ---------------------------------------------------------------------------------------------
// Transport
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kTransportPorts = 255;
constexpr uint32_t kTransportBuckets = 256;
constexpr uint32_t kTransportWorkEntries = 64;

struct TransportInstance;

struct TransportPeerAddress {
  uint32_t uiRef;
  RtpNwAddress stAddr;
};

struct TrafficPort {
  RtpHandle ulHandle;
  TransportTickFn pfnTick;
  TransportRecvFn pfnRecv;
  TransportSendFn pfnSend;
  uint32_t uiSendKey;
  uint32_t uiRecvKey;
  TransportPeerAddress *pstPeer;
  RtpNwAddress *pstSendAddr;
  uint32_t uiBitrate;
  uint32_t uiBurst;
  int64_t lRateDebt;   // millibits
  int64_t lBurstDebt;  // millibits
  TransportInstance *pstTransport;
  RtpListLink stRecvLink;
  RtpListLink stSendLink;
  RtpListLink stTickLink;
  RtpListLink stBucketLink;
  uint32_t uiBucketKind;  // 0 none, 1 key table, 2 SSRC table
  uint32_t uiLearntSsrc;  // the SSRC the port is found by in the SSRC table
};

struct TransportCryptoWork {
  RtpListLink stLink;
  RtpBuffer *pstIn;
  RtpBuffer *pstOut;
  uint32_t uiState;  // written by the crypto function, possibly later from its own thread
};

// The rate the peer takes from all the send ports of a transport together
// (TransportSetPeerBandwidth, 0 = not set), the credit (millibits) it gives their packets, fresh
// and resent alike, and the credit of the resends' guaranteed quarter of it; the transport's
// ticks earn both. Read and written only under the transport's lock, which its attached send
// instances share (their send handlers charge it).
struct TransportPeerBudget {
  uint32_t uiKbps;
  int64_t lCredit;
  int64_t lResendCredit;
  uint32_t bSeen;  // 1 once a rate was set: later rates keep the credit
};

struct TransportInstance {
  RtpContext *pstCtx;
  TrafficPort *apstPorts[kTransportPorts];
  RtpListLink stSendList;
  RtpListLink stRecvList;
  RtpListLink stTickList;
  RtpListLink astKeyTable[kTransportBuckets];
  RtpListLink astSsrcTable[kTransportBuckets];
  uint32_t uiSsrcOffset;
  uint32_t uiMode;
  RtpNwAddress stLocal;
  uint32_t uiRemoteLen;
  RtpNwAddress stRemote;
  TransportIoFn pfnIo;
  TransportCryptoFn pfnEncrypt;
  TransportCryptoFn pfnDecrypt;
  void *pEncryptUser;
  void *pDecryptUser;
  RtpListLink stDecryptWait;
  RtpListLink stEncryptWait;
  RtpListLink stWorkFree;
  TransportCryptoWork astWork[kTransportWorkEntries];
  uint32_t uiBlock;
  int32_t iSocket;
  int32_t iRealSocket;
  uint32_t uiTos;
  uint32_t uiSendKeyWidth;
  uint32_t uiRecvKeyWidth;
  uint32_t uiTxPackets;
  uint32_t uiTxBytes;
  uint32_t uiRxPackets;
  uint32_t uiRxBytes;
  uint32_t uiPeriodTxPackets;
  uint32_t uiPeriodTxBytes;
  uint32_t uiPeriodRxPackets;
  uint32_t uiPeriodRxBytes;
  uint32_t uiSendDrops;
  uint32_t uiRecvDrops;
  uint32_t uiEncryptErr;
  uint32_t uiDecryptErr;
  uint32_t uiDuplicate;
  uint32_t uiRecvEntries;
  uint32_t uiSendEntries;
  int32_t iLastSockErr;
  uint32_t uiForeignDrops;  // datagrams from hosts other than the peers, dropped unread
  uint32_t uiTruncDrops;    // datagrams longer than a receive buffer, dropped unread
  TransportPeerBudget stPeer;
};

uint32_t TransInstanceInit(RtpContext *pstCtx, uint32_t uiDir);
void TransInstanceDeInit(RtpContext *pstCtx);
uint32_t TransInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize);
// Reads and handles one datagram under the transport's lock (blocking mode); false when none.
bool TransportReadOne(TransportInstance *pstTrans);

// Port of an attached handle (null when none).
// The transport behind a locked handle, or null when the handle names none.
TransportInstance *TransportOf(const RtpCtxGuard &guard);
// TransportOf for a public function: a handle that names no transport is traced as
// "Invaild context" under that function's name.
TransportInstance *TransportFind(const RtpCtxGuard &guard, RtpTraceSite site);
TrafficPort *TransportFindPort(TransportInstance *pstTrans, RtpHandle port);
// The address length for the family of the address (16 IPv4, 28 IPv6, 0 otherwise).
uint32_t TransportAddrLen(const RtpNwAddress *pstAddr);
// Sends one packet of a port (key, drop mark, socket or external I/O); returns the length
// without the key.
// Credit a port gains in one paced call: at most this much time at its rates, so a late call (after
// a stall) releases at most one burst window instead of everything it missed.
constexpr int64_t kTransportBurstWindowUs = 10000;
// What one packet of uiLen bytes costs of a pacing budget, in millibits (IP, UDP and link headers
// counted, the multiplex key not).
int64_t TransportPacketCost(uint32_t uiLen);
uint32_t TransportSendOnePacket(TransportInstance *pstTrans, TrafficPort *pstPort,
                                RtpBuffer *pstBuf);
// While fresh packets wait, resends may take at most this share of a budget (a paced instance's
// pacing rate, or the transport's peer rate) per tick: a peer's requests (NACKs are not limited
// by the request ratio as ARQ requests are) cannot stall the live streams, and the resends still
// get their share. Resends also use whatever budget the fresh packets leave.
constexpr int64_t kResendSharePercent = 25;
// The resends' share of a rate earned over a window of uiWindowUs, in millibits.
int64_t TransportResendShare(uint32_t uiKbps, int64_t lWindowUs);
// The peer's budget (TransportSetPeerBandwidth) seen from a send instance's send handler: true
// when a resend of uiLen bytes may leave now (charged to the resends' quarter when the shared
// credit is spent), to be asked only while a peer rate is set (TransportPeerRated, false for a
// null transport); TransportPeerCharge counts a packet that leaves, fresh or resent, against the
// shared credit (nothing without a peer rate).
bool TransportPeerRated(const TransportInstance *pstTrans);
bool TransportPeerTakesResend(TransportInstance *pstTrans, uint32_t uiLen);
void TransportPeerCharge(TransportInstance *pstTrans, uint32_t uiLen);
// The ticks' share: the credit of uiElapsedUs at the peer's rate.
void TransportPeerEarn(TransportInstance *pstTrans, uint32_t uiElapsedUs);
// Crypto work queue: push hands a packet to the kind's function (false: refused and the caller
// drops the input); pop yields the oldest finished result, or null.
bool TransportCryptoPush(TransportInstance *pstTrans, uint32_t uiKind, RtpBuffer *pstIn);
RtpBuffer *TransportCryptoPop(TransportInstance *pstTrans, uint32_t uiKind);
void TransportCryptoDrop(TransportInstance *pstTrans, uint32_t uiKind);
// Converts between RtpNwAddress and the system's socket address; false for an unknown family.
bool TransportToSockaddr(const RtpNwAddress *pstAddr, struct sockaddr_storage *pstOut,
                         socklen_t *puiLen);
bool TransportFromSockaddr(const struct sockaddr_storage *pstIn, socklen_t uiLen,
                           RtpNwAddress *pstOut);

// ---------------------------------------------------------------------------------------------
// RTP instance
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Sequence buffer: packets of one stream ordered by their 32-bit index, found by index in
// constant time, with placeholders ("recovery" entries) for missing indices and ageing by ticks.
// Every operation runs under the owning instance's lock.
// ---------------------------------------------------------------------------------------------

struct RtpJitterBuffer;

// Events raised by RtpAddData2SeqBuff, called with the owner's user pointer.
struct RtpJbEvents {
  void (*pfnSeqLost)(void *pUser, uint32_t uiFirst, uint32_t uiCount);
  void (*pfnDisorder)(void *pUser, RtpBuffer *pstBuf);
  void (*pfnConflict)(void *pUser, RtpBuffer *pstBuf);
  void (*pfnNewData)(void *pUser, RtpBuffer *pstBuf);
  void (*pfnOutOfOrder)(void *pUser, RtpBuffer *pstBuf);
};

constexpr uint32_t kJbSlots = 4000;          // index table; also the widest span kept
constexpr uint32_t kJbRounds = 5000;         // round ring
constexpr uint32_t kJbDefaultInterval = 60;  // ms
constexpr uint32_t kJbNone = 0xFFFFFFFFu;    // no read index
constexpr uint32_t kJbMarkerRequested = 1;   // marker of an index that was asked for

// Placeholder layout in its pool-0 data bytes: request count, value (a time), packet pointer.
uint32_t RtpRecoveryReqCount(const RtpBuffer *pstEntry);
void RtpRecoverySetReqCount(RtpBuffer *pstEntry, uint32_t uiCount);
uint32_t RtpRecoveryValue(const RtpBuffer *pstEntry);
void RtpRecoverySetValue(RtpBuffer *pstEntry, uint32_t uiValue);
RtpBuffer *RtpRecoveryPacket(const RtpBuffer *pstEntry);
// The ms time the entry was last asked for (receive side); 0 until then.
uint32_t RtpRecoveryLastRequest(const RtpBuffer *pstEntry);
void RtpRecoverySetLastRequest(RtpBuffer *pstEntry, uint32_t uiMs);

uint32_t RtpCreateJitterBuffer(void *pUser, RtpListLink *pstData, RtpListLink *pstRecovery,
                               const RtpJbEvents *pstEvents, uint32_t uiReserve,
                               RtpJitterBuffer **ppstOut);
void RtpFreeJitterBuffer(RtpJitterBuffer **ppstJb);
void RtpResetJitterBuffer(RtpJitterBuffer *pstJb, RtpListLink *pstKeep);
uint32_t RtpAddData2SeqBuff(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf);
uint32_t RtpAddData2SeqBuffWithoutCallback(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf);
RtpBuffer *RtpAddRecover2SeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex, uint32_t uiValue);
RtpBuffer *RtpGetBufferBySeqNum(RtpJitterBuffer *pstJb, uint32_t uiIndex);
RtpBuffer *RtpPeekDataSeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex);
RtpBuffer *RtpPeekRecvrySeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex);
RtpBuffer *RtpPeekNextRecvery(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf);
RtpBuffer *RtpGetDataSeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex);
void RtpSetSeqBuffMarker(RtpJitterBuffer *pstJb, uint32_t uiIndex, uint32_t uiMarker);
uint32_t RtpGetSeqBuffMarker(RtpJitterBuffer *pstJb, uint32_t uiIndex);
uint32_t RtpFreeSpecifcIdx(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf);
void RtpFreeSpecifcByIdx(RtpJitterBuffer *pstJb, uint32_t uiIndex);
void RtpClearList(RtpJitterBuffer *pstJb, uint32_t uiLimit);
RtpBuffer *RtpReadNextData(RtpJitterBuffer *pstJb, uint32_t uiPeek);
RtpBuffer *RtpGetReadPointer(RtpJitterBuffer *pstJb);
RtpBuffer *RtpGetDataHeader(RtpJitterBuffer *pstJb);
void RtpFlushJitterBuffer(RtpJitterBuffer *pstJb, uint32_t uiElapsedUs);
void RtpDiscardJitterBuffer(RtpJitterBuffer *pstJb, uint32_t uiNote, uint32_t uiLimit);
void RtpSetJbInterval(RtpJitterBuffer *pstJb, uint32_t uiMs);
uint32_t RtpJbLength(const RtpJitterBuffer *pstJb);
uint32_t RtpJbReserve(const RtpJitterBuffer *pstJb);
uint32_t RtpJbReadIndex(const RtpJitterBuffer *pstJb);
uint32_t RtpDataNumInJb(const RtpJitterBuffer *pstJb);
uint32_t RtpMinSeqInJb(const RtpJitterBuffer *pstJb);
uint32_t RtpMaxSeqInJb(const RtpJitterBuffer *pstJb);
uint32_t RtpJbMarkerCount(const RtpJitterBuffer *pstJb, uint32_t uiMarker);
uint32_t RtpJbLatePackets(const RtpJitterBuffer *pstJb);
uint32_t RtpJbLateBytes(const RtpJitterBuffer *pstJb);
uint32_t RtpPktAvgDelay(const RtpJitterBuffer *pstJb);
uint32_t RtpUserPktAvgDelay(const RtpJitterBuffer *pstJb);
void RtpSetUserPktDelayCalcInterval(RtpJitterBuffer *pstJb, uint32_t uiLimitUs);

constexpr uint32_t kRtpHistorySlots = 6;
constexpr uint32_t kRtpMaxQueued = 4000;  // the main queue accepts while it holds at most this

enum : uint32_t {
  RTP_PERIOD_PACKETS = 0,
  RTP_PERIOD_BYTES_B,
  RTP_PERIOD_BYTES_A,
  RTP_PERIOD_LOST,
  RTP_PERIOD_RECOVER,
  RTP_PERIOD_RECOVER_BYTES,
  RTP_PERIOD_RECOVER_BYTES2,
  RTP_PERIOD_GIVEN_UP,
  RTP_PERIOD_COUNTERS
};

struct RtpInstance {
  RtpContext *pstCtx;
  uint32_t uiSsrc;
  uint32_t uiFixedSsrc;
  uint8_t ucPayload;
  uint32_t uiClockRate;
  uint32_t uiPackets;
  uint32_t uiBytesB;
  uint32_t uiBytesA;
  uint32_t uiLost;
  uint32_t uiRecoverCount;
  uint32_t uiRecoverBytes;
  uint32_t uiRecoverBytes2;
  uint32_t uiTimedOut;
  uint32_t uiCallerPackets;
  uint32_t uiCallerBytes;
  uint32_t uiCallerBytes2;
  uint32_t uiCallerGaps;
  uint32_t uiPeriodTime;  // µs
  uint32_t auiPeriod[RTP_PERIOD_COUNTERS];
  uint32_t uiPeriodStartIdx;
  uint32_t auiRetransByRound[4];
  uint32_t uiLongestNackRun;
  uint32_t auiHistNackRun[kRtpHistorySlots];
  uint32_t aauiHistTraffic[kRtpHistorySlots][4];  // packets, bytes B, bytes A, lost
  uint32_t aauiHistRecover[kRtpHistorySlots][4];  // recover count, bytes, bytes 2, given up
  uint32_t auiHistExpected[kRtpHistorySlots];
  uint32_t aauiHistRounds[kRtpHistorySlots][4];
  uint32_t uiPeriodNumber;
  uint32_t uiCallerCalls;
  uint32_t uiMalformed;
  uint32_t uiSsrcChanges;
  uint32_t uiPtChanges;
  uint32_t uiCallerLastTs;
  uint32_t uiCallerLastMs;  // RtpUtilMsTime of the caller's previous packet
  uint32_t bCallerSeen;     // 1 once the caller has handed in a packet
  uint32_t uiCallerSsrc;
  uint32_t uiCallerIndex;
  uint32_t uiCallerIndexOffset;  // send side: wire index - caller's index, kept per caller SSRC
  RtcpSrBody stPeerSr;
  uint32_t uiSrArrival;
  RtcpReportBlock stLastBlock;
  uint32_t uiSeqIndex;
  uint32_t uiFirstIndex;
  uint32_t uiRunningTs;
  RtpListLink stCacheList;
  RtpListLink stRecoveryList;
  RtpListLink stMainQueue;
  RtpListLink stPriorityQueue;
  RtpAvg *pstQueueAvg;
  RtpJitterBuffer *pstRetransmit;
  uint32_t uiMaxRetrans;
  RtpJitterBuffer *pstRecvCache;
  uint32_t uiCacheKind;
  uint32_t uiRecoveryCountdown;
  uint32_t uiJitter;
  RtpStreamNotifyFn pfnStreamNotify;
  RtpPktSendTimeFn pfnPktSendTime;
  RtpRecvRecoveryFn pfnRecvRecovery;
  RtpHandle ulTransport;
  RtpHandle ulRtcp;
  // Resends' share of the pacing budget (send instances): the rate set by RtpSetBandwidth, the
  // credit (millibits) the ticks give resends, and how often resends waited for fresh packets in
  // the current statistics period.
  uint32_t uiPaceKbps;
  int64_t lResendCredit;
  uint32_t uiResendHeld;
  // Resends given up in the current statistics period (too old, over the queue's bound, giving
  // way to fresh packets when the pool runs short, or cleared).
  uint32_t uiPeriodResendDropped;
};

uint32_t RtpInstanceInit(RtpContext *pstCtx, uint32_t uiDir);
void RtpInstanceDeInit(RtpContext *pstCtx);
uint32_t RtpInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize);

// The RTP instance behind a locked handle, or null for another kind.
RtpInstance *RtpInstanceOf(const RtpCtxGuard &guard);
RtpHandle RtpInstanceHandle(const RtpInstance *pstIns);
// Calls the stream notify, when set, with the instance's user pointer (under the lock).
void rtpStreamNotify(RtpInstance *pstIns, uint32_t uiEvent, RtpBuffer *pstBuf);
// Counts one recovered packet of uiLen bytes in the totals and the current period.
void rtpCountRecovered(RtpInstance *pstIns, uint32_t uiLen);

// Resend queue of a send instance (the priority queue): a packet the peer asked for waits there
// only while it is younger than the retransmission cache keeps packets, at most
// kRtpResendQueueMax wait (the longest waiting goes first), and none waits while its pool is
// down to its reserve for fresh packets.
constexpr uint32_t kRtpResendQueueMax = 512;
constexpr uint32_t kRtpRetransIntervalMs = 2000;  // how long the retransmission cache keeps packets
// True when a resend of the packet may wait in the queue now (age and pool reserve); a refusal
// is counted as a dropped resend.
bool rtpResendWanted(RtpInstance *pstIns, const RtpBuffer *pstBuf);
// Appends a resend, dropping the longest waiting one first when the queue is full.
void rtpQueueResend(RtpInstance *pstIns, RtpBuffer *pstBuf);
// The first queued resend still young enough to go (older ones at the head are dropped).
RtpListLink *rtpNextResend(RtpInstance *pstIns);
// Drops the queued resends that are no longer wanted (the whole queue with bAll).
void rtpDropStaleResends(RtpInstance *pstIns, bool bAll);

// Event tables of the receive cache (kinds 1 and 2, kind 3) and of the retransmission cache.
extern const RtpJbEvents g_stRtpRecoveryEvents;
extern const RtpJbEvents g_stRtpNetworkEvents;
extern const RtpJbEvents g_stRtpRetransEvents;

// The receive handler of a receive instance.
int32_t rtpRecvData(RtpHandle rtp, RtpBuffer *pstBuf);
// The recovery countdown and request of a receive instance's tick.
void rtpRecoveryTick(RtpInstance *pstIns, uint32_t uiElapsedUs);
// Loss in percent over the last uiPeriods periods (raw 0: after repair); request ratio in percent.
float rtpNetworkLoss(const RtpInstance *pstIns, uint32_t uiRaw, uint32_t uiPeriods);
float rtpRecvrReqRatio(const RtpInstance *pstIns);
uint32_t RtpMaxResendRate();

// ---------------------------------------------------------------------------------------------
// RTCP instance
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kRtcpMaxBound = 255;
constexpr uint32_t kRtcpDefaultRtt = 60;  // ms

struct RtcpInstance {
  RtpContext *pstCtx;
  uint32_t uiEncryptErr;
  RtpListLink stSendList;
  uint8_t ucFirSeq;
  uint32_t uiRtt;
  RtcpSrBody stPeerSr;
  uint32_t uiPeerSrTime;
  RtpStreamNotifyFn pfnStreamNotify;
  RtcpTmmbNotifyFn pfnTmmbrNotify;
  RtcpTmmbNotifyFn pfnTmmbnNotify;
  RtcpLostNotifyFn pfnLostNotify;
  RtcpFirNotifyFn pfnFirNotify;
  uint8_t ucSenders;
  RtpHandle aulSenders[kRtcpMaxBound];
  uint8_t ucReceivers;
  RtpHandle aulReceivers[kRtcpMaxBound];
  uint8_t ucReportIndex;
  RtpHandle ulTransport;
};

uint32_t RtcpInstanceInit(RtpContext *pstCtx, uint32_t uiDir);
void RtcpInstanceDeInit(RtpContext *pstCtx);
uint32_t RtcpInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize);
// The ARQ packet handler, under the RTCP instance's lock.
void rtcpHandleArq(RtcpInstance *pstRtcp, const uint8_t *pucPacket, uint32_t uiLen);
// Stores a measured round-trip time when it lies in the accepted range (1 to 2999 ms).
void rtcpStoreRtt(RtcpInstance *pstRtcp, uint32_t uiRttMs);

// The transport's handlers of an RTP send instance.
int32_t rtpSendData(RtpHandle rtp, RtpBuffer **ppstOut);
void rtpTickTask(RtpHandle rtp, uint32_t uiElapsedUs);

// Clears the drop mark and marks a first transmission when a test-loss rate selects it.
void rtpTestLost(RtpBuffer *pstBuf);
// Counts a packet and rolls the one-second statistics period.
void rtpUpdateNetworkStatistics(RtpInstance *pstIns, uint32_t uiLenA, uint32_t uiLenB);
void rtpCalcNetworkStatic(RtpInstance *pstIns, uint32_t uiElapsedUs);

#endif  // LUMORA_RTP_RTP_INTERNAL_H
