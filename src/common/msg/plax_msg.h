/*
 * The in-process message bus: named applications, each with one queue and a table of module
 * handlers, asynchronous and synchronous sends, and dispatch on the thread that polls the queue.
 *
 * Include "common/common_api.h" rather than this file.
 *
 * An application (queue) is created by PLAX_MSG_Init and reference-counted: every Init of an
 * existing name adds a reference, every PLAX_MSG_DestroyByName drops one, and the last one
 * deletes the queue, its waiting messages and its handler table.
 *
 * A message is copied into the target queue in fragments of at most PLAX_MSG_FRAGMENT_SIZE
 * bytes and reassembled into one tagMSG_S_Block before its handler sees it. Messages leave a
 * queue lowest priority type first; within one priority type they keep their posting order.
 *
 * Every function may be called from any thread. Handlers run without any bus lock held, so a
 * handler may post, send synchronously or dispatch again.
 */
#ifndef LUMORA_COMMON_MSG_PLAX_MSG_H
#define LUMORA_COMMON_MSG_PLAX_MSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------------------------ */
#define PLAX_MSG_OK 0u
#define PLAX_MSG_ERR_FAILED 0x80168001u     /* internal failure (a thread or lock failed) */
#define PLAX_MSG_ERR_NULL_PTR 0x80168002u   /* a required pointer (handler, name, block) is null */
#define PLAX_MSG_ERR_MODULE_ID 0x80168003u  /* module id above PLAX_MSG_MAX_MODULE_ID */
#define PLAX_MSG_ERR_NO_MEMORY 0x80168004u  /* allocation failed */
#define PLAX_MSG_ERR_TIMEOUT 0x80168005u    /* a synchronous send got no answer in time */
#define PLAX_MSG_ERR_NAME 0x80168006u       /* application name empty or longer than 11 */
#define PLAX_MSG_ERR_TOO_LONG 0x80168007u   /* payload above the target queue's byte limit */
#define PLAX_MSG_ERR_QUEUE_FULL 0x80168008u /* the target queue holds its count of messages */
#define PLAX_MSG_ERR_PRIORITY 0x80168009u   /* priority type above PLAX_MSG_PRIO_MAX */
#define PLAX_MSG_ERR_PARAM 0x8016800Au      /* another argument out of range */
#define PLAX_MSG_ERR_TOO_MANY_APPS 0x8016800Bu /* PLAX_MSG_MAX_APPS applications exist */
#define PLAX_MSG_ERR_RUNNING 0x8016800Cu       /* the system loop already runs */
#define PLAX_MSG_ERR_NO_HANDLER 0x80168020u    /* the queue's application has no handler */
#define PLAX_MSG_ERR_QUEUE_EMPTY 0x80168023u   /* nothing to dispatch */
#define PLAX_MSG_ERR_NOT_REG 0x80168029u       /* the module id has no handler */
#define PLAX_MSG_ERR_NO_SLOT 0x8016802Eu       /* all PLAX_MSG_MAX_MODULES handler slots used */
#define PLAX_MSG_ERR_NO_APP 0x80168034u        /* no application of that name (or deleted) */
#define PLAX_MSG_ERR_ANSWERED 0x80168039u      /* request already answered, or not a request */

/* ---- Limits ------------------------------------------------------------------------------ */
#define PLAX_MSG_APP_NAME_LEN 12u       /* name buffer: 1 to 11 characters and the terminator */
#define PLAX_MSG_MAX_MODULES 16u        /* handler slots of one application */
#define PLAX_MSG_MAX_MODULE_ID 0xFFFFu  /* module ids are 0 to 0xFFFF */
#define PLAX_MSG_MAX_APPS 64u           /* applications in one process */
#define PLAX_MSG_FRAGMENT_SIZE 4096u    /* largest piece a payload travels in */
#define PLAX_MSG_PRIO_MAX 4u            /* priority types 0 (first) to 4 (last) */
#define PLAX_MSG_BLOCKING_WAIT_MS 1000u /* longest wait of one blocking dispatch */

/* ---- Block flags (tagMSG_S_Block.ulFlags) ------------------------------------------------ */
#define PLAX_MSG_FLAG_SYN_REQ 0x1u    /* a synchronous request: answer with PLAX_MSG_SendResp */
#define PLAX_MSG_FLAG_RESPONSE 0x2u   /* the response of a synchronous request */
#define PLAX_MSG_FLAG_PRIO_SHIFT 8u   /* bits 8-15: the priority type it was posted with */
#define PLAX_MSG_FLAG_REPLY_SHIFT 16u /* bits 16-23 of a response: the responder's reply type */

/* The block a handler receives, and the response of a synchronous send: a 40-byte header
 * followed directly by ulLength payload bytes (PLAX_MSG_Payload gives their address). */
typedef struct tagMSG_S_Block {
  uint32_t ulFlags;                     /* PLAX_MSG_FLAG_... bits */
  char acSrcApp[PLAX_MSG_APP_NAME_LEN]; /* sender's application, terminated */
  uint32_t ulSrcThread;                 /* sender's thread number */
  char acDstApp[PLAX_MSG_APP_NAME_LEN]; /* target application, terminated */
  uint32_t ulDstModule;                 /* target module id */
  uint32_t ulLength;                    /* payload bytes behind the header */
} tagMSG_S_Block;

#define PLAX_MSG_HEADER_SIZE 40u

/* PLAX_MSG_Payload: the first payload byte of a block (byte 40). */
static inline uint8_t *PLAX_MSG_Payload(tagMSG_S_Block *pstBlock) {
  return (uint8_t *)pstBlock + PLAX_MSG_HEADER_SIZE;
}

/* The handler of one module: receives each message addressed to it. The block and its payload
 * belong to the bus and are valid until the handler returns. */
typedef void (*PLAX_MSG_ProcFunc)(tagMSG_S_Block *pstBlock);

/* ---- System loop ------------------------------------------------------------------------- */

/* PLAX_MSGP_Main: runs the bus's system loop on the calling thread until PLAX_MSGP_Stop.
 * Queues work whether or not the loop runs; the loop marks the bus as running for
 * PLAX_MSGP_IsRuning. Returns 0 when stopped, PLAX_MSG_ERR_RUNNING at once when another loop
 * already runs (that loop keeps running). */
uint32_t PLAX_MSGP_Main(void);

/* PLAX_MSGP_IsRuning: 1 while the system loop runs, else 0. */
uint32_t PLAX_MSGP_IsRuning(void);

/* PLAX_MSGP_Stop: asks the system loop to end; it returns within 100 ms. Returns 0. */
uint32_t PLAX_MSGP_Stop(void);

/* ---- Applications and modules ------------------------------------------------------------ */

/* PLAX_MSG_Init: creates the application pcName (1 to 11 characters) with a queue that accepts
 * payloads of at most ulByteLimit bytes and holds at most ulCount waiting messages, or adds one
 * reference to the application when it exists (its limits stay as they were).
 * Returns 0; PLAX_MSG_ERR_NULL_PTR, PLAX_MSG_ERR_NAME, PLAX_MSG_ERR_PARAM (a limit of 0),
 * PLAX_MSG_ERR_TOO_MANY_APPS, PLAX_MSG_ERR_NO_MEMORY. */
uint32_t PLAX_MSG_Init(const char *pcName, uint32_t ulByteLimit, uint32_t ulCount);

/* PLAX_MSG_DestroyByName: drops one reference; the last deletes the application with its
 * waiting messages (a waiting synchronous sender gets PLAX_MSG_ERR_NO_APP) and handlers.
 * Returns 0; PLAX_MSG_ERR_NULL_PTR, PLAX_MSG_ERR_NO_APP. */
uint32_t PLAX_MSG_DestroyByName(const char *pcName);

/* PLAX_MSG_RegisterMIDByName: installs pfnProc as the handler of module ulModuleId of the
 * application (replacing a handler that id already has). Returns 0; PLAX_MSG_ERR_NULL_PTR (name
 * or handler), PLAX_MSG_ERR_MODULE_ID, PLAX_MSG_ERR_NO_APP, PLAX_MSG_ERR_NO_SLOT. */
uint32_t PLAX_MSG_RegisterMIDByName(const char *pcName, uint32_t ulModuleId,
                                    PLAX_MSG_ProcFunc pfnProc);

/* PLAX_MSG_UnRegMIDByName: removes the handler of a module id. Returns 0;
 * PLAX_MSG_ERR_NULL_PTR, PLAX_MSG_ERR_MODULE_ID, PLAX_MSG_ERR_NO_APP, PLAX_MSG_ERR_NOT_REG. */
uint32_t PLAX_MSG_UnRegMIDByName(const char *pcName, uint32_t ulModuleId);

/* ---- Sending and dispatching ------------------------------------------------------------- */

/* PLAX_MSG_AsynSend: copies ulLength bytes of pData (null allowed for length 0) into the queue
 * of pcToApp for module ulToModule and returns without waiting. pcFromApp names the sender (it
 * need not exist); ulFromModule is not carried. Returns 0; PLAX_MSG_ERR_NULL_PTR (a name, or data
 * with a length), PLAX_MSG_ERR_NAME, PLAX_MSG_ERR_MODULE_ID, PLAX_MSG_ERR_PRIORITY,
 * PLAX_MSG_ERR_NO_APP, PLAX_MSG_ERR_TOO_LONG, PLAX_MSG_ERR_QUEUE_FULL, PLAX_MSG_ERR_NO_MEMORY. */
uint32_t PLAX_MSG_AsynSend(const void *pData, uint32_t ulLength, const char *pcFromApp,
                           uint32_t ulFromModule, const char *pcToApp, uint32_t ulToModule,
                           uint32_t ulPriority);

/* PLAX_MSG_SynSend: sends a request and waits up to ulTimeOutMs (1 or more) for its answer.
 * When pcFromApp and pcToApp are the same application, or the caller is the thread that
 * dispatches pcToApp's queue, the handler runs directly on the calling thread (waiting would
 * deadlock). The request is answered by the handler's PLAX_MSG_SendResp, or, when the handler
 * returns without answering, automatically with an empty response.
 * On 0, *ppstResp receives the response block (flag PLAX_MSG_FLAG_RESPONSE, payload as sent by
 * the responder); the caller owns it and frees it with PLAX_MSG_SynRespFree. On any error
 * *ppstResp is null. Returns 0; PLAX_MSG_ERR_TIMEOUT; PLAX_MSG_ERR_NO_HANDLER (the target has
 * no handler at all: at once when the handler would run on the calling thread, else when the
 * target's dispatcher takes the request; with no dispatcher the send times out); the argument
 * and queue codes of PLAX_MSG_AsynSend (PLAX_MSG_ERR_PARAM for a time-out of 0);
 * PLAX_MSG_ERR_NO_APP when the target is deleted before answering. */
uint32_t PLAX_MSG_SynSend(const void *pData, uint32_t ulLength, const char *pcFromApp,
                          uint32_t ulFromModule, const char *pcToApp, uint32_t ulToModule,
                          uint32_t ulTimeOutMs, tagMSG_S_Block **ppstResp);

/* PLAX_MSG_SendResp: answers the synchronous request pstRequest (the block a handler is
 * running on) with ulLength bytes of pData; ulReplyType is carried in the response's flags.
 * Only the first answer counts. Returns 0 (also when the requester has stopped waiting; the
 * answer is then dropped); PLAX_MSG_ERR_NULL_PTR; PLAX_MSG_ERR_ANSWERED when the request was
 * answered already or the block is not a synchronous request being handled;
 * PLAX_MSG_ERR_TOO_LONG above 0x7FFFFFFF bytes; PLAX_MSG_ERR_NO_MEMORY. */
uint32_t PLAX_MSG_SendResp(tagMSG_S_Block *pstRequest, const void *pData, uint32_t ulLength,
                           uint32_t ulReplyType);

/* PLAX_MSG_SynRespFree: frees a response of PLAX_MSG_SynSend. Returns 0;
 * PLAX_MSG_ERR_NULL_PTR for null. */
uint32_t PLAX_MSG_SynRespFree(tagMSG_S_Block *pstResp);

/* PLAX_MSG_GetAndDispatchByName: takes the next complete message of the application's queue
 * (lowest priority type first) and calls its module's handler on the calling thread; a message
 * for a module without a handler goes to the handler registered first. A synchronous request
 * is answered automatically when the handler does not answer it. ulMode 1 returns at once when
 * the queue is empty; ulMode 0 waits for a message, at most PLAX_MSG_BLOCKING_WAIT_MS, so a
 * caller's loop regains control regularly.
 * Returns 0 after a dispatch; PLAX_MSG_ERR_QUEUE_EMPTY; PLAX_MSG_ERR_NO_HANDLER (the message is
 * dropped; a synchronous sender gets the same code); PLAX_MSG_ERR_NULL_PTR, PLAX_MSG_ERR_PARAM
 * (mode other than 0 or 1), PLAX_MSG_ERR_NO_APP (also when deleted while waiting);
 * PLAX_MSG_ERR_NO_MEMORY (the message stays queued). */
uint32_t PLAX_MSG_GetAndDispatchByName(const char *pcName, uint32_t ulMode);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_COMMON_MSG_PLAX_MSG_H */
