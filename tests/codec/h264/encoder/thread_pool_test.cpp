// The encoder's worker pool: a job the queue refuses is coded on the calling thread, so the
// stream is the one coded without the refusal; a job that outlasts the wait bound ends the wait
// with an error and a log line instead of holding the frame for ever, and the pool then takes
// no more jobs; idle workers wake at the bound and still take the next job. Deleting the pool
// waits for a stuck worker only up to the bound, and a band whose NAL units find no room fails
// its frame instead of leaving a slice out. The borders that the threads fill behind the
// deblocking repeat the final edge samples of every reference, and the benchmark's figures count
// every frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codec/h264/encoder_internal.h"
#include "encoder_test_util.h"

// The pool's test hooks (thread_pool.cpp).
extern std::atomic<uint32_t> g_uiQv264PoolWaitMs;
extern std::atomic<int32_t> g_iQv264PoolFailQueuedPushes;

namespace {

using enc_test::Capture;
using enc_test::Encoder;
using enc_test::Picture;

constexpr int32_t kW = 176;
constexpr int32_t kH = 144;  // nine macroblock rows: three bands of three

// Sets the wait bound for the test's lifetime.
class WaitBound {
 public:
  explicit WaitBound(uint32_t uiMs) : m_uiOld(g_uiQv264PoolWaitMs.exchange(uiMs)) {}
  ~WaitBound() {
    g_uiQv264PoolWaitMs.store(m_uiOld);
    g_iQv264PoolFailQueuedPushes.store(0);
  }

 private:
  uint32_t m_uiOld;
};

// iCount pictures, luma sample fnLuma(x, y, n) and chroma sample fnChroma(i, n) of picture n
// (i: the index into both chroma planes, Cb then Cr).
template <typename Luma, typename Chroma>
std::vector<Picture> Frames(int32_t iCount, const Luma &fnLuma, const Chroma &fnChroma) {
  std::vector<Picture> frames;
  for (int32_t n = 0; n < iCount; ++n) {
    Picture p;
    p.iW = kW;
    p.iH = kH;
    p.data.resize(static_cast<size_t>(kW) * kH * 3 / 2);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x)
        p.data[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(fnLuma(x, y, n));
    }
    for (int32_t i = 0; i < kW * kH / 2; ++i)
      p.data[static_cast<size_t>(kW) * kH + i] = static_cast<uint8_t>(fnChroma(i, n));
    frames.push_back(std::move(p));
  }
  return frames;
}

std::vector<Picture> MovingFrames(int32_t iCount) {
  return Frames(
      iCount,
      [](int32_t x, int32_t y, int32_t n) {
        return (x * 3 + y * 5 + n * 7) ^ (((x + 2 * n) / 9) * 37);
      },
      [](int32_t i, int32_t) { return 128 + (kW * kH + i) % 17; });
}

// Codes the frames with three threads; the first iRefusals queue pushes fail. fnAfter, when
// given, is shown the encoder after the last frame.
std::string EncodeThreeBands(const std::vector<Picture> &frames, int32_t iRefusals, Capture *pCap,
                             const std::function<void(void *)> &fnAfter = nullptr) {
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = enc_test::InitRecord(pCap, kW, kH);
  ip.iThreadNum = 3;
  EXPECT_EQ(enc.Create(ip), 0u);
  if (enc.Get() == nullptr) return "";
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(kW, kH, 30);
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  g_iQv264PoolFailQueuedPushes.store(iRefusals);
  for (const Picture &pic : frames) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    EXPECT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  }
  EXPECT_EQ(g_iQv264PoolFailQueuedPushes.load(), 0) << "every refusal was met";
  if (fnAfter) fnAfter(enc.Get());
  return pCap->Stream();
}

// Every border sample of the reconstruction equals the edge sample it repeats, read after the
// frame: a row's borders filled before the row below was deblocked keep the samples that
// deblocking then changed. Two to four threads, three of them with a last band of three rows.
TEST(WorkerPool, TheBordersFilledBehindTheDeblockingRepeatTheFinalEdgeSamples) {
  // Smooth moving waves at a coarse QP, so that the filters change the samples along the edges.
  const std::vector<Picture> frames = Frames(
      4,
      [](int32_t x, int32_t y, int32_t n) {
        return 128.0 + 60.0 * sin((x + 3 * n) / 11.0) * cos((y + 2 * n) / 7.0);
      },
      [](int32_t i, int32_t n) {
        const int32_t x = i % (kW / 2);
        const int32_t y = (i / (kW / 2)) % (kH / 2);
        return 128.0 + 40.0 * sin((x + y + n) / 5.0);
      });
  for (int32_t iThreads : {2, 3, 4}) {
    SCOPED_TRACE(iThreads);
    Capture cap;
    Encoder enc;
    tagIQV264E_INIT_PARAM ip = enc_test::InitRecord(&cap, kW, kH);
    ip.iThreadNum = iThreads;
    ASSERT_EQ(enc.Create(ip), 0u);
    tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(kW, kH, 40);
    ctrl.iKeyInterval = 0;  // P frames: references, deblocked behind the bands
    ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    for (size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE(n);
      tagIQV264E_INARGS in = enc_test::InArgs(frames[n]);
      tagIQV264E_OUTARGS out{};
      ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
      int32_t iWrong = 0;
      const auto Row = [](const uint8_t *p, int32_t iStride, int32_t y) {
        return p + static_cast<ptrdiff_t>(y) * iStride;
      };
      // Luma: 32 samples each side, 32 rows above and below.
      const int32_t iB = kQv264eLumaBorder;
      for (int32_t y = -iB; y < kH + iB; ++y) {
        const uint8_t *pucRow = Row(out.pucRecY, out.iRecStrideY, y);
        const uint8_t *pucEdge =
            Row(out.pucRecY, out.iRecStrideY, y < 0 ? 0 : (y < kH ? y : kH - 1));
        for (int32_t x = -iB; x < kW + iB; ++x) {
          const int32_t iEdgeX = x < 0 ? 0 : (x < kW ? x : kW - 1);
          if ((y < 0 || y >= kH || x < 0 || x >= kW) && pucRow[x] != pucEdge[iEdgeX]) ++iWrong;
        }
      }
      // Chroma: Cb/Cr pairs, 16 pairs each side, 16 rows above and below.
      const int32_t iC = kQv264eChromaBorder;
      for (int32_t y = -iC; y < kH / 2 + iC; ++y) {
        const uint8_t *pucRow = Row(out.pucRecUV, out.iRecStrideUV, y);
        const uint8_t *pucEdge =
            Row(out.pucRecUV, out.iRecStrideUV, y < 0 ? 0 : (y < kH / 2 ? y : kH / 2 - 1));
        for (int32_t x = -iC; x < kW / 2 + iC; ++x) {
          const int32_t iEdgeX = x < 0 ? 0 : (x < kW / 2 ? x : kW / 2 - 1);
          const bool bBorder = y < 0 || y >= kH / 2 || x < 0 || x >= kW / 2;
          for (int32_t c = 0; c < 2 && bBorder; ++c)
            iWrong += pucRow[2 * x + c] != pucEdge[2 * iEdgeX + c] ? 1 : 0;
        }
      }
      EXPECT_EQ(iWrong, 0);
    }
  }
}

// The benchmark's figures count every frame coded on several threads, and the threads' time
// without a job is at most their number times the frames' time.
TEST(WorkerPool, FiguresCountTheFramesAndBoundTheIdleTime) {
  Capture cap;
  const std::vector<Picture> frames = MovingFrames(6);
  bool bRead = false;
  EncodeThreeBands(frames, 0, &cap, [&](void *hEncoder) {
    uint64_t ullFrameUs = 0;
    uint64_t ullIdleUs = 0;
    uint32_t uiFrames = 0;
    ASSERT_EQ(QV264E_GetThreadFigures(hEncoder, &ullFrameUs, &ullIdleUs, &uiFrames), 0u);
    EXPECT_EQ(uiFrames, frames.size());
    EXPECT_GT(ullFrameUs, 0u);
    EXPECT_LE(ullIdleUs, 3 * ullFrameUs);
    bRead = true;
  });
  EXPECT_TRUE(bRead) << "the encoder was not made";
}

TEST(WorkerPool, ARefusedJobIsCodedOnTheCallingThreadAndTheStreamStaysTheSame) {
  WaitBound bound(30000);
  const std::vector<Picture> frames = MovingFrames(5);
  Capture plain;
  const std::string expected = EncodeThreeBands(frames, 0, &plain);
  ASSERT_FALSE(expected.empty());
  // Each frame queues two jobs for each of the two workers: its pre-analysis rows (with the
  // input strips), then its band with the deblocking behind the bands. Refused: both pre-analysis
  // jobs of the key frame and one band, which the calling thread codes while the other worker waits
  // to deblock behind it; then the same in the first P frame; then every job of the key frame and
  // of the first P frame.
  for (int32_t iRefusals : {3, 7, 10}) {
    SCOPED_TRACE(iRefusals);
    Capture refused;
    EXPECT_EQ(EncodeThreeBands(frames, iRefusals, &refused), expected);
    bool bLogged = false;
    for (const auto &l : refused.logs)
      bLogged |= l.second.find("runs on the calling thread") != std::string::npos;
    EXPECT_TRUE(bLogged);
  }
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
};

uint32_t WaitAtGate(void *pArg) {
  Gate *pGate = static_cast<Gate *>(pArg);
  pGate->runs++;
  // Bounded: at most 10 s.
  for (int i = 0; i < 1000 && !pGate->open.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pGate->finished.store(true);
  return pGate->open.load() ? 7 : 0;  // 0: the gate never opened
}

TEST(WorkerPool, AJobOutlastingTheBoundEndsTheWaitWithAnErrorAndThePoolTakesNoMore) {
  WaitBound bound(50);
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(enc_test::InitRecord(&cap, kW, kH)), 0u);
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
  QV264E_THREADPOOL *pPool = nullptr;
  ASSERT_EQ(qv264_threadpool_init(pCtx, &pPool, 2), 0);
  // The worker idles through a few bounds and still takes the next job.
  std::this_thread::sleep_for(std::chrono::milliseconds(160));
  Gate quick;
  quick.open.store(true);
  ASSERT_EQ(qv264_threadpool_run(pPool, WaitAtGate, &quick), 0);
  EXPECT_EQ(qv264_threadpool_wait(pPool, &quick), 7u);
  // A job held at its gate outlasts the 50 ms bound.
  Gate held;
  ASSERT_EQ(qv264_threadpool_run(pPool, WaitAtGate, &held), 0);
  EXPECT_EQ(qv264_threadpool_wait(pPool, &held), IQV264E_ERR_THREAD_NUM);
  EXPECT_NE(cap.LastError().find("did not finish within 50 ms"), std::string::npos)
      << cap.LastError();
  Gate late;
  late.open.store(true);
  EXPECT_EQ(qv264_threadpool_run(pPool, WaitAtGate, &late), -1);
  EXPECT_EQ(late.runs.load(), 0);
  held.open.store(true);
  qv264_threadpool_delete(pPool);  // joins the worker once the held job ends
  EXPECT_EQ(held.runs.load(), 1);
}

TEST(WorkerPool, DeleteWaitsForAStuckWorkerOnlyUpToTheBoundAndFinishesOnALaterCall) {
  WaitBound bound(50);
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(enc_test::InitRecord(&cap, kW, kH)), 0u);
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
  QV264E_THREADPOOL *pPool = nullptr;
  ASSERT_EQ(qv264_threadpool_init(pCtx, &pPool, 2), 0);
  Gate held;
  ASSERT_EQ(qv264_threadpool_run(pPool, WaitAtGate, &held), 0);
  EXPECT_EQ(qv264_threadpool_wait(pPool, &held), IQV264E_ERR_THREAD_NUM);
  // The worker is still at the gate: the delete returns at the bound instead of joining it.
  EXPECT_EQ(qv264_threadpool_delete(pPool), -1);
  EXPECT_FALSE(held.finished.load()) << "the delete waited for the held job";
  EXPECT_NE(cap.LastError().find("1 of 1 workers still busy"), std::string::npos)
      << cap.LastError();
  held.open.store(true);
  // Bounded: at most 100 further bounds of 50 ms.
  int32_t iRet = -1;
  for (int i = 0; i < 100 && iRet != 0; i++)
    iRet = qv264_threadpool_delete(pPool);
  EXPECT_EQ(iRet, 0);
  EXPECT_EQ(held.runs.load(), 1);
}

// The threads' output buffers hold two worst-case slices, so a band that overflows its own can
// only be shown by giving the second band a smaller one. The frame then fails like a frame with
// an uncodable macroblock: nothing of its slices reaches the caller and the next frame is a key
// frame; with the buffer back the stream goes on (and, when ffmpeg is there, decodes).
TEST(WorkerPool, ABandWhoseUnitFindsNoRoomFailsTheFrameInsteadOfDroppingASlice) {
  WaitBound bound(30000);
  const std::vector<Picture> frames = MovingFrames(4);
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = enc_test::InitRecord(&cap, kW, kH);
  ip.iThreadNum = 2;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(kW, kH, 30);
  ctrl.iKeyInterval = 100;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
  tagIQV264E_OUTARGS out{};
  tagIQV264E_INARGS in = enc_test::InArgs(frames[0]);
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  in = enc_test::InArgs(frames[1]);
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  EXPECT_EQ(out.eFrmType, IQV264E_FRAME_P);

  QV264E_CTX *pBand = pCtx->apThreadCtx[1];
  ASSERT_NE(pBand, nullptr);
  const uint32_t uiNalSize = pBand->uiNalSize;
  pBand->uiNalSize = 64;
  const size_t uiNals = cap.nals.size();
  in = enc_test::InArgs(frames[2]);
  EXPECT_EQ(IQV264E_Encode(enc.Get(), &in, &out), IQV264E_ERR_BAND_OUTPUT);
  EXPECT_EQ(cap.nals.size(), uiNals) << "a part of the failed frame reached the caller";
  EXPECT_NE(cap.LastError().find("band 1 held 0 NAL units and had no room"), std::string::npos)
      << cap.LastError();
  pBand->uiNalSize = uiNalSize;

  in = enc_test::InArgs(frames[3]);
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  EXPECT_EQ(out.eFrmType, IQV264E_FRAME_IDR) << "the failed frame left references behind";
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  enc_test::TempDir dir;
  std::vector<Picture> decoded;
  std::string err;
  ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, true, kW, kH, &decoded, &err)) << err;
  EXPECT_EQ(decoded.size(), 3u);
}

}  // namespace
