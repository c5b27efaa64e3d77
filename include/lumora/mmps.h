/*
 * Shared ring files of the app/extension bridge.
 *
 * The broadcast extension and the app exchange video and sound through memory-mapped ring files
 * in their shared App Group container. One file is one ring: a 48-byte header (mmps_t), the ring
 * area of `capacity` bytes (a power of two) and an extra area of `extra_size` bytes:
 *
 *   offset 0              capacity      u64
 *          8              extra size    u64
 *          16             write counter u64, total bytes ever appended by the producer
 *          24             read counter  u64, total bytes ever consumed by the consumer
 *          32             last-frame sequence word u64 (see the last-frame slot below)
 *          40             reserved      u64, never written
 *          48             ring area     (the byte of counter value c is at c & (capacity - 1))
 *          48 + capacity  extra area
 *
 * All fields are in host byte order. Each ring has one producer and one consumer, in two
 * processes, and no lock: the producer publishes the write counter only after the bytes it
 * covers (release), the consumer reads it before the bytes (acquire), and the same holds for the
 * read counter the other way. The producer never writes more than the free bytes
 * (capacity - (write - read)) allow.
 *
 * What the extension writes (the app side reads exactly this):
 *
 * Video ring ("vedio_tmp.txt": capacity 0x1000000, extra size 0x600000). One video record per
 * frame, at the write counter's value s:
 *
 *   record offset 0        u64 L: the record's total length
 *                 8        u64 rotation angle in degrees (low 16 bits: 0, 90, 180 or 270)
 *                 16       the frame in the serialised I420 form, L - 24 bytes
 *                 L - 8    u64 s: the record's own start counter value
 *
 * The record is written unbroken from ring offset s & (capacity - 1): when it passes the end of
 * the ring area it runs on into the extra area (it does not wrap), so s & (capacity - 1) + L must
 * not exceed capacity + extra size. Nothing else is written (in particular no copy of the start
 * word at the start of the ring area is needed). Once the whole record is in place the write
 * counter becomes s + L (release). The app finds the newest record through its trailing start
 * word: at ring offset (write - 8) & (capacity - 1) for a record that ended inside the ring area,
 * or at ring offset capacity + (write & (capacity - 1)) - 8, in the extra area, for one that ran
 * past the end; it moves the read counter to the start of the newest record.
 *
 * Audio ring ("audio_tmp.txt": capacity 0x100000, no extra area): a plain stream of signed 16-bit
 * PCM samples, one channel, 44,100 per second, written wrapped at the ring's end (the part that
 * does not fit before the end continues at ring offset 0), the write counter advanced after each
 * piece.
 *
 * Self-sized records (mmps_data_put / mmps_data_get) and YUV frame records (mmps_yuv_put) are
 * written wrapped in the same way: [u64 L][L - 8 bytes], and [u64 L][40-byte descriptor][L - 48
 * bytes of payload].
 *
 * The last-frame slot, at the start of the extra area (mmps_yuv_save_last_frame):
 *
 *   extra offset 0    u64 valid flag: 0 while the frame is rewritten, 1 when it is complete
 *                8    u64 L, then the 40-byte descriptor at 16 and L - 48 bytes of payload at 56
 *
 * The slot is rewritten in place, so a reader may copy it while it changes. The sequence word at
 * header offset 32 tells such a copy apart: the writer makes it odd (acquire read-modify-write)
 * before it clears the flag, writes the frame, sets the flag to 1 (release), and then makes the
 * word even again (release). A reader takes the word before its copy and again after it (a
 * read-modify-write, so that the copy's reads stay before it); an odd value, a change, or a flag
 * other than 1 means the copy may be torn and must be repeated or dropped. A producer that writes
 * the slot itself must keep the sequence word the same way; one that leaves it unchanged is only
 * guarded by the valid flag, which cannot reveal a rewrite that started and ended during a copy.
 *
 * The other process can write anything into the file. These functions therefore never trust
 * the header: sizes come from this process's own mapping, and every counter, length and record
 * boundary read from the file is checked against it before use. A record that fails the checks
 * is skipped (the read counter moves past everything held) and counted in mmps_bad_records().
 *
 * Files are created with mode 0600 and opened without following a symbolic link.
 *
 * Threads: a ring's producer calls and its consumer calls may run on two threads (or in two
 * processes) at once; each side is for one thread at a time.
 */
#ifndef LUMORA_MMPS_H
#define LUMORA_MMPS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The ring file's header, at offset 0 of the mapping. */
typedef struct mmps_t {
  uint64_t capacity;
  uint64_t extra_size;
  uint64_t write_count;
  uint64_t read_count;
  uint64_t last_frame_seq; /* the last-frame slot's sequence word (see below) */
  uint64_t reserved;
} mmps_t;

/* A self-sized record: its total length in bytes (these 8 included), then length - 8 bytes. */
typedef struct mmps_data_t {
  uint64_t length;
} mmps_data_t;

/* The frame descriptor of a YUV frame record: 40 bytes carried unread. */
typedef struct y_uv_data_t {
  uint8_t opaque[40];
} y_uv_data_t;

#define MMPS_HEADER_SIZE 48u
/* The largest self-sized record mmps_data_get takes. */
#define MMPS_DATA_MAX_LENGTH 0xA00000u
/* A YUV frame record: u64 length, the 40-byte descriptor, then the payload. */
#define MMPS_YUV_RECORD_HEADER 48u
/* The last-frame slot in the extra area: u64 valid flag, then the frame as in a YUV record. */
#define MMPS_LAST_FRAME_SLOT_OVERHEAD 8u
/* The largest capacity and extra size mmps_init maps (1 TiB each). */
#define MMPS_MAX_AREA_SIZE 0x10000000000ull

/*
 * mmps_init: opens the ring file at path (creating it, mode 0600, when it is missing; an existing
 * file is neither truncated nor recreated, a symbolic link is refused), grows it to at least
 * 48 + capacity + extra bytes (a longer file keeps its length), flushes it and maps those bytes
 * shared. Every later call on the ring first checks that the file still holds what is mapped: a
 * file the other process shrank is refused (the call fails as for an unknown ring, and the
 * refusal is logged once) instead of being read past its end. The capacity is length rounded up
 * to a power of two (0 gives 1). Writes capacity and extra size into the header; the counters
 * keep the values the file holds. Returns the header, or null when path is null, a size is above
 * MMPS_MAX_AREA_SIZE, or opening, sizing, flushing or mapping fails (nothing is left open then).
 * The mapping stays until mmps_release.
 */
mmps_t *mmps_init(const char *path, uint64_t length, uint64_t extra);

/*
 * mmps_release: unmaps a ring of mmps_init; the pointer is invalid afterwards. Returns 0, or -1
 * for null or a pointer that mmps_init did not return. No other call on the ring may be running.
 */
int mmps_release(mmps_t *ring);

/*
 * mmps_yuv_put: appends the YUV frame record [u64 length][descriptor][payload of length - 48
 * bytes], wrapping at the ring's end. Returns length; 0 when the ring is unknown, an argument is
 * null, length is below 48 or above the free bytes, the counters in the file are out of range,
 * or a copy failed (the write counter then stays, so nothing half-written is published).
 */
uint64_t mmps_yuv_put(mmps_t *ring, const y_uv_data_t *descriptor, const void *payload,
                      uint64_t length);

/*
 * mmps_yuv_save_last_frame: writes the last-frame slot at the start of the extra area: sequence
 * word odd, valid flag 0, then length, the descriptor and the payload, then valid flag 1 and the
 * sequence word even. Returns 0 when every
 * copy succeeded; -1 for an unknown ring, a null argument, a length below 48 or a slot
 * (length + 8 bytes) larger than the extra area, in which cases the slot is left as it was; or
 * the failed copy's code, in which case the flag stays 0.
 */
int mmps_yuv_save_last_frame(mmps_t *ring, const y_uv_data_t *descriptor, const void *payload,
                             uint64_t length);

/*
 * mmps_yuv_point_last_frame: a pointer into the mapping at the slot's length field (followed by
 * the descriptor and the payload), when the valid flag is 1 and the length fits the extra area;
 * otherwise null (a slot with a bad length is counted as a bad record). The slot can be rewritten
 * at any time by the producer, also while the caller reads through this pointer: what is read
 * can be torn (parts of two frames), even when the flag reads 1 before and after. Copy the length
 * out through this pointer once (it is 8-byte aligned only when the capacity is at least 8),
 * bound every later access by MMPS_LAST_FRAME_SLOT_OVERHEAD + that length <= the ring's extra
 * size, and check the sequence word at header offset 32 (last_frame_seq) before and after the
 * copy as described above.
 */
const void *mmps_yuv_point_last_frame(mmps_t *ring);

/*
 * mmps_data_put: appends the self-sized record (its first u64 is its length L, and the caller's
 * buffer holds L bytes), wrapping at the ring's end. Returns L; 0 when the ring is unknown, the
 * record is null, L is below 8 or above the free bytes, the counters are out of range, or a copy
 * failed (nothing is published then).
 */
uint64_t mmps_data_put(mmps_t *ring, const mmps_data_t *record);

/*
 * mmps_data_get: takes the next self-sized record into a new buffer stored in *out (release it
 * with free()) and returns its length L. Returns 0 and stores null when the ring is empty or
 * unknown, or out is null. A length word above MMPS_DATA_MAX_LENGTH returns 0 and stores null
 * without taking anything (the next call meets the same record). A length word below 8 or above
 * the bytes held, or counters out of range, skip everything held (counted as a bad record) and
 * return 0. When the buffer cannot be allocated, nothing is taken and 0 is returned.
 */
uint64_t mmps_data_get(mmps_t *ring, mmps_data_t **out);

/* mmps_bad_records: the number of records and counter states this process skipped or refused
 * as malformed on the ring; 0 for null or an unknown ring. */
uint64_t mmps_bad_records(const mmps_t *ring);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_MMPS_H */
