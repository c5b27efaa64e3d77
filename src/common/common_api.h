/*
 * Messaging, logging and common utilities: the public interface of the common library.
 *
 *   msg/plax_msg.h      the message bus (PLAX_MSG_..., tagMSG_S_Block)
 *   log/log_api.h       the log library's C functions (LogOne_..., WriteLog, tagE_LOG_LEVEL)
 *   log/log_one.h       (C++) the LogOne object, LogOne_Open/LogOne_Close and FunctionTrace
 *   util/jev_base64.h   base64 (JEV_BASE64...)
 *   util/orv_crypt.h    random bytes and cipher block sizes (ORV_...)
 *   xml/jev_xml.h       the XML reader (JEV_XML_...)
 *
 * The bounded byte reader and writer for parsers are in "common/util/byte_reader.h" (C++).
 */
#ifndef LUMORA_COMMON_COMMON_API_H
#define LUMORA_COMMON_COMMON_API_H

#include "common/msg/plax_msg.h"
#include "common/log/log_api.h"
#include "common/util/jev_base64.h"
#include "common/util/orv_crypt.h"
#include "common/xml/jev_xml.h"

#ifdef __cplusplus
#include "common/log/log_one.h"
#endif

#endif /* LUMORA_COMMON_COMMON_API_H */
